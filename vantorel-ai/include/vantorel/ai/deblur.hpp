#pragma once

// Sharpening of blurred photos: camera shake measured on the luma of a working copy and removed by
// Richardson-Lucy deconvolution with a straight motion kernel, or the soft-focus model.

#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/error.hpp"
#include "vantorel/codecs/picture.hpp"

namespace vantorel::ai::deblur {

inline constexpr const char* kDeblurModel = "deblur.onnx";

struct ShakeEstimate {
    float length = 0.0f;      // px, whole; 0 when none was found
    float angle = 0.0f;       // radians, a multiple of pi / 24 in [0, pi); direction (cos, sin), y down
    float confidence = 0.0f;  // 0..1
};

struct PartShake {
    float length = 0.0f;
    float angle = 0.0f;
    float score = 0.0f;   // how clearly the part shows a straight blur, 0..1
    float energy = 0.0f;  // mean squared directional difference along the angle
};

struct MotionTap {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    float weight = 0.0f;

    bool operator==(const MotionTap&) const = default;
};

// A copy of at most 18,000,000 pixels and 8192 px on the long side.
codecs::Picture working_copy(const codecs::Picture& picture);

// The BT.2020 luma of the picture's linear values.
std::vector<float> luma_plane(const codecs::Picture& picture);

ShakeEstimate estimate_shake(const codecs::Picture& picture);

// The origins of the square parts (side min(width, height, 512)) the estimate measures, without repeats.
std::vector<std::pair<std::uint32_t, std::uint32_t>> part_origins(std::uint32_t width, std::uint32_t height);

ShakeEstimate estimate_from_luma(std::span<const float> luma, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t longest);

PartShake measure_part(std::span<const float> luma, std::uint32_t width, std::uint32_t height, std::uint32_t x0,
                       std::uint32_t y0, std::uint32_t side, std::uint32_t longest);

// Bilinear sample of the plane, positions held inside it.
float sample_luma(std::span<const float> luma, std::uint32_t width, std::uint32_t height, float x, float y);

// The taps of a straight blur of that length and angle, centred on the origin; weights sum to 1.
std::vector<MotionTap> motion_kernel(float length, float angle);

// The luma deconvolved with the taps, each pixel held within the range of its neighbourhood
// widened by a tenth (a neighbourhood without numbers leaves it unbounded).
std::vector<float> richardson_lucy(std::span<const float> luma, std::uint32_t width, std::uint32_t height,
                                   std::span<const MotionTap> taps, unsigned iterations);

// The picture with the estimated shake removed from its luma; colours follow the luma change.
codecs::Picture deconvolve_shake(const codecs::Picture& picture, const ShakeEstimate& estimate);

// The soft-focus model over the working copy.
std::expected<codecs::Picture, AiError> deblur(const AiContext& context, const codecs::Picture& picture);

}  // namespace vantorel::ai::deblur
