#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "blur_levels.hpp"
#include "shaders.hpp"
#include "tools/creative.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::uint8_t kPerson = 3;
constexpr std::uint8_t kSkin = 4;
// From this spread of the softened points (in pixels) the beams' far taps, from kFarFrom of the 24
// a side on, are drawn on a half-size grid and read back up through the final pass's Catmull-Rom
// filter: softer there than across a beam, and the weight of those taps a small part of a beam's
// light, so what that changes stays within an 8-bit step. The grid has kMargin samples beyond
// each edge, so the filter never falls off it.
constexpr float kHalfBeamsFrom = 3.0f;
constexpr int kFarFrom = 13;
constexpr std::uint32_t kMargin = 2;
// From this spread every beam tap is drawn on that grid and the final pass reads the beams from it
// alone: the softened points are smooth enough there that the filter's reconstruction of the
// near taps stays within an 8-bit step too. While the points' softening runs the full-size kernel
// (below the blur's reduction), its taps are read in pairs by the linear sampler there.
constexpr float kGridFrom = 6.0f;

// The half-size grid's samples the final pass reads over the rectangle of a picture's pixels,
// cut to the grid's w x h.
PixelRect halved(const PixelRect& r, std::uint32_t w, std::uint32_t h) {
    const auto from = [](std::uint32_t p) { return p / 2 + kMargin >= 2 ? p / 2 + kMargin - 2 : 0; };
    const auto to = [](std::uint32_t p, std::uint32_t n) { return std::min((p + 1) / 2 + kMargin + 2, n); };
    const std::uint32_t x0 = from(r.x), y0 = from(r.y), x1 = to(r.x + r.width, w), y1 = to(r.y + r.height, h);
    return {x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
}

// The pass "c_star_soften" along one axis for sigma: the weights and sum of the pass "gauss", its
// taps joined in pairs (the last alone when their count is odd), each read where its two texels'
// weights put it.
PassUniforms paired_taps(float sigma, bool horizontal) {
    const PassUniforms taps = blur_levels::gauss_taps(sigma);
    const int r = blur_levels::taps_a_side(sigma);
    const std::array<const Vec4*, 6> rows{&taps.p1, &taps.p2, &taps.p3, &taps.p4, &taps.p5, &taps.p6};
    const auto weight = [&](int i) {
        return (*rows[static_cast<std::size_t>((i - 1) / 4)])[static_cast<std::size_t>((i - 1) % 4)];
    };
    PassUniforms u;
    const std::array<Vec4*, 3> weights{&u.p1, &u.p2, &u.p3}, offsets{&u.p4, &u.p5, &u.p6};
    std::size_t k = 0;
    for (int a = 1; a <= r; a += 2, ++k) {
        const float wa = weight(a), wb = a < r ? weight(a + 1) : 0.0f;
        (*weights[k / 4])[k % 4] = wa + wb;
        (*offsets[k / 4])[k % 4] = (static_cast<float>(a) * wa + static_cast<float>(a + 1) * wb) / (wa + wb);
    }
    u.p0 = {horizontal ? 1.0f : 0.0f, horizontal ? 0.0f : 1.0f, static_cast<float>(k), taps.p0[3]};
    return u;
}

// The points softened by sigma with the full-size kernel's taps read in pairs: over the whole
// picture, or with rectangles (the points 0 beyond the kernel's reach of them) over those and 0
// elsewhere.
RenderTarget soften_in_pairs(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& points, float sigma,
                             std::span<const PixelRect> rects) {
    const std::uint32_t w = points.width, h = points.height;
    const PassUniforms across = paired_taps(sigma, true), down = paired_taps(sigma, false);
    if (rects.empty()) {
        RenderTarget rows =
            creative_pass(engine, encoder, "c_star_soften", w, h, points, nullptr, nullptr, nullptr, across);
        RenderTarget out = creative_pass(engine, encoder, "c_star_soften", w, h, rows, nullptr, nullptr, nullptr, down);
        engine.recycle(std::move(rows));
        return out;
    }
    const std::string_view source = embedded::engine_shaders::find("creative/star_soften.glsl");
    // The second pass reads the first's rows up to the taps' reach away, and the sampler a row more.
    const auto reach = static_cast<std::uint32_t>(blur_levels::taps_a_side(sigma)) + 1;
    std::vector<RectDraw> draws;
    for (const PixelRect& r : rects) {
        const std::uint32_t y0 = r.y > reach ? r.y - reach : 0, y1 = std::min(r.y + r.height + reach, h);
        draws.push_back({{r.x, y0, r.width, y1 - y0}, across});
    }
    RenderTarget rows = engine.target(w, h, gpu::TextureFormat::Rgba16Float);
    engine.run_pass_rects(encoder, "c_star_soften", source, rows, points, nullptr, draws);
    draws.clear();
    for (const PixelRect& r : rects) draws.push_back({r, down});
    RenderTarget out = creative_pass(engine, encoder, "c_star_clear", w, h, points, nullptr, nullptr, nullptr, {});
    engine.run_pass_rects(encoder, "c_star_soften", source, out, rows, nullptr, draws);
    engine.recycle(std::move(rows));
    return out;
}

// The final pass with the whole beams read from their half-size grid.
RenderTarget final_from_grid(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                             const RenderTarget& halo, const RenderTarget& beams, const PassUniforms& u) {
    static const std::string source =
        std::string("#define HALF_GRID_BEAMS\n").append(embedded::engine_shaders::find("creative/star_final.glsl"));
    RenderTarget out = engine.target(input.width, input.height, gpu::TextureFormat::Rgba16Float);
    engine.run_pass(encoder, "c_star_final_half", source, out, input, nullptr, &halo, &beams, u);
    return out;
}

}  // namespace

