/*
 * Records the water effect: the water plane is refined against the picture, the picture is
 * optionally blurred at two widths, and one final pass combines them into out. Without a water
 * plane the chain stops before recording anything.
 */
#include "tools/landscape.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::array kSlots{percent_slot("AMOUNT", 0, 0, "amount"), percent_slot("HUE", 0, 1, "hue"),
                            percent_slot("SMOOTH", 0, 2, "smooth"), percent_slot("WARMTH", 0, 3, "warmth")};

void water_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kSlots); }

// The hue alone moves nothing.
bool water_idle(const Params& p) {
    // All three must be 0, since smoothing or warmth has an effect even with an amount of 0.
    return p.number("amount") == 0.0f && p.number("smooth") == 0.0f && p.number("warmth") == 0.0f;
}

// Needs the water plane; refines it and, for a smooth other than 0, blurs the picture twice.
bool water_chain(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params&,
                 const GpuAssetCache& assets, const RenderFrame&, const PassUniforms& u, const RenderTarget& out,
                 Scratch& scratch) {
    using namespace landscape;
    const RenderTarget* water = plane(assets, AiTarget::Water);
    if (!water) return false;
    const float l = long_side(input);
    RenderTarget wr = engine.guided_refine(encoder, *water, input, 0.004f * l, 0.001f, true);
    std::optional<RenderTarget> b1, b2;
    // SMOOTH sits at 0, 2 in kSlots, hence p0[2]; moving the slot means changing this index. With
    // a long side of 4000 and a smooth of 0.5 the blurs get 12 and 40.
    if (const float smooth = u.p0[2]; smooth != 0.0f) {
        b1 = engine.blur(encoder, input, 0.006f * l * smooth);
        b2 = engine.blur(encoder, input, 0.02f * l * smooth);
    }
    // At a smooth of 0 both blur inputs are null. The optionals are moved from only after this
    // call, which takes their addresses.
    engine.run_pass(encoder, "t_water", joined("t_water", "landscape/water.glsl", kSlots), out, input, &wr,
                    b1 ? &*b1 : nullptr, b2 ? &*b2 : nullptr, u);
    scratch.push_back(std::move(wr));
    if (b1) scratch.push_back(std::move(*b1));
    if (b2) scratch.push_back(std::move(*b2));
    return true;
}

}  // namespace

const Tool kWater{"water", "t_water", "landscape/water.glsl", kSlots, water_uniforms, nullptr, water_idle,
                  water_chain};

}  // namespace vantorel::engine::develop
