#pragma once

// Corrections of an enlarged picture against its source: back-projection (every block averages
// to its source pixel, noise-sized differences shrunk) and a colour match of slow drift in linear
// light on a coarse grid.

#include <cstdint>
#include <span>
#include <vector>

namespace vantorel::ai::enlarge_fix {

// Both passes, in place on the enlarged RGBA pixels; alpha untouched.
void fix_enlarged(std::span<const float> source, std::uint32_t width, std::uint32_t height, std::span<float> enlarged,
                  std::uint32_t enlarged_width, std::uint32_t enlarged_height);

// The grid size of the colour match for a source of that size.
std::pair<std::uint32_t, std::uint32_t> grid_size(std::uint32_t width, std::uint32_t height);

// Linear R, G, B per grid cell (sRGB decoded, sign kept), averaged over its pixels and then over
// its 3 x 3 neighbourhood.
std::vector<float> linear_grid(std::span<const float> pixels, std::uint32_t width, std::uint32_t height,
                               std::uint32_t grid_width, std::uint32_t grid_height);

}  // namespace vantorel::ai::enlarge_fix
