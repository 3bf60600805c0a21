#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "blur_levels.hpp"
#include "shaders.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

namespace {

constexpr auto kFormat = gpu::TextureFormat::Rgba16Float;

std::string_view gauss_down() { return embedded::engine_shaders::find("blur/gauss_down.glsl"); }
std::string_view gauss_up() { return embedded::engine_shaders::find("blur/gauss_up.glsl"); }

using blur_levels::clamp_sigma;
using blur_levels::gauss_taps;
using blur_levels::reach_a_side;
using blur_levels::taps_a_side;
using blur_levels::level_sigma;
using blur_levels::reduce_levels;

// The first halving's source: the plain one, or the prefilter's function folded into it.
std::string prefiltered_down(std::string_view label, std::string_view prefilter) {
    std::string text = "#define PREFILTER(c) ";
    text.append(label).append("(c)\n").append(prefilter).append("\n").append(gauss_down());
    return text;
}

std::vector<RectDraw> rect_draws(std::span<const PixelRect> rects, const PassUniforms& u) {
    std::vector<RectDraw> draws;
    for (const PixelRect& r : rects)
        if (r.width > 0 && r.height > 0) draws.push_back({r, u});
    return draws;
}

// The reduction of blur_wide's copy: by c = ceil(sigma / 8), averaged down 2^levels of it first.
struct WideCopy {
    std::uint32_t c;
    int levels;
};
WideCopy wide_copy(float sigma) {
    // Beyond 2^20 the reduced picture is one pixel anyway; the bound keeps the cast defined.
    const auto c = static_cast<std::uint32_t>(std::ceil(std::min(sigma, 8.0f * 1048576.0f) / 8.0f));
    return {c, static_cast<int>(std::floor(std::log2(static_cast<float>(c))))};
}

}  // namespace

RenderTarget Engine::gauss(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma) {
    const std::uint32_t w = src.width;
    const std::uint32_t h = src.height;
    RenderTarget horizontal = target(w, h, kFormat);
    RenderTarget vertical = target(w, h, kFormat);
    PassUniforms u = gauss_taps(sigma);
    const shaders::Kernel kernel = shaders::gauss(sigma, gauss_tap_loop_);
    u.p0 = {1.0f / static_cast<float>(w), 0.0f, sigma, u.p0[3]};
    run_pass(encoder, kernel.label, kernel.source, horizontal, src, nullptr, nullptr, nullptr, u);
    u.p0 = {0.0f, 1.0f / static_cast<float>(h), sigma, u.p0[3]};
    run_pass(encoder, kernel.label, kernel.source, vertical, horizontal, nullptr, nullptr, nullptr, u);
    recycle(std::move(horizontal));
    return vertical;
}

BlurredMap Engine::reduce(gpu::CommandEncoder& encoder, const RenderTarget& src, int levels,
                          std::string_view prefilter_label, std::string_view prefilter,
                          const std::vector<std::vector<PixelRect>>* over, const RenderTarget* halved,
                          std::uint32_t halved_span, RenderTarget* kept) {
    // A margin of one reduced texel a side holds the edge repeated, as the full-size kernel's
    // clamped taps see it; beyond it clamping the reduced level repeats the same values. So a
    // first halving of a smaller margin, clamped, holds this one's moved by the margins' difference.
    const auto span = std::uint32_t{1} << levels;
    if (levels < 2) halved = nullptr;
    RenderTarget reduced;
    const RenderTarget* below = &src;  // the level the next halving reads
    std::uint32_t w = src.width + 2 * span;
    std::uint32_t h = src.height + 2 * span;
    for (int i = 0; i < levels; ++i) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        if (i == 0 && halved) {
            below = halved;
            continue;
        }
        RenderTarget next = target(w, h, kFormat);
        PassUniforms down;
        const float margin = i == 0   ? static_cast<float>(span)
                             : halved && i == 1 ? static_cast<float>((span - halved_span) / 2)
                                                : 0.0f;
        down.p0 = {margin, margin, static_cast<float>(w), static_cast<float>(h)};
        const auto halve = [&](std::string_view label, std::string_view source, const RenderTarget& from) {
            if (!over) return run_pass(encoder, label, source, next, from, nullptr, nullptr, nullptr, down);
            const std::vector<RectDraw> draws = rect_draws((*over)[static_cast<std::size_t>(i)], down);
            run_pass_rects(encoder, label, source, next, from, nullptr, draws, nullptr, 0, nullptr, nullptr, true);
        };
        if (i == 0 && !prefilter.empty()) {
            const std::string label = std::string("gauss_down+").append(prefilter_label);
            halve(label, prefiltered_down(prefilter_label, prefilter), src);
        } else {
            halve("gauss_down", gauss_down(), *below);
        }
        if (i == 1 && kept) *kept = std::move(reduced);
        else if (i > 0 && below == &reduced) recycle(std::move(reduced));
        reduced = std::move(next);
        below = &reduced;
    }
    const float cover_w = static_cast<float>(span) * static_cast<float>(w);
    const float cover_h = static_cast<float>(span) * static_cast<float>(h);
    return {std::move(reduced),
            {static_cast<float>(src.width) / cover_w, static_cast<float>(src.height) / cover_h,
             static_cast<float>(span) / cover_w, static_cast<float>(span) / cover_h}};
}

