#pragma once

// The sRGB transfer curve by tables with linear interpolation, for per-pixel conversions of the
// erase: within 1e-6 of the curve computed with pow, at a fraction of its cost.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "vantorel/codecs/color/color.hpp"

namespace vantorel::ai::srgb_tables {

// Encoding: 256 segments per octave from 2^-9 (below the toe at 0.0031308) up to 1, indexed by
// the float's exponent and top mantissa bits, so the segments shrink with the value where the
// curve bends most.
inline constexpr std::uint32_t kLowestBits = 118u << 23;  // 2^-9
inline constexpr int kSegmentShift = 15;                  // 23 - 8 mantissa bits
inline constexpr std::size_t kEncodeSegments = 9 * 256;
// Decoding: 4096 even segments of [0, 1]; the curve's second derivative stays below 3.1.
inline constexpr std::size_t kDecodeSegments = 4096;

// The curve at the segments' ends, made before main.
extern const std::array<float, kEncodeSegments + 1> kEncodeTable;
extern const std::array<float, kDecodeSegments + 1> kDecodeTable;

// Linear light to display values in [0, 1]: values at or below the curve's linear toe, at or
// above 1, and NaN take the exact curve.
inline float encode(float linear) {
    if (!(linear > 0.0031308f && linear < 1.0f)) return std::clamp(codecs::color::srgb_encode(linear), 0.0f, 1.0f);
    const std::uint32_t offset = std::bit_cast<std::uint32_t>(linear) - kLowestBits;
    const std::uint32_t k = offset >> kSegmentShift;
    const float f = static_cast<float>(offset & ((1u << kSegmentShift) - 1)) * (1.0f / (1u << kSegmentShift));
    return std::clamp(kEncodeTable[k] + f * (kEncodeTable[k + 1] - kEncodeTable[k]), 0.0f, 1.0f);
}

// Display values in [0, 1] to linear light; values outside [0, 1] are clamped first.
inline float decode(float display) {
    const float v = std::clamp(display, 0.0f, 1.0f);
    if (!(v > 0.04045f)) return codecs::color::srgb_decode(v);
    const float scaled = v * static_cast<float>(kDecodeSegments);
    const auto k = std::min(static_cast<std::size_t>(scaled), kDecodeSegments - 1);
    const float f = scaled - static_cast<float>(k);
    return kDecodeTable[k] + f * (kDecodeTable[k + 1] - kDecodeTable[k]);
}

}  // namespace vantorel::ai::srgb_tables
