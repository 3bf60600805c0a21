/*
 * Converts between linear Rec. 2020 float pixels and 8-bit display values, and shrinks pictures by
 * averaging. Incoming bytes pass through decoding curves and a matrix. Outgoing pixels all take
 * display_bytes, which applies the reverse matrix, a filmic curve for HDR pictures and the sRGB
 * encoding, then hands the result to a writer supplied by the caller. Parallel work is divided
 * into rows or blocks that write to separate parts of the output, so no locks are needed.
 */
#include "vantorel/codecs/picture.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "parallel.hpp"
#include "color/tables.hpp"
#include "vantorel/codecs/color/color.hpp"
#include "vantorel/codecs/zeroed_buffer.hpp"

namespace vantorel::codecs {

namespace {

// Never returns 0, so a thin picture keeps one pixel: 4000 x 10 fitted to 100 has scale 0.025, and
// its height of 0.25 becomes 1.
std::uint32_t scaled_side(float scale, std::uint32_t side) {
    const float v = std::round(scale * static_cast<float>(side));  // half away from zero
    if (!(v >= 1.0f)) return 1;
    // As a float this bound is 2^32, from where on the cast below would be undefined.
    if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

// Adding 0.5 before the cast cuts off the fraction rounds to nearest: 0.5 gives 128.
std::uint8_t alpha_byte(float a) {
    if (!(a > 0.0f)) return 0;  // also NaN
    return static_cast<std::uint8_t>(std::min(a, 1.0f) * 255.0f + 0.5f);
}

}  // namespace

// Shrinks so that the longer side becomes n, and never enlarges; n = 0 or a picture that already
// fits gives a copy. 4000 x 3000 with n = 1000 becomes 1000 x 750, with 4 x 4 source pixels
// averaged for each result.
Picture Picture::fit_within(std::uint32_t n) const {
    const std::uint32_t longest = std::max(width, height);
    // A picture without pixels has nothing to average.
    if (n == 0 || n >= longest || width == 0 || height == 0) return *this;

    const float scale = static_cast<float>(n) / static_cast<float>(longest);
    const std::uint32_t w = scaled_side(scale, width);
    const std::uint32_t h = scaled_side(scale, height);
    // Taken from the rounded sides and not from scale, so that the output pixels span the whole
    // source on both axes.
    const float sx = static_cast<float>(width) / static_cast<float>(w);
    const float sy = static_cast<float>(height) / static_cast<float>(h);

    Picture out;
    out.width = w;
    out.height = h;
    out.source_width = source_width;
    out.source_height = source_height;
    out.hdr = hdr;
    out.camera = camera;
    out.as_shot_kelvin = as_shot_kelvin;
    out.pixels.resize(std::size_t{w} * h * 4);

    // The source pixels [first, end) that output pixel i touches. With step 2.5, i = 0 gives [0,
    // 3) and i = 1 gives [2, 5), so neighbours can share a pixel, which counts fully in both. The
    // lower bound first + 1 keeps a span from being empty, which would divide by zero below.
    const auto span_of = [](std::uint32_t i, float step, std::uint32_t limit) {
        const auto first = static_cast<std::uint32_t>(std::floor(static_cast<float>(i) * step));
        auto end = static_cast<std::uint64_t>(std::ceil(static_cast<float>(i + 1) * step));
        end = std::max<std::uint64_t>(std::min<std::uint64_t>(end, limit), std::uint64_t{first} + 1);
        return std::pair<std::uint32_t, std::uint32_t>{first, static_cast<std::uint32_t>(end)};
    };

    // The second argument is the source pixels read per output row, so the choice between serial
    // and parallel follows the real work.
    parallel_rows(h, std::uint64_t{width} * height / h + 1, [&](std::uint32_t y) {
        const auto [y0, y1] = span_of(y, sy, height);
        float* dst = out.pixels.data() + std::size_t{y} * w * 4;
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto [x0, x1] = span_of(x, sx, width);
            float sum[4] = {0, 0, 0, 0};
            for (std::uint32_t sy_ = y0; sy_ < y1; ++sy_) {
                const float* src = pixels.data() + (std::size_t{sy_} * width + x0) * 4;
                for (std::uint32_t sx_ = x0; sx_ < x1; ++sx_, src += 4) {
                    sum[0] += src[0];
                    sum[1] += src[1];
                    sum[2] += src[2];
                    sum[3] += src[3];
                }
            }
            const float inv = 1.0f / static_cast<float>(std::uint64_t{x1 - x0} * (y1 - y0));
            for (int c = 0; c < 4; ++c) dst[x * 4 + c] = sum[c] * inv;
        }
    });
    return out;
}

namespace {

// put(i, r, g, b, a) with the display bytes of every pixel i of rows [y_begin, y_end) of the
// picture, rows in parallel.
template <typename Put>
void display_bytes(const Picture& picture, std::uint32_t y_begin, std::uint32_t y_end, const Put& put) {
    const tables::EncodeTables& encode = tables::encode_tables();
    const std::uint32_t width = picture.width;
    // Taking the curve as a parameter settles the HDR choice once per call instead of for each
    // pixel.
    const auto rows = [&](auto curve) {
        parallel_rows(y_end - y_begin, width, [&](std::uint32_t r) {
            // Indices count from the start of the picture, not from y_begin; a writer with a
            // smaller buffer has to subtract its own offset.
            const std::size_t begin = (std::size_t{y_begin} + r) * width;
            const float* p = picture.pixels.data() + begin * 4;
            for (std::size_t i = begin; i < begin + width; ++i, p += 4) {
                // The matrix comes first, as both the curve and the sRGB encoding work on BT.709
                // values.
                const auto rgb = color::apply(color::kRec2020ToBt709, p[0], p[1], p[2]);
                put(i, tables::srgb_encode_byte(encode, curve(rgb[0])), tables::srgb_encode_byte(encode, curve(rgb[1])),
                    tables::srgb_encode_byte(encode, curve(rgb[2])), p[3]);
            }
        });
    };
    if (picture.hdr) rows([](float v) { return color::filmic(v); });
    else rows([](float v) { return v; });
}

}  // namespace

std::vector<std::uint8_t> Picture::to_rgba8() const {
    std::vector<std::uint8_t> out = zeroed_buffer<std::uint8_t>(std::size_t{width} * height * 4);
    rgba8_rows(0, height, out);
    return out;
}

void Picture::rgba8_rows(std::uint32_t y_begin, std::uint32_t y_end, std::span<std::uint8_t> out) const {
    const std::size_t row_bytes = std::size_t{width} * 4;
    y_end = std::min(y_end, height);
    // Also keeps a zero width away from the division below.
    if (row_bytes == 0 || y_begin >= y_end) return;
    // Stops after the last whole row that fits in out: with 400 bytes per row, 1000 bytes and
    // y_begin 10, rows 10 and 11 are written.
    y_end = static_cast<std::uint32_t>(std::min<std::size_t>(y_end, y_begin + out.size() / row_bytes));
    const std::size_t first = std::size_t{y_begin} * width;
    display_bytes(*this, y_begin, y_end, [&](std::size_t i, std::uint8_t r, std::uint8_t g, std::uint8_t b, float a) {
        // Moves row y_begin to the start of out.
        std::uint8_t* q = out.data() + (i - first) * 4;
        q[0] = r;
        q[1] = g;
        q[2] = b;
        q[3] = alpha_byte(a);
    });
}

// Goes through the same bytes as to_rgba8, so the floats take just 256 levels, such as 128 / 255,
// and alpha is dropped.
std::vector<float> Picture::to_display_rgb() const {
    static const std::array<float, 256> unit = [] {
        std::array<float, 256> values{};
        for (std::size_t b = 0; b < 256; ++b) values[b] = static_cast<float>(b) / 255.0f;
        return values;
    }();
    std::vector<float> out = zeroed_buffer<float>(std::size_t{width} * height * 3);
    display_bytes(*this, 0, height, [&](std::size_t i, std::uint8_t r, std::uint8_t g, std::uint8_t b, float) {
        float* q = out.data() + i * 3;
        q[0] = unit[r];
        q[1] = unit[g];
        q[2] = unit[b];
    });
    return out;
}

std::expected<Picture, CodecError> Picture::from_srgb8(std::uint32_t width, std::uint32_t height,
                                                       std::span<const std::uint8_t> bytes) {
    const std::uint64_t expected = std::uint64_t{width} * height * 4;
    // The exact size is required because the row slices below are cut without further checks.
    if (bytes.size() != expected) {
        return std::unexpected(CodecError::unsupported(fmt::format(
            "8-bit picture of {} x {} pixels needs {} bytes, got {}", width, height, expected, bytes.size())));
    }
    Picture out;
    out.width = out.source_width = width;
    out.height = out.source_height = height;
    out.pixels.resize(bytes.size());
    parallel_rows(height, width, [&](std::uint32_t y) {
        const std::size_t begin = std::size_t{y} * width * 4;
        srgb8_to_linear(bytes.subspan(begin, std::size_t{width} * 4),
                        std::span(out.pixels).subspan(begin, std::size_t{width} * 4));
    });
    return out;
}

// Converts the whole pixels that fit in both spans and leaves any remainder untouched. Alpha is
// not gamma-coded, so it is just divided by 255.
void Picture::srgb8_to_linear(std::span<const std::uint8_t> bytes, std::span<float> out) {
    const auto& decode = tables::srgb_decode_u8();
    const std::size_t n = std::min(bytes.size(), out.size()) / 4;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = bytes.data() + i * 4;
        const auto rgb = color::apply(color::kBt709ToRec2020, decode[p[0]], decode[p[1]], decode[p[2]]);
        float* q = out.data() + i * 4;
        q[0] = rgb[0];
        q[1] = rgb[1];
        q[2] = rgb[2];
        q[3] = static_cast<float>(p[3]) / 255.0f;
    }
}

