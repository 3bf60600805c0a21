#pragma once

// Focus stacking: a series taken with the focus moved step by step into one picture sharp
// throughout, optionally aligned first in a chain (scale and shift, for focus breathing).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "vantorel/merge/lib.hpp"

namespace vantorel::merge {

struct FocusOptions {
    std::uint64_t radius = 2;      // sharpness window, pixels; 0 counts as 1, above 64 as 64
    float halo_suppression = 50;   // 0..100: the higher, the less the choice of frame is smoothed
    float contrast_weight = 70;    // from 70 up each pixel comes from the sharpest frame alone
    bool align = true;
};

std::expected<MergeOutput, MergeError> focus_stack(std::span<const Picture> frames, const FocusOptions& options);

}  // namespace vantorel::merge

namespace vantorel::merge::focus {

// Squared second differences of the square root of luminance at distances 1 and 2 (the latter
// weighted 0.35), box-blurred with radius r; zero within two pixels of the border.
std::vector<float> sharpness_map(const Picture& frame, std::size_t r);

// Per pixel, the index of the first frame with the greatest sharpness, as a float.
std::vector<float> sharpest_frame(std::span<const std::vector<float>> planes, std::size_t pixels);

// Width of the blend around the chosen frame: 1 from a contrast weight of 70 up, 2.61 at 0.
float blend_width(float contrast_weight);

// Per pixel, the frames within t of the map's value weighted by (1 − distance / t)³; alpha 1.
std::vector<float> blend_frames(std::span<const Picture* const> frames, std::span<const float> map, float t);

}  // namespace vantorel::merge::focus
