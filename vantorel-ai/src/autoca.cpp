/*
 * Estimates lateral colour fringes by finding how much the red and blue channels must be scaled
 * about the image centre to line up with green. estimate_fringe takes a reduced copy of the photo
 * as float RGB and hands it to measure, which blurs it lightly and collects points on strong green
 * edges that run across the radius. search_channel then tries a range of scales for red and for
 * blue, comparing the differences from scaled_edge_diffs with those of green through score. The
 * outcome is one amount per channel and a shared confidence; too small a picture or too few edges
 * gives a default estimate.
 */
#include "vantorel/ai/autoca.hpp"

#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>

#include "vantorel/ai/refine.hpp"

namespace vantorel::ai::autoca {

namespace {

constexpr std::size_t kMinSamples = 200;
constexpr std::size_t kMaxSamples = 40000;
// Half of the 0.0004 grid step in search_channel, so the fine samples fall midway between grid
// points.
constexpr float kHalfStep = 0.0002f;

// Correlation without mean removal: 1 when the channel's differences are proportional to green's,
// negative when the edges run the other way. The 1e-12 makes a flat channel score 0 instead of
// dividing by zero.
double score(std::span<const float> diffs, std::span<const float> green, double green_energy) {
    const std::size_t n = std::min(diffs.size(), green.size());
    double cross = 0, energy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        cross += double{diffs[i]} * green[i];
        energy += double{diffs[i]} * diffs[i];
    }
    return cross / std::sqrt(energy * green_energy + 1e-12);
}

// A shift counts only if it beats the unshifted score by more than 0.002, so noise gives 0. A
// scale of 0.004 maps to 100, hence 0.001 gives 25 and -0.002 gives -50.
float amount(const ChannelSearch& c) {
    if (double{c.best} - c.at_zero <= 0.002) return 0;
    return static_cast<float>(std::floor(double{c.scale} / 0.004 * 100.0 + 0.5));
}

}  // namespace

float sample_bilinear(const RgbFloatImage& image, float x, float y, int channel) {
    const float w = static_cast<float>(image.width), h = static_cast<float>(image.height);
    // Stopping at w - 1.001 keeps x0 + 1 inside the row, and likewise for y below. Both sides must
    // be at least 2 pixels, or the upper bound falls below 0.
    x = std::clamp(x, 0.0f, w - 1.001f);
    y = std::clamp(y, 0.0f, h - 1.001f);
    const float x0f = std::floor(x), y0f = std::floor(y);
    const float fx = x - x0f, fy = y - y0f;
    const std::size_t x0 = static_cast<std::size_t>(x0f), y0 = static_cast<std::size_t>(y0f);
    const auto at = [&](std::size_t px, std::size_t py) {
        return image.pixels[(py * image.width + px) * 3 + static_cast<std::size_t>(channel)];
    };
    const float top = (1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0);
    const float bottom = (1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1);
    return (1 - fy) * top + fy * bottom;
}

std::vector<float> scaled_edge_diffs(std::span<const EdgeSample> samples, float cx, float cy, float s,
                                     const RgbFloatImage& image, int channel) {
    std::vector<float> out(samples.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, samples.size(), 2048), [&](const auto& range) {
        for (std::size_t i = range.begin(); i < range.end(); ++i) {
            const EdgeSample& e = samples[i];
            // The point moves along its radius: 1000 px from the centre with s = 0.001 it is read
            // 1001 px out. The difference is then taken one pixel outward minus one pixel inward.
            // Each index writes its own slot, so the tasks need no lock.
            const float x = (e.x - cx) * (1 + s) + cx, y = (e.y - cy) * (1 + s) + cy;
            out[i] = sample_bilinear(image, x + e.ux, y + e.uy, channel) -
                     sample_bilinear(image, x - e.ux, y - e.uy, channel);
        }
    });
    return out;
}