// Replaces the held 8-bit form by float pixels. Without that form it does nothing, so a second
// call is harmless.
void Picture::decode_encoded8() {
    if (!encoded8) return;
    const Encoded8& e = *encoded8;
    // Limits the work to the pixels present in rgba if there are fewer than the sides call for.
    const std::size_t count = std::min(std::size_t{width} * height, e.rgba.size() / 4);
    pixels.assign(count * 4, 0.0f);
    const auto& m = e.to_rec2020;
    // Splits by pixel count and not by picture rows, rounding up: 20000 pixels make 3 blocks, the
    // last running from 16384 to 20000.
    parallel_rows((count + 8191) / 8192, 8192, [&](std::uint64_t chunk) {
        const std::size_t end = std::min<std::size_t>(count, (chunk + 1) * 8192);
        for (std::size_t i = chunk * 8192; i < end; ++i) {
            const std::uint8_t* s = e.rgba.data() + i * 4;
            const float r = e.curves[0][s[0]], g = e.curves[1][s[1]], b = e.curves[2][s[2]];
            float* d = pixels.data() + i * 4;
            // The curves have already made the samples linear, which the matrix needs to mix them
            // correctly.
            d[0] = m[0][0] * r + m[0][1] * g + m[0][2] * b;
            d[1] = m[1][0] * r + m[1][1] * g + m[1][2] * b;
            d[2] = m[2][0] * r + m[2][1] * g + m[2][2] * b;
            d[3] = static_cast<float>(s[3]) * (1.0f / 255.0f);
        }
    });
    // Must come last, since e and m refer into the object released here.
    encoded8.reset();
}

}  // namespace vantorel::codecs
