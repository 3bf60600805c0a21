/*
 * Merges a focus series into one picture that is sharp throughout. Frames are first aligned to
 * frame 0 if asked, then each gets a local sharpness map, and every pixel records the index of its
 * sharpest frame. That index map is blurred into fractional values, and the blend mixes the frames
 * whose indices lie near each value. Because closeness of index decides the mix, the frames should
 * come in order of focus distance.
 */
#include "vantorel/merge/focus.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common.hpp"
#include "pool.hpp"
#include "vantorel/merge/align.hpp"

namespace vantorel::merge {

namespace {

// `frames` points either at the caller's pictures or into `warped`, so `warped` must not be
// resized once the pointers are set. Moving the struct keeps them valid; a copy would still point
// into the original.
struct UsedFrames {
    std::vector<Picture> warped;  // resampled copies, one slot per frame (empty when unchanged)
    std::vector<const Picture*> frames;
    float max_displacement = 0;
};

// Each frame k aligned onto frame 0 through the chain of pairwise estimates (scale and shift).
UsedFrames align_chain(std::span<const Picture> frames) {
    const std::size_t n = frames.size();
    const std::uint32_t w = frames[0].width, h = frames[0].height;
    // Each frame is compared with the one just before it, not with frame 0, because defocus
    // differs least between neighbours.
    const std::vector<FrameTransform> pair = parallel_map<FrameTransform>(n, [&](std::size_t k) {
        return k == 0 ? FrameTransform{} : align::estimate_focus_transform(frames[k - 1], frames[k]);
    });
    std::vector<FrameTransform> chain(n);
    for (std::size_t k = 1; k < n; ++k) {
        const FrameTransform& t = pair[k];
        const FrameTransform& c = chain[k - 1];
        // Applies the earlier chain first, then the new pair, so the earlier shift is scaled too.
        // A pair of scale 1.01 and dx 2 after a chain of scale 1.02 and dx 10 gives scale 1.0302
        // and dx 2 + 10.1 = 12.1. Each entry needs the one before it, so this loop runs in order.
        chain[k] = {t.scale * c.scale, t.dx + t.scale * c.dx, t.dy + t.scale * c.dy};
    }
    UsedFrames used;
    used.warped.resize(n);
    used.frames.resize(n);
    for (const FrameTransform& c : chain) used.max_displacement = max_number(used.max_displacement, c.displacement(w, h));
    parallel_each(n, [&](std::size_t k) {
        // Below a twentieth of a pixel the frame is used as it is, since resampling would soften
        // it for no visible gain.
        if (k > 0 && chain[k].displacement(w, h) >= 0.05f) used.warped[k] = align::warp(frames[k], chain[k]);
        used.frames[k] = used.warped[k].pixels.empty() ? &frames[k] : &used.warped[k];
    });
    return used;
}

}  // namespace

// The count is checked first because the later steps read frame 0. Radius and halo suppression are
// clamped here, so values out of range are accepted.
std::expected<MergeOutput, MergeError> focus_stack(std::span<const Picture> frames, const FocusOptions& options) {
    if (frames.size() < 2) return std::unexpected(MergeError::too_few());
    const Stopwatch clock;
    if (!same_size_with_pixels(frames)) return std::unexpected(MergeError::size_mismatch());
    const std::size_t n = frames.size();
    const std::uint32_t w = frames[0].width, h = frames[0].height;
    const std::size_t r = std::clamp<std::uint64_t>(options.radius, 1, 64);

    UsedFrames used;
    if (options.align) {
        used = align_chain(frames);
    } else {
        for (const Picture& f : frames) used.frames.push_back(&f);
    }

    std::vector<float> map;
    {
        // The inner scope frees the sharpness planes, one float per pixel and frame, before the
        // blend allocates its output.
        const std::vector<std::vector<float>> planes = parallel_map<std::vector<float>>(
            n, [&](std::size_t k) { return focus::sharpness_map(*used.frames[k], r); });
        map = focus::sharpest_frame(planes, std::size_t{w} * h);
    }
    const float halo = std::clamp(options.halo_suppression, 0.0f, 100.0f);
    // Less suppression means a wider blur: with r = 8 a halo value of 0 gives 32 px, 50 gives 16
    // and 100 none. Half the shorter side is the upper limit.
    const auto smoothing = std::min<std::int64_t>(std::llround((1 - halo / 100) * 4 * static_cast<float>(r)),
                                                  std::min(w, h) / 2);
    // Turns hard jumps between indices into ramps, so a border between frames 0 and 4 passes
    // through the frames in between.
    if (smoothing > 0) map = box_blur(map, w, h, static_cast<std::size_t>(smoothing));

    std::vector<float> pixels = focus::blend_frames(used.frames, map, focus::blend_width(options.contrast_weight));

    MergeOutput result;
    result.seconds = clock.seconds();
    result.picture = merged_picture(std::move(pixels), w, h, frames[0]);
    result.summary = fmt::format("Focus Stack {} frames \u00b7 {}x{}{} \u00b7 {:.2f}s", n, w, h,
                                 alignment_note(options.align, used.max_displacement), result.seconds);
    return result;
}

}  // namespace vantorel::merge

