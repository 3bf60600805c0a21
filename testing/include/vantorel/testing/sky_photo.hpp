#pragma once

// A generated sky photograph with known blemishes, for the dust and power-line searches.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantorel::testing {

// 2000 x 1333: a clear, slightly grainy sky with a soft gradient over darker ground (the upper
// 70 % is sky), four neutral dust spots of radius 3 to 8 px at (300, 200), (900, 300),
// (1500, 250) and (1200, 700), a thin dark wire sagging across the sky near y = 120..160, and
// marks that are not dust: a spot cut by the left border at y = 500, a red-only spot at
// (600, 600), an elongated one at (1700, 600) and a large one at (500, 450).
struct SkyPhotograph {
    static constexpr std::size_t kWidth = 2000, kHeight = 1333;
    std::vector<float> rgb;  // interleaved, sRGB-coded values in 0..1
    std::vector<float> sky;  // 1 over the sky, 0 over the ground
};
SkyPhotograph sky_photograph();

// Opaque RGBA bytes of the photograph as an 8-bit file holds them.
std::vector<std::uint8_t> sky_rgba8(const SkyPhotograph& photo);

}  // namespace vantorel::testing
