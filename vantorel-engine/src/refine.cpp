#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blur_levels.hpp"
#include "shaders.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

namespace {

constexpr auto kFormat = gpu::TextureFormat::Rgba16Float;
// Keeps the fit's denominator away from zero over a flat guide.
constexpr float kMinEps = 1e-6f;
// Drawn over rectangles only while they leave this share of the frame out: past it the whole
// frame's passes cost less than the plane's readback and the rectangles' draws.
constexpr double kMostOfTheFrame = 0.7;
// The side in pixels of the cells the rectangles are made of.
constexpr std::uint32_t kCell = 8;
// Soft windows from this sigma up to the blur's reduced scale are taken at every second column.
constexpr float kHalfWidthFrom = 4.0f;

std::string_view refine_pass(std::string_view file) {
    return embedded::engine_shaders::find(file);
}

PassUniforms sized(std::uint32_t w, std::uint32_t h) {
    PassUniforms u;
    u.size = {static_cast<float>(w), static_cast<float>(h), 1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h)};
    return u;
}

std::uint64_t area(const std::vector<PixelRect>& rects) {
    std::uint64_t sum = 0;
    for (const PixelRect& r : rects) sum += std::uint64_t{r.width} * r.height;
    return sum;
}

// The refinement's last pass, reading the fit's means at every second column (`half`).
std::string_view follow_pass(bool half) {
    if (!half) return refine_pass("mask/refine_follow.glsl");
    static const std::string follow =
        std::string(refine_pass("prelude/half_width_means.glsl")).append(refine_pass("mask/refine_follow.glsl"));
    return follow;
}

// Whether the fit's windows of sigma are taken at every second column: soft ones the blur runs at
// full size with whole-texel taps, unless a reference route asks for every column.
bool half_width_windows(const Engine& engine, float sigma, bool soft) {
    return soft && !engine.full_width_windows() && !engine.full_size_blur() && sigma >= kHalfWidthFrom &&
           blur_levels::reduce_levels(sigma) == 0 && blur_levels::taps_a_side(sigma) < 24;
}

std::vector<RectDraw> draws(const std::vector<PixelRect>& rects, const PassUniforms& u) {
    std::vector<RectDraw> out;
    for (const PixelRect& r : rects) out.push_back({r, u});
    return out;
}

// The marked blocks of `blocks` on a grid of cells of about kCell pixels of the w x h frame, so the
// rectangles grow by a few pixels more than asked rather than by a block.
Engine::RedBlocks on_cells(const Engine::RedBlocks& blocks, std::uint32_t w, std::uint32_t h) {
    Engine::RedBlocks cells;
    cells.cols = std::max((w + kCell - 1) / kCell, 1u);
    cells.rows = std::max((h + kCell - 1) / kCell, 1u);
    // `rects` maps a cell to w / cols pixels.
    cells.width = cells.cols * 16;
    cells.height = cells.rows * 16;
    cells.max.assign(std::size_t{cells.cols} * cells.rows, 0.0f);
    const double bx = 16.0 * w / std::max(blocks.width, 1u), by = 16.0 * h / std::max(blocks.height, 1u);
    const double cx = static_cast<double>(w) / cells.cols, cy = static_cast<double>(h) / cells.rows;
    const auto span = [](std::uint32_t i, double block, double cell, std::uint32_t n) {
        const auto first = static_cast<std::uint32_t>(std::clamp(std::floor(i * block / cell), 0.0, double(n)));
        const auto end = static_cast<std::uint32_t>(std::clamp(std::ceil((i + 1) * block / cell), 0.0, double(n)));
        return std::pair{first, end};
    };
    for (std::uint32_t j = 0; j < blocks.rows; ++j)
        for (std::uint32_t i = 0; i < blocks.cols; ++i) {
            if (!(blocks.max[std::size_t{j} * blocks.cols + i] > 0.0f)) continue;
            const auto [x0, x1] = span(i, bx, cx, cells.cols);
            const auto [y0, y1] = span(j, by, cy, cells.rows);
            for (std::uint32_t y = y0; y < y1; ++y)
                std::fill_n(cells.max.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * cells.cols + x0), x1 - x0,
                            1.0f);
        }
    return cells;
}

// The rectangles each pass of the refinement is drawn over, when they are worth drawing.
struct RefineRects {
    std::vector<PixelRect> pair, fit, follow;
    bool drawn = false;
};

