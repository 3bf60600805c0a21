#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "vantorel/engine/engine.hpp"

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

// The kernel of the pass "gauss" for sigma: tap i's weight exp(-d^2 / (2 s^2)) at d = i x stride
// texels in slot i - 1 of p1..p6, and the weights' sum (the centre's 1 and twice each tap's, added
// in the pass's order in float, so a flat picture of a power of two stays exact) in p0.w.
inline PassUniforms gauss_taps(float sigma) {
    const float s = std::max(sigma, 0.5f);
    const float rf = std::ceil(2.4f * s);
    const int r = static_cast<int>(std::min(rf, 24.0f));
    const float stride = rf / static_cast<float>(r);
    PassUniforms u;
    std::array<Vec4*, 6> rows{&u.p1, &u.p2, &u.p3, &u.p4, &u.p5, &u.p6};
    float total = 1.0f;
    for (int i = 1; i <= r; ++i) {
        const float d = static_cast<float>(i) * stride;
        const float k = std::exp(-0.5f * d * d / (s * s));
        (*rows[static_cast<std::size_t>((i - 1) / 4)])[static_cast<std::size_t>((i - 1) % 4)] = k;
        total += 2.0f * k;
    }
    u.p0[3] = total;
    return u;
}

// Taps a side of the pass "gauss" for sigma.
inline int taps_a_side(float sigma) { return static_cast<int>(std::min(std::ceil(2.4f * std::max(sigma, 0.5f)), 24.0f)); }

// Texels a side the pass "gauss" reads for sigma: its taps, or past 24 of them the spread taps'
// reach and the texel the linear sampler blends in.
inline int reach_a_side(float sigma) {
    const float rf = std::ceil(2.4f * std::max(sigma, 0.5f));
    return rf <= 24.0f ? static_cast<int>(rf) : static_cast<int>(rf) + 1;
}

// The pixels the rectangles cover, each once: bands between their top and bottom edges, each band's
// runs of covered columns joined, a band joined to the one above when their runs are the same. A
// pass drawn over overlapping rectangles shades the overlap once per rectangle.
inline std::vector<PixelRect> disjoint(std::span<const PixelRect> rects) {
    std::vector<std::uint32_t> edges;
    for (const PixelRect& r : rects)
        if (r.width > 0 && r.height > 0) edges.insert(edges.end(), {r.y, r.y + r.height});
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<PixelRect> out;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs, above;
    std::size_t above_first = 0;  // the previous band's first rectangle in `out`
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const std::uint32_t y0 = edges[i], y1 = edges[i + 1];
        runs.clear();
        for (const PixelRect& r : rects)
            if (r.width > 0 && r.height > 0 && r.y <= y0 && r.y + r.height >= y1) runs.emplace_back(r.x, r.x + r.width);
        std::sort(runs.begin(), runs.end());
        std::vector<std::pair<std::uint32_t, std::uint32_t>> joined;
        for (const auto& run : runs) {
            if (!joined.empty() && run.first <= joined.back().second) joined.back().second = std::max(joined.back().second, run.second);
            else joined.push_back(run);
        }
        if (!joined.empty() && joined == above && out.size() - above_first == joined.size() &&
            out.back().y + out.back().height == y0) {
            for (std::size_t k = above_first; k < out.size(); ++k) out[k].height += y1 - y0;
            continue;
        }
        above_first = out.size();
        for (const auto& [x0, x1] : joined) out.push_back({x0, y0, x1 - x0, y1 - y0});
        above = std::move(joined);
    }
    return out;
}

}  // namespace vantorel::engine::blur_levels
