#include <algorithm>
#include <cmath>
#include <limits>

#include "vantorel/ai/erase.hpp"

namespace vantorel::ai::erase {

namespace {

constexpr double kMaxMaskSide = 4096;

// Round half away from zero, saturating to 0..max (NaN gives 0).
std::uint32_t saturate_round(double v, std::uint32_t max) {
    if (!(v > 0)) return 0;
    return v >= max ? max : static_cast<std::uint32_t>(std::round(v));
}

// Clamped floor/ceil into 0..limit for the stamp's visiting box.
std::size_t clamp_index(double v, std::size_t limit) {
    if (!(v > 0)) return 0;
    return v >= static_cast<double>(limit) ? limit : static_cast<std::size_t>(v);
}

struct Canvas {
    GrayMask& mask;
    std::uint8_t value;

    void stamp(double cx, double cy, double r) {
        const std::size_t w = mask.width, h = mask.height;
        const std::size_t y0 = clamp_index(std::floor(cy - r), h), y1 = clamp_index(std::ceil(cy + r), h);
        const std::size_t x0 = clamp_index(std::floor(cx - r), w), x1 = clamp_index(std::ceil(cx + r), w);
        for (std::size_t py = y0; py < y1; ++py)
            for (std::size_t px = x0; px < x1; ++px)
                if (std::hypot(static_cast<double>(px) + 0.5 - cx, static_cast<double>(py) + 0.5 - cy) <= r)
                    mask.pixels[py * w + px] = value;
    }
};

// The parameter interval [t0, t1] of a + t (b - a), t in 0..1, inside the box (Liang-Barsky);
// false when the segment misses it.
bool clip(double ax, double ay, double bx, double by, double lo_x, double lo_y, double hi_x, double hi_y, double& t0,
          double& t1) {
    t0 = 0;
    t1 = 1;
    const double dx = bx - ax, dy = by - ay;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {ax - lo_x, hi_x - ax, ay - lo_y, hi_y - ay};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> mark_mask_size(std::uint32_t width, std::uint32_t height) {
    // The scale is single precision, as the runner sizes the mask.
    const float longer = std::max({static_cast<float>(width), static_cast<float>(height), 1.0f});
    const float scale = std::min(static_cast<float>(kMaxMaskSide) / longer, 1.0f);
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    return {std::max(saturate_round(static_cast<float>(width) * scale, kMax), 1u),
            std::max(saturate_round(static_cast<float>(height) * scale, kMax), 1u)};
}

GrayMask strokes_to_mask(std::span<const Stroke> strokes, std::uint32_t mw, std::uint32_t mh) {
    GrayMask mask{std::vector<std::uint8_t>(std::size_t{mw} * mh, 0), mw, mh};
    if (mw == 0 || mh == 0) return mask;
    const double w = mw, h = mh;
    const double longer = std::max(w, h), diagonal = std::hypot(w, h);
    for (const Stroke& stroke : strokes) {
        if (!std::isfinite(stroke.size)) continue;
        // A radius beyond the diagonal covers the mask from anywhere it reaches.
        const double r = std::min(std::max(double{stroke.size} * 0.5 * longer, 1.5), diagonal);
        const double q = std::max(r * 0.25, 1.0);
        Canvas canvas{mask, static_cast<std::uint8_t>(stroke.erase.value_or(false) ? 0 : 255)};
        std::vector<std::pair<double, double>> points;
        for (const auto& p : stroke.points)
            if (p.size() >= 2 && std::isfinite(p[0]) && std::isfinite(p[1]))
                points.emplace_back(double{p[0]} * w, double{p[1]} * h);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const auto [ax, ay] = points[i];
            const auto [bx, by] = points[std::min(i + 1, points.size() - 1)];
            const double len = std::hypot(bx - ax, by - ay);
            if (!std::isfinite(len)) continue;
            const double k = std::max(std::ceil(len / q), 1.0);
            // Only the stamps whose discs can touch the mask: the segment clipped to the mask
            // grown by the radius, stepped on the unclipped segment's own stamp positions.
            double t0 = 0, t1 = 1;
            if (!clip(ax, ay, bx, by, -r, -r, w + r, h + r, t0, t1)) continue;
            const double first = std::max(std::ceil(t0 * k - 1e-9), 0.0), last = std::min(std::floor(t1 * k + 1e-9), k);
            // The clipped part is at most the grown mask's diagonal long, so this many stamps at
            // most, however far away the points lie (where doubles can no longer count steps).
            const auto stamps = static_cast<std::size_t>(std::ceil(std::hypot(w + 2 * r, h + 2 * r) / q)) + 2;
            for (std::size_t n = 0; n < stamps; ++n) {
                const double j = first + static_cast<double>(n);
                if (j > last) break;
                const double t = j / k;
                canvas.stamp(ax + t * (bx - ax), ay + t * (by - ay), r);
            }
        }
    }
    return mask;
}

}  // namespace vantorel::ai::erase
