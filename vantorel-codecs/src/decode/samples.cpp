/*
 * Shrinks decoded samples, turns them upright, and converts them to Rec.2020 float pixels or to
 * 8-bit RGBA that carries its own decoding curves and matrix. The samples are interleaved and
 * 8-bit, 16-bit or float; std::visit settles the type and a switch the channel count, so the
 * reducing and converting loops are compiled for fixed values of both. A profile that
 * cms::matrix_shaper can express as curves and a matrix is applied directly. Any other goes
 * through the general conversion for floats and is declined for 8-bit output. Rows are handled in
 * parallel, each writing only its own stretch of the output.
 */
#include "decode/samples.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>


#include "buffers.hpp"
#include "color/cms.hpp"
#include "parallel.hpp"
#include "color/tables.hpp"
#include "vantorel/codecs/color/color.hpp"
#include "vantorel/codecs/decode/still.hpp"

namespace vantorel::codecs {

namespace {

// Brings the full range of an integer type to 0 to 1 and leaves floats as they are. convert_rows
// uses it for alpha only, since integer colours go through tables there.
template <typename T>
constexpr float kScale = std::is_same_v<T, std::uint8_t> ? 1.0f / 255.0f
                         : std::is_same_v<T, std::uint16_t> ? 1.0f / 65535.0f
                                                            : 1.0f;

}  // namespace

std::uint32_t fitted_side(std::uint32_t side, double ratio) {
    const double v = std::round(static_cast<double>(side) * ratio);
    // A side never drops to 0: 3 pixels at a ratio of 0.02 round to 0 and become 1. The upper
    // limit keeps the cast within 32 bits.
    return v < 1.0 ? 1u : static_cast<std::uint32_t>(std::min(v, 4294967295.0));
}

std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t w, std::uint32_t h, std::uint32_t m) {
    // A picture that already fits is never enlarged, and empty sides are returned before they
    // could be divided by.
    if (m >= std::max(w, h) || w == 0 || h == 0) return {w, h};
    // The longer side sets the ratio: 4000 x 3000 with m = 1000 uses 0.25, not 0.33, and gives
    // 1000 x 750.
    const double ratio = std::min(static_cast<double>(m) / w, static_cast<double>(m) / h);
    return {fitted_side(w, ratio), fitted_side(h, ratio)};
}

namespace {

struct Span {
    std::uint32_t first, end;
};

// The source rows or columns [first, end) that output position i covers at the given step.
std::vector<Span> block_spans(std::uint32_t out, std::uint32_t in) {
    // Neighbouring spans share a source position when the step is not whole: 10 positions into 4
    // have step 2.5 and give [0,3), [2,5), [5,8) and [7,10). A shared position counts in full on
    // both sides.
    const double step = static_cast<double>(in) / out;
    std::vector<Span> spans(out);
    for (std::uint32_t i = 0; i < out; ++i) {
        const auto first = static_cast<std::uint32_t>(std::floor(i * step));
        // Rounding in (i + 1) * step could lift the last end past the input, hence the limit. The
        // next line keeps at least one position in each span, so reduce_rows never divides by
        // zero.
        const auto end = std::min<std::uint64_t>(static_cast<std::uint64_t>(std::ceil((i + 1) * step)), in);
        spans[i] = {first, static_cast<std::uint32_t>(std::max<std::uint64_t>(end, first + 1ull))};
    }
    return spans;
}

template <typename T, unsigned C>
void reduce_rows(const T* src, std::uint32_t in_w, const std::vector<Span>& xs, const std::vector<Span>& ys, T* dst) {
    const auto out_w = static_cast<std::uint32_t>(xs.size());
    parallel_rows(ys.size(), std::uint64_t{in_w} * 2, [&](std::uint32_t y) {
        const Span ry = ys[y];
        T* px = dst + std::size_t{y} * out_w * C;
        for (std::uint32_t x = 0; x < out_w; ++x, px += C) {
            const Span rx = xs[x];
            // Integer sums are exact in a double up to 2^53, so large blocks of 16-bit samples add
            // up without loss.
            double sum[C] = {};
            for (std::uint32_t yy = ry.first; yy < ry.end; ++yy) {
                const T* row = src + (std::size_t{yy} * in_w + rx.first) * C;
                for (std::uint32_t xx = rx.first; xx < rx.end; ++xx, row += C) {
                    for (unsigned k = 0; k < C; ++k) sum[k] += row[k];
                }
            }
            const double inv = 1.0 / (static_cast<double>(rx.end - rx.first) * (ry.end - ry.first));
            // Integer averages round to nearest: 10 and 11 average 10.5 and are stored as 11,
            // where the bare cast would give 10. Floats keep the average as it is.
            for (unsigned k = 0; k < C; ++k) {
                if constexpr (std::is_floating_point_v<T>) px[k] = static_cast<T>(sum[k] * inv);
                else px[k] = static_cast<T>(sum[k] * inv + 0.5);
            }
        }
    });
}

}  // namespace