// From sigma 8 the picture is averaged down by 2 per level, blurred there with the sigma the
// resampling leaves, and sampled back up: the full-size kernel's result within a fraction of an
// 8-bit step at a few per cent of its taps. `full_size_blur` keeps the full-size kernel.
BlurredMap Engine::blur_map(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma,
                            std::string_view prefilter_label, std::string_view prefilter) {
    sigma = clamp_sigma(sigma);
    const int levels = full_size_blur_ ? 0 : reduce_levels(sigma);
    if (levels == 0) {
        if (prefilter.empty()) return {gauss(encoder, src, sigma)};
        RenderTarget filtered = target(src.width, src.height, kFormat);
        run_pass(encoder, prefilter_label, prefilter, filtered, src, nullptr, nullptr, nullptr, PassUniforms{});
        BlurredMap out{gauss(encoder, filtered, sigma)};
        recycle(std::move(filtered));
        return out;
    }
    BlurredMap reduced = reduce(encoder, src, levels, prefilter_label, prefilter);
    BlurredMap out{gauss(encoder, reduced.texture, level_sigma(sigma, levels, true, true)), reduced.uv};
    recycle(std::move(reduced.texture));
    return out;
}

RenderTarget Engine::blur(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma) {
    BlurredMap map = blur_map(encoder, src, sigma);
    if (map.uv == BlurredMap{}.uv) return std::move(map.texture);
    PassUniforms u;
    u.p0 = map.uv;
    RenderTarget out = target(src.width, src.height, kFormat);
    run_pass(encoder, "gauss_up", gauss_up(), out, map.texture, nullptr, nullptr, nullptr, u);
    recycle(std::move(map.texture));
    return out;
}

// The copy of 1/c is anti-aliased by a pre-blur of sigma min(c / 2, 10): 2 x 2 averages down to the
// largest power of two not above c, the Gaussian for the variance they leave at that level, and the
// bilinear resample to 1/c; the wide kernel then runs on the copy.
RenderTarget Engine::blur_wide(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma) {
    if (!(sigma > 10.0f)) return blur(encoder, src, sigma);
    return wide_from(encoder, src, sigma, reduce(encoder, src, wide_copy(sigma).levels, {}, {}));
}

RenderTarget Engine::wide_from(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma, BlurredMap reduced) {
    const auto [c, levels] = wide_copy(sigma);
    const float pre = std::min(0.5f * static_cast<float>(c), 10.0f);
    {
        RenderTarget soft = gauss(encoder, reduced.texture, level_sigma(pre, levels, true, false));
        recycle(std::move(reduced.texture));
        reduced.texture = std::move(soft);
    }
    RenderTarget small = target(std::max(src.width / c, 1u), std::max(src.height / c, 1u), kFormat);
    PassUniforms u;
    u.p0 = reduced.uv;
    run_pass(encoder, "gauss_up", gauss_up(), small, reduced.texture, nullptr, nullptr, nullptr, u);
    recycle(std::move(reduced.texture));
    RenderTarget result = blur(encoder, small, sigma / static_cast<float>(c));
    recycle(std::move(small));
    return result;
}

