/*
 * Removes motion blur in two independent ways. In the first, estimate_shake reduces the picture to
 * luma, measures up to six square parts in parallel and merges them into one blur length and
 * angle; deconvolve_shake then turns that estimate into a kernel, inverts it on the luma and
 * carries the change over to the colours. In the second, deblur passes the picture, shrunk if it
 * is too large, to a model and needs no estimate. Angles describe undirected lines, so they repeat
 * after pi.
 */
#include "vantorel/ai/deblur.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "vantorel/ai/enhance.hpp"
#include "vantorel/ai/results.hpp"
#include "vantorel/codecs/zeroed_buffer.hpp"

namespace vantorel::ai::deblur {

namespace {

constexpr std::uint32_t kMaxPixels = 18'000'000;
constexpr std::uint32_t kLongestSide = 8192;
constexpr std::uint32_t kPartSide = 512;
constexpr int kDirections = 24;
constexpr unsigned kIterations = 12;
constexpr float kPi = std::numbers::pi_v<float>;

float angular_distance(float a, float b) {
    // A line at angle a is the same line at a + pi. For 0.1 and 3.1 the plain difference is 3.0,
    // but the lines are only about 0.14 apart.
    const float d = std::fmod(std::fabs(a - b), kPi);
    return std::min(d, kPi - d);
}

template <typename F>
void for_rows(std::uint32_t height, F&& body) {
    // Rows run at the same time and in no fixed order, so a body may write to its own row alone.
    // The call returns when all rows are done, which lets the next pass read any of them.
    tbb::parallel_for(std::uint32_t{0}, height, body);
}

template <typename F>
void for_pixels(std::size_t count, F&& body) {
    // Pixels are handed out in blocks of about 8192, since a task for each pixel would cost more
    // than the work in it.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 8192), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i < r.end(); ++i) body(i);
    });
}

// For each row y, the sum over the taps of weight x src at (x + s dx, y + s dy) (edges repeated)
// handed to finish(y, row): rows in parallel, each finished while it is in cache.
template <typename Finish>
void blur_rows(const std::vector<float>& src, std::uint32_t w, std::uint32_t h, std::span<const MotionTap> taps,
               int s, Finish&& finish) {
    for_rows(h, [&](std::uint32_t y) {
        // Each row has its own buffer, which is gone after finish returns, so finish must use or
        // copy the sums at once.
        std::vector<float> sums(w, 0.0f);
        float* dst = sums.data();
        for (const MotionTap& t : taps) {
            // With s = 1 this applies the taps as given, and with s = -1 it mirrors them through
            // the origin, which is the transposed blur that the update step needs.
            const auto sy = std::clamp<std::int64_t>(std::int64_t{y} + s * t.dy, 0, std::int64_t{h} - 1);
            const float* row = src.data() + static_cast<std::size_t>(sy) * w;
            const std::int64_t shift = s * t.dx, width = w;
            // Edges clamped, the inside without tests so that it vectorises.
            const std::int64_t first = std::clamp<std::int64_t>(-shift, 0, width);
            // From first to last, x + shift stays inside the row. With width 10 and shift 3 that
            // is 0 to 6, and pixels 7 to 9 repeat row[9]. With shift -3 it is 3 to 9. A shift
            // beyond the width leaves the range empty, and the clamped loops do all the work.
            const std::int64_t last = std::clamp<std::int64_t>(width - shift, first, width);
            for (std::int64_t x = 0; x < first; ++x) dst[x] += t.weight * row[std::clamp<std::int64_t>(x + shift, 0, width - 1)];
            const float* from = row + shift;
            for (std::int64_t x = first; x < last; ++x) dst[x] += t.weight * from[x];
            for (std::int64_t x = last; x < width; ++x) dst[x] += t.weight * row[std::clamp<std::int64_t>(x + shift, 0, width - 1)];
        }
        finish(y, dst);
    });
}