// Star-filter beams and a halo on the point lights that outshine their surroundings, kept off
// edges and, with the planes, off people and skin.
std::optional<RenderTarget> starlight(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                                      const Params& p, const GpuAssetCache& assets, const CreativeFrame& f) {
    const float size = p.number("size") / 100.0f;
    PassUniforms u = f.u;
    u.p0 = {0, p.number("threshold") / 100.0f, 0, 0};
    RenderTarget brights = creative_pass(engine, encoder, "c_bright", f.w, f.h, input, nullptr, nullptr, nullptr, u);
    RenderTarget bb = engine.blur_wide(encoder, brights, f.m * 0.04f);

    const RenderTarget* skin = plane(assets, kSkin);
    const RenderTarget* person = plane(assets, kPerson);
    std::optional<RenderTarget> sk;
    std::optional<RenderTarget> maxmap;
    // 0.02 of the long side in the skin plane's own pixels.
    if (skin) sk = engine.blur_wide(encoder, *skin, static_cast<float>(skin->width) * f.m * 0.02f / static_cast<float>(f.w));
    if (person && sk)
        maxmap = creative_pass(engine, encoder, "c_maxmap", person->width, person->height, *person, &*sk, nullptr,
                               nullptr, f.u);
    const RenderTarget* people = maxmap ? &*maxmap : person ? person : sk ? &*sk : nullptr;
    u.flags[1] = people ? 1.0f : 0.0f;
    u.p0 = {0, f.m * 0.03f, 0, 0};
    RenderTarget points = creative_pass(engine, encoder, "c_star_small", f.w, f.h, brights, &bb, &input, people, u);
    engine.recycle(std::move(brights));
    engine.recycle(std::move(bb));
    if (sk) engine.recycle(std::move(*sk));
    if (maxmap) engine.recycle(std::move(*maxmap));
    // Beams and halo are made from the star points alone and added: with none anywhere the
    // picture stays as it is.
    const std::optional<Engine::RedBlocks> blocks = engine.red_blocks(encoder, points, true);
    if (blocks && std::none_of(blocks->max.begin(), blocks->max.end(), [](float v) { return v > 0.0f; })) {
        engine.recycle(std::move(points));
        return std::nullopt;
    }

    // The halo first and every target back as soon as it is read, so at most four of the
    // frame's size are held at once and the pool serves every frame.
    RenderTarget halo = engine.blur_wide(encoder, points, (size + 0.5f) * f.m * 0.012f);
    const float sigma = std::max(f.m * 0.0012f, 0.5f);
    const float length = (size * 0.08f + 0.01f) * f.m;
    u.p0 = {p.number("rotate") * 0.017453292f, p.number("beams"), length, 0};
    // A beam reads the softened points up to `length` away (a texel more for the filter), and they
    // are 0 beyond the full kernel's taps (a texel more) from every point: with the blocks read,
    // the beams are drawn only that far around blocks of points, 0 elsewhere, and the points are
    // softened only around their blocks, 0 elsewhere.
    std::vector<PixelRect> rects;
    std::vector<PixelRect> support;
    if (blocks && engine.blurs_over_rects(sigma)) {
        const double taps = std::ceil(2.4f * sigma) + 1.0;
        const auto blocks_of = [](double px) { return static_cast<std::int64_t>(std::ceil(px / 16.0)); };
        const std::int64_t grow = blocks_of(std::ceil(length) + taps + 1.0), near = blocks_of(taps);
        rects = blocks->rects(0.0f, f.w, f.h, grow, grow);
        support = blocks->rects(0.0f, f.w, f.h, near, near);
    }
    const auto area = [](const std::vector<PixelRect>& list) {
        std::uint64_t covered = 0;
        for (const PixelRect& r : list) covered += std::uint64_t{r.width} * r.height;
        return covered;
    };
    const std::uint64_t frame = std::uint64_t{f.w} * f.h;
    const bool around = !rects.empty() && area(rects) * 4 < frame * 3;
    if (area(support) * 4 >= frame * 3) support.clear();
    const bool half = !engine.full_size_beams() && sigma >= kHalfBeamsFrom;
    const bool grid = half && sigma >= kGridFrom;
    RenderTarget st = grid && blur_levels::reduce_levels(blur_levels::clamp_sigma(sigma)) == 0
                          ? soften_in_pairs(engine, encoder, points, sigma, support)
                          : engine.soften_stars(encoder, points, sigma, support);
    engine.recycle(std::move(points));
    const auto draw_beams = [&](std::uint32_t w, std::uint32_t h, const PassUniforms& bu, auto&& rect_of) {
        if (!around) return creative_pass(engine, encoder, "c_star_rays", w, h, st, nullptr, nullptr, nullptr, bu);
        RenderTarget b = creative_pass(engine, encoder, "c_star_clear", w, h, st, nullptr, nullptr, nullptr, bu);
        std::vector<RectDraw> draws;
        for (const PixelRect& r : rects) draws.push_back({rect_of(r), bu});
        engine.run_pass_rects(encoder, "c_star_rays", embedded::engine_shaders::find("creative/star_rays.glsl"), b, st,
                              nullptr, draws);
        return b;
    };
    u.p1 = {f.u.size[2], f.u.size[3], 0, 0};
    u.p2 = {1, half ? kFarFrom - 1.0f : 24.0f, 0, 0};
    std::optional<RenderTarget> beams;
    if (!grid) beams = draw_beams(f.w, f.h, u, [](const PixelRect& r) { return r; });
    // The far taps' grid: sample (i, j) on the corner of the picture's pixels at
    // (2 (i - kMargin) + 1, 2 (j - kMargin) + 1).
    std::optional<RenderTarget> far;
    const std::uint32_t bw = (f.w + 1) / 2 + 2 * kMargin, bh = (f.h + 1) / 2 + 2 * kMargin;
    if (half) {
        PassUniforms fu = u;
        const float shift = -2.0f * static_cast<float>(kMargin);
        fu.p1 = {2.0f * f.u.size[2], 2.0f * f.u.size[3], shift * f.u.size[2], shift * f.u.size[3]};
        fu.p2 = {grid ? 1.0f : static_cast<float>(kFarFrom), 24.0f, 0, 0};
        far = draw_beams(bw, bh, fu, [&](const PixelRect& r) { return halved(r, bw, bh); });
    }
    engine.recycle(std::move(st));
    u.p0 = {f.a, p.number("glow") / 100.0f, 0, 0};
    u.p1 = {half ? 1.0f : 0.0f, static_cast<float>(kMargin), 0, 0};
    RenderTarget out = grid ? final_from_grid(engine, encoder, input, halo, *far, u)
                            : creative_pass(engine, encoder, "c_star_final", f.w, f.h, input, &*beams, &halo,
                                            far ? &*far : nullptr, u);
    if (beams) engine.recycle(std::move(*beams));
    engine.recycle(std::move(halo));
    if (far) engine.recycle(std::move(*far));
    return out;
}

}  // namespace vantorel::engine::develop

namespace vantorel::engine {

RenderTarget Engine::soften_stars(gpu::CommandEncoder& encoder, const RenderTarget& points, float sigma,
                                  std::span<const PixelRect> rects) {
    if (rects.empty()) return blur(encoder, points, sigma);
    RenderTarget over = blur_over(encoder, points, sigma, rects);
    RenderTarget st = develop::creative_pass(*this, encoder, "c_star_clear", points.width, points.height, points,
                                             nullptr, nullptr, nullptr, {});
    copy_rects(encoder, st, over, rects);
    recycle(std::move(over));
    return st;
}

}  // namespace vantorel::engine
