#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

namespace vantorel::engine {

// IEEE 754 binary16 from binary32, rounded to nearest with ties away from zero. Magnitudes that
// do not fit, infinities and NaN saturate to +-65504, including those in [65520, 65536) whose
// rounding would carry into the infinity exponent. Inline: uploads convert every value with it.
inline std::uint16_t half_from_float(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t e = (bits >> 23) & 0xffu;
    const std::uint32_t m = bits & 0x7fffffu;
    if (e >= 143) return sign | 0x7bffu;  // 65536 and beyond, infinities, NaN
    if (e >= 113) {
        // Adding the rounded mantissa lets its carry raise the exponent; a carry out of the top
        // exponent would make infinity, so saturate instead.
        const std::uint32_t h = ((e - 112) << 10) + ((m + 0x1000u) >> 13);
        return sign | static_cast<std::uint16_t>(std::min<std::uint32_t>(h, 0x7bffu));
    }
    if (e >= 102) return sign | static_cast<std::uint16_t>((((m | 0x800000u) >> (113 - e)) + 0x1000u) >> 13);
    return sign;
}

float float_from_half(std::uint16_t half);

}  // namespace vantorel::engine
