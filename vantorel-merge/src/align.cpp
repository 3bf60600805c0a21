/*
 * Finds the scale and shift that lay one frame over another, and resamples a picture by them. Each
 * picture becomes a pyramid of equalised log luminance; the search tries a grid of transforms on
 * the coarsest level and carries the winner down to the finest, judging by mean absolute
 * difference. Both estimators share that search: one keeps the identity unless the found transform
 * beats it, the other compares band-passed levels and asks for a clear gain. Shifts are in pixels
 * of the level being searched and become full-size pixels at the end, the unit the warp works in.
 */
#include "vantorel/merge/align.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common.hpp"
#include "pool.hpp"

namespace vantorel::merge {

// An upper bound on how far a point of the frame moves: the shift plus what scaling about the
// centre does to a corner, the point farthest from it. At 4000 × 3000 with scale 1.01 and no shift
// that is hypot(20, 15) = 25 px.
float FrameTransform::displacement(std::uint32_t width, std::uint32_t height) const {
    const float grow = scale - 1;
    return std::hypot(dx, dy) +
           std::hypot(std::abs(static_cast<float>(width) / 2 * grow), std::abs(static_cast<float>(height) / 2 * grow));
}

}  // namespace vantorel::merge

namespace vantorel::merge::align {

namespace {

// Also stands for "cannot be judged": a transform with too little overlap gets this error and
// loses to one that was measured.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// A focus frame counts as moved only when the move takes at least a tenth off the band's error:
// frames that differ only in their blur gain a percent or two by moving.
constexpr float kClearGain = 0.9f;

// Mean luminance of source blocks at a longer side of at most 1024, as log2.
PyramidLevel log_luminance_base(const codecs::Picture& p) {
    const std::uint32_t W = p.width, H = p.height;
    // The factor never enlarges. A 6000 × 4000 picture gives e = 0.1707 and a base of 1024 × 683;
    // the lower limit of 1 below keeps a very thin picture from losing a whole side.
    const float e = std::min(1.0f, 1024.0f / static_cast<float>(std::max({W, H, 1u})));
    PyramidLevel base;
    base.width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(static_cast<float>(W) * e)));
    base.height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(static_cast<float>(H) * e)));
    const std::uint64_t bw = base.width, bh = base.height;
    base.values.resize(bw * bh);
    parallel_rows(bh, bw, [&](std::size_t y) {
        for (std::uint64_t x = 0; x < bw; ++x) {
            float mean = static_cast<float>(block_luminance(p, x, y, bw, bh));
            // Written as a negation so that NaN becomes 0 too. The small offset in the logarithm
            // then puts black at about -16.6 instead of minus infinity.
            if (!(mean > 0)) mean = 0;
            base.values[y * bw + x] = std::log2(mean + 0.00001f);
        }
    });
    return base;
}

