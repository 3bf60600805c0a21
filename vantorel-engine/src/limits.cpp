/*
 * Brings pictures into GPU textures no larger than the device's side limit. A picture that still
 * holds 8-bit bytes of the right size goes straight to `linearise8` with its decoding step.
 * Everything else travels as floats: averaged down where it is too large, then uploaded as
 * Rgba16Float. The sRGB entry point hands its awkward cases to the picture one, so sizes and
 * fallbacks are settled in one place.
 */
#include "vantorel/engine/limits.hpp"

#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>

#include "vantorel/codecs/color/color.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

namespace limits {

// Both sides are multiplied by one factor, taken from the longer side, so the proportions survive
// up to rounding: 6000 x 4000 with a limit of 4096 gives f = 0.6827 and 4096 x 2731. A zero side
// or a zero limit counts as 1.
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit) {
    limit = std::max(limit, 1u);
    const std::uint32_t w = std::max(width, 1u);
    const std::uint32_t h = std::max(height, 1u);
    if (width <= limit && height <= limit) return {w, h};
    const double f = static_cast<double>(limit) / static_cast<double>(std::max(w, h));
    const auto side = [&](std::uint32_t s) {
        const double scaled = std::clamp(std::round(static_cast<double>(s) * f), 0.0, 4294967295.0);
        // A very thin picture can round to nothing: 10000 x 1 at 4096 scales the short side to
        // 0.41, which rounds to 0 and is raised to 1 here.
        return std::clamp(static_cast<std::uint32_t>(scaled), 1u, limit);
    };
    return {side(w), side(h)};
}

// Each output texel is the plain mean of a block of whole source pixels, with no fractional
// weights. When shrinking, a block ends where the next begins, so each pixel counts once: 5 pixels
// to 2 gives the blocks 0..2 and 2..5. When enlarging, the `+ 1` keeps blocks from being empty and
// pixels repeat.
std::vector<float> downscale_area(std::span<const float> pixels, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t wanted_width, std::uint32_t wanted_height) {
    const std::uint64_t out_w = std::max(wanted_width, 1u);
    const std::uint64_t out_h = std::max(wanted_height, 1u);
    std::vector<float> out(out_w * out_h * 4, 0.0f);
    const std::uint64_t src_w = width;
    const std::uint64_t src_h = height;
    if (pixels.size() < src_w * src_h * 4) return out;  // not a picture of that size
    // Each task writes only its own output row, so the rows need no locking.
    tbb::parallel_for(std::uint64_t{0}, out_h, [&](std::uint64_t y) {
        const std::uint64_t y0 = y * src_h / out_h;
        const std::uint64_t y1 = std::min(src_h, std::max((y + 1) * src_h / out_h, y0 + 1));
        for (std::uint64_t x = 0; x < out_w; ++x) {
            const std::uint64_t x0 = x * src_w / out_w;
            const std::uint64_t x1 = std::min(src_w, std::max((x + 1) * src_w / out_w, x0 + 1));
            // A source with a zero side covers no pixel: the block stays 0 instead of 0 / 0.
            if (x1 <= x0 || y1 <= y0) continue;
            float sum[4] = {0, 0, 0, 0};
            for (std::uint64_t sy = y0; sy < y1; ++sy) {
                const float* row = pixels.data() + (sy * src_w + x0) * 4;
                for (std::uint64_t sx = x0; sx < x1; ++sx, row += 4)
                    for (int c = 0; c < 4; ++c) sum[c] += row[c];
            }
            const auto count = static_cast<float>((x1 - x0) * (y1 - y0));
            float* o = out.data() + (y * out_w + x) * 4;
            for (int c = 0; c < 4; ++c) o[c] = sum[c] / count;
        }
    });
    return out;
}

}  // namespace limits

namespace {

// The colour step of 8-bit sRGB bytes: IEC 61966-2-1 decoding, then BT.709 to Rec.2020 primaries
// (the values Picture::from_srgb8 gives).
const codecs::Encoded8& srgb_step() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid.
    static const codecs::Encoded8 step = [] {
        codecs::Encoded8 e;
        for (auto& curve : e.curves)
            for (std::size_t v = 0; v < 256; ++v) curve[v] = codecs::color::srgb_decode(static_cast<float>(v) / 255.0f);
        e.to_rec2020 = codecs::color::kBt709ToRec2020;
        return e;
    }();
    return step;
}

}  // namespace

RenderTarget Engine::upload_picture(const codecs::Picture& picture, RenderTarget reuse) {
    const auto [width, height] =
        limits::fitted_size(picture.width, picture.height, device_->limits().max_texture_dimension_2d);
    // Multiplied as `size_t`, since 40000 x 30000 x 4 would already wrap in 32 bits.
    const std::size_t needed = std::size_t{picture.width} * picture.height * 4;
    if (picture.encoded8) {
        if (width == picture.width && height == picture.height && picture.encoded8->rgba.size() >= needed)
            return linearise8(width, height, picture.encoded8->rgba, *picture.encoded8, std::move(reuse), false);
        // The copy leaves the caller's picture untouched. `decode_encoded8` has to leave
        // `encoded8` empty, or the call below would come back to this branch without end.
        codecs::Picture floats = picture;  // too large for the device or short: fitted as floats
        floats.decode_encoded8();
        return upload_picture(floats, std::move(reuse));
    }
    // A picture with a zero side has no pixels: it uploads as transparent black of its raised
    // size (upload_rgba16f fills what the slice lacks with zeros).
    if (picture.width == 0 || picture.height == 0 || picture.pixels.size() < needed)
        return upload_rgba16f(*device_, *queue_, width, height, {}, std::move(reuse));
    if (width == picture.width && height == picture.height)
        return upload_rgba16f(*device_, *queue_, width, height, picture.pixels, std::move(reuse));
    const std::vector<float> fitted = limits::downscale_area(picture.pixels, picture.width, picture.height, width, height);
    return upload_rgba16f(*device_, *queue_, width, height, fitted, std::move(reuse));
}

RenderTarget Engine::upload_srgb8(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                                  RenderTarget reuse) {
    const std::size_t row = std::size_t{width} * 4;
    const auto fitted = limits::fitted_size(width, height, device_->limits().max_texture_dimension_2d);
    // `fitted_size` raises zero sides and shrinks large ones, so any difference from the given
    // size means the bytes cannot be uploaded as they are.
    if (width == 0 || height == 0 || rgba.size() < row * height || fitted != std::pair{width, height}) {
        auto picture = codecs::Picture::from_srgb8(width, height, rgba);
        return upload_picture(picture ? *picture : codecs::Picture{}, std::move(reuse));
    }
    return linearise8(width, height, rgba, srgb_step(), std::move(reuse), true);
}

}  // namespace vantorel::engine
