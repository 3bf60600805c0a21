/*
 * Computes crop geometry and analyses pixels for the crop tool, without drawing. A crop is {x, y,
 * width, height} in fractions of the oriented picture, so pixel ratios must be converted through
 * that picture's own ratio. The editing functions return a changed copy, and those that can push
 * the crop over the picture's border fit it again or go through shrink_towards. The analyses read
 * RGBA bytes: detect_tilt builds a histogram of edge angles, and suggest_crops scores boxes on a
 * grid of detail.
 */
#include "vantorel/ui/views/edit/crop_math.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>

#include <fmt/format.h>

#include "vantorel/engine/geometry.hpp"

namespace vantorel::ui::views::crop_math {

namespace {

namespace eg = engine::geometry;

bool fits(const Geometry& g, std::uint32_t w, std::uint32_t h, const Rect& crop) {
    return eg::crop_fits(g, w, h, crop);
}

Rect lerp(const Rect& from, const Rect& to, float t) {
    Rect out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = from[i] + (to[i] - from[i]) * t;
    return out;
}

Rect centred(float w, float h) { return {(1 - w) / 2, (1 - h) / 2, w, h}; }

// The oriented picture's width over its height, as floats.
std::array<float, 2> oriented_f(const Geometry& g, std::uint32_t width, std::uint32_t height) {
    // The height is raised to at least 1 so that callers can divide by it. The width may still be
    // 0, which is why callers that divide by it apply their own floor.
    const auto [w, h] = oriented(g, width, height);
    return {static_cast<float>(w), static_cast<float>(std::max(h, 1u))};
}

// Where an axis keeps its place: the far edge for a negative handle, the near one for a positive
// handle, the centre for none.
float anchor(int direction) { return direction < 0 ? 1.0f : direction > 0 ? 0.0f : 0.5f; }

}  // namespace

// An odd number of quarter turns exchanges the sides: 6000 x 4000 at quarter 1 gives 4000 x 6000.
std::array<std::uint32_t, 2> oriented(const Geometry& geometry, std::uint32_t width, std::uint32_t height) {
    if (geometry.quarter % 2 == 1) return {height, width};
    return {width, height};
}

// The whole text must be one positive finite number. "1.91" passes, while "16 ", "+3", "0" and an
// empty text give nullopt, since from_chars accepts neither a plus sign nor leading spaces and the
// end pointer must be reached.
std::optional<float> ratio_part(std::string_view text) {
    float v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v, std::chars_format::general);
    if (ec != std::errc() || ptr != end || !std::isfinite(v) || !(v > 0)) return std::nullopt;
    return v;
}

// Width over height in pixels. "16:9" gives 1.778, and "original" follows the current quarter
// turn. A text that yields no ratio, such as "free", gives nullopt, which callers treat as an
// unconstrained crop.
std::optional<float> aspect_ratio(std::string_view aspect, const Geometry& geometry, std::uint32_t width,
                                  std::uint32_t height) {
    if (aspect == "original") {
        const auto [w, h] = oriented_f(geometry, width, height);
        return w / h;
    }
    const std::size_t colon = aspect.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto a = ratio_part(aspect.substr(0, colon));
    const auto b = ratio_part(aspect.substr(colon + 1));
    if (!a || !b) return std::nullopt;
    const float r = *a / *b;
    // Two finite parts can still overflow to infinity or underflow to zero when divided.
    if (!std::isfinite(r) || !(r > 0)) return std::nullopt;
    return r;
}

// The parts are exchanged as text and not checked as numbers; aspect_ratio does that later.
// Without a colon there is nothing to exchange.
std::optional<std::string> swapped_aspect(std::string_view aspect) {
    const std::size_t colon = aspect.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return fmt::format("{}:{}", aspect.substr(colon + 1), aspect.substr(0, colon));
}

Geometry set_aspect(const Geometry& geometry, std::uint32_t width, std::uint32_t height, std::string_view aspect) {
    Geometry g = geometry;
    g.aspect = std::string(aspect);
    const auto r = aspect_ratio(aspect, g, width, height);
    // A text without a ratio is still stored, and the crop stays as it was.
    if (!r) return g;
    const auto [w, h] = oriented_f(g, width, height);
    const float p = w / h;
    // The largest centred box of the ratio, turned into fractions by dividing by the picture's
    // ratio. On 6000 x 4000, p is 1.5: "1:1" gives width 1 / 1.5 = 0.667 at full height, and
    // "16:9" gives full width at height 1.5 / 1.778 = 0.844.
    g.crop = *r > p ? centred(1, p / *r) : centred(*r / p, 1);
    g.crop = eg::fit_crop(g, width, height, g.crop);
    return g;
}

