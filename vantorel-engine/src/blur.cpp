#include <algorithm>
#include <array>
#include <cmath>
#include <string>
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
using blur_levels::taps_a_side;
using blur_levels::level_sigma;
using blur_levels::reduce_levels;

// The first halving's source: the plain one, or the prefilter's function folded into it.
std::string prefiltered_down(std::string_view label, std::string_view prefilter) {
    std::string text = "#define PREFILTER(c) ";
    text.append(label).append("(c)\n").append(prefilter).append("\n").append(gauss_down());
    return text;
}

}  // namespace

RenderTarget Engine::gauss(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma) {
    const std::uint32_t w = src.width;
    const std::uint32_t h = src.height;
    RenderTarget horizontal = target(w, h, kFormat);
    RenderTarget vertical = target(w, h, kFormat);
    PassUniforms u = gauss_taps(sigma);
    u.p0 = {1.0f / static_cast<float>(w), 0.0f, sigma, u.p0[3]};
    run_pass(encoder, "gauss", shaders::gauss(), horizontal, src, nullptr, nullptr, nullptr, u);
    u.p0 = {0.0f, 1.0f / static_cast<float>(h), sigma, u.p0[3]};
    run_pass(encoder, "gauss", shaders::gauss(), vertical, horizontal, nullptr, nullptr, nullptr, u);
    recycle(std::move(horizontal));
    return vertical;
}

BlurredMap Engine::reduce(gpu::CommandEncoder& encoder, const RenderTarget& src, int levels,
                          std::string_view prefilter_label, std::string_view prefilter) {
    // A margin of one reduced texel a side holds the edge repeated, as the full-size kernel's
    // clamped taps see it; beyond it clamping the reduced level repeats the same values.
    const auto span = std::uint32_t{1} << levels;
    RenderTarget reduced;
    std::uint32_t w = src.width + 2 * span;
    std::uint32_t h = src.height + 2 * span;
    for (int i = 0; i < levels; ++i) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        RenderTarget next = target(w, h, kFormat);
        PassUniforms down;
        const float margin = i == 0 ? static_cast<float>(span) : 0.0f;
        down.p0 = {margin, margin, static_cast<float>(w), static_cast<float>(h)};
        if (i == 0 && !prefilter.empty()) {
            const std::string label = std::string("gauss_down+").append(prefilter_label);
            run_pass(encoder, label, prefiltered_down(prefilter_label, prefilter), next, src, nullptr, nullptr, nullptr,
                     down);
        } else {
            run_pass(encoder, "gauss_down", gauss_down(), next, i == 0 ? src : reduced, nullptr, nullptr, nullptr, down);
        }
        if (i > 0) recycle(std::move(reduced));
        reduced = std::move(next);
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
    // Beyond 2^20 the reduced picture is one pixel anyway; the bound keeps the cast defined.
    const auto c = static_cast<std::uint32_t>(std::ceil(std::min(sigma, 8.0f * 1048576.0f) / 8.0f));
    const int levels = static_cast<int>(std::floor(std::log2(static_cast<float>(c))));
    BlurredMap reduced = reduce(encoder, src, levels, {}, {});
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

namespace {

// The rectangle grown by dx and dy a side, cut to w x h.
PixelRect grown(const PixelRect& r, std::uint32_t dx, std::uint32_t dy, std::uint32_t w, std::uint32_t h) {
    const std::uint32_t x0 = r.x > dx ? r.x - dx : 0, y0 = r.y > dy ? r.y - dy : 0;
    const std::uint32_t x1 = std::min<std::uint64_t>(std::uint64_t{r.x} + r.width + dx, w);
    const std::uint32_t y1 = std::min<std::uint64_t>(std::uint64_t{r.y} + r.height + dy, h);
    return {x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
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
    const auto r = static_cast<std::uint32_t>(taps_a_side(sigma));
    RenderTarget horizontal = target(w, h, kFormat);
    RenderTarget vertical = target(w, h, kFormat);
    PassUniforms u = gauss_taps(sigma);
    const float sum = u.p0[3];
    std::vector<RectDraw> draws;
    u.p0 = {1.0f / static_cast<float>(w), 0.0f, sigma, sum};
    for (const PixelRect& rect : rects) draws.push_back({grown(rect, 0, r, w, h), u});
    run_pass_rects(encoder, "gauss", shaders::gauss(), horizontal, src, nullptr, draws);
    draws.clear();
    u.p0 = {0.0f, 1.0f / static_cast<float>(h), sigma, sum};
    for (const PixelRect& rect : rects) draws.push_back({grown(rect, 0, 0, w, h), u});
    run_pass_rects(encoder, "gauss", shaders::gauss(), vertical, horizontal, nullptr, draws);
    recycle(std::move(horizontal));
    return vertical;
}

}  // namespace vantorel::engine
