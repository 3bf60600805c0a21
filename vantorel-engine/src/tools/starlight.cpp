#include <algorithm>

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

    // The halo first and every target back as soon as it is read, so at most four of the
    // frame's size are held at once and the pool serves every frame.
    RenderTarget halo = engine.blur_wide(encoder, points, (size + 0.5f) * f.m * 0.012f);
    RenderTarget st = engine.blur(encoder, points, std::max(f.m * 0.0012f, 0.5f));
    engine.recycle(std::move(points));
    const float length = (size * 0.08f + 0.01f) * f.m;
    u.p0 = {p.number("rotate") * 0.017453292f, p.number("beams"), length, 0};
    RenderTarget beams = creative_pass(engine, encoder, "c_star_rays", st.width, st.height, st, nullptr, nullptr, nullptr, u);
    engine.recycle(std::move(st));
    u.p0 = {f.a, p.number("glow") / 100.0f, 0, 0};
    RenderTarget out = creative_pass(engine, encoder, "c_star_final", f.w, f.h, input, &beams, &halo, nullptr, u);
    engine.recycle(std::move(beams));
    engine.recycle(std::move(halo));
    return out;
}

}  // namespace vantorel::engine::develop
