/*
 * Computes box means with running sums, first along rows and then down columns, so the cost per
 * pixel does not grow with the radius. Averaging row means is exact because the rows of one box
 * are clipped to the same number of columns.
 */
#include "box_mean.hpp"

#include <algorithm>

namespace vantorel::merge {

std::vector<float> clipped_box_mean(std::span<const float> plane, std::uint32_t width, std::uint32_t height,
                                    std::size_t channels, std::size_t channel, std::size_t radius) {
    const std::size_t w = width, h = height, r = radius;
    std::vector<float> across(w * h), out(w * h);
    // Values of the window i - r to i + r that lie inside 0..n - 1: with n = 5 and r = 2, three at
    // i = 0 and five at i = 2.
    auto count = [r](std::size_t i, std::size_t n) {
        return static_cast<double>(std::min(i + r, n - 1) - (i >= r ? i - r : 0) + 1);
    };
    for (std::size_t y = 0; y < h; ++y) {
        const float* row = &plane[y * w * channels + channel];
        double sum = 0;
        // Preloads the first r values; each step then adds the entering value before the division
        // and drops the leaving one after it.
        for (std::size_t x = 0; x < std::min(r, w); ++x) sum += row[x * channels];
        for (std::size_t x = 0; x < w; ++x) {
            if (x + r < w) sum += row[(x + r) * channels];
            across[y * w + x] = static_cast<float>(sum / count(x, w));
            if (x >= r) sum -= row[(x - r) * channels];
        }
    }
    // One running sum per column lets the second pass also walk memory row by row.
    std::vector<double> sums(w, 0.0);
    for (std::size_t y = 0; y < std::min(r, h); ++y)
        for (std::size_t x = 0; x < w; ++x) sums[x] += across[y * w + x];
    for (std::size_t y = 0; y < h; ++y) {
        if (y + r < h)
            for (std::size_t x = 0; x < w; ++x) sums[x] += across[(y + r) * w + x];
        const double n = count(y, h);
        for (std::size_t x = 0; x < w; ++x) out[y * w + x] = static_cast<float>(sums[x] / n);
        if (y >= r)
            for (std::size_t x = 0; x < w; ++x) sums[x] -= across[(y - r) * w + x];
    }
    return out;
}

}  // namespace vantorel::merge