// Window minimum and maximum of radius R, NaN skipped: rows, then columns of the row results.
void window_bounds(std::span<const float> y, std::uint32_t w, std::uint32_t h, std::int64_t radius,
                   std::vector<float>& lo, std::vector<float>& hi) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::vector<float> row_lo = codecs::zeroed_buffer<float>(y.size()), row_hi = codecs::zeroed_buffer<float>(y.size());
    for_rows(h, [&](std::uint32_t py) {
        const float* row = y.data() + std::size_t{py} * w;
        for (std::int64_t x = 0; x < w; ++x) {
            // A window without a single number keeps lo = inf and hi = -inf. richardson_lucy
            // recognises it by lo > hi.
            float a = inf, b = -inf;
            for (std::int64_t k = std::max<std::int64_t>(x - radius, 0); k <= std::min<std::int64_t>(x + radius, w - 1); ++k) {
                if (std::isnan(row[k])) continue;
                a = std::min(a, row[k]);
                b = std::max(b, row[k]);
            }
            row_lo[std::size_t{py} * w + static_cast<std::size_t>(x)] = a;
            row_hi[std::size_t{py} * w + static_cast<std::size_t>(x)] = b;
        }
    });
    // The column pass needs all row results, so it starts after the first loop has returned.
    // Infinities are the neutral start for minimum and maximum; zeros would end up in the bounds.
    lo = codecs::filled_buffer(y.size(), inf);
    hi = codecs::filled_buffer(y.size(), -inf);
    for_rows(h, [&](std::uint32_t py) {
        const std::int64_t first = std::max<std::int64_t>(std::int64_t{py} - radius, 0);
        const std::int64_t last = std::min<std::int64_t>(std::int64_t{py} + radius, std::int64_t{h} - 1);
        float* a = lo.data() + std::size_t{py} * w;
        float* b = hi.data() + std::size_t{py} * w;
        for (std::int64_t k = first; k <= last; ++k) {
            const float* ra = row_lo.data() + static_cast<std::size_t>(k) * w;
            const float* rb = row_hi.data() + static_cast<std::size_t>(k) * w;
            for (std::uint32_t x = 0; x < w; ++x) {
                a[x] = std::min(a[x], ra[x]);
                b[x] = std::max(b[x], rb[x]);
            }
        }
    });
}

}  // namespace

namespace {

// The longer side of the working copy: below the picture's own when it has more than kMaxPixels
// or a side beyond kLongestSide.
double working_side(const codecs::Picture& picture) {
    const std::uint32_t longest = std::max(picture.width, picture.height);
    const double n = std::max<double>(1.0, static_cast<double>(picture.width) * picture.height);
    // The scale is a square root because the pixel count falls with the square of the side. 6000 x
    // 4000 has 24 million pixels, so the side becomes floor(6000 x sqrt(18/24)) = 5196. For 10000
    // x 1000 the count is within the limit, and the cap of 8192 decides.
    return std::min<double>(std::floor(longest * std::min(1.0, std::sqrt(kMaxPixels / n))), kLongestSide);
}

bool fits_working_size(const codecs::Picture& picture) {
    return working_side(picture) >= std::max(picture.width, picture.height);
}

}  // namespace

codecs::Picture working_copy(const codecs::Picture& picture) {
    if (!fits_working_size(picture)) return picture.fit_within(static_cast<std::uint32_t>(working_side(picture)));
    return picture;
}

std::vector<float> luma_plane(const codecs::Picture& picture) {
    // A pixel buffer shorter than width x height gives a shorter plane instead of a read past the
    // end. estimate_from_luma then returns an empty estimate, and richardson_lucy returns its
    // input.
    const std::size_t count = std::min(std::size_t{picture.width} * picture.height, picture.pixels.size() / 4);
    std::vector<float> luma = codecs::zeroed_buffer<float>(count);
    for_pixels(count, [&](std::size_t i) {
        const float* p = picture.pixels.data() + i * 4;
        // These are the BT.2020 luma weights. They add up to 1, so a grey pixel keeps its value.
        luma[i] = 0.2627f * p[0] + 0.678f * p[1] + 0.0593f * p[2];
    });
    return luma;
}

