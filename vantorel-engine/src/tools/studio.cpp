/*
 * Builds a lit picture in one long method: half-size passes turn depth and the person plane into a
 * surface, cached face geometry reshapes that surface one face at a time, and a last full-size
 * pass shades the source with it. The uniform case serves twice, as the registered tool's case and
 * as a helper called just before the last pass. Intermediate targets either sit in the holder
 * until dropped or are recycled by hand, each after the last pass that reads it has been recorded.
 */
#include <cmath>

#include "tools/portrait.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/face_pass.hpp"
#include "vantorel/engine/uniforms.hpp"

namespace vantorel::engine {

namespace portrait {

namespace {

// Counts only faces with valid geometry; skipped ones do not use up the limit.
constexpr std::size_t kMaxFaces = 6;

// The choice travels to the shader in a float lane, so each text gets a whole number; any text not
// listed, the empty one included, gives 0.
float setup_value(std::string_view setup) {
    if (setup == "rim") return 1;
    if (setup == "split") return 2;
    if (setup == "top") return 3;
    if (setup == "two color") return 4;
    return 0;
}

float gobo_value(std::string_view gobo) {
    if (gobo == "window") return 1;
    if (gobo == "blinds") return 2;
    if (gobo == "leaves") return 3;
    return 0;
}

// Amount, background, setup, gobo; the two light colours, linear; the light direction.
void studio_uniforms(const develop::Params& p, PassUniforms& u) {
    // Degrees to radians. An angle of 0 gives the direction (0, -1) and 90 gives (1, 0).
    const float theta = p.number("angle") * 0.017453292f;
    u.p0 = {p.number("amount") / 100.0f, p.number("background") / 100.0f, setup_value(p.text("setup")),
            gobo_value(p.text("gobo"))};
    const uniforms::Colour a = uniforms::hex_color(p.text("colorA"));
    const uniforms::Colour b = uniforms::hex_color(p.text("colorB"));
    u.p1 = {a[0], a[1], a[2], 0};
    u.p2 = {b[0], b[1], b[2], 0};
    u.p3 = {std::sin(theta), -std::cos(theta), 0, 0};
}

}  // namespace

// Dividing by the weighted sum leaves a colour's hue and drops its brightness: grey 0.5 becomes
// {1, 1, 1}. Pure red would need 1 / 0.2627, about 3.81, and is capped at 3.5, so strongly
// saturated colours end below unit luma.
std::array<float, 3> unit_luma(const std::array<float, 3>& c) {
    const float y = 0.2627f * c[0] + 0.678f * c[1] + 0.0593f * c[2];
    // Written as a negated test so that NaN also lands here; black gives white light instead of a
    // division by zero.
    if (!(y > 0.0001f)) return {1, 1, 1};
    return {std::min(c[0] / y, 3.5f), std::min(c[1] / y, 3.5f), std::min(c[2] / y, 3.5f)};
}

// Studio light: a half-size relief of the subject from depth against the subject's own depth,
// rounded at its outline and by a dome per face, turned into normals and shaded at full size.
RenderTarget studio(Engine& engine, gpu::CommandEncoder& encoder, const Inputs& in, const develop::Params& p,
                    const GpuAssetCache& assets) {
    // Halves rounded up: a side of 5 gives 3, and a side of 1 stays 1 instead of vanishing.
    const std::uint32_t hw = in.w - in.w / 2;
    const std::uint32_t hh = in.h - in.h / 2;
    const float L = in.l;
    Held held(engine);
    const auto keep = [&](RenderTarget t) -> const RenderTarget& { return held.keep(std::move(t)); };

    const RenderTarget* z = in.p && in.d ? &keep(subject_depth(engine, encoder, *in.d, *in.p)) : nullptr;
    PassUniforms u = develop::sized(hw, hh);
    u.flags = {0, 0, in.p ? 1.0f : 0.0f, in.d ? 1.0f : 0.0f};
    // Without depth the source picture takes its place as the input.
    const RenderTarget& o = keep(pass(engine, encoder, "p_studio_only", hw, hh, in.d ? *in.d : in.s, in.p, z, nullptr, u));
    const RenderTarget& r0 = keep(engine.fill_pass(encoder, o, hw, hh, 0.03f * L));
    held.drop(o);
    const RenderTarget& rel = keep(engine.blur_wide(encoder, r0, scaled(0.014f * L, r0, in.w)));
    held.drop(r0);
    const RenderTarget* ps = nullptr;
    const RenderTarget* pl = nullptr;
    if (in.p) {
        // Two softened copies of the person plane, a narrow and a wide one; both stay null without
        // a person, which the last lane of p0 reports to the shape pass.
        ps = &keep(engine.blur_wide(encoder, *in.p, scaled(0.0175f * L, *in.p, in.w)));
        pl = &keep(engine.blur_wide(encoder, *in.p, scaled(0.05f * L, *in.p, in.w)));
    }
    // The block carries the full size although the target is half-size; the lengths in p0 are
    // fractions of L as well.
    u = develop::sized(in.w, in.h);
    u.p0 = {0.85f * L, 0.05f * L, 0.007f * L, in.p ? 1.0f : 0.0f};
    // Not given to the holder yet, because the face loop below replaces it.
    RenderTarget n = pass(engine, encoder, "p_studio_shape", hw, hh, rel, ps, pl, nullptr, u);
    held.drop(rel);
    if (ps) held.drop(*ps);
    if (pl) held.drop(*pl);

    if (assets.faces) {
        const float W = static_cast<float>(in.w);
        const float H = static_cast<float>(in.h);
        std::size_t used = 0;
        for (const GpuAssetCache::Face& face : *assets.faces) {
            if (used == kMaxFaces) break;
            const face_pass::FaceGeometry g = face_pass::face_geometry(face, in.w, in.h);
            if (!g.valid) continue;
            ++used;
            // Face points are fractions of the picture, scaled here to full-size pixels.
            const auto px = [&](std::size_t i) { return std::array<float, 2>{face[i][0] * W, face[i][1] * H}; };
            const auto mid = [&](std::size_t a, std::size_t b) {
                return std::array<float, 2>{(px(a)[0] + px(b)[0]) / 2, (px(a)[1] + px(b)[1]) / 2};
            };
            PassUniforms f = develop::sized(in.w, in.h);
            f.p0 = {g.centre[0], g.centre[1], g.axis[0], g.axis[1]};
            f.p1 = {0.5f * g.F, 0.55f * g.H, 0, 0};
            f.p2 = {px(168)[0], px(168)[1], px(1)[0], px(1)[1]};
            const auto ea = mid(33, 133);
            const auto eb = mid(263, 362);
            f.p3 = {ea[0], ea[1], eb[0], eb[1]};
            // A pass cannot read the target it writes, so each face draws into a new one and the
            // old one is recycled at once; the faces' changes add up in n.
            RenderTarget next = pass(engine, encoder, "p_studio_face", hw, hh, n, nullptr, nullptr, nullptr, f);
            engine.recycle(std::move(n));
            n = std::move(next);
        }
    }
    const RenderTarget& normals = keep(std::move(n));

    const RenderTarget* e = nullptr;
    if (in.p) {
        // Weighting the source by the person plane before the blur, and dividing the weight out
        // afterwards, keeps background colours from bleeding into the softened subject.
        RenderTarget m = premul(engine, encoder, in.w, in.h, in.s, *in.p, nullptr, 1);
        RenderTarget mb = engine.blur_wide(encoder, m, 0.012f * L);
        e = &keep(pass(engine, encoder, "p_unpremul", mb.width, mb.height, mb, nullptr, nullptr, nullptr,
                       develop::sized(mb.width, mb.height)));
        engine.recycle(std::move(m));
        engine.recycle(std::move(mb));
    }

    u = develop::sized(in.w, in.h);
    studio_uniforms(p, u);
    // The picked colours are replaced by their unit-luma forms, so a dark and a light grey give
    // the same light.
    const auto a2 = unit_luma({u.p1[0], u.p1[1], u.p1[2]});
    const auto b2 = unit_luma({u.p2[0], u.p2[1], u.p2[2]});
    u.p1 = {a2[0], a2[1], a2[2], 0};
    u.p2 = {b2[0], b2[1], b2[2], 0};
    u.flags[2] = in.p ? 1.0f : 0.0f;
    RenderTarget out = pass(engine, encoder, "p_studio_light", in.w, in.h, in.s, &normals, e, in.p, u);
    return out;
}

}  // namespace portrait

namespace develop {

// Its case of the tool uniforms; its chain runs through `Engine::apply_portrait`.
const Tool kStudio{"studio", "copy", "", {}, portrait::studio_uniforms, nullptr};

}  // namespace develop

}  // namespace vantorel::engine