std::pair<RenderTarget, RenderTarget> Engine::blur_wide_pair(gpu::CommandEncoder& encoder, const RenderTarget& src,
                                                             float first, float second) {
    const bool both = first > 10.0f && second > 10.0f;
    const int low = both ? std::min(wide_copy(first).levels, wide_copy(second).levels) : 0;
    const int high = both ? std::max(wide_copy(first).levels, wide_copy(second).levels) : 0;
    if (high < 2) {
        RenderTarget a = blur_wide(encoder, src, first);
        return {std::move(a), blur_wide(encoder, src, second)};
    }
    // The copy of fewer levels halves the source; the other's second halving reads that first one
    // before it goes back (or, of one level, before its copy is drawn from it).
    const bool first_low = wide_copy(first).levels == low;
    RenderTarget kept;
    BlurredMap low_levels = reduce(encoder, src, low, {}, {}, nullptr, nullptr, 0, &kept);
    const RenderTarget& halved = low == 1 ? low_levels.texture : kept;
    BlurredMap high_levels = reduce(encoder, src, high, {}, {}, nullptr, &halved, std::uint32_t{1} << low);
    if (low > 1) recycle(std::move(kept));
    RenderTarget a = wide_from(encoder, src, first_low ? first : second, std::move(low_levels));
    RenderTarget b = wide_from(encoder, src, first_low ? second : first, std::move(high_levels));
    if (first_low) return {std::move(a), std::move(b)};
    return {std::move(b), std::move(a)};
}

namespace {

// The rectangle grown by dx and dy a side, cut to w x h.
PixelRect grown(const PixelRect& r, std::uint32_t dx, std::uint32_t dy, std::uint32_t w, std::uint32_t h) {
    const std::uint32_t x0 = r.x > dx ? r.x - dx : 0, y0 = r.y > dy ? r.y - dy : 0;
    const std::uint32_t x1 = std::min<std::uint64_t>(std::uint64_t{r.x} + r.width + dx, w);
    const std::uint32_t y1 = std::min<std::uint64_t>(std::uint64_t{r.y} + r.height + dy, h);
    return {x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
}

bool empty(const PixelRect& r) { return r.width == 0 || r.height == 0; }

// The rectangle grown to whole 4 x 4 blocks of a w x h target. llvmpipe interpolates v.uv from the
// corner of each such block, so a scissor on whole blocks keeps the whole-frame pass's v.uv.
PixelRect aligned(const PixelRect& r, std::uint32_t w, std::uint32_t h) {
    if (empty(r)) return r;
    const auto up = [](std::uint64_t v, std::uint32_t n) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>((v + 3) & ~std::uint64_t{3}, n));
    };
    const std::uint32_t x0 = r.x & ~3u, y0 = r.y & ~3u;
    return {x0, y0, up(std::uint64_t{r.x} + r.width, w) - x0, up(std::uint64_t{r.y} + r.height, h) - y0};
}

std::vector<PixelRect> aligned(std::span<const PixelRect> rects, std::uint32_t w, std::uint32_t h) {
    std::vector<PixelRect> out;
    for (const PixelRect& r : rects) out.push_back(aligned(r, w, h));
    return out;
}

}  // namespace

bool Engine::blurs_over_rects(float sigma) const {
    return !full_size_blur_ && !(sigma > 10.0f) && reduce_levels(clamp_sigma(sigma)) == 0;
}

PixelRect Engine::blur_reads(const RenderTarget& src, float sigma, const PixelRect& rect) {
    const auto r = static_cast<std::uint32_t>(taps_a_side(clamp_sigma(sigma)));
    return grown(rect, r, r, src.width, src.height);
}

