#include <cmath>

#include "tools/creative.hpp"
#include "vantorel/engine/uniforms.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::uint8_t kSubject = 1;

// Amount, axis angle in radians and spill; the two light colours, linear.
void neon_uniforms(const Params& p, PassUniforms& u) {
    u.p0 = {p.number("amount") / 100.0f, p.number("angle") * 0.017453292f, p.number("spill") / 100.0f, 0};
    const uniforms::Colour a = uniforms::hex_color(p.text("colorA"));
    const uniforms::Colour b = uniforms::hex_color(p.text("colorB"));
    u.p1 = {a[0], a[1], a[2], 0};
    u.p2 = {b[0], b[1], b[2], 0};
}

// The colour brought to a luma of 0.35; a black one stays black.
Vec4 at_light_luma(const Vec4& q) {
    const float y = 0.2627f * q[0] + 0.678f * q[1] + 0.0593f * q[2];
    if (!(y > 1e-5f)) return q;
    const float k = 0.35f / y;
    return {q[0] * k, q[1] * k, q[2] * k, 0};
}

}  // namespace

// Its case of the tool uniforms; no single pass of its own.
const Tool kNeon{"neon", "copy", "", {}, neon_uniforms, nullptr};

// The picture darkened and lit from both ends of an axis in two colours, with a halo of its
// highlights; outside the subject only the spill share of the light.
std::optional<RenderTarget> neon(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                                 const Params& p, const GpuAssetCache& assets, const CreativeFrame& f) {
    const PassUniforms lights = PassUniforms::for_tool("neon", p.values(), f.w, f.h);
    PassUniforms u = f.u;
    u.p0 = {3, 0, 0, 0};
    RenderTarget mask = creative_pass(engine, encoder, "c_bright", f.w, f.h, input, nullptr, nullptr, nullptr, u);
    RenderTarget mb = engine.blur_wide(encoder, mask, f.m * 0.012f);
    engine.recycle(std::move(mask));
    const RenderTarget* subject = plane(assets, kSubject);
    const float theta = p.number("angle") * 0.017453292f;
    u.p0 = {f.a, std::cos(theta), std::sin(theta), p.number("spill") / 100.0f};
    u.p1 = at_light_luma(lights.p1);
    u.p2 = at_light_luma(lights.p2);
    u.flags = {0, 0, subject ? 1.0f : 0.0f, 0};
    RenderTarget out = creative_pass(engine, encoder, "c_neon", f.w, f.h, input, subject, &mb, nullptr, u);
    engine.recycle(std::move(mb));
    return out;
}

}  // namespace vantorel::engine::develop
