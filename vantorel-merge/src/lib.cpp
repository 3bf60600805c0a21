/*
 * Merges exposure brackets into one picture and supplies picture helpers and a box blur. The HDR
 * merge measures the brightness of each frame, takes the middle one as reference, moves the others
 * onto it, and finds each frame's exposure relative to it. A weighted mean of the rescaled pixels
 * then gives the result. Per-frame vectors stay in input order, and sorting works on a separate
 * index list, so one index means the same frame at each stage. Exposure ratios have to come after
 * the alignment, because they compare pixels at equal positions.
 */
#include "vantorel/merge/lib.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include <fmt/format.h>

#include "common.hpp"
#include "pool.hpp"
#include "vantorel/merge/align.hpp"

namespace vantorel::merge {

std::string MergeError::text() const {
    switch (kind_) {
        case Kind::TooFew: return "need at least 2 photos to merge";
        case Kind::SizeMismatch: return "photos must have matching dimensions for HDR/Focus merge";
        case Kind::NoOverlap:
            return fmt::format("photos {} and {} don't overlap: shoot about a third of each frame again in the next one",
                               a_, b_);
    }
    return {};
}

bool has_pixels(const Picture& picture) {
    // Widening the width first keeps the product in 64 bits: 70000 × 70000 pixels would already
    // wrap in 32. A buffer longer than needed passes.
    const std::uint64_t values = std::uint64_t{picture.width} * picture.height * 4;
    return picture.width > 0 && picture.height > 0 && picture.pixels.size() >= values;
}

// An empty span gives true without reading frames[0], so callers have to check the count
// themselves, as merge_hdr does first.
bool same_size_with_pixels(std::span<const Picture> frames) {
    return std::ranges::all_of(frames, [&](const Picture& f) {
        return has_pixels(f) && f.width == frames[0].width && f.height == frames[0].height;
    });
}

std::string alignment_note(bool aligned, float max_displacement) {
    return aligned ? fmt::format(" \u00b7 aligned (max {:.1f} px)", max_displacement) : std::string();
}

// Copies field by field to spare a copy of the pixel buffer. A field added to Picture has to be
// added here as well if merged results are to carry it.
Picture without_pixels(const Picture& picture) {
    Picture out;
    out.width = picture.width;
    out.height = picture.height;
    out.source_width = picture.source_width;
    out.source_height = picture.source_height;
    out.hdr = picture.hdr;
    out.camera = picture.camera;
    out.as_shot_kelvin = picture.as_shot_kelvin;
    return out;
}

Picture merged_picture(std::vector<float> pixels, std::uint32_t width, std::uint32_t height, const Picture& like) {
    Picture out = without_pixels(like);
    out.pixels = std::move(pixels);
    // The source size is overwritten too, since the size copied from `like` may differ from that
    // of the merged buffer, as with a panorama.
    out.width = out.source_width = width;
    out.height = out.source_height = height;
    return out;
}

// Geometric mean of the luminance of every seventh pixel, leaving out near-black and near-clipped
// ones. The offset of 0.002 stays in the result: samples of 0.1 and 0.4 give the root of 0.102 ·
// 0.402, about 0.202.
float frame_brightness(const Picture& frame) {
    const std::size_t pixels = has_pixels(frame) ? std::size_t{frame.width} * frame.height : 0;
    double sum = 0;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < pixels; i += 7) {
        const float l = luminance(&frame.pixels[i * 4]);
        if (l > 0.002f && l < 0.92f) {
            sum += std::log2(l + 0.002f);
            ++counted;
        }
    }
    // Also reached for a frame without pixels, where the loop does not run. A positive value keeps
    // the later divisions and logarithms finite.
    if (counted == 0) return 0.18f;
    return std::exp2(static_cast<float>(sum / static_cast<double>(counted)));
}