// Every value replaced by the cumulative share of its bin among 1024 bins from the lowest value
// to the highest.
void equalise(std::vector<float>& values) {
    // A change of exposure multiplies luminance and so shifts its logarithm by a constant. Bins
    // counted from the lowest to the highest value hardly notice that shift, which makes
    // differently exposed frames comparable.
    float lo = kInfinity, hi = -kInfinity;
    for (float v : values)
        if (!std::isnan(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    // The lower limit avoids dividing by zero on a flat picture, whose values then fall into bin 0
    // and become 1.
    const float range = std::max(hi - lo, 0.000001f);
    constexpr int kBins = 1024;
    auto bin_of = [&](float v) {
        const float b = (v - lo) / range * (kBins - 1);
        // NaN fails the comparison and lands in bin 0, so the index stays within 0..1023.
        return b > 0 ? std::min(static_cast<int>(b), kBins - 1) : 0;
    };
    std::vector<std::uint64_t> cumulative(kBins, 0);
    for (float v : values) ++cumulative[bin_of(v)];
    for (int k = 1; k < kBins; ++k) cumulative[k] += cumulative[k - 1];
    const auto total = static_cast<float>(values.size());
    for (float& v : values) v = static_cast<float>(cumulative[bin_of(v)]) / total;
}

// Averages 2 × 2 blocks. An odd last column or row is dropped, and a side of 1 becomes 0, leaving
// a level without values.
PyramidLevel half_of(const PyramidLevel& level) {
    PyramidLevel next;
    next.width = level.width / 2;
    next.height = level.height / 2;
    next.values.resize(std::size_t{next.width} * next.height);
    const std::size_t w = level.width;
    for (std::size_t y = 0; y < next.height; ++y)
        for (std::size_t x = 0; x < next.width; ++x) {
            const float* a = &level.values[2 * y * w + 2 * x];
            next.values[y * next.width + x] = 0.25f * (a[0] + a[1] + a[w] + a[w + 1]);
        }
    return next;
}

std::uint32_t longer_side(const PyramidLevel& level) { return std::max(level.width, level.height); }

bool total_less_pair(float a, float b) { return total_less(a, b); }

}  // namespace

// Finest level first. Halving goes on while the longer side is at least 96, so a base of 1024
// yields 1024, 512, 256, 128 and 64. Without pixels the result is empty, which callers must rule
// out before searching.
std::vector<PyramidLevel> build_pyramid(const codecs::Picture& picture) {
    std::vector<PyramidLevel> levels;
    if (!has_pixels(picture)) return levels;
    levels.push_back(log_luminance_base(picture));
    equalise(levels[0].values);
    while (longer_side(levels.back()) >= 96) levels.push_back(half_of(levels.back()));
    return levels;
}

// Mean absolute difference between the reference and the other level read bilinearly at the
// transformed position, sampling every k-th pixel of every k-th row. The transform leads from
// reference pixels to positions in the other level, scaling about the reference's centre.
float level_error(const PyramidLevel& reference, const PyramidLevel& other, const FrameTransform& t, std::uint32_t k) {
    const std::uint32_t w = reference.width, h = reference.height;
    const float cx = static_cast<float>(w) / 2, cy = static_cast<float>(h) / 2;
    const float right = static_cast<float>(other.width) - 1, bottom = static_cast<float>(other.height) - 1;
    const std::size_t ow = other.width;
    k = std::max<std::uint32_t>(k, 1);
    std::uint32_t all = 0, inside = 0;
    double sum = 0;
    for (std::uint32_t y = 0; y < h; y += k) {
        const float Y = (static_cast<float>(y) - cy) * t.scale + cy + t.dy;
        for (std::uint32_t x = 0; x < w; x += k) {
            ++all;
            const float X = (static_cast<float>(x) - cx) * t.scale + cx + t.dx;
            // The strict upper limits keep the right and lower neighbours of the bilinear read
            // inside the level; the negated form also rejects NaN positions.
            if (!(X >= 0 && X < right && Y >= 0 && Y < bottom)) continue;
            ++inside;
            const auto x0 = static_cast<std::size_t>(X), y0 = static_cast<std::size_t>(Y);
            const float fx = X - static_cast<float>(x0), fy = Y - static_cast<float>(y0);
            const float* o = &other.values[y0 * ow + x0];
            const float top = o[0] * (1 - fx) + o[1] * fx;
            const float low = o[ow] * (1 - fx) + o[ow + 1] * fx;
            const float v = top * (1 - fy) + low * fy;
            sum += std::abs(reference.values[std::size_t{y} * w + x] - v);
        }
    }
    // A level without samples measures nothing: as if nothing overlapped.
    if (inside == 0 || 2 * std::uint64_t{inside} < all) return kInfinity;
    return static_cast<float>(sum / inside);
}

// Errors are computed in parallel but compared in list order, so the result does not depend on
// scheduling and a tie goes to the earlier candidate. The first candidate is taken
// unconditionally, so one from the list comes back even if every error is infinite.
std::pair<FrameTransform, float> best_candidate(const PyramidLevel& reference, const PyramidLevel& other,
                                                std::span<const FrameTransform> candidates, std::uint32_t k) {
    const std::vector<float> errors = parallel_map<float>(
        candidates.size(), [&](std::size_t i) { return level_error(reference, other, candidates[i], k); });
    std::pair<FrameTransform, float> best{FrameTransform{}, kInfinity};
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (i == 0 || total_less_pair(errors[i], best.second)) best = {candidates[i], errors[i]};
    return best;
}

namespace {

// Coarse to fine over two pyramids: an exhaustive integer search on the coarsest level, then local
// descents on every finer level down to level `last`, in that level's pixels. `identity_check`
// returns the identity when nothing beats it on `last`.
FrameTransform search(const std::vector<PyramidLevel>& pa, const std::vector<PyramidLevel>& pb, bool with_scale,
                      std::size_t last, bool identity_check) {
    // Both pyramids must hold at least one level, or the subtraction wraps around.
    const std::size_t top = std::min(pa.size(), pb.size()) - 1;
    std::vector<FrameTransform> candidates;
    // A coarsest level 64 px long gives r = 6, hence 13 × 13 = 169 shifts, and with the 13 scales
    // from 0.94 to 1.06 a total of 2197 candidates.
    const int r = std::max<int>(3, static_cast<int>(longer_side(pa[top]) / 10));
    const int scales = with_scale ? 13 : 1;
    for (int s = 0; s < scales; ++s) {
        const float scale = with_scale ? static_cast<float>(94 + s) / 100 : 1.0f;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                candidates.push_back({scale, static_cast<float>(dx), static_cast<float>(dy)});
    }
    FrameTransform t = best_candidate(pa[top], pb[top], candidates, 1).first;

    for (std::size_t level = top + 1; level-- > last;) {
        // One pixel here is half a pixel of the level above, so the shift doubles. The scale is a
        // ratio about the centre and carries over unchanged.
        if (level < top) t.dx *= 2, t.dy *= 2;
        const PyramidLevel& ra = pa[level];
        const PyramidLevel& rb = pb[level];
        // Limits the cost on large levels: at 1024 px every second pixel of every second row is
        // compared.
        const std::uint32_t k = std::max<std::uint32_t>(1, longer_side(ra) / 384);
        // A full scale step moves the ends of the longer side by half a pixel, which keeps it in
        // proportion to the shift steps. Without scale the step is 0 and the scale stays at 1.
        const float b_step = with_scale ? 1.0f / static_cast<float>(longer_side(ra)) : 0.0f;
        float e = level_error(ra, rb, t, k);
        const float steps[] = {1.0f, 0.5f, 0.25f};
        // Coarser levels use whole-pixel steps only, since the next level refines them anyway; the
        // last one goes on to half and quarter pixels.
        for (std::size_t si = 0; si < (level == last ? 3u : 1u); ++si) {
            const float s = steps[si];
            // Each pass moves to the best of the 27 neighbours, the current transform included,
            // for at most six passes per step size.
            for (int pass = 0; pass < 6; ++pass) {
                candidates.clear();
                for (int i = -1; i <= 1; ++i)
                    for (int j = -1; j <= 1; ++j)
                        for (int l = -1; l <= 1; ++l)
                            candidates.push_back({t.scale + static_cast<float>(l) * b_step * s,
                                                  t.dx + static_cast<float>(i) * s, t.dy + static_cast<float>(j) * s});
                const auto [candidate, err] = best_candidate(ra, rb, candidates, k);
                // Demands a real decrease, so rounding noise cannot keep the descent going.
                if (!(err + 0.0000001f < e)) break;
                t = candidate;
                e = err;
            }
        }
        // Needs the finished error of the last level, hence its place after the descent. A tie or
        // two infinite errors also give the identity.
        if (identity_check && level == last && !(e < level_error(ra, rb, FrameTransform{}, k))) return {};
    }
    return t;
}

}  // namespace

// Pictures of different size or without pixels give the identity. The result maps a position in
// `a` to the matching one in `b`, so warping `b` by it lays `b` over `a`.
FrameTransform estimate_transform(const codecs::Picture& a, const codecs::Picture& b, bool with_scale) {
    if (a.width != b.width || a.height != b.height || !has_pixels(a) || !has_pixels(b)) return {};
    std::vector<PyramidLevel> pa, pb;
    parallel_each(2, [&](std::size_t i) { (i == 0 ? pa : pb) = build_pyramid(i == 0 ? a : b); });
    const FrameTransform t = search(pa, pb, with_scale, 0, true);
    // Base pixels to full-size pixels: for a 6000 px wide picture f = 6000 / 1024 = 5.86, and a
    // shift of 2 becomes 11.7 px.
    const float f = static_cast<float>(a.width) / static_cast<float>(pa[0].width);
    return {t.scale, t.dx * f, t.dy * f};
}

namespace {

// The level's band of mid frequencies: three box passes of radius 2 less three of radius 5
// (Gaussians of about 2.4 and 5.5 px). Defocus changes the finest detail most and the mean not at
// all; what lies between, both frames hold.
PyramidLevel band_pass(const PyramidLevel& level) {
    auto smooth = [&](std::size_t r) {
        std::vector<float> v = level.values;
        for (int pass = 0; pass < 3; ++pass) v = box_blur(v, level.width, level.height, r);
        return v;
    };
    PyramidLevel out{smooth(2), level.width, level.height};
    const std::vector<float> low = smooth(5);
    // Subtracting the wider blur removes the local mean, so brightness that differs between the
    // frames over large areas drops out.
    for (std::size_t i = 0; i < out.values.size(); ++i) out.values[i] -= low[i];
    return out;
}

}  // namespace

FrameTransform estimate_focus_transform(const codecs::Picture& a, const codecs::Picture& b) {
    if (a.width != b.width || a.height != b.height || !has_pixels(a) || !has_pixels(b)) return {};
    std::vector<PyramidLevel> pa, pb;
    parallel_each(2, [&](std::size_t i) {
        std::vector<PyramidLevel> levels = build_pyramid(i == 0 ? a : b);
        // Filtered after the pyramid is complete, so each level holds the band at its own pixel
        // size; halving filtered levels would pass down an already narrowed band.
        for (PyramidLevel& level : levels) level = band_pass(level);
        (i == 0 ? pa : pb) = std::move(levels);
    });
    const FrameTransform t = search(pa, pb, true, 0, false);
    const std::uint32_t k = std::max<std::uint32_t>(1, longer_side(pa[0]) / 384);
    // Both errors use the same stride and level, otherwise their ratio would mean nothing. With a
    // standing error of 0.050 the move must get below 0.045 to be kept.
    const float moved = level_error(pa[0], pb[0], t, k), still = level_error(pa[0], pb[0], FrameTransform{}, k);
    if (!(moved < kClearGain * still)) return {};
    const float f = static_cast<float>(a.width) / static_cast<float>(pa[0].width);
    return {t.scale, t.dx * f, t.dy * f};
}

// Each output pixel reads the source at its transformed position, bilinearly in all four channels.
// Positions outside the source repeat its edge pixels, so the size stays the same and no gaps
// appear. The identity returns the picture without resampling.
codecs::Picture warp(const codecs::Picture& picture, const FrameTransform& t) {
    if (t == FrameTransform{} || !has_pixels(picture)) return picture;
    codecs::Picture out = without_pixels(picture);
    out.pixels.resize(std::size_t{picture.width} * picture.height * 4);
    const std::uint32_t W = picture.width, H = picture.height;
    // Source positions and fractions of one axis.
    struct Tap {
        std::size_t i0, i1;
        float f;
    };
    // There is no rotation, so columns and rows map independently and each axis needs its table
    // only once.
    auto taps = [&](std::uint32_t size, float shift) {
        std::vector<Tap> out_taps(size);
        const float c = static_cast<float>(size) / 2;
        const float high = static_cast<float>(size) - 1;
        for (std::uint32_t i = 0; i < size; ++i) {
            float p = (static_cast<float>(i) - c) * t.scale + c + shift;
            p = p >= 0 ? std::min(p, high) : 0.0f;  // a NaN becomes the first pixel
            // Stopping at size - 2 keeps i1 in range. For size 100 and p = 99 this gives i0 = 98
            // with a fraction of 1, which is exactly the last pixel.
            std::size_t i0 = size < 2 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(p), size - 2);
            out_taps[i] = {i0, std::min<std::size_t>(i0 + 1, size - 1), std::min(p - static_cast<float>(i0), 1.0f)};
        }
        return out_taps;
    };
    const std::vector<Tap> xs = taps(W, t.dx), ys = taps(H, t.dy);
    const float* src = picture.pixels.data();
    parallel_rows(H, W, [&](std::size_t y) {
        const Tap& ty = ys[y];
        const float* r0 = src + ty.i0 * W * 4;
        const float* r1 = src + ty.i1 * W * 4;
        float* dst = &out.pixels[y * W * 4];
        for (std::size_t x = 0; x < W; ++x) {
            const Tap& tx = xs[x];
            for (std::size_t c = 0; c < 4; ++c) {
                const float top = r0[tx.i1 * 4 + c] * tx.f + r0[tx.i0 * 4 + c] * (1 - tx.f);
                const float low = r1[tx.i1 * 4 + c] * tx.f + r1[tx.i0 * 4 + c] * (1 - tx.f);
                dst[x * 4 + c] = top * (1 - ty.f) + low * ty.f;
            }
        }
    });
    return out;
}

}  // namespace vantorel::merge::align
