#pragma once

// Decoding of the click-to-select model's candidate masks.

#include <cstddef>
#include <span>
#include <vector>

namespace vantorel::ai::sam {

inline constexpr std::size_t kMaskSide = 256;
inline constexpr std::size_t kMaskValues = kMaskSide * kMaskSide;

// Which of the four candidate masks (256 x 256 logits each) to use: mask 0 unless exactly one point
// was clicked; then among masks 1 to 3 scoring above the best of them less 0.06, the one with the
// most positive logits (the lower index on equal counts).
std::size_t pick_mask(std::span<const float> scores, std::span<const float> masks, bool one_click);

// width x height probabilities 1 / (1 + e^(-1.5 v)) of one 256 x 256 logit mask, interpolated
// bilinearly over the extent (in mask cells) that covers the picture. Empty for a short mask.
std::vector<float> upsample_logits(std::span<const float> mask, float extent_width, float extent_height,
                                   std::size_t width, std::size_t height);

}  // namespace vantorel::ai::sam