RenderTarget Engine::blur_over(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma,
                               std::span<const PixelRect> rects) {
    sigma = clamp_sigma(sigma);
    const std::uint32_t w = src.width;
    const std::uint32_t h = src.height;
    const auto r = static_cast<std::uint32_t>(reach_a_side(sigma));
    RenderTarget horizontal = target(w, h, kFormat);
    RenderTarget vertical = target(w, h, kFormat);
    PassUniforms u = gauss_taps(sigma);
    const shaders::Kernel kernel = shaders::gauss(sigma, gauss_tap_loop_);
    const float sum = u.p0[3];
    std::vector<RectDraw> draws;
    u.p0 = {1.0f / static_cast<float>(w), 0.0f, sigma, sum};
    // The whole output's viewport and whole blocks: past 24 taps the kernel samples at v.uv. The
    // rectangles grown by the taps overlap where they lie on top of each other.
    std::vector<PixelRect> across;
    for (const PixelRect& rect : rects) across.push_back(aligned(grown(rect, 0, r, w, h), w, h));
    for (const PixelRect& rect : blur_levels::disjoint(across)) draws.push_back({rect, u});
    run_pass_rects(encoder, kernel.label, kernel.source, horizontal, src, nullptr, draws, nullptr, 0, nullptr, nullptr,
                   true);
    draws.clear();
    u.p0 = {0.0f, 1.0f / static_cast<float>(h), sigma, sum};
    for (const PixelRect& rect : rects) draws.push_back({grown(rect, 0, 0, w, h), u});
    run_pass_rects(encoder, kernel.label, kernel.source, vertical, horizontal, nullptr, draws, nullptr, 0, nullptr,
                   nullptr, true);
    recycle(std::move(horizontal));
    return vertical;
}

namespace {

// The texels a side of n that clamped reads of [lo, hi) reach: the range cut to the side, or its
// nearest edge texel when it lies wholly beyond; nothing when the range is empty.
std::pair<std::uint32_t, std::uint32_t> reached(std::int64_t lo, std::int64_t hi, std::uint32_t n) {
    if (lo >= hi || n == 0) return {0, 0};
    const std::int64_t a = std::clamp<std::int64_t>(lo, 0, std::int64_t{n} - 1);
    const std::int64_t b = std::clamp<std::int64_t>(hi, a + 1, n);
    return {static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)};
}

PixelRect reached(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t w,
                  std::uint32_t h) {
    const auto [a, b] = reached(x0, x1, w);
    const auto [c, d] = reached(y0, y1, h);
    return {a, c, b - a, d - c};
}


// The texels a bilinear sample at the centre of each pixel of [lo, hi) reads, pixel centre p at
// texel coordinate p scale + shift; a texel more a side for the rounding of v.uv.
std::pair<std::int64_t, std::int64_t> sampled(std::uint32_t lo, std::uint32_t hi, double scale, double shift) {
    const double a = (lo + 0.5) * scale + shift - 0.5;
    const double b = (static_cast<double>(hi) - 0.5) * scale + shift - 0.5;
    return {static_cast<std::int64_t>(std::floor(a)) - 1, static_cast<std::int64_t>(std::floor(b)) + 3};
}

// What the texels of pixels `r` sample of a w x h map at the given mapping.
PixelRect sampled(const PixelRect& r, double sx, double shift_x, double sy, double shift_y, std::uint32_t w,
                  std::uint32_t h) {
    if (empty(r)) return {};
    const auto [x0, x1] = sampled(r.x, r.x + r.width, sx, shift_x);
    const auto [y0, y1] = sampled(r.y, r.y + r.height, sy, shift_y);
    return reached(x0, y0, x1, y1, w, h);
}

// The sizes of `reduce`'s levels of a w x h source, the first halving's first.
std::vector<std::array<std::uint32_t, 2>> level_sizes(std::uint32_t w, std::uint32_t h, int levels) {
    const auto span = std::uint32_t{1} << levels;
    std::vector<std::array<std::uint32_t, 2>> sizes;
    w += 2 * span;
    h += 2 * span;
    for (int i = 0; i < levels; ++i) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        sizes.push_back({w, h});
    }
    return sizes;
}

// Where each pass of a blur at a reduced level is drawn for its kernel's output to hold over `top`
// (texels of the last level, or of the source without levels).
struct LevelPlan {
    std::vector<PixelRect> top;
    std::vector<std::vector<PixelRect>> levels;  // each halving's output, the first halving's first
    std::vector<PixelRect> reads;                // of the source
};

