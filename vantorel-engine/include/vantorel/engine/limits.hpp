#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace vantorel::engine::limits {

// The size a picture of width x height takes on a device whose maximum texture side is `limit`:
// unchanged within the limit (a zero side raised to 1), otherwise scaled so its longer side is the
// limit, keeping the aspect ratio.
std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height, std::uint32_t limit);

// Area-average resampling of RGBA f32 pixels to wanted_width x wanted_height: each output pixel
// is the mean of the source block it covers.
std::vector<float> downscale_area(std::span<const float> pixels, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t wanted_width, std::uint32_t wanted_height);

}  // namespace vantorel::engine::limits
