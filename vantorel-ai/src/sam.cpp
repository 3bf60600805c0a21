/*
 * Chooses one of the decoder's candidate masks and enlarges its logits into a probability plane.
 * pick_mask returns an index, whose block of kMaskValues logits can then be given to
 * upsample_logits.
 */
#include "vantorel/ai/sam.hpp"

#include <algorithm>
#include <cmath>

namespace vantorel::ai::sam {

namespace {

constexpr float kNearBest = 0.06f;

}  // namespace

// Mask 0 is the answer for anything but a single click, and for short input. Otherwise masks 1 to
// 3 compete: with scores 0.90, 0.86 and 0.80 the first two are within 0.06 of the best, and the
// one with more positive logits wins.
std::size_t pick_mask(std::span<const float> scores, std::span<const float> masks, bool one_click) {
    if (!one_click || scores.size() < 4 || masks.size() < 4 * kMaskValues) return 0;
    float best = -INFINITY;
    for (std::size_t k = 1; k < 4; ++k)
        if (scores[k] > best) best = scores[k];  // NaN scores take no part
    float threshold = best - kNearBest;
    std::size_t chosen = 0, chosen_area = 0;
    for (std::size_t k = 1; k < 4; ++k) {
        if (!(scores[k] > threshold)) continue;
        auto mask = masks.subspan(k * kMaskValues, kMaskValues);
        auto area = static_cast<std::size_t>(std::count_if(mask.begin(), mask.end(), [](float v) { return v > 0.0f; }));
        // Index 0 also means nothing chosen yet, so the first near-best mask is taken even with no
        // positive logit. On equal areas the earlier one stays.
        if (chosen == 0 || area > chosen_area) {
            chosen = k;
            chosen_area = area;
        }
    }
    return chosen;
}

std::vector<float> upsample_logits(std::span<const float> mask, float extent_width, float extent_height,
                                   std::size_t width, std::size_t height) {
    if (mask.size() < kMaskValues) return {};
    // Maps pixel centres to mask cells: with extent 256 and size 1024, pixel 2 lands at 0.125,
    // while pixel 0 would be at -0.375 and is clamped to 0.
    auto source = [](std::size_t i, float extent, std::size_t size) {
        constexpr float kLast = static_cast<float>(kMaskSide - 1);
        float p = (static_cast<float>(i) + 0.5f) * extent / static_cast<float>(size) - 0.5f;
        return std::clamp(p, 0.0f, kLast);
    };
    std::vector<float> out(width * height);
    for (std::size_t j = 0; j < height; ++j) {
        float y = source(j, extent_height, height);
        auto y0 = static_cast<std::size_t>(y);
        std::size_t y1 = std::min(y0 + 1, kMaskSide - 1);
        float fy = y - static_cast<float>(y0);
        for (std::size_t i = 0; i < width; ++i) {
            float x = source(i, extent_width, width);
            auto x0 = static_cast<std::size_t>(x);
            std::size_t x1 = std::min(x0 + 1, kMaskSide - 1);
            float fx = x - static_cast<float>(x0);
            auto at = [&](std::size_t r, std::size_t c) { return mask[r * kMaskSide + c]; };
            float v = (fx * at(y1, x1) + (1 - fx) * at(y1, x0)) * fy + (fx * at(y0, x1) + (1 - fx) * at(y0, x0)) * (1 - fy);
            // A logistic curve with slope 1.5: logit 0 gives 0.5 and logit 2 about 0.95.
            out[j * width + i] = 1.0f / (1.0f + std::exp(-1.5f * v));
        }
    }
    return out;
}

}  // namespace vantorel::ai::sam
