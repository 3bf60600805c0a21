#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantorel::codecs::tables {

// sRGB decoding of every 8-bit and every 16-bit code value.
const std::array<float, 256>& srgb_decode_u8();
const std::vector<float>& srgb_decode_u16();

// sRGB decoding of any float: a fine table with linear interpolation inside 0..1, the curve
// itself outside; the magnitude is decoded and the sign kept.
float srgb_decode_signed(float v);

// The tables behind srgb_encode_byte, for loops that encode many values.
struct EncodeTables {
    static constexpr int kFineSteps = 4096;
    // threshold[k]: the smallest non-negative float whose byte is at least k (k = 1..255).
    std::array<float, 256> threshold{};
    // bucket[i]: the byte of i / kFineSteps, a lower bound for every value in that bucket.
    std::vector<std::uint8_t> bucket;
};
const EncodeTables& encode_tables();

// The display byte of a linear BT.709 value: trunc(clamp(encode(x), 0, 1) * 255 + 0.5), with
// negative values and NaN giving 0; exact for every float, found through per-byte thresholds.
inline std::uint8_t srgb_encode_byte(const EncodeTables& t, float x) {
    if (!(x >= t.threshold[1])) return 0;
    if (x >= t.threshold[255]) return 255;
    int k = t.bucket[static_cast<std::size_t>(x * EncodeTables::kFineSteps)];
    while (k < 255 && x >= t.threshold[k + 1]) ++k;
    return static_cast<std::uint8_t>(k);
}
inline std::uint8_t srgb_encode_byte(float x) { return srgb_encode_byte(encode_tables(), x); }

}  // namespace vantorel::codecs::tables