namespace {

// One minus the smoothstep from 0.8 to 0.96 of the largest colour value: no weight for clipped pixels.
float clip_weight(const float* rgba) {
    const float m = std::max({rgba[0], rgba[1], rgba[2]});
    if (m <= 0.8f) return 1;
    if (m >= 0.96f) return 0;
    // At a largest value of 0.88, t is 0.5 and the weight 0.5.
    const float t = (m - 0.8f) / 0.16f;
    return 1 - t * t * (3 - 2 * t);
}

// The exposure of `frame` relative to `reference` from the pixels that are well exposed in both:
// the interquartile mean of their log luminance ratios, every seventh pixel (or sparser, keeping at
// most about 256k samples) outside a border band of `border` pixels. Whole-frame brightness alone
// compares different pixels once a frame clips (a two-stop bracket measures as about one), so it
// only serves when fewer than 64 pixels qualify.
std::optional<float> paired_exposure_ratio(const Picture& frame, const Picture& reference, std::uint32_t border) {
    const std::uint32_t w = frame.width, h = frame.height;
    // Doubled in 64 bits so that a huge border cannot wrap. Passing this test also keeps `w -
    // border` and `h - border` below from going under zero.
    if (2 * std::uint64_t{border} >= w || 2 * std::uint64_t{border} >= h) return std::nullopt;
    // A 6000 × 4000 frame gives 24,000,000 / 262144, so a stride of 91.
    const std::size_t stride = std::max<std::size_t>(7, std::size_t{w} * h / 262144);
    std::vector<float> logs;
    for (std::size_t i = 0; i < std::size_t{w} * h; i += stride) {
        const std::size_t x = i % w, y = i / w;
        if (x < border || y < border || x >= w - border || y >= h - border) continue;
        const float* a = &frame.pixels[i * 4];
        const float* b = &reference.pixels[i * 4];
        const float la = luminance(a), lb = luminance(b);
        // Both frames must have full clip weight, because a clipped channel would flatten the
        // ratio. The floor of 0.02 leaves out dark pixels, whose logarithm swings with small
        // errors.
        if (la > 0.02f && lb > 0.02f && clip_weight(a) == 1 && clip_weight(b) == 1)
            logs.push_back(std::log2(la) - std::log2(lb));
    }
    if (logs.size() < 64) return std::nullopt;
    std::ranges::sort(logs);
    // With 64 values this averages those from 16 up to 47, so outliers at either end, such as
    // something that moved, have no say.
    const std::size_t lo = logs.size() / 4, hi = logs.size() - logs.size() / 4;
    double sum = 0;
    for (std::size_t i = lo; i < hi; ++i) sum += logs[i];
    return std::exp2(static_cast<float>(sum / static_cast<double>(hi - lo)));
}

// `displacement` is kept even when the shift was too small to resample; `warped` is then empty and
// the original frame is used.
struct AlignedFrame {
    Picture warped;          // the resampled copy, when the frame moved
    bool moved = false;
    float displacement = 0;
};

}  // namespace

// Dividing each pixel by its frame's exposure ratio brings it to the reference's scale, so
// highlights held by a darker frame can exceed 1. `deghost` is the difference from the reference,
// in stops, above which a pixel is rejected; zero or less turns rejection off.
std::expected<MergeOutput, MergeError> merge_hdr(std::span<const Picture> frames, float deghost, bool align) {
    if (frames.size() < 2) return std::unexpected(MergeError::too_few());
    const Stopwatch clock;
    if (!same_size_with_pixels(frames)) return std::unexpected(MergeError::size_mismatch());
    const std::size_t n = frames.size();
    const std::uint32_t w = frames[0].width, h = frames[0].height;

    const std::vector<float> brightness = parallel_map<float>(n, [&](std::size_t i) { return frame_brightness(frames[i]); });
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return total_less(brightness[a], brightness[b]); });
    // The middle by brightness: the second of three. For an even count it is the brighter of the
    // two in the middle.
    const std::size_t ref = order[n / 2];

    std::vector<AlignedFrame> aligned = parallel_map<AlignedFrame>(n, [&](std::size_t i) {
        AlignedFrame a;
        if (!align || i == ref) return a;
        const FrameTransform t = align::estimate_transform(frames[ref], frames[i], false);
        a.displacement = t.displacement(w, h);
        // Below a twentieth of a pixel the original is kept, since resampling would soften it for
        // no gain.
        if (a.displacement >= 0.05f) {
            a.warped = align::warp(frames[i], t);
            a.moved = true;
        }
        return a;
    });
    // These pointers lead into `frames` and `aligned`, so `aligned` must not be resized while they
    // are in use.
    std::vector<const Picture*> used(n);
    float max_displacement = 0;
    for (std::size_t i = 0; i < n; ++i) {
        used[i] = aligned[i].moved ? &aligned[i].warped : &frames[i];
        max_displacement = max_number(max_displacement, aligned[i].displacement);
    }

    const float g = std::max(brightness[ref], 0.0001f);
    std::vector<float> ratio = parallel_map<float>(n, [&](std::size_t i) {
        if (i == ref) return std::max(brightness[i] / g, 0.001f);
        // A shift of 2.3 px gives a border of 4, which keeps the strip at the frame's edge out of
        // the comparison. A displacement that is not finite counts as 0, as converting it to an
        // integer would be undefined.
        const auto border = static_cast<std::uint32_t>(std::ceil(std::isfinite(aligned[i].displacement) ? aligned[i].displacement : 0.0f)) + 1;
        const float paired = paired_exposure_ratio(*used[i], *used[ref], border).value_or(brightness[i] / g);
        return std::max(paired, 0.001f);
    });

    std::vector<float> out(std::size_t{w} * h * 4, 0.0f);
    parallel_rows(h, w, [&](std::size_t y) {
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t p = (y * w + x) * 4;
            const float u = std::max(luminance(&used[ref]->pixels[p]), 0.0001f);
            // A reference pixel above 0.85 is close to clipping and cannot judge the others: a
            // darker frame that holds the true highlight would look like a ghost.
            const bool may_reject = deghost > 0 && u <= 0.85f;
            double weights = 0, r = 0, gr = 0, b = 0;
            for (std::size_t j = 0; j < n; ++j) {
                const float* px = &used[j]->pixels[p];
                float hj = clip_weight(px);
                if (may_reject && j != ref) {
                    const float lj = luminance(px) / ratio[j];
                    // Values of 0.4 and 0.1 differ by about 1.95 stops here. The offset damps deep
                    // shadows: 0.002 against 0.001 counts as 0.22 stops instead of 1.
                    if (std::abs(std::log2((lj + 0.005f) / (u + 0.005f))) > deghost) hj = 0;
                }
                // Longer exposures weigh more, in proportion to their ratio, as they carry less
                // noise. The small constant keeps the sum above zero where every frame is clipped;
                // the result is then the plain mean of the rescaled frames.
                const float wj = ratio[j] * hj + 0.00001f;
                weights += wj;
                r += px[0] / ratio[j] * wj;
                gr += px[1] / ratio[j] * wj;
                b += px[2] / ratio[j] * wj;
            }
            const double total = std::max(weights, 0.000001);
            out[p] = static_cast<float>(r / total);
            out[p + 1] = static_cast<float>(gr / total);
            out[p + 2] = static_cast<float>(b / total);
            out[p + 3] = 1;
        }
    });

    MergeOutput result;
    result.seconds = clock.seconds();
    // Ratios of 0.25 for the darkest and 4 for the brightest frame give 4 EV.
    const float ev = std::log2(ratio[order.back()] / ratio[order.front()]);
    result.picture = merged_picture(std::move(out), w, h, *used[ref]);
    result.summary = fmt::format("HDR {}x{} \u00b7 {:.1f} EV range{} \u00b7 {:.2f}s", w, h, ev,
                                 alignment_note(align, max_displacement), result.seconds);
    return result;
}