Geometry swap_sides(const Geometry& geometry, std::uint32_t width, std::uint32_t height, std::uint32_t photo_width,
                    std::uint32_t photo_height) {
    if (auto swapped = swapped_aspect(geometry.aspect)) return set_aspect(geometry, width, height, *swapped);
    if (geometry.aspect == "original") {
        // "original" has no colon to swap around, so the photo's size is written out as a ratio:
        // 6000 x 4000 becomes "4000:6000". A second swap then takes the first branch.
        const auto [pw, ph] = oriented(geometry, photo_width, photo_height);
        return set_aspect(geometry, width, height, fmt::format("{}:{}", ph, pw));
    }
    Geometry g = geometry;
    const auto [w, h] = oriented_f(g, width, height);
    const float ww = std::max(w, 1.0f);
    // A free crop trades its sides in pixels, not in fractions. On 6000 x 4000, a 0.5 x 0.5 crop
    // is 3000 x 2000 pixels and becomes 0.333 x 0.75, which is 2000 x 3000. A full crop would
    // become 0.667 x 1.5, so s = 0.667 scales it to 0.444 x 1. The result is centred, wherever the
    // old crop was.
    const float nw = g.crop[3] * h / ww;
    const float nh = g.crop[2] * ww / h;
    const float s = std::min({1.0f, 1.0f / nw, 1.0f / nh});
    g.crop = centred(nw * s, nh * s);
    g.crop = eg::fit_crop(g, width, height, g.crop);
    return g;
}

// Turns the picture and carries the crop along, so the same content stays framed. A direction
// above 0 turns right; anything else turns left.
Geometry turn(const Geometry& geometry, int direction) {
    Geometry g = geometry;
    if (auto swapped = swapped_aspect(g.aspect)) g.aspect = std::move(*swapped);
    const auto [x, y, w, h] = geometry.crop;
    const bool right = direction > 0;
    // A right turn sends point (x, y) to (1 - y, x), so the old bottom edge becomes the left one.
    // Crop {0.1, 0.2, 0.3, 0.4} becomes {0.4, 0.1, 0.4, 0.3} to the right and {0.2, 0.6, 0.4, 0.3}
    // to the left.
    g.crop = right ? Rect{1 - y - h, x, h, w} : Rect{y, 1 - x - w, h, w};
    // Adding 3 steps back one quarter without going below zero.
    g.quarter = static_cast<std::uint8_t>((geometry.quarter % 4 + (right ? 1 : 3)) % 4);
    // The right-hand sides read the untouched input, not g. Reading g would pick up values these
    // lines have just overwritten.
    g.vertical = right ? geometry.horizontal : -geometry.horizontal;
    g.horizontal = right ? -geometry.vertical : geometry.vertical;
    g.scaleX = -geometry.scaleX;
    g.flipX = geometry.flipY;
    g.flipY = geometry.flipX;
    return g;
}

Geometry flip_horizontal(const Geometry& geometry) {
    Geometry g = geometry;
    g.flipX = !g.flipX;
    // The distance to the right edge becomes the distance to the left one: x 0.1 with width 0.3
    // moves to 0.6.
    g.crop[0] = 1 - g.crop[0] - g.crop[2];
    g.horizontal = -g.horizontal;
    return g;
}

Geometry flip_vertical(const Geometry& geometry) {
    Geometry g = geometry;
    g.flipY = !g.flipY;
    g.crop[1] = 1 - g.crop[1] - g.crop[3];
    g.vertical = -g.vertical;
    return g;
}

Geometry set_crop_angle(const Geometry& geometry, std::uint32_t width, std::uint32_t height, float angle) {
    Geometry g = geometry;
    // Limited to 45 degrees each way and kept to hundredths, so 12.3456 is stored as 12.35. The
    // crop is fitted afterwards because a box that fits at one angle may not fit at another.
    g.angle = std::round(std::clamp(angle, -45.0f, 45.0f) * 100.0f) / 100.0f;
    g.crop = eg::fit_crop(g, width, height, g.crop);
    return g;
}

Geometry set_perspective_vertical(const Geometry& geometry, std::uint32_t width, std::uint32_t height, float value) {
    return eg::with_perspective_value(geometry, eg::Perspective::Vertical, value, width, height);
}

