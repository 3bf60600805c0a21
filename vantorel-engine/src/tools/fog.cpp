/*
 * Two landscape tools, one laying fog over the picture and one adjusting its near and far parts
 * separately, both guided by an optional depth plane. Each chain copies its uniforms, lets
 * refined_depth note in the copy whether depth exists, and gives the final pass the refined plane
 * or null. The fog chain also computes a single-texel target through Engine::fog_air and passes it
 * on as the second auxiliary texture. Targets read by the final pass are left in scratch.
 */
#include "tools/landscape.hpp"

namespace vantorel::engine {
namespace develop {

namespace {

constexpr std::array kFogSlots{percent_slot("AMOUNT", 0, 0, "amount"), percent_slot("DEPTH", 0, 1, "depth"),
                               percent_slot("LIGHTNESS", 0, 2, "lightness"), percent_slot("WARMTH", 0, 3, "warmth")};
constexpr std::array kRelightSlots{percent_slot("NEAR", 0, 0, "near"),
                                   percent_slot("FAR", 0, 1, "far"),
                                   percent_slot("SPLIT", 0, 2, "depth"),
                                   percent_slot("SMOOTH", 0, 3, "smooth"),
                                   percent_slot("NEAR_WARMTH", 1, 0, "nearWarmth"),
                                   percent_slot("FAR_WARMTH", 1, 1, "farWarmth")};
// fog_air takes its path from element 0 and kFog carries the same list, so the order of entries
// matters.
constexpr std::array<std::string_view, 1> kFogInner{"landscape/ls_air.glsl"};

// The fog type in flags.x: "fog" 0, "mist" 1, "haze" 2, "layered" 3 (any other text 0).
void fog_uniforms(const Params& p, PassUniforms& u) {
    fill(p, u, kFogSlots);
    // The type is not in kFogSlots, so it is written separately from fill.
    u.flags[0] = static_cast<float>(p.choice("type"));
}
void relight_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kRelightSlots); }

// A negative amount counts as idle too, whereas relight stays active for negative values.
bool fog_idle(const Params& p) { return p.number("amount") <= 0.0f; }
// Depth and smooth alone move nothing.
bool relight_idle(const Params& p) {
    return p.number("near") == 0.0f && p.number("far") == 0.0f && p.number("nearWarmth") == 0.0f &&
           p.number("farWarmth") == 0.0f;
}

// The depth plane refined to the picture's edges, with flags.z saying whether it is there.
std::optional<RenderTarget> refined_depth(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                                          const GpuAssetCache& assets, PassUniforms& u) {
    const RenderTarget* depth = landscape::plane(assets, AiTarget::Depth);
    // The flag and the returned texture must agree: 0 goes with no plane, 1 with a refined one.
    u.flags[2] = depth ? 1.0f : 0.0f;
    if (!depth) return std::nullopt;
    // The first factor follows the picture's size: a long side of 3000 pixels gives 12.
    return engine.guided_refine(encoder, *depth, input, 0.004f * long_side(input), 0.0008f);
}

bool fog_chain(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params&,
               const GpuAssetCache& assets, const RenderFrame&, const PassUniforms& uniforms, const RenderTarget& out,
               Scratch& scratch) {
    PassUniforms u = uniforms;
    // This comes first because it sets flags.z in u, and both the air pass and the final pass
    // receive that u.
    std::optional<RenderTarget> dr = refined_depth(engine, encoder, input, assets, u);
    RenderTarget air = engine.fog_air(encoder, input, u);
    engine.run_pass(encoder, "t_fog", landscape::joined("t_fog", "landscape/fog.glsl", kFogSlots), out, input,
                    dr ? &*dr : nullptr, &air, nullptr, u);
    // Moved only now, since run_pass was given pointers to both targets.
    if (dr) scratch.push_back(std::move(*dr));
    scratch.push_back(std::move(air));
    return true;
}

bool relight_chain(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params&,
                   const GpuAssetCache& assets, const RenderFrame&, const PassUniforms& uniforms,
                   const RenderTarget& out, Scratch& scratch) {
    // The incoming uniforms are const, and refined_depth has to write flags.z.
    PassUniforms u = uniforms;
    std::optional<RenderTarget> dr = refined_depth(engine, encoder, input, assets, u);
    engine.run_pass(encoder, "t_relight", landscape::joined("t_relight", "landscape/relight.glsl", kRelightSlots),
                    out, input, dr ? &*dr : nullptr, nullptr, nullptr, u);
    if (dr) scratch.push_back(std::move(*dr));
    return true;
}

}  // namespace

const Tool kFog{"fog", "t_fog", "landscape/fog.glsl", kFogSlots, fog_uniforms, nullptr, fog_idle, fog_chain,
                kFogInner};
const Tool kRelight{"relight", "t_relight", "landscape/relight.glsl", kRelightSlots, relight_uniforms, nullptr,
                    relight_idle, relight_chain};

}  // namespace develop

RenderTarget Engine::fog_air(gpu::CommandEncoder& encoder, const RenderTarget& picture, const PassUniforms& u) {
    using namespace develop;
    // The 1 x 1 size leaves one texel for the whole picture. joined keeps the first text built for
    // "ls_air", so another file or slot table needs another label.
    return landscape::pass(*this, encoder, "ls_air", landscape::joined("ls_air", kFogInner[0], kFogSlots), 1, 1,
                           picture, nullptr, nullptr, nullptr, u);
}

}  // namespace vantorel::engine