namespace vantorel::merge::focus {

// Sums squared second differences at distances 1 and 2, then averages them over the radius. Flat
// areas and even gradients give 0, while a lone pixel of 1 on 0 gives 8 + 0.35 × 8 = 10.8 before
// the blur. The outer two pixels have no full set of neighbours and start at 0; a frame of 4 px or
// less on a side yields zeros.
std::vector<float> sharpness_map(const Picture& frame, std::size_t r) {
    const std::size_t w = frame.width, h = frame.height;
    std::vector<float> plane(w * h, 0.0f);
    if (!has_pixels(frame) || w <= 4 || h <= 4) return plane;
    std::vector<float> g(w * h);
    parallel_rows(h, w, [&](std::size_t y) {
        for (std::size_t x = 0; x < w; ++x)
            g[y * w + x] = std::sqrt(std::max(0.0f, luminance(&frame.pixels[(y * w + x) * 4])));
    });
    parallel_rows(h - 4, w, [&](std::size_t row) {
        const std::size_t y = row + 2;
        for (std::size_t x = 2; x + 2 < w; ++x) {
            const float* p = &g[y * w + x];
            const float c = 2 * p[0];
            const float v1 = c - p[-static_cast<std::ptrdiff_t>(w)] - p[w];
            const float h1 = c - p[-1] - p[1];
            const float v2 = c - p[-2 * static_cast<std::ptrdiff_t>(w)] - p[2 * w];
            const float h2 = c - p[-2] - p[2];
            plane[y * w + x] = v1 * v1 + h1 * h1 + 0.35f * (v2 * v2 + h2 * h2);
        }
    });
    return box_blur(plane, frame.width, frame.height, r);
}

// The strict comparison gives ties to the earliest frame and never picks NaN, so areas without
// detail in any frame fall to frame 0.
std::vector<float> sharpest_frame(std::span<const std::vector<float>> planes, std::size_t pixels) {
    std::vector<float> map(pixels, 0.0f);
    // Chunks of 4096 pixels rounded up: 10,000 pixels make three, the last ending at 10,000.
    parallel_rows((pixels + 4095) / 4096, 4096, [&](std::size_t chunk) {
        for (std::size_t i = chunk * 4096; i < std::min(pixels, (chunk + 1) * 4096); ++i) {
            float best = -std::numeric_limits<float>::infinity();
            std::size_t index = 0;
            for (std::size_t k = 0; k < planes.size(); ++k)
                if (planes[k][i] > best) best = planes[k][i], index = k;
            map[i] = static_cast<float>(index);
        }
    });
    return map;
}

// Reach of the blend in frame indices: 2.61 at weight 0, 2.15 at 20, and 1 from 70 upwards. At 1
// or more there is always a frame within reach of an index inside the series.
float blend_width(float contrast_weight) { return 1 + 2.3f * std::max(0.0f, 0.7f - contrast_weight / 100); }

// Weights fall with the cube of the closeness. For index 1.25 and t = 1, frames 1 and 2 weigh
// 0.75³ = 0.422 and 0.25³ = 0.016, shares of about 96 % and 4 %. Each frame must hold four floats
// for every entry of the map.
std::vector<float> blend_frames(std::span<const Picture* const> frames, std::span<const float> map, float t) {
    const std::size_t pixels = map.size();
    const auto last = static_cast<std::int64_t>(frames.size()) - 1;
    std::vector<float> out(pixels * 4, 0.0f);
    parallel_rows((pixels + 4095) / 4096, 4096, [&](std::size_t chunk) {
        for (std::size_t i = chunk * 4096; i < std::min(pixels, (chunk + 1) * 4096); ++i) {
            const float o = map[i];
            const auto from = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(o - t)));
            const auto to = std::min<std::int64_t>(last, static_cast<std::int64_t>(std::floor(o + t)));
            double sum = 0, r = 0, g = 0, b = 0;
            for (std::int64_t j = from; j <= to; ++j) {
                const float base = std::max(0.0f, 1 - std::abs(o - static_cast<float>(j)) / t);
                const float weight = base * base * base;
                // A frame exactly t away adds nothing; skipping it also keeps an infinite colour
                // from turning into NaN through a product with 0.
                if (weight == 0) continue;
                const float* px = &frames[static_cast<std::size_t>(j)]->pixels[i * 4];
                sum += weight;
                r += weight * px[0];
                g += weight * px[1];
                b += weight * px[2];
            }
            // Where no frame had weight, the pixel becomes black instead of 0 / 0.
            const double total = std::max(sum, 0.000001);
            out[i * 4] = static_cast<float>(r / total);
            out[i * 4 + 1] = static_cast<float>(g / total);
            out[i * 4 + 2] = static_cast<float>(b / total);
            out[i * 4 + 3] = 1;
        }
    });
    return out;
}

}  // namespace vantorel::merge::focus