Geometry set_perspective_horizontal(const Geometry& geometry, std::uint32_t width, std::uint32_t height, float value) {
    return eg::with_perspective_value(geometry, eg::Perspective::Horizontal, value, width, height);
}

Geometry set_stretch(const Geometry& geometry, std::uint32_t width, std::uint32_t height, float value) {
    return eg::with_perspective_value(geometry, eg::Perspective::Stretch, value, width, height);
}

// Returns the proposal if it fits, otherwise the point nearest to it that bisection finds on the
// straight path from the fallback. The fallback is not tested, so callers must pass a box that
// already fits. lo holds the last position that passed, or 0, which yields the fallback itself.
// Position and size are both interpolated.
Rect shrink_towards(const Geometry& geometry, std::uint32_t width, std::uint32_t height, Rect fallback, Rect proposed) {
    if (fits(geometry, width, height, proposed)) return proposed;
    float lo = 0, hi = 1;
    for (int step = 0; step < kFitSteps; ++step) {
        const float mid = (lo + hi) / 2;
        if (fits(geometry, width, height, lerp(fallback, proposed, mid))) lo = mid;
        else hi = mid;
    }
    return lerp(fallback, proposed, lo);
}

Rect move_crop(const Geometry& geometry, std::uint32_t width, std::uint32_t height, Rect start, Vec delta) {
    const auto [x, y, w, h] = start;
    // The inner max keeps the upper bound from dropping below the lower one when the width exceeds
    // 1, as std::clamp requires.
    const float nx = std::clamp(x + delta[0], 0.0f, std::max(0.0f, 1 - w));
    const Rect a = shrink_towards(geometry, width, height, start, {nx, y, w, h});
    const float ny = std::clamp(y + delta[1], 0.0f, std::max(0.0f, 1 - h));
    // The vertical move starts from the box the horizontal move reached. Handling the axes one
    // after the other lets a crop blocked on one side still slide along the other.
    return shrink_towards(geometry, width, height, a, {a[0], ny, w, h});
}

Rect resize_crop(const Geometry& geometry, std::uint32_t width, std::uint32_t height, Rect start, Direction direction,
                 Vec delta) {
    const auto [x, y, w, h] = start;
    const auto [dirx, diry] = direction;
    // Multiplying by the direction makes an outward drag grow the box from either side, and a
    // direction of 0 leaves that side alone.
    float nw = std::max(w + delta[0] * static_cast<float>(dirx), kMinSide);
    float nh = std::max(h + delta[1] * static_cast<float>(diry), kMinSide);
    if (const auto r = aspect_ratio(geometry.aspect, geometry, width, height)) {
        const auto [ow, oh] = oriented_f(geometry, width, height);
        // Converts the pixel ratio to one of fractions: "1:1" on 6000 x 4000 gives k = 0.667. An
        // edge handle derives the side it doesn't drag; at a corner, the side with the larger
        // relative change leads.
        const float k = *r * oh / std::max(ow, 1.0f);
        if (dirx == 0) nw = k * nh;
        else if (diry == 0) nh = nw / k;
        else if (std::fabs(nw / w - 1) > std::fabs(nh / h - 1)) nh = nw / k;
        else nw = k * nh;
    }
    const float fx = anchor(dirx), fy = anchor(diry);
    // Keeps the anchor point in place. With x 0.2 and width 0.4, dragging the left handle out to
    // width 0.5 gives x = 0.2 + 0.4 - 0.5 = 0.1, so the right edge stays at 0.6.
    const Rect proposed{x + w * fx - nw * fx, y + h * fy - nh * fy, nw, nh};
    return shrink_towards(geometry, width, height, start, proposed);
}

// ---- Analyses ----

namespace {

constexpr float kDegrees = 57.29578f;
// Pixels whose alpha is below this are skipped by both analyses.
constexpr std::uint8_t kOpaque = 128;

bool picture_ok(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    // Widening the first factor makes the product a size_t instead of a 32-bit value that could
    // wrap.
    return width > 0 && height > 0 && rgba.size() >= std::size_t{width} * height * 4;
}

// ITU-R BT.709 luminance weights on the 8-bit values, 0..1.
std::vector<float> luma_plane(std::span<const std::uint8_t> rgba, std::size_t count) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = rgba.data() + i * 4;
        out[i] = (0.2126f * float(p[0]) + 0.7152f * float(p[1]) + 0.0722f * float(p[2])) / 255.0f;
    }
    return out;
}

}  // namespace