// Averages the stored values of each channel alike, alpha included, and keeps the sample type and
// channel count. No colour decoding happens here, so the profile of the input still applies to the
// result.
SampleBuffer reduce_blocks(const SampleBuffer& in, std::uint32_t w, std::uint32_t h) {
    SampleBuffer out{w, h, in.channels, {}};
    const auto xs = block_spans(w, in.width);
    const auto ys = block_spans(h, in.height);
    std::visit(
        [&](const auto& src) {
            using T = typename std::decay_t<decltype(src)>::value_type;
            Buffer<T> dst(std::size_t{w} * h * in.channels);
            switch (in.channels) {
                case 1: reduce_rows<T, 1>(src.data(), in.width, xs, ys, dst.data()); break;
                case 2: reduce_rows<T, 2>(src.data(), in.width, xs, ys, dst.data()); break;
                case 3: reduce_rows<T, 3>(src.data(), in.width, xs, ys, dst.data()); break;
                // The default reads four values per pixel, so a sample buffer has to have 1 to 4
                // channels.
                default: reduce_rows<T, 4>(src.data(), in.width, xs, ys, dst.data()); break;
            }
            out.data = std::move(dst);
        },
        in.data);
    return out;
}

SampleBuffer apply_orientation(SampleBuffer in, int orientation) {
    // Orientation 1 and unknown values hand the buffer back untouched; as it was taken by value,
    // it is moved out rather than copied.
    if (orientation < 2 || orientation > 8) return in;
    const bool transpose = orientation >= 5;
    const std::uint32_t w = transpose ? in.height : in.width;
    const std::uint32_t h = transpose ? in.width : in.height;
    SampleBuffer out{w, h, in.channels, {}};
    std::visit(
        [&](const auto& src) {
            using T = typename std::decay_t<decltype(src)>::value_type;
            const unsigned c = in.channels;
            // Pixels only change places, so the count of samples stays the same even when width
            // and height are swapped.
            Buffer<T> dst(src.size());
            const std::uint32_t sw = in.width, sh = in.height;
            parallel_rows(h, w, [&](std::uint32_t y) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    // Source position of upright pixel (x, y), per EXIF orientation.
                    std::uint32_t u = 0, v = 0;
                    // For orientation 6 and a 4 x 3 source the output is 3 x 4, and its pixel (0,
                    // 0) comes from u = 0, v = 3 - 1 - 0 = 2, the source's bottom-left corner.
                    // Values outside 2 to 8 have returned above, so one case always applies.
                    switch (orientation) {
                        case 2: u = sw - 1 - x; v = y; break;
                        case 3: u = sw - 1 - x; v = sh - 1 - y; break;
                        case 4: u = x; v = sh - 1 - y; break;
                        case 5: u = y; v = x; break;
                        case 6: u = y; v = sh - 1 - x; break;
                        case 7: u = sw - 1 - y; v = sh - 1 - x; break;
                        case 8: u = sw - 1 - y; v = x; break;
                    }
                    const T* s = src.data() + (std::size_t{v} * sw + u) * c;
                    std::copy(s, s + c, dst.data() + (std::size_t{y} * w + x) * c);
                }
            });
            out.data = std::move(dst);
        },
        in.data);
    return out;
}

