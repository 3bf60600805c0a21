/*
 * Records the twilight effect as a chain of passes: lights are drawn from the input and its blur,
 * blurred at two widths, joined with a measured horizon into a glow, and the last pass writes out.
 * Each step reads targets made by the steps before it, so the order is fixed. The sky plane may be
 * missing, and the chain still runs without it.
 */
#include "tools/landscape.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::array kSlots{percent_slot("AMOUNT", 0, 0, "amount"), percent_slot("HUE", 0, 1, "hue"),
                            percent_slot("GLOW", 0, 2, "glow"), percent_slot("HORIZON", 0, 3, "horizon"),
                            number_slot("DAWN", 1, 0, "dawn")};  // degrees of the sun below the horizon

// The chain picks these by index: 0 for the lights, 1 for the horizon, 2 for the glow. Reordering
// them would pair a pass name with another shader.
constexpr std::array<std::string_view, 3> kInner{"landscape/ls_tw_lights.glsl",
                                                "prelude/edge_row.glsl+landscape/ls_horizon.glsl",
                                                "landscape/ls_tw_glow.glsl"};

void twilight_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kSlots); }

bool twilight_idle(const Params& p) { return p.number("amount") == 0.0f; }

// Lights found outside the sky and blurred twice, the horizon of the sky plane, then the final pass.
bool twilight_chain(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params&,
                    const GpuAssetCache& assets, const RenderFrame&, const PassUniforms& uniforms,
                    const RenderTarget& out, Scratch& scratch) {
    using namespace landscape;
    const RenderTarget* sky = plane(assets, AiTarget::Sky);
    // The incoming uniforms are const, so a copy carries the flag that tells the shaders whether a
    // sky plane is bound.
    PassUniforms u = uniforms;
    u.flags[2] = sky ? 1.0f : 0.0f;
    // Blur widths scale with the picture: at a long side of 4000 the first blur gets 40, at 1000
    // it gets 10.
    const float l = long_side(input);
    const std::uint32_t w = input.width;
    const std::uint32_t h = input.height;
    RenderTarget ib = engine.blur(encoder, input, 0.01f * l);
    RenderTarget lights = pass(engine, encoder, "ls_tw_lights",
                               joined("ls_tw_lights", kInner[0], kSlots), w, h, input, sky,
                               &ib, nullptr, u);
    RenderTarget l4 = engine.blur(encoder, lights, 0.004f * l);
    RenderTarget l25 = engine.blur(encoder, lights, 0.025f * l);
    // The result is a single pixel, which the glow pass then reads. Without a sky plane the input
    // takes its place, with flags[2] at 0.
    RenderTarget hor = pass(engine, encoder, "ls_horizon", joined("ls_horizon", kInner[1], kSlots), 1, 1, sky ? *sky : input,
                            nullptr, nullptr, nullptr, u);
    RenderTarget glow = pass(engine, encoder, "ls_tw_glow", joined("ls_tw_glow", kInner[2], kSlots),
                             w, h, l4, &l25, &hor, nullptr, u);
    RenderTarget ib3 = engine.blur(encoder, input, 0.03f * l);
    engine.run_pass(encoder, "t_twilight", joined("t_twilight", "landscape/twilight.glsl", kSlots), out, input,
                    sky, &glow, &ib3, u);
    // Moving comes last because the passes above take these targets by address. Scratch then owns
    // them beyond this call.
    for (RenderTarget* t : {&ib, &lights, &l4, &l25, &glow, &ib3, &hor}) scratch.push_back(std::move(*t));
    return true;
}

}  // namespace

const Tool kTwilight{"twilight", "t_twilight", "landscape/twilight.glsl", kSlots, twilight_uniforms, nullptr,
                     twilight_idle, twilight_chain, kInner};

}  // namespace vantorel::engine::develop
