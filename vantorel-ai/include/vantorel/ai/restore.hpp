#pragma once

// AI denoise, and the restore passes of old scanned photos (scratch removal, fade repair and
// colourising). The passes change an RGB buffer (interleaved R, G, B display values in 0..1,
// row-major) in place.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/codecs/picture.hpp"

namespace vantorel::ai::restore {

inline constexpr const char* kDenoiseModel = "scunet_color_real_psnr.onnx";
inline constexpr const char* kColorizeModel = "ddcolor-tiny.onnx";

// The picture denoised by the model, at the size of its copy of at most 8192 px on the long side:
// at full size in tiles, or (reduced) on a smaller copy whose result takes back the full-size
// detail that is not noise.
std::expected<codecs::Picture, AiError> denoise(const AiContext& context, const codecs::Picture& picture,
                                                bool full_size);

// The size the reduced route runs the model at: half size, or about 4.5 megapixels above 18.
std::pair<std::uint32_t, std::uint32_t> reduced_size(std::uint32_t width, std::uint32_t height);

// Thin bright or dark lines and specks take the brightness of their surroundings; strength 0..1
// (more acts as 1). The number of pixels changed.
std::size_t repair_scratches(std::span<float> rgb, std::uint32_t width, std::uint32_t height, float strength);

// The levels fade repair stretches each channel by.
struct FadeLevels {
    std::array<float, 3> low{};
    std::array<float, 3> high{};
    std::array<float, 3> gamma{1.0f, 1.0f, 1.0f};
    float saturation = 1.0f;
    bool linked = false;
};
// Measured on a sample of at most about 250,000 pixels; nullopt-like (all defaults) below 3 values.
FadeLevels fade_levels(std::span<const float> rgb);

// Tones and colours of a washed-out scan stretched back.
void repair_fade(std::span<float> rgb);

// The colours of the colourising model laid under the picture's own luminance; the buffer is
// unchanged on an error.
std::expected<void, AiError> colorize(const AiContext& context, std::span<float> rgb, std::uint32_t width,
                                      std::uint32_t height);

// CIE L*a*b* (D65) to display sRGB in 0..1.
std::array<float, 3> lab_to_srgb(float l, float a, float b);

}  // namespace vantorel::ai::restore