ChannelSearch search_channel(std::span<const EdgeSample> samples, std::span<const float> green, double green_energy,
                             float cx, float cy, const RgbFloatImage& image, int channel) {
    const auto score_at = [&](float s) {
        return score(scaled_edge_diffs(samples, cx, cy, s, image, channel), green, green_energy);
    };
    double best = -2;
    float a = 0;
    // 51 scales from -0.01 to 0.01.
    for (int i = 0; i <= 50; ++i) {
        const float s = -0.01f + 0.0004f * static_cast<float>(i);
        const double v = score_at(s);
        if (v > best) {  // strictly greater: the first maximum wins
            best = v;
            a = s;
        }
    }
    const double f = score_at(a - kHalfStep), e = score_at(a + kHalfStep);
    const double q = f - 2 * best + e;
    float refined = a;
    // Vertex of the parabola through the three scores, used only if it opens downward. With f =
    // 0.90, best = 0.95 and e = 0.94, q is -0.06 and the offset a third of a half step, about
    // +0.00007. The clamp keeps the result within the interval sampled.
    if (q < 0) refined = a + static_cast<float>(std::clamp((f - e) / (2 * q), -1.0, 1.0)) * kHalfStep;
    return {refined, static_cast<float>(best), static_cast<float>(score_at(0))};
}

CaEstimate measure(std::span<const float> rgb, std::size_t width, std::size_t height) {
    if (width <= 7 || height <= 7 || rgb.size() < width * height * 3) return {};
    const RgbFloatImage blurred{refine::gaussian_blur(rgb.first(width * height * 3), width, height, 3, 0.7f), width,
                                height};
    const float cx = static_cast<float>(width - 1) / 2, cy = static_cast<float>(height - 1) / 2;
    const float rmax = std::hypot(cx, cy);
    // Sampling stride: a long side of 2500 gives 2, one of 2000 gives 1.
    const std::size_t k =
        std::max<std::size_t>(static_cast<std::size_t>(std::round(static_cast<double>(std::max(width, height)) / 1500.0)),
                              1);
    std::vector<EdgeSample> samples;
    for (std::size_t yi = 2; yi + 2 < height; yi += k)
        for (std::size_t xi = 2; xi + 2 < width; xi += k) {
            const float x = static_cast<float>(xi), y = static_cast<float>(yi);
            const float r = std::hypot(x - cx, y - cy);
            if (r < 0.35f * rmax) continue;  // no lateral fringes near the centre
            // The radius test above also rules out r = 0, so these divisions are defined.
            const float ux = (x - cx) / r, uy = (y - cy) / r;
            const float g0 = sample_bilinear(blurred, x, y, 1);
            // Near-black and near-clipped green is skipped; the negated form also drops NaN.
            if (!(g0 > 0.03f && g0 < 0.97f)) continue;
            const float plus = sample_bilinear(blurred, x + ux, y + uy, 1);
            const float minus = sample_bilinear(blurred, x - ux, y - uy, 1);
            if (std::abs(plus - minus) > 0.08f) samples.push_back({x, y, ux, uy});
        }
    if (samples.size() < kMinSamples) return {};
    if (samples.size() > kMaxSamples) {
        // Rounded up so that the cap holds: 100000 samples give m = 3 and 33334 kept. Thinning in
        // place works because the write index never passes the read index.
        const std::size_t m = (samples.size() + kMaxSamples - 1) / kMaxSamples;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < samples.size(); i += m) samples[kept++] = samples[i];
        samples.resize(kept);
    }
    const std::vector<float> green = scaled_edge_diffs(samples, cx, cy, 0, blurred, 1);
    double green_energy = 0;
    for (float d : green) green_energy += double{d} * d;
    const ChannelSearch red = search_channel(samples, green, green_energy, cx, cy, blurred, 0);
    const ChannelSearch blue = search_channel(samples, green, green_energy, cx, cy, blurred, 2);
    return {amount(red), amount(blue), std::clamp((red.best + blue.best) / 2, 0.0f, 1.0f)};
}

CaEstimate estimate_fringe(const codecs::Picture& photo) {
    // The amounts are relative scales, not pixel distances, so a reduced copy can stand for the
    // full photo.
    const codecs::Picture copy = photo.fit_within(2500);
    const std::vector<std::uint8_t> rgba = copy.to_rgba8();
    const std::size_t n = std::size_t{copy.width} * copy.height;
    std::vector<float> rgb(n * 3);
    for (std::size_t i = 0; i < n && (i + 1) * 4 <= rgba.size(); ++i)
        for (std::size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = rgba[i * 4 + c] / 255.0f;
    return measure(rgb, copy.width, copy.height);
}

}  // namespace vantorel::ai::autoca
