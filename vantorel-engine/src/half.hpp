#pragma once

#include <cstdint>

namespace vantorel::engine {

// IEEE 754 binary16 from binary32, rounded to nearest with ties away from zero. Magnitudes that
// do not fit, infinities and NaN saturate to +-65504, including those in [65520, 65536) whose
// rounding would carry into the infinity exponent.
std::uint16_t half_from_float(float value);
float float_from_half(std::uint16_t half);

}  // namespace vantorel::engine