ShakeEstimate estimate_shake(const codecs::Picture& picture) {
    return estimate_from_luma(luma_plane(picture), picture.width, picture.height, 40);
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> part_origins(std::uint32_t width, std::uint32_t height) {
    constexpr float kCentres[6][2] = {{0.5f, 0.5f}, {0.25f, 0.3f}, {0.75f, 0.3f},
                                      {0.25f, 0.7f}, {0.75f, 0.7f}, {0.5f, 0.15f}};
    // The side never exceeds width or height, so length - side in origin cannot wrap below zero
    // and each part lies wholly inside the picture.
    const std::uint32_t side = std::min({width, height, kPartSide});
    const auto origin = [&](float f, std::uint32_t length) {
        const float v = std::clamp(f * static_cast<float>(length) - static_cast<float>(side) / 2.0f, 0.0f,
                                   static_cast<float>(length - side));
        return static_cast<std::uint32_t>(std::round(v));
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> origins;
    for (const auto& c : kCentres) {
        const std::pair<std::uint32_t, std::uint32_t> o{origin(c[0], width), origin(c[1], height)};
        // In small pictures the clamped origins coincide: at 400 x 400 the side is 400 and all six
        // become (0, 0). Duplicates are dropped, or one part would be counted as several that
        // agree.
        if (std::find(origins.begin(), origins.end(), o) == origins.end()) origins.push_back(o);
    }
    return origins;
}

ShakeEstimate estimate_from_luma(std::span<const float> luma, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t longest) {
    if (width == 0 || height == 0 || luma.size() < std::size_t{width} * height) return {};
    const std::uint32_t side = std::min({width, height, kPartSide});
    const auto origins = part_origins(width, height);
    std::vector<PartShake> parts(origins.size());
    // Each task writes to its own element of a vector that is already full size, so no lock is
    // needed.
    tbb::parallel_for(std::size_t{0}, origins.size(), [&](std::size_t i) {
        parts[i] = measure_part(luma, width, height, origins[i].first, origins[i].second, side, longest);
    });
    std::size_t best = 0;
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (parts[i].score >= parts[best].score) best = i;
    const float length = parts[best].length, angle = parts[best].angle;
    // The allowed difference grows with the length but never falls below 1.5 pixels: 1.5 for a
    // length of 5, and 4 for a length of 20.
    const float tolerance = std::max(0.2f * length, 1.5f);
    std::vector<float> lengths;
    float score_sum = 0.0f;
    std::size_t textured = 0;
    for (const PartShake& p : parts) {
        if (p.energy > 0.0005f) ++textured;
        if (p.score > 0.05f && angular_distance(p.angle, angle) < 0.25f && std::fabs(p.length - length) <= tolerance) {
            lengths.push_back(p.length);
            score_sum += p.score;
        }
    }
    // If no part has enough detail, all of them count, so the agreement below is measured against
    // the full number of parts.
    if (textured == 0) textured = parts.size();
    if (lengths.empty()) return {0.0f, angle, 0.0f};
    std::sort(lengths.begin(), lengths.end());
    const std::size_t k = lengths.size();
    const std::size_t m = std::min(std::max<std::size_t>(textured, 2), parts.size());
    // The share of textured parts that back the best one, not counting that one itself. With 6
    // textured parts and 4 in agreement it is 3/5 = 0.6, and a mean score of 0.5 is then reported
    // as 0.3. A single supporter gives 0.
    const float agreement = std::clamp(static_cast<float>(k - 1) / static_cast<float>(std::max<std::size_t>(m - 1, 1)),
                                       0.0f, 1.0f);
    // The median length, taking the upper middle for an even count: 8, 9, 10, 11 gives 10. One
    // outlier within the tolerance thus moves it little.
    return {lengths[k / 2], angle, agreement * score_sum / static_cast<float>(k)};
}

float sample_luma(std::span<const float> luma, std::uint32_t width, std::uint32_t height, float x, float y) {
    // Stopping 1.001 short of the width keeps floor(x) at width - 2 or below, so the right-hand
    // neighbour exists. The clamp inside at still holds the index if rounding in large pictures
    // eats up the 0.001.
    x = std::clamp(x, 0.0f, static_cast<float>(width) - 1.001f);
    y = std::clamp(y, 0.0f, static_cast<float>(height) - 1.001f);
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const float fx = x - fx0, fy = y - fy0;
    const auto at = [&](float px, float py) {
        const auto cx = static_cast<std::size_t>(std::clamp(px, 0.0f, static_cast<float>(width - 1)));
        const auto cy = static_cast<std::size_t>(std::clamp(py, 0.0f, static_cast<float>(height - 1)));
        return luma[cy * width + cx];
    };
    return (1 - fy) * ((1 - fx) * at(fx0, fy0) + fx * at(fx0 + 1, fy0)) +
           fy * ((1 - fx) * at(fx0, fy0 + 1) + fx * at(fx0 + 1, fy0 + 1));
}

PartShake measure_part(std::span<const float> luma, std::uint32_t width, std::uint32_t height, std::uint32_t x0,
                       std::uint32_t y0, std::uint32_t side, std::uint32_t longest) {
    // The side is unsigned, so for 7 the term 7 / 4 - 2 would wrap to a huge number and let
    // longest through; hence the test for side < 8. A side of 512 allows 126, which longest cuts
    // to 40 when called from estimate_shake.
    const std::int64_t lmax = side < 8 ? 0 : std::min<std::int64_t>(side / 4 - 2, longest);
    const std::uint32_t step = std::max<std::uint32_t>(1, side / 200);
    if (lmax < 2) return {};
    std::vector<std::pair<float, float>> points;
    // The samples below reach at most lmax plus half a pixel from a point, and the margin keeps
    // them and their interpolation neighbours inside the part. For side 512 and lmax 40, points
    // run from 42 to 469 in steps of 2.
    const std::int64_t margin = lmax + 2;
    for (std::int64_t y = y0 + margin; y + margin < std::int64_t{y0} + side; y += step)
        for (std::int64_t x = x0 + margin; x + margin < std::int64_t{x0} + side; x += step)
            points.emplace_back(static_cast<float>(x), static_cast<float>(y));
    if (points.empty()) return {};
    // Differences are taken on the square root of luma. Negative luma is raised to 0 first, since
    // its root would be NaN.
    const auto s = [&](float x, float y) { return std::sqrt(std::max(sample_luma(luma, width, height, x, y), 0.0f)); };
    const auto diff = [&](const std::pair<float, float>& p, float ox, float oy, float dx, float dy) {
        return s(p.first + ox + dx, p.second + oy + dy) - s(p.first + ox - dx, p.second + oy - dy);
    };

    const float m = static_cast<float>(std::min<std::int64_t>(lmax, 24));
    float ratios[kDirections];
    for (int j = 0; j < kDirections; ++j) {
        const float theta = static_cast<float>(j) * kPi / kDirections;
        const float dx = std::cos(theta), dy = std::sin(theta);
        double f = 0.0, g = 0.0;
        for (const auto& p : points) {
            // Compares differences across one pixel with differences across m pixels. Motion blur
            // flattens the short ones along its own direction, so the direction with the smallest
            // ratio is taken as that of the blur.
            const float a = diff(p, 0, 0, dx / 2, dy / 2), b = diff(p, 0, 0, m * dx / 2, m * dy / 2);
            f += a * a;
            g += b * b;
        }
        ratios[j] = static_cast<float>(f / (g + 1e-12));
    }
    int e = 0;
    for (int j = 1; j < kDirections; ++j)
        if (ratios[j] < ratios[e]) e = j;
    // The 24 directions are 7.5 degrees apart, so 12 steps are a right angle: index 18 (135
    // degrees) pairs with 6 (45 degrees). The 12 has to stay half of kDirections.
    const float cross = ratios[(e + 12) % kDirections];
    const float angle = static_cast<float>(e) * kPi / kDirections;
    const float dx = std::cos(angle), dy = std::sin(angle);

    std::vector<float> d(points.size());
    double q = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        d[i] = diff(points[i], 0, 0, dx / 2, dy / 2);
        q += double{d[i]} * d[i];
    }
    // A flat part has no differences, and the division by q would be 0/0. Written as a negation,
    // the test also catches a NaN sum.
    if (!(q > 0.0)) return {0.0f, angle, 0.0f, 0.0f};
    // A straight, even blur makes the differences at its two ends opposite, which shows as a
    // negative correlation at a lag near the blur length. Dips no deeper than -0.02 are ignored,
    // and on a tie the shorter lag stays.
    float best_value = -0.02f;
    std::int64_t best_lag = 0;
    for (std::int64_t n = 2; n <= lmax; ++n) {
        const float ox = static_cast<float>(n) * dx, oy = static_cast<float>(n) * dy;
        double a = 0.0;
        for (std::size_t i = 0; i < points.size(); ++i) a += d[i] * diff(points[i], ox, oy, dx / 2, dy / 2);
        const auto value = static_cast<float>(a / q);
        if (value < best_value) {
            best_value = value;
            best_lag = n;
        }
    }
    PartShake part;
    part.angle = angle;
    // The length is one less than the lag of the deepest dip, so a dip at 13 gives 12. Without a
    // dip it is 0, which motion_kernel turns into a kernel that changes nothing.
    part.length = best_lag > 0 ? static_cast<float>(best_lag - 1) : 0.0f;
    const float dip = std::min(-4.0f * best_value, 1.0f);
    // A dip of -0.25 or deeper counts in full. One of -0.1 gives 0.4, and with ratios of 0.02
    // along and 0.08 across the blur the score is 0.4 x 0.75 = 0.3. No difference between the two
    // directions gives 0.
    part.score = std::clamp(dip * std::max(1.0f - ratios[e] / cross, 0.0f), 0.0f, 1.0f);
    part.energy = static_cast<float>(q / static_cast<double>(points.size()));
    return part;
}

std::vector<MotionTap> motion_kernel(float length, float angle) {
    // Four samples for each pixel of length, and at least one. Length 0 gives a single tap at (0,
    // 0) with weight 1.
    const int n = std::max(1, static_cast<int>(std::round(4.0f * length)));
    const float c = std::cos(angle), s = std::sin(angle);
    std::vector<MotionTap> taps;
    const auto add = [&](std::int32_t dx, std::int32_t dy, float w) {
        if (!(w > 0.0f)) return;
        // Each sample spreads a weight of 1 over four pixels, so dividing by n makes the taps add
        // up to 1 and the blur keeps the overall brightness.
        w /= static_cast<float>(n);
        for (MotionTap& t : taps)
            if (t.dx == dx && t.dy == dy) {
                t.weight += w;
                return;
            }
        taps.push_back({dx, dy, w});
    };
    for (int i = 0; i < n; ++i) {
        // Samples sit in the middle of n equal stretches centred on 0, so the kernel does not
        // shift the picture. For length 1 and angle 0 they are -0.375, -0.125, 0.125 and 0.375,
        // and the taps at -1, 0 and 1 come out as 0.125, 0.75 and 0.125.
        const float t = ((static_cast<float>(i) + 0.5f) / static_cast<float>(n) - 0.5f) * length;
        const float x = c * t, y = s * t;
        const float gx = std::floor(x), gy = std::floor(y);
        const float fx = x - gx, fy = y - gy;
        const auto ix = static_cast<std::int32_t>(gx), iy = static_cast<std::int32_t>(gy);
        add(ix, iy, (1 - fx) * (1 - fy));
        add(ix + 1, iy, fx * (1 - fy));
        add(ix, iy + 1, (1 - fx) * fy);
        add(ix + 1, iy + 1, fx * fy);
    }
    return taps;
}

std::vector<float> richardson_lucy(std::span<const float> luma, std::uint32_t width, std::uint32_t height,
                                   std::span<const MotionTap> taps, unsigned iterations) {
    const std::size_t count = std::size_t{width} * height;
    // A plane with too few values is returned unchanged, because the row loops below index the
    // full width x height.
    if (count == 0 || luma.size() < count) return std::vector<float>(luma.begin(), luma.end());
    const std::span<const float> y = luma.first(count);
    std::int64_t reach = 0;
    for (const MotionTap& t : taps) reach = std::max<std::int64_t>({reach, std::abs(t.dx), std::abs(t.dy)});
    std::vector<float> lower, upper;
    // The bounds come from the observed luma within the kernel's reach plus one pixel. They keep
    // the iterations from building up bright and dark ripples beside edges.
    window_bounds(y, width, height, reach + 1, lower, upper);
    for_pixels(count, [&](std::size_t i) {
        const float lo = lower[i], hi = upper[i];
        if (lo > hi) {  // no numbers in the window: unbounded
            lower[i] = -std::numeric_limits<float>::infinity();
            upper[i] = std::numeric_limits<float>::infinity();
            return;
        }
        // Leaves room for a tenth of the local range on both sides, so 0.2 to 0.7 becomes 0.15 to
        // 0.75. The lower bound never goes below 0, nor the upper one below the lower.
        lower[i] = std::max(lo - 0.1f * (hi - lo), 0.0f);
        upper[i] = std::max(hi + 0.1f * (hi - lo), lower[i]);
    });
    // The ratio follows each row of the blur of x, and the update each row of the mirrored blur of
    // the ratio (which reads the ratio alone), so that no pass reads a whole plane back.
    std::vector<float> x = codecs::zeroed_buffer<float>(count), ratio = codecs::zeroed_buffer<float>(count);
    for_pixels(count, [&](std::size_t i) { x[i] = y[i]; });
    for (unsigned k = 0; k < iterations; ++k) {
        blur_rows(x, width, height, taps, 1, [&](std::uint32_t row, const float* b) {
            const std::size_t at = std::size_t{row} * width;
            const float* observed = y.data() + at;
            float* r = ratio.data() + at;
            // The small constant avoids dividing by zero in black areas and makes black over black
            // a ratio of 1, which leaves x alone.
            for (std::uint32_t i = 0; i < width; ++i) r[i] = (observed[i] + 0.0001f) / (b[i] + 0.0001f);
        });
        blur_rows(ratio, width, height, taps, -1, [&](std::uint32_t row, const float* c) {
            const std::size_t at = std::size_t{row} * width;
            float* v = x.data() + at;
            const float* lo = lower.data() + at;
            const float* hi = upper.data() + at;
            // A NaN passes through both calls in this argument order, because comparisons with it
            // are false. It therefore reaches deconvolve_shake, which checks for it.
            for (std::uint32_t i = 0; i < width; ++i) v[i] = std::min(std::max(v[i] * c[i], lo[i]), hi[i]);
        });
    }
    return x;
}

codecs::Picture deconvolve_shake(const codecs::Picture& picture, const ShakeEstimate& estimate) {
    const std::vector<float> y = luma_plane(picture);
    const std::vector<MotionTap> taps = motion_kernel(estimate.length, estimate.angle);
    const std::vector<float> sharp = richardson_lucy(y, picture.width, picture.height, taps, kIterations);
    // The picture's facts with pixels made in the parallel loop below (a copy of a picture-sized
    // buffer on one thread would cost a good part of the whole run on eight).
    codecs::Picture out = results::blank_like(picture);
    out.hdr = picture.hdr;
    out.encoded8 = picture.encoded8;
    out.pixels.resize(picture.pixels.size());
    // Values beyond the last pixel that has a luma are copied as they are, since the loop below
    // does not reach them.
    if (picture.pixels.size() > y.size() * 4)
        std::copy(picture.pixels.begin() + static_cast<std::ptrdiff_t>(y.size() * 4), picture.pixels.end(),
                  out.pixels.begin() + static_cast<std::ptrdiff_t>(y.size() * 4));
    for_pixels(y.size(), [&](std::size_t i) {
        float* p = out.pixels.data() + i * 4;
        // Copies all four values first, so a pixel skipped below keeps its input and the fourth
        // value is never altered.
        std::copy_n(picture.pixels.data() + i * 4, 4, p);
        // A luma that is not a number leaves the pixel as it was.
        if (!std::isfinite(y[i]) || !std::isfinite(sharp[i])) return;
        if (y[i] > 0.001f) {
            // One factor for all three channels keeps their proportions: luma going from 0.2 to
            // 0.3 multiplies each by 1.5. The limits stop a single pixel from changing by more
            // than four times either way.
            const float f = std::clamp(sharp[i] / y[i], 0.25f, 4.0f);
            for (int c = 0; c < 3; ++c) p[c] = std::max(p[c] * f, 0.0f);
        } else {
            // Near black the quotient would be erratic, so the luma difference is added instead:
            // from 0.0005 to 0.002 adds 0.0015 to each channel.
            for (int c = 0; c < 3; ++c) p[c] = std::max(p[c] + sharp[i] - y[i], 0.0f);
        }
    });
    return out;
}

std::expected<codecs::Picture, AiError> deblur(const AiContext& context, const codecs::Picture& picture) {
    // A picture of the working size is read where it is, without a copy.
    if (fits_working_size(picture)) return enhance::run_on_picture(context, kDeblurModel, "lq", picture);
    return enhance::run_on_picture(context, kDeblurModel, "lq", working_copy(picture));
}

}  // namespace vantorel::ai::deblur
