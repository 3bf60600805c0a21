#include <algorithm>
#include <cmath>
#include <vector>

#include "shaders.hpp"
#include "tools/creative.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::uint8_t kPerson = 3;
constexpr std::uint8_t kSkin = 4;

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
    RenderTarget st = engine.soften_stars(encoder, points, sigma, support);
    engine.recycle(std::move(points));
    std::optional<RenderTarget> beams;
    if (around) {
        beams = creative_pass(engine, encoder, "c_star_clear", f.w, f.h, st, nullptr, nullptr, nullptr, u);
        std::vector<RectDraw> draws;
        for (const PixelRect& r : rects) draws.push_back({r, u});
        engine.run_pass_rects(encoder, "c_star_rays", embedded::engine_shaders::find("creative/star_rays.glsl"), *beams,
                              st, nullptr, draws);
    } else {
        beams = creative_pass(engine, encoder, "c_star_rays", st.width, st.height, st, nullptr, nullptr, nullptr, u);
    }
    engine.recycle(std::move(st));
    u.p0 = {f.a, p.number("glow") / 100.0f, 0, 0};
    RenderTarget out = creative_pass(engine, encoder, "c_star_final", f.w, f.h, input, &*beams, &halo, nullptr, u);
    engine.recycle(std::move(*beams));
    engine.recycle(std::move(halo));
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
    std::vector<RectDraw> draws;
    for (const PixelRect& r : rects) draws.push_back({r, {}});
    run_pass_rects(encoder, "copy_at", shaders::copy_at(), st, over, nullptr, draws);
    recycle(std::move(over));
    return st;
}

}  // namespace vantorel::engine