// Brings an angle into the range above -45 up to 45, so level and plumb edges report the same
// tilt: 100 gives 10, 80 gives -10 and -100 gives -10.
float fold_angle(float degrees) {
    float a = std::fmod(degrees, 90.0f);
    if (a < 0) a += 90;
    if (a > 45) a -= 90;
    return a;
}

// Adds up edge strength per angle, finds the strongest smoothed peak and refines it to a centroid.
// Returns nullopt for an unusable or tiny picture, a bound that isn't positive, too few edges, or
// a peak that doesn't stand out.
std::optional<float> detect_tilt(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                 float bound) {
    if (!picture_ok(rgba, width, height) || width < 5 || height < 5 || !(bound > 0)) return std::nullopt;
    const std::vector<float> lum = luma_plane(rgba, std::size_t{width} * height);
    // Bins are 0.1 degree wide and run from -bound to +bound: a bound of 10 gives 201 bins, with
    // level at bin 100.
    const std::size_t bins = static_cast<std::size_t>(std::floor(bound * 20)) + 1;
    std::vector<double> histogram(bins, 0.0);
    double sum = 0;
    const std::size_t w = width;
    const float near_axis = std::tan(std::min(bound + 1, 45.0f) / kDegrees);
    for (std::size_t y = 2; y + 3 <= height; ++y) {
        const float* up = lum.data() + (y - 1) * w;
        const float* row = lum.data() + y * w;
        const float* down = lum.data() + (y + 1) * w;
        for (std::size_t x = 2; x + 3 <= w; ++x) {
            if (rgba[(y * w + x) * 4 + 3] < kOpaque) continue;
            // Scharr's 3 x 3 gradient.
            const float gx = 3 * (up[x + 1] - up[x - 1]) + 10 * (row[x + 1] - row[x - 1]) + 3 * (down[x + 1] - down[x - 1]);
            const float gy = 3 * (down[x - 1] - up[x - 1]) + 10 * (down[x] - up[x]) + 3 * (down[x + 1] - up[x + 1]);
            const float m2 = gx * gx + gy * gy;
            // Comparing squares spares the square root for weak pixels. Above it, the cap of 4
            // limits how much a single hard edge can count.
            if (m2 < 0.35f * 0.35f) continue;
            const float m = std::sqrt(m2);
            const float weight = std::min(m, 4.0f);
            // Counted before the angle tests, so the final check weighs the peak against edges in
            // every direction.
            sum += weight;
            // Only an edge near level or plumb can land in the histogram: the angle is measured
            // for those alone (with a margin, so the test below decides).
            const float ax = std::fabs(gx), ay = std::fabs(gy);
            if (std::min(ax, ay) > near_axis * std::max(ax, ay)) continue;
            const float a = fold_angle(std::atan2(gy, gx) * kDegrees);
            if (std::fabs(a) <= bound) {
                const auto bin = static_cast<std::size_t>(std::lround((a + bound) * 10));
                // With a bound that is no multiple of 0.05 the last angle can round past the end:
                // 0.28 gives 6 bins, but angle 0.28 lands on index 6.
                histogram[std::min(bin, bins - 1)] += weight;
            }
        }
    }
    if (sum < double(width) * 0.5) return std::nullopt;
    const auto at = [&](std::ptrdiff_t i) {
        return i < 0 || i >= std::ptrdiff_t(bins) ? 0.0 : histogram[std::size_t(i)];
    };
    std::vector<double> smooth(bins, 0.0);
    double total = 0;
    std::size_t peak = 0;
    for (std::size_t i = 0; i < bins; ++i) {
        // A triangular window with weights 1 to 5 and back to 1. They add up to 25, which the peak
        // test below divides out again.
        for (std::ptrdiff_t j = -4; j <= 4; ++j) smooth[i] += double(5 - std::abs(j)) * at(std::ptrdiff_t(i) + j);
        total += smooth[i];
        if (smooth[i] > smooth[peak]) peak = i;
    }
    // The peak must reach three times the mean bin and hold at least 0.6 % of the total edge
    // strength. An empty histogram passes the first test as 0 >= 0 and is stopped by the second.
    if (!(smooth[peak] >= 3 * total / double(bins)) || !(smooth[peak] / 25 >= 0.006 * sum)) return std::nullopt;
    double weighted = 0, mass = 0;
    // The centroid uses the raw bins within 6 of the peak, which resolves finer than one bin. With
    // bound 10, a centroid of 112.4 gives 11.24 - 10 = 1.24 degrees.
    for (std::ptrdiff_t i = std::ptrdiff_t(peak) - 6; i <= std::ptrdiff_t(peak) + 6; ++i) {
        weighted += double(i) * at(i);
        mass += at(i);
    }
    if (!(mass > 0)) return std::nullopt;
    const double c = weighted / mass;
    return static_cast<float>(std::round((c / 10 - bound) * 100) / 100);
}

