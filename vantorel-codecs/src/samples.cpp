/*
 * Works on interleaved sample buffers whose element type (8-bit, 16-bit or float) sits in a
 * variant: it shrinks them by averaging, turns them upright and converts them to RGBA floats or to
 * a Picture. Each operation visits the variant once, then hands rows to parallel_rows; a row
 * writes only its own stretch of the output, so the rows share no mutable state and need no lock.
 * One or two channels are read as grey with optional alpha, three or four as RGB with optional
 * alpha. samples_to_picture is the last step and takes either the ICC route or the built-in table
 * and matrix route.
 */
#include "samples.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>


#include "cms.hpp"
#include "parallel.hpp"
#include "tables.hpp"
#include "vantorel/codecs/color.hpp"
#include "vantorel/codecs/still.hpp"

namespace vantorel::codecs {

namespace {

// Saturates at both ends: a thin side never vanishes (3 * 0.1 rounds to 0 and gives 1), and the
// upper cap keeps the cast defined, since converting a double beyond the 32-bit range is
// undefined.
std::uint32_t fitted_side(std::uint32_t side, double ratio) {
    const double v = std::round(static_cast<double>(side) * ratio);
    return v < 1.0 ? 1u : static_cast<std::uint32_t>(std::min(v, 4294967295.0));
}

// Factor that maps the largest integer sample to 1.0; float samples pass unscaled.
template <typename T>
constexpr float kScale = std::is_same_v<T, std::uint8_t> ? 1.0f / 255.0f
                         : std::is_same_v<T, std::uint16_t> ? 1.0f / 65535.0f
                                                            : 1.0f;

}  // namespace

// Fits both sides into m with one ratio and never enlarges: 4000x3000 with m = 1000 takes
// min(0.25, 0.333) and gives 1000x750. An empty image returns early, before the divisions by its
// sides.
std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t w, std::uint32_t h, std::uint32_t m) {
    if (m >= std::max(w, h) || w == 0 || h == 0) return {w, h};
    const double ratio = std::min(static_cast<double>(m) / w, static_cast<double>(m) / h);
    return {fitted_side(w, ratio), fitted_side(h, ratio)};
}

// Box filter: an output pixel is the plain mean of every source pixel its footprint touches. Going
// from 10 to 4 columns the step is 2.5, so output 0 averages columns 0 to 2 and output 1 columns 2
// to 4; the shared column 2 counts fully in both. w and h must not be zero, as both are divisors.
SampleBuffer reduce_blocks(const SampleBuffer& in, std::uint32_t w, std::uint32_t h) {
    SampleBuffer out{w, h, in.channels, {}};
    std::visit(
        [&](const auto& src) {
            using T = typename std::decay_t<decltype(src)>::value_type;
            const unsigned c = in.channels;
            std::vector<T> dst(std::size_t{w} * h * c);
            const double sx = static_cast<double>(in.width) / w;
            const double sy = static_cast<double>(in.height) / h;
            const auto span_of = [](std::uint32_t i, double step, std::uint32_t limit) {
                const auto first = static_cast<std::uint32_t>(std::floor(i * step));
                // The cap stops a product rounded slightly upwards from reaching past the image,
                // and the floor of one pixel keeps the later division by the pixel count from
                // being by zero.
                const auto end = std::max<std::uint64_t>(
                    std::min<std::uint64_t>(static_cast<std::uint64_t>(std::ceil((i + 1) * step)), limit), first + 1ull);
                return std::pair<std::uint32_t, std::uint32_t>{first, static_cast<std::uint32_t>(end)};
            };
            // The second argument is the average number of source pixels read per output row, plus
            // one; the product is formed in 64 bits because it can exceed 32.
            parallel_rows(h, std::uint64_t{in.width} * in.height / h + 1, [&](std::uint32_t y) {
                const auto [y0, y1] = span_of(y, sy, in.height);
                // Room for four channels, which is the most this function can take. Sums are
                // doubles so that large blocks of 16-bit samples still add up exactly.
                double sum[4];
                for (std::uint32_t x = 0; x < w; ++x) {
                    const auto [x0, x1] = span_of(x, sx, in.width);
                    std::fill(sum, sum + 4, 0.0);
                    for (std::uint32_t yy = y0; yy < y1; ++yy) {
                        const T* row = src.data() + (std::size_t{yy} * in.width + x0) * c;
                        for (std::uint32_t xx = x0; xx < x1; ++xx, row += c) {
                            for (unsigned k = 0; k < c; ++k) sum[k] += row[k];
                        }
                    }
                    const double count = static_cast<double>(std::uint64_t{x1 - x0} * (y1 - y0));
                    T* px = dst.data() + (std::size_t{y} * w + x) * c;
                    for (unsigned k = 0; k < c; ++k) {
                        // Integer means are rounded to nearest by adding 0.5 before the truncating
                        // cast: 127.5 becomes 128, while a full block of 255 gives 255.5 and stays
                        // 255.
                        if constexpr (std::is_floating_point_v<T>) px[k] = static_cast<T>(sum[k] / count);
                        else px[k] = static_cast<T>(sum[k] / count + 0.5);
                    }
                }
            });
            out.data = std::move(dst);
        },
        in.data);
    return out;
}

