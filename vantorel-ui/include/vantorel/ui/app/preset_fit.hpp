#pragma once

// Measurements of a small 8-bit copy of the rendered photo and the built-in looks that suit it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantorel/contract/presets.hpp"

namespace vantorel::ui::preset_fit {

// OKLab lightness L, a and b of the pixels; shares are fractions of all pixels.
struct PhotoStats {
    float median_lightness = 0;
    float lightness_spread = 0;  // standard deviation of L
    float mean_chroma = 0;
    float mean_b = 0;
    float skin_share = 0;
    float sky_share = 0;
    float green_share = 0;
    float bright_b = 0;  // median b of the pixels with L > 0.7, 0 when they are 1 % or fewer
    float clipped_share = 0;
    float dark_share = 0;

    bool operator==(const PhotoStats&) const = default;
};

// Of an RGBA picture, rows from the top, red first (alpha unused); none when a side is 0 or the
// buffer holds fewer than width × height pixels.
std::optional<PhotoStats> measure(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height);

// Up to `limit` look ids, best first, at most two of a group while others are left.
std::vector<std::string> suggest(const PhotoStats& stats, bool faces, std::size_t limit);
// The same over the looks given (presets::builtin in the window); candidates missing from them
// are dropped.
std::vector<std::string> suggest(const PhotoStats& stats, bool faces, std::size_t limit,
                                 std::span<const BuiltinPreset> looks);

}  // namespace vantorel::ui::preset_fit