namespace {

// Where the detail is: a grid of 48 columns over the picture, each cell the summed gradient and
// chroma of its pixels, its mean share removed and the rest raised to 1.3.
struct DetailGrid {
    std::size_t rows = 0;
    static constexpr std::size_t kColumns = 48;
    std::vector<double> cells;
    double total = 0;
    double at(std::size_t row, std::size_t column) const { return cells[row * kColumns + column]; }
};

DetailGrid detail_grid(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    DetailGrid g;
    const std::size_t w = width, h = height, cols = DetailGrid::kColumns;
    // Keeps cells roughly square: 1500 x 1000 gives 32 rows. Very wide pictures still get 8.
    g.rows = std::max<std::size_t>(h * cols / std::max<std::size_t>(w, 1), 8);
    g.cells.assign(g.rows * cols, 0.0);
    const std::vector<float> lum = luma_plane(rgba, w * h);
    for (std::size_t y = 1; y + 1 < h; ++y) {
        const std::size_t row = std::min(g.rows - 1, y * g.rows / h);
        for (std::size_t x = 1; x + 1 < w; ++x) {
            const std::uint8_t* p = rgba.data() + (y * w + x) * 4;
            if (p[3] < kOpaque) continue;
            const float chroma = float(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]})) / 255.0f;
            const float detail = std::fabs(lum[(y + 1) * w + x] - lum[(y - 1) * w + x]) +
                                 std::fabs(lum[y * w + x + 1] - lum[y * w + x - 1]) + 0.12f * chroma;
            g.cells[row * cols + std::min(cols - 1, cols * x / w)] += detail;
        }
    }
    double sum = 0;
    for (double v : g.cells) sum += v;
    const double mean = sum / double(g.cells.size());
    for (double& v : g.cells) {
        // Taking off 0.8 of the mean drops quiet cells: with mean 10, a cell of 8 becomes 0 and
        // one of 18 becomes 10 to the power 1.3, about 20. Some cell is at least the mean, so a
        // total of 0 means that no detail was found.
        v = std::pow(std::max(v - 0.8 * mean, 0.0), 1.3);
        g.total += v;
    }
    return g;
}

struct Candidate {
    std::string_view aspect;
    double ratio;
};

struct Best {
    double score = 0;
    Rect box{0, 0, 1, 1};
    bool third = false;
};