// Two passes of running sums, along rows and then down columns, so the cost per pixel does not
// grow with `r`. The row 1, 2, 3 with `r` = 1 has the sums 4, 6 and 8, each divided by 3.
std::vector<float> box_blur(std::span<const float> plane, std::uint32_t width, std::uint32_t height, std::size_t r) {
    const std::size_t w = width, h = height;
    std::vector<float> out(w * h);
    if (w == 0 || h == 0) return out;
    const double scale = 1.0 / static_cast<double>(2 * r + 1);
    // Running sum along a row, edges repeated.
    auto blur_row = [&](const float* in, float* dst, std::size_t count) {
        const double first = in[0], last = in[count - 1];
        auto at = [&](std::size_t i) { return i < count ? static_cast<double>(in[i]) : last; };
        // The first window holds `r` repeats of the first value and then positions 0 to `r`. Sums
        // are doubles so that the repeated adding and subtracting drifts little.
        double sum = first * static_cast<double>(r);
        for (std::size_t i = 0; i <= r; ++i) sum += at(i);
        for (std::size_t i = 0;; ++i) {
            dst[i] = static_cast<float>(sum * scale);
            if (i + 1 == count) break;
            sum += at(i + 1 + r);
            sum -= i >= r ? static_cast<double>(in[i - r]) : first;
        }
    };
    std::vector<float> across(w * h);
    parallel_rows(h, w, [&](std::size_t y) { blur_row(&plane[y * w], &across[y * w], w); });
    // Down the columns in groups of neighbouring columns, one running sum per column, row by row.
    constexpr std::size_t kColumns = 256;
    // Each group writes its own columns, so groups can run side by side. A width of 600 makes
    // three groups, the last with 88 columns.
    parallel_rows((w + kColumns - 1) / kColumns, h * kColumns, [&](std::size_t group) {
        const std::size_t x0 = group * kColumns, x1 = std::min(w, x0 + kColumns);
        const float* first = &across[0];
        const float* last = &across[(h - 1) * w];
        auto row = [&](std::size_t y) { return y < h ? &across[y * w] : last; };
        std::vector<double> sum(x1 - x0);
        for (std::size_t x = x0; x < x1; ++x) sum[x - x0] = static_cast<double>(first[x]) * static_cast<double>(r);
        for (std::size_t y = 0; y <= r; ++y)
            for (std::size_t x = x0; x < x1; ++x) sum[x - x0] += row(y)[x];
        for (std::size_t y = 0;; ++y) {
            for (std::size_t x = x0; x < x1; ++x) out[y * w + x] = static_cast<float>(sum[x - x0] * scale);
            if (y + 1 == h) break;
            const float* entering = row(y + 1 + r);
            const float* leaving = y >= r ? &across[(y - r) * w] : first;
            for (std::size_t x = x0; x < x1; ++x) sum[x - x0] += static_cast<double>(entering[x]) - leaving[x];
        }
    });
    return out;
}

}  // namespace vantorel::merge
