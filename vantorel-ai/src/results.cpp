/*
 * Turns sRGB sample values, such as a model's result, into pictures with linear Rec. 2020 pixels
 * that keep the size and camera data of a pattern picture. from_srgb_values does the conversion on
 * top of blank_like, and through_srgb8 uses it to send a picture through 8-bit sRGB and back.
 */
#include "vantorel/ai/results.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "vantorel/codecs/color/color.hpp"
#include "vantorel/codecs/zeroed_buffer.hpp"

namespace vantorel::ai::results {

// The curve is applied to the magnitude and the sign put back, so negative values stay negative.
float srgb_decode_signed(float v) { return std::copysign(codecs::color::srgb_decode(std::fabs(v)), v); }

float srgb_encode_signed(float v) { return std::copysign(codecs::color::srgb_encode(std::fabs(v)), v); }

codecs::Picture blank_like(const codecs::Picture& pattern) {
    codecs::Picture out;
    out.width = pattern.width;
    out.height = pattern.height;
    out.source_width = pattern.source_width;
    out.source_height = pattern.source_height;
    out.camera = pattern.camera;
    out.as_shot_kelvin = pattern.as_shot_kelvin;
    out.hdr = false;
    // Alpha starts at 0 too; a caller that wants an opaque picture has to set it.
    out.pixels = codecs::zeroed_buffer<float>(std::size_t{out.width} * out.height * 4);
    return out;
}

codecs::Picture from_srgb_values(const codecs::Picture& pattern, std::span<const float> values, std::size_t stride) {
    codecs::Picture out = blank_like(pattern);
    const std::size_t count = std::size_t{out.width} * out.height;
    // The last pixel needs only its three colours, not a full stride: with stride 4, 7 values hold
    // two pixels and 6 hold one. A stride below 3 gives none.
    const std::size_t given = stride < 3 ? 0 : std::min(count, (values.size() + stride - 3) / stride);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t p = r.begin(); p < r.end(); ++p) {
            float* q = out.pixels.data() + p * 4;
            // Set before the skip, so pixels without values come out opaque black.
            q[3] = 1.0f;
            if (p >= given) continue;
            const float* v = values.data() + p * stride;
            const auto rgb = codecs::color::apply(codecs::color::kBt709ToRec2020, srgb_decode_signed(v[0]),
                                                  srgb_decode_signed(v[1]), srgb_decode_signed(v[2]));
            std::copy(rgb.begin(), rgb.end(), q);
        }
    });
    return out;
}

codecs::Picture through_srgb8(const codecs::Picture& picture) {
    const std::vector<std::uint8_t> bytes = picture.to_rgba8();
    std::vector<float> values(bytes.size());
    std::transform(bytes.begin(), bytes.end(), values.begin(),
                   [](std::uint8_t b) { return static_cast<float>(b) / 255.0f; });
    // Stride 4 steps over the alpha bytes, so the original alpha is not carried over.
    return from_srgb_values(picture, values, 4);
}

codecs::Picture match_size(const codecs::Picture& picture, std::uint32_t width, std::uint32_t height) {
    if (width == picture.width && height == picture.height) return picture;
    return picture.fit_within(std::max(width, height));
}

}  // namespace vantorel::ai::results