double distance(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

// The best-scoring box of one ratio that fits the geometry; none when no position holds detail.
std::optional<Best> best_box(const DetailGrid& grid, double ratio, double p, const Geometry& geometry,
                             std::uint32_t source_width, std::uint32_t source_height) {
    constexpr std::array<double, 6> kScales{1.0, 0.92, 0.84, 0.76, 0.68, 0.60};
    constexpr std::array<std::array<double, 2>, 6> kThirds{
        {{1.0 / 3, 1.0 / 3}, {2.0 / 3, 1.0 / 3}, {1.0 / 3, 2.0 / 3}, {2.0 / 3, 2.0 / 3}, {0.5, 1.0 / 3}, {0.5, 2.0 / 3}}};
    const double cols = double(DetailGrid::kColumns), rows = double(grid.rows);
    // The largest box of this ratio in fractions, as in set_aspect: ratio 0.8 on a 1.5 picture
    // gives 0.533 x 1. The scales then shrink it.
    const double fw = ratio > p ? 1.0 : ratio / p, fh = ratio > p ? p / ratio : 1.0;
    std::optional<Best> best;
    for (const double s : kScales) {
        // A smaller box holds less detail, so it gets a bonus to compete: none at full size, 0.22
        // at scale 0.60.
        const double bw = fw * s, bh = fh * s, bonus = 0.55 * (1 - s);
        for (int i = 0; i <= 10; ++i) {
            const double x = i * (1 - bw) / 10;
            const auto c0 = static_cast<std::ptrdiff_t>(std::floor(cols * x));
            const auto c1 = std::min(static_cast<std::ptrdiff_t>(std::ceil(cols * (x + bw))), std::ptrdiff_t(cols));
            if (c0 >= c1) continue;
            for (int k = 0; k <= 10; ++k) {
                const double y = k * (1 - bh) / 10;
                const auto r0 = static_cast<std::ptrdiff_t>(std::floor(rows * y));
                const auto r1 = std::min(static_cast<std::ptrdiff_t>(std::ceil(rows * (y + bh))), std::ptrdiff_t(rows));
                double mass = 0, sx = 0, sy = 0, border = 0;
                for (std::ptrdiff_t r = std::max<std::ptrdiff_t>(r0, 0); r < r1; ++r) {
                    // u and w are the cell centre's place inside the box, from 0 to 1. Detail in
                    // the outer 5 % counts as border, because an edge there probably cuts through
                    // something.
                    const double u = ((double(r) + 0.5) / rows - y) / bh;
                    const bool edge_row = u < 0.05 || u > 0.95;
                    for (std::ptrdiff_t c = std::max<std::ptrdiff_t>(c0, 0); c < c1; ++c) {
                        const double v = grid.at(std::size_t(r), std::size_t(c));
                        const double w = ((double(c) + 0.5) / cols - x) / bw;
                        mass += v;
                        sx += v * w;
                        sy += v * u;
                        if (edge_row || w < 0.05 || w > 0.95) border += v;
                    }
                }
                if (!(mass > 0)) continue;
                const double cx = sx / mass, cy = sy / mass;
                double dt = distance(cx, cy, kThirds[0][0], kThirds[0][1]);
                for (const auto& t : kThirds) dt = std::min(dt, distance(cx, cy, t[0], t[1]));
                // The extra 0.03 favours a thirds point when the centre is about equally near.
                const double dc = distance(cx, cy, 0.5, 0.5) + 0.03;
                // Share of detail plus bonus, less the distance to the nearer target and the
                // detail at the border. A share of 0.8 at scale 0.84, distance 0.05 and border
                // share 0.05 scores 0.8 + 0.088 - 0.07 - 0.04 = 0.778.
                const double score = mass / grid.total + bonus - 1.4 * std::min(dt, dc) - 0.8 * border / grid.total;
                if (best && !(score > best->score)) continue;
                const Rect box{float(x), float(y), float(bw), float(bh)};
                // Only a box that would become the best is tested against the picture's border.
                if (!fits(geometry, source_width, source_height, box)) continue;
                best = Best{score, box, dc > dt};
            }
        }
    }
    return best;
}

}  // namespace

// width and height describe the pixels analysed, while the source size is what the fit test and
// the picture's ratio use. Boxes are fractions, so the two sizes may differ. Without usable pixels
// or any detail the result is empty.
std::vector<CropSuggestion> suggest_crops(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                          std::uint32_t height, const Geometry& geometry, std::uint32_t source_width,
                                          std::uint32_t source_height) {
    if (!picture_ok(rgba, width, height)) return {};
    const DetailGrid grid = detail_grid(rgba, width, height);
    if (!(grid.total > 0)) return {};
    const auto [ow, oh] = oriented_f(geometry, source_width, source_height);
    const double p = double(ow) / double(oh);
    const std::array<Candidate, 4> candidates =
        p > 1 ? std::array<Candidate, 4>{{{"original", p}, {"16:9", 1.7777778}, {"1:1", 1.0}, {"4:5", 0.8}}}
              : std::array<Candidate, 4>{{{"original", p}, {"4:5", 0.8}, {"1:1", 1.0}, {"3:2", 1.5}}};
    struct Scored {
        double score;
        CropSuggestion suggestion;
    };
    std::vector<Scored> found;
    for (const Candidate& c : candidates) {
        const std::optional<Best> best = best_box(grid, c.ratio, p, geometry, source_width, source_height);
        if (!best) continue;
        // The whole picture is no suggestion.
        if (c.aspect == "original" && best->box[2] > 0.97f) continue;
        found.push_back({best->score, {std::string(c.aspect), std::string(best->third ? kThirdReason : kCentersReason),
                                       best->box}});
    }
    // Best first, which find_frames relies on when it highlights index 0. Equal scores keep the
    // order of the candidate table.
    std::ranges::stable_sort(found, [](const Scored& a, const Scored& b) { return a.score > b.score; });
    std::vector<CropSuggestion> out;
    for (std::size_t i = 0; i < found.size() && i < kMaxSuggestions; ++i) out.push_back(std::move(found[i].suggestion));
    return out;
}

}  // namespace vantorel::ui::views::crop_math
