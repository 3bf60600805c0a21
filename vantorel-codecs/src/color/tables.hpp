#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vantorel::codecs::tables {

// sRGB decoding of every 8-bit and every 16-bit code value.
const std::array<float, 256>& srgb_decode_u8();
const std::vector<float>& srgb_decode_u16();

// sRGB decoding of any float: a fine table with linear interpolation inside 0..1, the curve
// itself outside; the magnitude is decoded and the sign kept.
float srgb_decode_signed(float v);

// The display byte of a linear BT.709 value: trunc(clamp(encode(x), 0, 1) * 255 + 0.5), with
// negative values and NaN giving 0; exact for every float, found through per-byte thresholds.
std::uint8_t srgb_encode_byte(float x);

}  // namespace vantorel::codecs::tables
