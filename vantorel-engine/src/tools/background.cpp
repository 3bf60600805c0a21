#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/portrait.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/assets_gpu.hpp"
#include "vantorel/engine/uniforms.hpp"

namespace vantorel::engine {

namespace portrait {

namespace {

// The fill colour.
void background_uniforms(const develop::Params& p, PassUniforms& u) {
    const uniforms::Colour c = uniforms::hex_color(p.text("color"));
    u.p1 = {c[0], c[1], c[2], 0};
}

// The reduction at which a picture blurred by sigma (pixels of the w x h frame) is placed: about
// a third of sigma, but no coarser than the picture's texels on the frame, so nothing aliases.
std::uint32_t placed_reduction(std::uint32_t w, std::uint32_t h, const RenderTarget& picture, float scale, float sigma) {
    const float rp = static_cast<float>(w) / static_cast<float>(std::max(h, 1u));
    const float ri = static_cast<float>(picture.width) / static_cast<float>(std::max(picture.height, 1u));
    const float kx = ri > rp ? rp / ri : 1.0f;
    const float ky = ri > rp ? 1.0f : ri / rp;
    const float zoom = scale / 100.0f;
    const float per_texel = std::min(static_cast<float>(w) * zoom / (static_cast<float>(picture.width) * kx),
                                     static_cast<float>(h) * zoom / (static_cast<float>(picture.height) * ky));
    const float c = std::min(std::floor(per_texel), std::floor(sigma / 3.0f));
    return c >= 2 ? static_cast<std::uint32_t>(std::min(c, 64.0f)) : 1u;
}

}  // namespace

float background_mode(std::string_view mode) {
    if (mode == "transparent") return 0;
    if (mode == "image") return 2;
    return 1;
}

// Background replacement: the subject refined along the picture's edges, corrected by colour
// separation between foreground and background estimates and by brush strokes, its edge cleaned
// of the old background, over a colour, a placed picture or nothing.
RenderTarget background(Engine& engine, gpu::CommandEncoder& encoder, const Inputs& in, const develop::Params& p,
                        const GpuAssetCache& assets) {
    const float L = in.l;
    const float fe = p.number("feather") / 100.0f;
    const float ed = p.number("edge") / 100.0f;
    const float b = p.number("bgBlur") / 100.0f;
    const float mt = p.number("match") / 100.0f;
    const json::Object& values = p.values();
    Held held(engine);
    const auto keep = [&](RenderTarget t) -> const RenderTarget& { return held.keep(std::move(t)); };

    float mode = background_mode(param_str(values, "mode", ""));
    const RenderTarget* picture = nullptr;
    if (mode == 2) {
        picture = assets.picture(asset_kind::overlay, param_str(values, "asset", ""));
        if (!picture || param_str(values, "asset", "").empty()) {
            picture = nullptr;
            mode = 1;
        }
    }

    const RenderTarget& pr = keep(engine.guided_refine(encoder, *in.p, in.s, 0.004f * L, 0.0002f, true));
    const RenderTarget& fg = keep(premul(engine, encoder, in.w, in.h, in.s, pr, nullptr, 0));
    const RenderTarget& est = keep(engine.blur_wide(encoder, fg, 0.006f * L));
    held.drop(fg);
    const RenderTarget& bgp = keep(premul(engine, encoder, in.w, in.h, in.s, pr, nullptr, 1));
    const RenderTarget& bgb = keep(engine.blur_wide(encoder, bgp, 0.008f * L));
    // The old background's light, wide, when a placed picture is to match it.
    const RenderTarget* bgb8 = picture && mt > 0 ? &keep(engine.blur_wide(encoder, bgp, 0.08f * L)) : nullptr;
    held.drop(bgp);
    // After the estimates, so fewer full-size targets are held at once.
    const RenderTarget* pf = fe > 0 ? &keep(engine.blur_wide(encoder, pr, scaled(0.01f * L * fe, pr, in.w))) : nullptr;

    std::vector<Stroke> paint;
    std::vector<Stroke> restore;
    for (Stroke& s : strokes_param(values, "refine")) {
        const bool erase = s.erase.value_or(false);
        s.erase.reset();
        (erase ? restore : paint).push_back(std::move(s));
    }
    std::optional<RenderTarget> t = engine.soft_stroke_plane(encoder, paint, in.w, in.h);
    std::optional<RenderTarget> k = engine.soft_stroke_plane(encoder, restore, in.w, in.h);

    PassUniforms u = develop::sized(in.w, in.h);
    u.flags = {t ? 1.0f : 0.0f, k ? 1.0f : 0.0f, 0, 0};
    const RenderTarget& pk = keep(pass(engine, encoder, "p_bg_pack", in.w, in.h, pr, t ? &*t : nullptr,
                                       k ? &*k : nullptr, pf ? pf : &pr, u));
    held.drop(pr);
    if (pf) held.drop(*pf);
    for (std::optional<RenderTarget>* plane : {&t, &k})
        if (*plane) {
            engine.recycle(std::move(**plane));
            plane->reset();
        }
    u = develop::sized(in.w, in.h);
    u.p0 = {ed, fe, 0, 0};
    RenderTarget mtt = pass(engine, encoder, "p_bg_matte", in.w, in.h, in.s, &pk, &est, &bgb, u);
    held.drop(pk);
    // Back before the picture's targets are taken.
    held.drop(est);
    held.drop(bgb);

    const RenderTarget* placed = nullptr;
    const RenderTarget* plb = nullptr;
    if (picture) {
        const float sigma = 0.03f * L * b * b;
        // A blurred picture is placed at reduced size, no coarser than the picture's own texels.
        const std::uint32_t c = b > 0 ? placed_reduction(in.w, in.h, *picture, std::max(p.number("imgScale"), 1.0f), sigma) : 1;
        const std::uint32_t pw = (in.w + c - 1) / c;
        const std::uint32_t ph = (in.h + c - 1) / c;
        u = develop::sized(in.w, in.h);
        u.p0 = {p.number("imgX"), p.number("imgY"), std::max(p.number("imgScale"), 1.0f), 0};
        u.p1 = {static_cast<float>(picture->width), static_cast<float>(picture->height), 0, 0};
        placed = &keep(pass(engine, encoder, "p_bg_place", pw, ph, *picture, nullptr, nullptr, nullptr, u));
        if (b > 0) {
            const RenderTarget& sharp = *placed;
            placed = &keep(engine.blur_wide(encoder, sharp, scaled(sigma, sharp, in.w)));
            held.drop(sharp);
        }
        if (mt > 0) {
            // In pixels of the placed picture, which the blur may have reduced: the light
            // estimate then covers the same share of the frame at every size.
            plb = &keep(engine.blur_wide(encoder, *placed, scaled(0.08f * L, *placed, in.w)));
        }
    }
    u = develop::sized(in.w, in.h);
    background_uniforms(p, u);
    u.p0 = {mode, plb && bgb8 ? mt : 0.0f, 0, 0};
    u.p1[3] = 1;
    RenderTarget out = pass(engine, encoder, "p_bg_final", mtt.width, mtt.height, mtt, placed, plb, bgb8, u);
    engine.recycle(std::move(mtt));
    return out;
}

}  // namespace portrait

namespace develop {

// Its case of the tool uniforms; its chain runs through `Engine::apply_portrait`.
const Tool kBackground{"background", "copy", "", {}, portrait::background_uniforms, nullptr};

}  // namespace develop

}  // namespace vantorel::engine
