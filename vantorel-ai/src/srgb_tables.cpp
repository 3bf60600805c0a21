#include "srgb_tables.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "vantorel/codecs/color/color.hpp"

namespace vantorel::ai::srgb_tables {

namespace {

// Encoding: 256 segments per octave from 2^-9 (below the toe at 0.0031308) up to 1, indexed by
// the float's exponent and top mantissa bits, so the segments shrink with the value where the
// curve bends most.
constexpr std::uint32_t kLowestBits = 118u << 23;  // 2^-9
constexpr int kSegmentShift = 15;                  // 23 - 8 mantissa bits
constexpr std::size_t kEncodeSegments = 9 * 256;

// Decoding: 4096 even segments of [0, 1]; the curve's second derivative stays below 3.1.
constexpr std::size_t kDecodeSegments = 4096;

const std::array<float, kEncodeSegments + 1>& encode_table() {
    static const auto table = [] {
        std::array<float, kEncodeSegments + 1> t{};
        for (std::size_t k = 0; k <= kEncodeSegments; ++k) {
            const double x = std::bit_cast<float>(kLowestBits + (static_cast<std::uint32_t>(k) << kSegmentShift));
            t[k] = static_cast<float>(1.055 * std::pow(x, 1.0 / 2.4) - 0.055);
        }
        return t;
    }();
    return table;
}

const std::array<float, kDecodeSegments + 1>& decode_table() {
    static const auto table = [] {
        std::array<float, kDecodeSegments + 1> t{};
        for (std::size_t k = 0; k <= kDecodeSegments; ++k)
            t[k] = static_cast<float>(std::pow((static_cast<double>(k) / kDecodeSegments + 0.055) / 1.055, 2.4));
        return t;
    }();
    return table;
}

}  // namespace

float encode(float linear) {
    if (!(linear > 0.0031308f && linear < 1.0f)) return std::clamp(codecs::color::srgb_encode(linear), 0.0f, 1.0f);
    const std::uint32_t offset = std::bit_cast<std::uint32_t>(linear) - kLowestBits;
    const std::uint32_t k = offset >> kSegmentShift;
    const float f = static_cast<float>(offset & ((1u << kSegmentShift) - 1)) * (1.0f / (1u << kSegmentShift));
    const auto& t = encode_table();
    return std::clamp(t[k] + f * (t[k + 1] - t[k]), 0.0f, 1.0f);
}

float decode(float display) {
    const float v = std::clamp(display, 0.0f, 1.0f);
    if (!(v > 0.04045f)) return codecs::color::srgb_decode(v);
    const float scaled = v * static_cast<float>(kDecodeSegments);
    const auto k = std::min(static_cast<std::size_t>(scaled), kDecodeSegments - 1);
    const float f = scaled - static_cast<float>(k);
    const auto& t = decode_table();
    return t[k] + f * (t[k + 1] - t[k]);
}

}  // namespace vantorel::ai::srgb_tables
