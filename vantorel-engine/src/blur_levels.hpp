#pragma once

#include <algorithm>
#include <cmath>

// The levels of the reduced-scale Gaussian blur, shared by the blur and the guided filter.
namespace vantorel::engine::blur_levels {

inline constexpr float kReduceFrom = 8.0f;

// NaN would reach the shader's tap count; it blurs as the smallest sigma.
inline float clamp_sigma(float sigma) { return std::isnan(sigma) ? 0.5f : std::clamp(sigma, 0.5f, 48.0f); }

// Halvings before the kernel runs: floor(log2(sigma / 2)), so the reduced kernel keeps sigma in
// [1.9, 4) texels of its level, wide enough that the coarse grid does not alias.
inline int reduce_levels(float sigma) {
    return sigma < kReduceFrom ? 0 : static_cast<int>(std::floor(std::log2(sigma / 4.0f)));
}

// The kernel's sigma at level k in that level's texels: the wanted variance less what the k
// two-tap averages add ((1 - 4^-k) / 12 texels squared at level k, a 2^k-tap box) and, when the
// result is sampled bilinearly between texels, what that sample adds (a tent of one reduced texel
// a side: 1/6 on average over the sample phase).
inline float level_sigma(float sigma, int k, bool halved, bool sampled) {
    const float scale = std::ldexp(1.0f, 2 * k);  // 4^k
    const float variance =
        sigma * sigma / scale - (halved ? (1.0f - 1.0f / scale) / 12.0f : 0.0f) - (sampled ? 1.0f / 6.0f : 0.0f);
    return std::sqrt(std::max(variance, 0.25f));
}

}  // namespace vantorel::engine::blur_levels
