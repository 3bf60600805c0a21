#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vantorel::engine {

// The preview's histogram and its clipping warnings, built on the processor from a small 8-bit
// copy of the rendered picture.
struct Histogram {
    // Red, green, blue and luma; each bin's count over 1.08 times the tallest inner bin (bins 2 to
    // 253 of all four), cut at 1.
    std::array<std::array<float, 256>, 4> channels{};
    bool shadows_clipped = false;     // more than 0.2 % of the pixels are black
    bool highlights_clipped = false;  // more than 0.2 % of the pixels have a channel at 255

    // RGBA bytes, four a pixel; a trailing incomplete pixel is ignored, alpha is not read.
    static Histogram from_rgba8(std::span<const std::uint8_t> rgba);

    bool operator==(const Histogram&) const = default;
};

}  // namespace vantorel::engine