RefineRects refine_rects(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& plane,
                         const RenderTarget& guide, float sigma, bool mask) {
    RefineRects out;
    // The full-size kernel's route is the reference of the reduced blurs: whole frame.
    if (engine.full_size_blur() || engine.whole_frame_soft_parts()) return out;
    if (!mask && !engine.blurs_over_rects(sigma)) return out;
    RenderTarget edge = engine.target(plane.width, plane.height, kFormat);
    engine.run_pass(encoder, "ls_edge", refine_pass("mask/refine_edge.glsl"), edge, plane, nullptr, nullptr, nullptr, {});
    const std::optional<Engine::RedBlocks> blocks = engine.red_blocks(encoder, edge);
    engine.recycle(std::move(edge));
    if (!blocks) return out;
    const std::uint32_t w = guide.width, h = guide.height;
    const Engine::RedBlocks cells = on_cells(*blocks, w, h);
    // The output differs from the plane only within two windows' reach, the plane texel the linear
    // sampler reaches and a pixel of rounding of a marked block; each earlier pass is needed one
    // window further out. A set of cells grown by k cells covers what lies within k cells of it.
    const double reach = engine.blur_within_reach(sigma);
    const double cx = static_cast<double>(w) / cells.cols, cy = static_cast<double>(h) / cells.rows;
    const double tx = static_cast<double>(w) / std::max(plane.width, 1u), ty = static_cast<double>(h) / std::max(plane.height, 1u);
    const auto cells_for = [](double pixels, double cell) { return static_cast<std::int64_t>(std::ceil(pixels / cell)); };
    const std::int64_t fx = cells_for(2 * reach + tx + 1, cx), fy = cells_for(2 * reach + ty + 1, cy);
    const std::int64_t wx = cells_for(reach, cx), wy = cells_for(reach, cy);
    out.follow = cells.rects(0.0f, w, h, fx, fy);
    out.fit = cells.rects(0.0f, w, h, fx + wx, fy + wy);
    out.pair = cells.rects(0.0f, w, h, fx + 2 * wx, fy + 2 * wy);
    out.drawn = static_cast<double>(area(out.pair)) <= kMostOfTheFrame * static_cast<double>(w) * h;
    return out;
}

// The Gaussian window means of `map` (w x h) at every second column, where a pass reads them over
// the rectangles `over` (pixels of w x h): column j of the w / 2 + 1 holds column 2 j of the blur
// (the taps of "gauss" in their order; on an even width the last one is past the edge, as the
// clamped taps see it), for an odd column to read the mean of its two neighbours.
RenderTarget half_width_means(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& map, float sigma,
                              const std::vector<PixelRect>& over) {
    const std::uint32_t w = map.width, h = map.height, half = w / 2 + 1;
    const auto r = static_cast<std::uint32_t>(blur_levels::taps_a_side(sigma));
    struct Counted {
        std::string label, source;
    };
    static const std::array<Counted, 25> counted = [] {
        std::array<Counted, 25> out;
        for (std::size_t n = 1; n < out.size(); ++n)
            out[n] = {"gauss_half#" + std::to_string(n), "#define GAUSS_HALF_WIDTH\n#define GAUSS_TAPS " + std::to_string(n) +
                                                             "\n" + std::string(refine_pass("blur/gauss.glsl"))};
        return out;
    }();
    PassUniforms u = blur_levels::gauss_taps(sigma);
    const float sum = u.p0[3];
    std::vector<PixelRect> reads, means;
    for (const PixelRect& rect : over) {
        if (rect.width == 0 || rect.height == 0) continue;
        const std::uint32_t j0 = rect.x / 2, j1 = std::min((rect.x + rect.width - 1) / 2 + 2, half);
        const std::uint32_t y0 = rect.y > r ? rect.y - r : 0, y1 = std::min(rect.y + rect.height + r, h);
        reads.push_back({j0, y0, j1 - j0, y1 - y0});
        means.push_back({j0, rect.y, j1 - j0, rect.height});
    }
    // Each drawn once where the rectangles' columns or the rows the vertical taps read overlap.
    std::vector<RectDraw> across, down;
    u.p0 = {1.0f / static_cast<float>(w), 0.0f, sigma, sum};
    for (const PixelRect& rect : blur_levels::disjoint(reads)) across.push_back({rect, u});
    u.p0 = {0.0f, 1.0f / static_cast<float>(h), sigma, sum};
    for (const PixelRect& rect : blur_levels::disjoint(means)) down.push_back({rect, u});
    RenderTarget horizontal = engine.target(half, h, kFormat);
    engine.run_pass_rects(encoder, counted[r].label, counted[r].source, horizontal, map, nullptr, across);
    RenderTarget out = engine.target(half, h, kFormat);
    const shaders::Kernel kernel = shaders::gauss(sigma);
    engine.run_pass_rects(encoder, kernel.label, kernel.source, out, horizontal, nullptr, down);
    engine.recycle(std::move(horizontal));
    return out;
}

}  // namespace