// Only widens and scales: the colours stay in the encoding of the file, which is why
// samples_to_picture passes the profile along with this result.
std::vector<float> to_rgba_floats(const SampleBuffer& in) {
    const std::size_t count = std::size_t{in.width} * in.height;
    auto out = zeroed_buffer<float>(count * 4);
    std::visit(
        [&](const auto& src) {
            using T = typename std::decay_t<decltype(src)>::value_type;
            const float scale = kScale<T>;
            const unsigned c = in.channels;
            parallel_rows(in.height, in.width, [&](std::uint32_t y) {
                for (std::size_t i = std::size_t{y} * in.width; i < (std::size_t{y} + 1) * in.width; ++i) {
                    const T* s = src.data() + i * c;
                    float* d = out.data() + i * 4;
                    // One or two channels mean grey, with the second as alpha; where alpha is
                    // missing the pixel is opaque.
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

// Conversion straight from the samples: a decoding table per channel (none for floats), then a
// matrix to Rec.2020.
struct Conversion {
    // A null table is allowed for float samples only, whose values are taken as linear. Integer
    // samples index their table unchecked, so it needs an entry for each code: 256 or 65536.
    std::array<const float*, 3> tables{};
    color::Matrix3 matrix = color::kBt709ToRec2020;
};

template <typename T, unsigned C>
void convert_rows(const T* src, std::uint32_t w, std::uint32_t h, const Conversion& conv, float* out) {
    const auto decode = [&conv](int c, T v) {
        if constexpr (std::is_floating_point_v<T>) return v;
        else return conv.tables[c][v];
    };
    constexpr float alpha_scale = kScale<T>;
    const auto& m = conv.matrix;
    parallel_rows(h, w, [&](std::uint32_t y) {
        const T* s = src + std::size_t{y} * w * C;
        float* d = out + std::size_t{y} * w * 4;
        for (std::uint32_t x = 0; x < w; ++x, s += C, d += 4) {
            const float r = decode(0, s[0]);
            // Grey samples feed all three channels from s[0]. C is a template argument, so the
            // choice costs nothing per pixel.
            const float g = decode(1, s[C >= 3 ? 1 : 0]);
            const float b = decode(2, s[C >= 3 ? 2 : 0]);
            d[0] = m[0][0] * r + m[0][1] * g + m[0][2] * b;
            d[1] = m[1][0] * r + m[1][1] * g + m[1][2] * b;
            d[2] = m[2][0] * r + m[2][1] * g + m[2][2] * b;
            // Alpha is the last of two or four channels and is scaled linearly, passing neither
            // the tables nor the matrix.
            d[3] = (C == 2 || C == 4) ? static_cast<float>(s[C - 1]) * alpha_scale : 1.0f;
        }
    });
}

template <typename T>
void convert_samples(const Buffer<T>& src, const SampleBuffer& in, const Conversion& conv, float* out) {
    switch (in.channels) {
        case 1: convert_rows<T, 1>(src.data(), in.width, in.height, conv, out); break;
        case 2: convert_rows<T, 2>(src.data(), in.width, in.height, conv, out); break;
        case 3: convert_rows<T, 3>(src.data(), in.width, in.height, conv, out); break;
        default: convert_rows<T, 4>(src.data(), in.width, in.height, conv, out); break;
    }
}

// The built-in conversion: sRGB decoding for 8 and 16 bits, linear BT.709 for floats.
Conversion builtin_conversion(const SampleBuffer& in) {
    // The matrix keeps its default, BT.709 to Rec.2020, and the three channels share one table.
    Conversion conv;
    const float* table = std::holds_alternative<Buffer<std::uint8_t>>(in.data)    ? tables::srgb_decode_u8().data()
                         : std::holds_alternative<Buffer<std::uint16_t>>(in.data) ? tables::srgb_decode_u16().data()
                                                                                  : nullptr;
    conv.tables = {table, table, table};
    return conv;
}

}  // namespace

Picture samples_to_picture(const SampleBuffer& in, const std::optional<std::vector<std::uint8_t>>& icc,
                           std::uint32_t source_width, std::uint32_t source_height, std::vector<float> storage) {
    // Declared out here because conv.tables points into its curves, which must live until the
    // samples are converted.
    std::optional<cms::MatrixShaper> shaper;
    if (icc && !icc->empty()) {
        // Asks for as many curve entries as the sample type has codes, so that each sample is a
        // valid index; floats ask for none.
        const std::size_t levels = std::holds_alternative<Buffer<std::uint8_t>>(in.data)    ? 256
                                   : std::holds_alternative<Buffer<std::uint16_t>>(in.data) ? 65536
                                                                                            : 0;
        shaper = cms::matrix_shaper(*icc, levels);
        // The profile does not reduce to curves and a matrix, so the general conversion takes
        // over. The caller's storage is not used on this route.
        if (!shaper) {
            return still::to_working_space(in.width, in.height, to_rgba_floats(in), icc, in.is_float(), source_width,
                                           source_height);
        }
    }
    Conversion conv = builtin_conversion(in);
    if (shaper) {
        conv.matrix = shaper->to_rec2020;
        for (int c = 0; c < 3; ++c) conv.tables[c] = shaper->curves[c].empty() ? nullptr : shaper->curves[c].data();
    }
    Picture p;
    p.width = in.width;
    p.height = in.height;
    p.source_width = source_width;
    p.source_height = source_height;
    p.hdr = in.is_float();
    const std::size_t count = std::size_t{in.width} * in.height * 4;
    // The caller's buffer is reused only if its size matches exactly. Its old contents do not
    // matter, since convert_rows writes all four floats of each pixel.
    p.pixels = storage.size() == count ? std::move(storage) : zeroed_buffer<float>(count);
    std::visit([&](const auto& src) { convert_samples(src, in, conv, p.pixels.data()); }, in.data);
    return p;
}

// Leaves the 8-bit codes as they are and returns the curves and matrix beside them, so the
// conversion to Rec.2020 can be done later. Gives nothing for 16-bit or float samples, for channel
// counts outside 1 to 4, and for profiles without a matrix form.
std::optional<Encoded8> samples_to_encoded8(const SampleBuffer& in, const std::optional<std::vector<std::uint8_t>>& icc) {
    const auto* bytes = std::get_if<Buffer<std::uint8_t>>(&in.data);
    if (!bytes || in.channels < 1 || in.channels > 4) return std::nullopt;
    Encoded8 out;
    if (icc && !icc->empty()) {
        const auto shaper = cms::matrix_shaper(*icc, 256);
        if (!shaper) return std::nullopt;
        out.to_rec2020 = shaper->to_rec2020;
        const auto& srgb = tables::srgb_decode_u8();
        for (int c = 0; c < 3; ++c) {
            const auto& curve = shaper->curves[c];
            // A channel whose curve does not have 256 entries is decoded as sRGB.
            for (std::size_t v = 0; v < 256; ++v) out.curves[c][v] = curve.size() == 256 ? curve[v] : srgb[v];
        }
    } else {
        out.to_rec2020 = color::kBt709ToRec2020;
        const auto& srgb = tables::srgb_decode_u8();
        for (int c = 0; c < 3; ++c) std::copy_n(srgb.begin(), 256, out.curves[c].begin());
    }
    const std::size_t count = std::size_t{in.width} * in.height;
    out.rgba = zeroed_buffer<std::uint8_t>(count * 4);
    const unsigned c = in.channels;
    parallel_rows(in.height, in.width, [&](std::uint32_t y) {
        for (std::size_t i = std::size_t{y} * in.width; i < (std::size_t{y} + 1) * in.width; ++i) {
            const std::uint8_t* s = bytes->data() + i * c;
            std::uint8_t* d = out.rgba.data() + i * 4;
            d[0] = s[0];
            d[1] = s[c >= 3 ? 1 : 0];
            d[2] = s[c >= 3 ? 2 : 0];
            // Without an alpha channel the pixel is made opaque; grey has been copied to all three
            // colours above.
            d[3] = (c == 2 || c == 4) ? s[c - 1] : 255;
        }
    });
    return out;
}

}  // namespace vantorel::codecs