LevelPlan level_plan(std::uint32_t w, std::uint32_t h, int levels, int taps, std::vector<PixelRect> top) {
    const auto sizes = level_sizes(w, h, levels);
    const auto span = std::int64_t{1} << levels;
    const std::array<std::uint32_t, 2> last = levels > 0 ? sizes.back() : std::array{w, h};
    LevelPlan plan;
    std::vector<PixelRect> need;
    for (const PixelRect& r : top)
        need.push_back(empty(r) ? r
                                : reached(std::int64_t{r.x} - taps, std::int64_t{r.y} - taps,
                                          std::int64_t{r.x} + r.width + taps, std::int64_t{r.y} + r.height + taps,
                                          last[0], last[1]));
    plan.top = std::move(top);
    plan.levels.resize(static_cast<std::size_t>(levels));
    // Level i + 1's texel t averages texels 2 t and 2 t + 1 of level i, the source's less the margin.
    for (int i = levels - 1; i >= 0; --i) {
        const std::array<std::uint32_t, 2> below = i > 0 ? sizes[static_cast<std::size_t>(i - 1)] : std::array{w, h};
        const std::int64_t margin = i == 0 ? span : 0;
        std::vector<PixelRect> next;
        for (const PixelRect& r : need)
            next.push_back(empty(r) ? r
                                    : reached(2 * std::int64_t{r.x} - margin, 2 * std::int64_t{r.y} - margin,
                                              2 * (std::int64_t{r.x} + r.width) - margin,
                                              2 * (std::int64_t{r.y} + r.height) - margin, below[0], below[1]));
        plan.levels[static_cast<std::size_t>(i)] = std::move(need);
        need = std::move(next);
    }
    plan.reads = std::move(need);
    return plan;
}

// blur_map's levels for sigma and the plan of its passes for samples at pixels `rects` of w x h.
struct MapPlan {
    int levels;
    float sigma;                  // the kernel's, at its level
    std::vector<PixelRect> rects;  // the output's, on whole blocks
    LevelPlan passes;
};

MapPlan map_plan(std::uint32_t w, std::uint32_t h, float sigma, bool full_size, std::span<const PixelRect> rects) {
    sigma = clamp_sigma(sigma);
    const int levels = full_size ? 0 : reduce_levels(sigma);
    std::vector<PixelRect> out = aligned(rects, w, h);
    if (levels == 0) return {0, sigma, out, level_plan(w, h, 0, reach_a_side(sigma), out)};
    const float at_level = level_sigma(sigma, levels, true, true);
    const double span = std::ldexp(1.0, levels);
    const auto last = level_sizes(w, h, levels).back();
    // The output's pixel centre p samples the level at p / span plus the one-texel margin.
    std::vector<PixelRect> top;
    for (const PixelRect& r : out) top.push_back(sampled(r, 1.0 / span, 1.0, 1.0 / span, 1.0, last[0], last[1]));
    return {levels, at_level, std::move(out), level_plan(w, h, levels, reach_a_side(at_level), std::move(top))};
}

// blur_wide's passes for samples at pixels `rects` of w x h (sigma above 10): the copy's texels
// those samples read, the texels of the copy its blur reads, and the plan of the copy's pre-blur.
struct WidePlan {
    WideCopy copy;
    std::uint32_t cw, ch;  // the copy's size
    float pre;             // the pre-blur's sigma at its level
    std::vector<PixelRect> sampled, drawn;
    LevelPlan passes;
};

WidePlan wide_plan(std::uint32_t w, std::uint32_t h, float sigma, bool full_size, std::span<const PixelRect> rects) {
    WidePlan plan{wide_copy(sigma), 1, 1, 0.0f, {}, {}, {}};
    const std::uint32_t c = plan.copy.c;
    const int levels = plan.copy.levels;
    plan.cw = std::max(w / c, 1u);
    plan.ch = std::max(h / c, 1u);
    for (const PixelRect& r : rects)
        plan.sampled.push_back(sampled(r, double(plan.cw) / w, 0.0, double(plan.ch) / h, 0.0, plan.cw, plan.ch));
    const MapPlan inner = map_plan(plan.cw, plan.ch, sigma / static_cast<float>(c), full_size, plan.sampled);
    plan.drawn = aligned(inner.passes.reads, plan.cw, plan.ch);
    plan.pre = level_sigma(std::min(0.5f * static_cast<float>(c), 10.0f), levels, true, false);
    const double span = std::ldexp(1.0, levels);
    const auto last = level_sizes(w, h, levels).back();
    std::vector<PixelRect> top;
    for (const PixelRect& r : plan.drawn)
        top.push_back(sampled(r, w / (plan.cw * span), 1.0, h / (plan.ch * span), 1.0, last[0], last[1]));
    plan.passes = level_plan(w, h, levels, reach_a_side(plan.pre), std::move(top));
    return plan;
}

}  // namespace