RenderTarget Engine::guided_refine(gpu::CommandEncoder& encoder, const RenderTarget& plane, const RenderTarget& guide,
                                   float radius, float eps, bool mask, bool soft_windows) {
    const std::uint32_t w = guide.width;
    const std::uint32_t h = guide.height;
    // A NaN radius reaches `blur` as NaN, which blurs with its smallest sigma.
    const float sigma = std::max(0.5f * radius, 0.5f);
    eps = std::isfinite(eps) ? std::max(eps, kMinEps) : kMinEps;
    const PassUniforms size = sized(w, h);
    PassUniforms fit_uniforms = size;
    fit_uniforms.p0[0] = eps;

    const RefineRects rects = refine_rects(*this, encoder, plane, guide, sigma, mask);
    // Soft windows: the means of the fit (a, b) at every second column, which the last pass applies
    // as they are; the first windows' means stay whole, their variance (a difference of two close
    // means) would magnify the odd columns' error. blur_within_reach, which the rectangles grow
    // by, covers the second column's reads too.
    const bool half = half_width_windows(*this, sigma, soft_windows);
    const std::string_view follow_label = half ? "ls_follow#half" : "ls_follow";
    const std::string_view follow_source = follow_pass(half);
    if (rects.drawn) {
        // Outside the rectangles the plane is its own refinement; inside, the passes below as over
        // the whole frame, each drawn where a later one reads it.
        const auto plane_copy = [&] {
            RenderTarget refined = target(w, h, kFormat);
            run_pass(encoder, "ls_plane", refine_pass("mask/refine_plane.glsl"), refined, plane, nullptr, nullptr,
                     nullptr, size);
            return refined;
        };
        if (rects.follow.empty()) return plane_copy();
        RenderTarget pair = target(w, h, kFormat);
        run_pass_rects(encoder, "ls_pair", refine_pass("mask/refine_pair.glsl"), pair, guide, &plane,
                       draws(rects.pair, size));
        RenderTarget means = blur_within(encoder, pair, sigma, rects.fit);
        recycle(std::move(pair));
        RenderTarget fit = target(w, h, kFormat);
        run_pass_rects(encoder, "ls_fit", refine_pass("mask/refine_fit.glsl"), fit, means, nullptr,
                       draws(rects.fit, fit_uniforms));
        recycle(std::move(means));
        RenderTarget fit_means =
            half ? half_width_means(*this, encoder, fit, sigma, rects.follow) : blur_within(encoder, fit, sigma, rects.follow);
        recycle(std::move(fit));
        RenderTarget refined = plane_copy();
        run_pass_rects(encoder, follow_label, follow_source, refined, guide, &fit_means, draws(rects.follow, size));
        recycle(std::move(fit_means));
        return refined;
    }

    RenderTarget pair = target(w, h, kFormat);
    run_pass(encoder, "ls_pair", refine_pass("mask/refine_pair.glsl"), pair, guide, &plane, nullptr, nullptr, size);
    RenderTarget means = blur(encoder, pair, sigma);
    // Each target goes back once the pass that reads it last is recorded, for the next to reuse.
    recycle(std::move(pair));

    RenderTarget fit = target(w, h, kFormat);
    run_pass(encoder, "ls_fit", refine_pass("mask/refine_fit.glsl"), fit, means, nullptr, nullptr, nullptr, fit_uniforms);
    recycle(std::move(means));
    RenderTarget fit_means = half ? half_width_means(*this, encoder, fit, sigma, {PixelRect{0, 0, w, h}}) : blur(encoder, fit, sigma);
    recycle(std::move(fit));

    RenderTarget refined = target(w, h, kFormat);
    run_pass(encoder, follow_label, follow_source, refined, guide, &fit_means, nullptr, nullptr, size);
    recycle(std::move(fit_means));
    return refined;
}

}  // namespace vantorel::engine
