/*
 * Repairs two kinds of damage in interleaved RGB photos, in place. repair_scratches compares each
 * pixel's luma with medians taken along four directions and rescales the pixels that stand out
 * more than their surroundings explain. repair_fade lets fade_levels measure the tonal range,
 * gamma and saturation on a sample of the photo, then applies them in parallel. Both finish
 * measuring before they write, so a repaired pixel does not influence the levels or medians used
 * for another.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "vantorel/ai/refine.hpp"
#include "vantorel/ai/restore.hpp"

namespace vantorel::ai::restore {

namespace {

constexpr float kTextureCap = 0.12f;

// The value of rank `rank` (0-based, ascending) of the list, by selection.
float rank_of(std::vector<float>& values, std::size_t rank) {
    // The selection reorders the list, so its original order is lost. The list must not be empty.
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank), values.end());
    return values[rank];
}

// n must be at least 1, or n - 1 wraps. With n = 1001, the fractions 0.004 and 0.996 give ranks 4
// and 996.
std::size_t rank_at(std::size_t n, double fraction) {
    return static_cast<std::size_t>(std::round(static_cast<double>(n - 1) * fraction));
}

// Medians of the 2r + 1 lumas along (dx, dy) around each pixel, each axis clamped on its own.
std::vector<float> median_plane(const std::vector<float>& luma, std::uint32_t w, std::uint32_t h, int dx, int dy,
                                int r) {
    std::vector<float> out(luma.size());
    tbb::parallel_for(std::uint32_t{0}, h, [&](std::uint32_t y) {
        std::vector<float> window(static_cast<std::size_t>(2 * r + 1));
        for (std::uint32_t x = 0; x < w; ++x) {
            for (int k = -r; k <= r; ++k) {
                // At a border the clamp repeats the edge pixel: at x = 0 with r = 3 and direction
                // (1, 0), four of the seven samples are the pixel itself, so it is its own median.
                const auto sx = std::clamp<std::int64_t>(std::int64_t{x} + k * dx, 0, std::int64_t{w} - 1);
                const auto sy = std::clamp<std::int64_t>(std::int64_t{y} + k * dy, 0, std::int64_t{h} - 1);
                window[static_cast<std::size_t>(k + r)] = luma[static_cast<std::size_t>(sy) * w + static_cast<std::size_t>(sx)];
            }
            out[std::size_t{y} * w + x] = rank_of(window, static_cast<std::size_t>(r));
        }
    });
    return out;
}

}  // namespace

std::size_t repair_scratches(std::span<float> rgb, std::uint32_t width, std::uint32_t height, float strength) {
    if (width < 8 || height < 8 || !(strength > 0.0f)) return 0;
    const std::size_t count = std::size_t{width} * height;
    if (rgb.size() < count * 3) return 0;
    std::vector<float> luma(count);
    for (std::size_t i = 0; i < count; ++i) luma[i] = 0.3f * rgb[i * 3] + 0.59f * rgb[i * 3 + 1] + 0.11f * rgb[i * 3 + 2];
    // A longest side below 1040 uses radius 3; 1040 gives 4 and 2600 gives 10.
    int r = static_cast<int>(std::max(width, height) / 260);
    if (r < 4) r = 3;
    constexpr int kDirections[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    std::vector<float> medians[4];
    for (int k = 0; k < 4; ++k) medians[k] = median_plane(luma, width, height, kDirections[k][0], kDirections[k][1], r);

    // Each term is capped, so a strong scratch adds at most 0.24 per pixel and lifts the threshold
    // around itself only to a limited degree.
    std::vector<float> texture(count);
    for (std::size_t i = 0; i < count; ++i)
        texture[i] = std::min(std::fabs(luma[i] - medians[0][i]), kTextureCap) +
                     std::min(std::fabs(luma[i] - medians[1][i]), kTextureCap);
    const std::vector<float> activity =
        refine::box_blur(texture, width, height, 1, static_cast<unsigned>(5 * r));

    // Strength 1 gives 0.87 and 0.5 gives 1.595: more strength means a lower threshold, up to 1.
    const float factor = (1.6f - std::min(strength, 1.0f)) * 1.45f;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const float y = luma[i];
        // The median along a scratch resembles the scratch, while the one across it comes from the
        // background, so the direction with the largest deviation is used.
        int chosen = 0;
        float z = y - medians[0][i];
        for (int k = 1; k < 4; ++k) {
            const float d = y - medians[k][i];
            if (std::fabs(d) >= std::fabs(z)) {
                z = d;
                chosen = k;
            }
        }
        // Dark deviations need more contrast than bright ones in textured areas. Where activity is
        // 0 and strength is 1, about 0.039 is enough for both.
        const float threshold = ((z > 0.0f ? 1.8f : 3.2f) * activity[i] + 0.045f) * factor;
        if (!(y > 0.0001f) || !(std::fabs(z) > threshold)) continue;
        // One factor for all three channels keeps their ratios until the clamp; the test above
        // keeps y off zero.
        const float f = medians[chosen][i] / y;
        for (std::size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = std::clamp(rgb[i * 3 + c] * f, 0.0f, 1.0f);
        ++changed;
    }
    return changed;
}

FadeLevels fade_levels(std::span<const float> rgb) {
    FadeLevels levels;
    const std::size_t values = rgb.size();
    if (values < 3) return levels;
    const std::size_t pixels = values / 3;
    // 12 million pixels are 36 million values, so the stride is 48 and each channel gets 250,000
    // samples.
    const std::size_t stride = std::max<std::size_t>(values / 750'000, 1);
    const std::size_t n = (pixels + stride - 1) / stride;
    std::array<std::vector<float>, 3> samples;
    for (auto& list : samples) list.reserve(n);
    for (std::size_t p = 0; p < pixels; p += stride)
        for (std::size_t c = 0; c < 3; ++c) samples[c].push_back(rgb[p * 3 + c]);

    std::array<double, 3> mean{};
    for (std::size_t c = 0; c < 3; ++c) {
        for (const float v : samples[c]) mean[c] += v;
        mean[c] /= static_cast<double>(n);
    }
    // This pairs the channels by index, so it must come before rank_of reorders the lists. With
    // the means removed, an even colour cast does not count as spread.
    double spread = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = samples[0][i] - mean[0], g = samples[1][i] - mean[1], b = samples[2][i] - mean[2];
        spread += std::fabs(r - g) + std::fabs(r - b);
    }
    spread /= static_cast<double>(n);

    std::array<float, 3> median{};
    for (std::size_t c = 0; c < 3; ++c) {
        levels.low[c] = rank_of(samples[c], rank_at(n, 0.004));
        levels.high[c] = rank_of(samples[c], rank_at(n, 0.996));
        median[c] = rank_of(samples[c], rank_at(n, 0.5));
    }
    levels.linked = spread < 0.035;
    if (levels.linked) {
        const float low = (levels.low[0] + levels.low[1] + levels.low[2]) / 3.0f;
        const float high = (levels.high[0] + levels.high[1] + levels.high[2]) / 3.0f;
        levels.low.fill(low);
        levels.high.fill(high);
    }
    std::array<float, 3> place{};
    for (std::size_t c = 0; c < 3; ++c) {
        // The low level ends between 0 and 0.33 and the high one at least 0.3 above it, so the
        // divisions by their difference cannot hit zero. The high level depends on the adjusted
        // low one.
        levels.low[c] = std::max(std::min(levels.low[c], 0.35f) - 0.02f, 0.0f);
        levels.high[c] = std::min(std::max(levels.high[c] + 0.02f, levels.low[c] + 0.3f), 1.0f);
        place[c] = (median[c] - levels.low[c]) / (levels.high[c] - levels.low[c]);
    }
    if (levels.linked) return levels;
    const float common = std::clamp((place[0] + place[1] + place[2]) / 3.0f, 0.05f, 0.95f);
    // The log ratio is the exponent that would move this channel's median to the common place; the
    // power 0.6 softens it. For place 0.4 and common 0.5 the gamma is about 0.85, which lifts 0.4
    // to about 0.46. The inner clamp keeps both logs finite and negative.
    for (std::size_t c = 0; c < 3; ++c)
        levels.gamma[c] =
            std::clamp(std::pow(std::log(common) / std::log(std::clamp(place[c], 0.05f, 0.95f)), 0.6f), 0.74f, 1.35f);
    levels.saturation = 1.0f + 0.25f * std::clamp(levels.low[1] - levels.high[1] + 1.25f, 0.0f, 1.0f);
    return levels;
}

void repair_fade(std::span<float> rgb) {
    if (rgb.size() < 3) return;
    const FadeLevels levels = fade_levels(rgb);
    const std::size_t pixels = rgb.size() / 3;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pixels, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i < r.end(); ++i) {
            float* v = rgb.data() + i * 3;
            float stretched[3];
            for (std::size_t c = 0; c < 3; ++c) {
                const float t = std::clamp((v[c] - levels.low[c]) / (levels.high[c] - levels.low[c]), 0.0f, 1.0f);
                stretched[c] = levels.gamma[c] == 1.0f ? t : std::pow(t, levels.gamma[c]);
            }
            const float l = 0.3f * stretched[0] + 0.59f * stretched[1] + 0.11f * stretched[2];
            for (std::size_t c = 0; c < 3; ++c)
                v[c] = std::clamp(l + (stretched[c] - l) * levels.saturation, 0.0f, 1.0f);
        }
    });
}

}  // namespace vantorel::ai::restore
