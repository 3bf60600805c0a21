/*
 * Turns decoded samples of the three stored types into 8-bit RGBA, and fits them into a square for
 * thumbnails. Reduction averages blocks on the stored samples before they become bytes, while
 * enlargement converts first and then blends the bytes. Both loops fill separate output rows in
 * parallel and only read their input.
 */
#include "decode/thumb_samples.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "parallel.hpp"

namespace vantorel::codecs {

namespace {

// 16-bit values round to nearest in integers: 128 gives 65407 / 65535 = 0 and 129 gives 65662 /
// 65535 = 1. The largest product still fits 32 bits. NaN becomes 0 before the clamp, because
// converting it to an integer would be undefined.
template <typename T>
std::uint8_t to_byte(T v) {
    if constexpr (std::is_same_v<T, std::uint8_t>) return v;
    else if constexpr (std::is_same_v<T, std::uint16_t>) return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
    else return static_cast<std::uint8_t>(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Bilinear enlargement of 8-bit RGBA, pixel centres aligned.
Rgba8Image enlarge(const Rgba8Image& in, std::uint32_t w, std::uint32_t h) {
    Rgba8Image out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    // Source pixels per output pixel. Neither input side may be 0, as `in.width - 1` would wrap;
    // fit_thumbnail returns early for such pictures.
    const double sx = static_cast<double>(in.width) / w, sy = static_cast<double>(in.height) / h;
    parallel_rows(h, w, [&](std::uint32_t y) {
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, static_cast<double>(in.height - 1));
        const auto y0 = static_cast<std::uint32_t>(fy);
        const std::uint32_t y1 = std::min(y0 + 1, in.height - 1);
        const double ty = fy - y0;
        for (std::uint32_t x = 0; x < w; ++x) {
            // The half-pixel shifts align centres, and the clamp repeats the edge pixel. Going
            // from 2 to 4 pixels, sx is 0.5 and x = 0 to 3 give -0.25, 0.25, 0.75 and 1.25,
            // clamped to 0, 0.25, 0.75 and 1.
            const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, static_cast<double>(in.width - 1));
            const auto x0 = static_cast<std::uint32_t>(fx);
            const std::uint32_t x1 = std::min(x0 + 1, in.width - 1);
            const double tx = fx - x0;
            const auto at = [&](std::uint32_t xx, std::uint32_t yy, int c) {
                return static_cast<double>(in.pixels[(std::size_t{yy} * in.width + xx) * 4 + c]);
            };
            for (int c = 0; c < 4; ++c) {
                const double top = at(x0, y0, c) * (1 - tx) + at(x1, y0, c) * tx;
                const double bottom = at(x0, y1, c) * (1 - tx) + at(x1, y1, c) * tx;
                out.pixels[(std::size_t{y} * w + x) * 4 + c] =
                    static_cast<std::uint8_t>(std::clamp(top * (1 - ty) + bottom * ty + 0.5, 0.0, 255.0));
            }
        }
    });
    return out;
}

}  // namespace

Rgba8Image samples_to_rgba8(const SampleBuffer& in) {
    Rgba8Image out{in.width, in.height, std::vector<std::uint8_t>(std::size_t{in.width} * in.height * 4)};
    std::visit(
        [&](const auto& src) {
            const unsigned c = in.channels;
            parallel_rows(in.height, in.width, [&](std::uint32_t y) {
                for (std::size_t i = std::size_t{y} * in.width; i < (std::size_t{y} + 1) * in.width; ++i) {
                    const auto* s = src.data() + i * c;
                    std::uint8_t* d = out.pixels.data() + i * 4;
                    if (c <= 2) {
                        d[0] = d[1] = d[2] = to_byte(s[0]);
                        d[3] = c == 2 ? to_byte(s[1]) : 255;
                    } else {
                        d[0] = to_byte(s[0]);
                        d[1] = to_byte(s[1]);
                        d[2] = to_byte(s[2]);
                        d[3] = c == 4 ? to_byte(s[3]) : 255;
                    }
                }
            });
        },
        in.data);
    return out;
}

Rgba8Image fit_thumbnail(const SampleBuffer& in, std::uint32_t side) {
    if (in.width == 0 || in.height == 0) return samples_to_rgba8(in);
    // The smaller ratio makes both sides fit: 200 x 100 into 50 gives min(0.25, 0.5) = 0.25, so 50
    // x 25. One ratio serves both sides, so they shrink or grow together.
    const double ratio = std::min(static_cast<double>(side) / in.width, static_cast<double>(side) / in.height);
    const std::uint32_t w = fitted_side(in.width, ratio), h = fitted_side(in.height, ratio);
    if (w == in.width && h == in.height) return samples_to_rgba8(in);
    if (w <= in.width && h <= in.height) return samples_to_rgba8(reduce_blocks(in, w, h));
    return enlarge(samples_to_rgba8(in), w, h);
}

}  // namespace vantorel::codecs
