#pragma once

// The sRGB transfer curve by tables with linear interpolation, for per-pixel conversions of the
// erase: within 1e-6 of the curve computed with pow, at a fraction of its cost.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// decode on four values at once: the same operations in the same order on each lane.
inline __m128 decode4(__m128 display) {
    const __m128 v = _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_setzero_ps(), display));  // std::clamp
    const __m128 low = _mm_div_ps(v, _mm_set1_ps(12.92f));  // srgb_decode's linear toe
    const __m128 scaled = _mm_mul_ps(v, _mm_set1_ps(static_cast<float>(kDecodeSegments)));
    const __m128i k = _mm_cvttps_epi32(_mm_min_ps(scaled, _mm_set1_ps(static_cast<float>(kDecodeSegments - 1))));
    const __m128 f = _mm_sub_ps(scaled, _mm_cvtepi32_ps(k));
    alignas(16) std::int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), k);
    const float* t = kDecodeTable.data();
    const __m128 t0 = _mm_setr_ps(t[at[0]], t[at[1]], t[at[2]], t[at[3]]);
    const __m128 t1 = _mm_setr_ps(t[at[0] + 1], t[at[1] + 1], t[at[2] + 1], t[at[3] + 1]);
    const __m128 high = _mm_add_ps(t0, _mm_mul_ps(f, _mm_sub_ps(t1, t0)));
    const __m128 above = _mm_cmpgt_ps(v, _mm_set1_ps(0.04045f));
    return _mm_or_ps(_mm_and_ps(above, high), _mm_andnot_ps(above, low));
}
#endif

}  // namespace vantorel::ai::srgb_tables