BlurredMap Engine::blur_map_within(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma,
                                   std::span<const PixelRect> rects, std::string_view prefilter_label,
                                   std::string_view prefilter) {
    const MapPlan plan = map_plan(src.width, src.height, sigma, full_size_blur_, rects);
    if (plan.levels == 0) {
        if (prefilter.empty()) return {blur_over(encoder, src, plan.sigma, plan.rects)};
        RenderTarget filtered = target(src.width, src.height, kFormat);
        run_pass_rects(encoder, prefilter_label, prefilter, filtered, src, nullptr,
                       rect_draws(plan.passes.reads, PassUniforms{}), nullptr, 0, nullptr, nullptr, true);
        BlurredMap out{blur_over(encoder, filtered, plan.sigma, plan.rects)};
        recycle(std::move(filtered));
        return out;
    }
    BlurredMap reduced = reduce(encoder, src, plan.levels, prefilter_label, prefilter, &plan.passes.levels);
    BlurredMap out{blur_over(encoder, reduced.texture, plan.sigma, plan.passes.top), reduced.uv};
    recycle(std::move(reduced.texture));
    return out;
}

RenderTarget Engine::blur_within(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma,
                                 std::span<const PixelRect> rects) {
    BlurredMap map = blur_map_within(encoder, src, sigma, rects);
    if (map.uv == BlurredMap{}.uv) return std::move(map.texture);
    PassUniforms u;
    u.p0 = map.uv;
    RenderTarget out = target(src.width, src.height, kFormat);
    run_pass_rects(encoder, "gauss_up", gauss_up(), out, map.texture, nullptr,
                   rect_draws(aligned(rects, src.width, src.height), u), nullptr, 0, nullptr, nullptr, true);
    recycle(std::move(map.texture));
    return out;
}

RenderTarget Engine::blur_wide_within(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma,
                                      std::span<const PixelRect> rects) {
    if (!(sigma > 10.0f)) return blur_within(encoder, src, sigma, rects);
    const WidePlan plan = wide_plan(src.width, src.height, sigma, full_size_blur_, rects);
    BlurredMap reduced = reduce(encoder, src, plan.copy.levels, {}, {}, &plan.passes.levels);
    {
        RenderTarget soft = blur_over(encoder, reduced.texture, plan.pre, plan.passes.top);
        recycle(std::move(reduced.texture));
        reduced.texture = std::move(soft);
    }
    RenderTarget small = target(plan.cw, plan.ch, kFormat);
    PassUniforms u;
    u.p0 = reduced.uv;
    run_pass_rects(encoder, "gauss_up", gauss_up(), small, reduced.texture, nullptr, rect_draws(plan.drawn, u), nullptr,
                   0, nullptr, nullptr, true);
    recycle(std::move(reduced.texture));
    RenderTarget result = blur_within(encoder, small, sigma / static_cast<float>(plan.copy.c), plan.sampled);
    recycle(std::move(small));
    return result;
}

PixelRect Engine::blur_within_reads(const RenderTarget& src, float sigma, const PixelRect& rect) const {
    const MapPlan plan = map_plan(src.width, src.height, sigma, full_size_blur_, std::span(&rect, 1));
    return plan.passes.reads.front();
}

std::uint32_t Engine::blur_within_reach(float sigma) const {
    // Rectangles of every phase against the blocks and the levels' texels, far from the edges.
    constexpr std::uint32_t kSide = 1u << 14;
    const auto span = std::uint32_t{1} << (full_size_blur_ ? 0 : reduce_levels(clamp_sigma(sigma)));
    std::uint32_t reach = 0;
    for (std::uint32_t phase = 0; phase < std::max(span, 4u); ++phase) {
        const PixelRect rect{kSide / 2 + phase, kSide / 2 + phase, 1, 1};
        const PixelRect reads =
            map_plan(kSide, kSide, sigma, full_size_blur_, std::span(&rect, 1)).passes.reads.front();
        reach = std::max({reach, rect.x - reads.x, reads.x + reads.width - rect.x - 1});
    }
    return reach;
}

PixelRect Engine::blur_wide_within_reads(const RenderTarget& src, float sigma, const PixelRect& rect) const {
    if (!(sigma > 10.0f)) return blur_within_reads(src, sigma, rect);
    return wide_plan(src.width, src.height, sigma, full_size_blur_, std::span(&rect, 1)).passes.reads.front();
}

}  // namespace vantorel::engine
