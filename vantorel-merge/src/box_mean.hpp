#pragma once

// Means over boxes clipped to the plane (each divided by the number of values inside), separable:
// along rows, then along columns.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantorel::merge {

// Channel `channel` of a plane of `channels` interleaved values per pixel; the result has one
// value per pixel.
std::vector<float> clipped_box_mean(std::span<const float> plane, std::uint32_t width, std::uint32_t height,
                                    std::size_t channels, std::size_t channel, std::size_t radius);

}  // namespace vantorel::merge