// Walks the upright output and fetches each pixel from its source position, so every output pixel
// is written exactly once. Orientation 1 and values outside 1 to 8 return the buffer unchanged.
SampleBuffer apply_orientation(SampleBuffer in, int orientation) {
    if (orientation < 2 || orientation > 8) return in;
    // Orientations 5 to 8 exchange rows and columns, so the output takes its width from the source
    // height.
    const bool transpose = orientation >= 5;
    const std::uint32_t w = transpose ? in.height : in.width;
    const std::uint32_t h = transpose ? in.width : in.height;
    SampleBuffer out{w, h, in.channels, {}};
    std::visit(
        [&](const auto& src) {
            using T = typename std::decay_t<decltype(src)>::value_type;
            const unsigned c = in.channels;
            std::vector<T> dst(src.size());
            const std::uint32_t sw = in.width, sh = in.height;
            parallel_rows(h, w, [&](std::uint32_t y) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    // Source position of upright pixel (x, y), per EXIF orientation.
                    std::uint32_t u = 0, v = 0;
                    // Example for 6, a clockwise quarter turn, with a 3x2 source: the output is
                    // 2x3, and its pixel (0, 0) reads u = 0, v = 1, the bottom left of the source.
                    switch (orientation) {
                        case 2: u = sw - 1 - x; v = y; break;
                        case 3: u = sw - 1 - x; v = sh - 1 - y; break;
                        case 4: u = x; v = sh - 1 - y; break;
                        case 5: u = y; v = x; break;
                        case 6: u = y; v = sh - 1 - x; break;
                        case 7: u = sw - 1 - y; v = sh - 1 - x; break;
                        case 8: u = sw - 1 - y; v = x; break;
                    }
                    // Widening v first keeps the offset from wrapping at 32 bits in large images.
                    const T* s = src.data() + (std::size_t{v} * sw + u) * c;
                    std::copy(s, s + c, dst.data() + (std::size_t{y} * w + x) * c);
                }
            });
            out.data = std::move(dst);
        },
        in.data);
    return out;
}

// Only rescales and spreads the channels; no transfer curve is undone, so the values keep the
// encoding of the input. Grey is copied into all three colours and missing alpha becomes opaque.
std::vector<float> to_rgba_floats(const SampleBuffer& in) {
    const std::size_t count = std::size_t{in.width} * in.height;
    std::vector<float> out(count * 4);
    std::visit(
        [&](const auto& src) {
            using T = typename std::decay_t<decltype(src)>::value_type;
            const float scale = kScale<T>;
            const unsigned c = in.channels;
            parallel_rows(in.height, in.width, [&](std::uint32_t y) {
                for (std::size_t i = std::size_t{y} * in.width; i < (std::size_t{y} + 1) * in.width; ++i) {
                    const T* s = src.data() + i * c;
                    float* d = out.data() + i * 4;
                    if (c <= 2) {
                        d[0] = d[1] = d[2] = static_cast<float>(s[0]) * scale;
                        d[3] = c == 2 ? static_cast<float>(s[1]) * scale : 1.0f;
                    } else {
                        d[0] = static_cast<float>(s[0]) * scale;
                        d[1] = static_cast<float>(s[1]) * scale;
                        d[2] = static_cast<float>(s[2]) * scale;
                        d[3] = c == 4 ? static_cast<float>(s[3]) * scale : 1.0f;
                    }
                }
            });
        },
        in.data);
    return out;
}

namespace {

// Built-in conversion straight from the samples: table decoding for 8 and 16 bits, linear
// BT.709 for floats, then the BT.709-to-Rec.2020 matrix.
template <typename T>
void builtin_from_samples(const std::vector<T>& src, const SampleBuffer& in, float* out) {
    const unsigned c = in.channels;
    // Stays null for float samples, whose branch below never reads it.
    const float* table = nullptr;
    if constexpr (std::is_same_v<T, std::uint8_t>) table = tables::srgb_decode_u8().data();
    if constexpr (std::is_same_v<T, std::uint16_t>) table = tables::srgb_decode_u16().data();
    const float alpha_scale = kScale<T>;
    parallel_rows(in.height, in.width, [&](std::uint32_t y) {
        const std::size_t begin = std::size_t{y} * in.width;
        for (std::size_t i = begin; i < begin + in.width; ++i) {
            const T* s = src.data() + i * c;
            float lin[3];
            // Grey images read channel 0 three times, which lets the same matrix step serve all
            // channel counts.
            const unsigned ci[3] = {0, c <= 2 ? 0u : 1u, c <= 2 ? 0u : 2u};
            for (int k = 0; k < 3; ++k) {
                // The raw integer sample is itself the table index, so it must not be scaled
                // first.
                if constexpr (std::is_floating_point_v<T>) lin[k] = s[ci[k]];
                else lin[k] = table[s[ci[k]]];
            }
            const auto rgb = color::apply(color::kBt709ToRec2020, lin[0], lin[1], lin[2]);
            float* d = out + i * 4;
            d[0] = rgb[0];
            d[1] = rgb[1];
            d[2] = rgb[2];
            // Alpha is the last channel when there are two or four. It is coverage, not light, so
            // it is scaled linearly and bypasses the decoding table.
            d[3] = (c == 2 || c == 4) ? static_cast<float>(s[c - 1]) * alpha_scale : 1.0f;
        }
    });
}

}  // namespace

// The source size is stored as given and may differ from the buffer, for instance after a
// reduction. Float input marks the picture as HDR on the built-in route.
Picture samples_to_picture(const SampleBuffer& in, const std::optional<std::vector<std::uint8_t>>& icc,
                           std::uint32_t source_width, std::uint32_t source_height) {
    // An empty profile counts as none and falls through to the built-in conversion.
    if (icc && !icc->empty()) {
        return still::to_working_space(in.width, in.height, to_rgba_floats(in), icc, in.is_float(), source_width,
                                       source_height);
    }
    Picture p;
    p.width = in.width;
    p.height = in.height;
    p.source_width = source_width;
    p.source_height = source_height;
    p.hdr = in.is_float();
    p.pixels.resize(std::size_t{in.width} * in.height * 4);
    std::visit([&](const auto& src) { builtin_from_samples(src, in, p.pixels.data()); }, in.data);
    return p;
}

}  // namespace vantorel::codecs
