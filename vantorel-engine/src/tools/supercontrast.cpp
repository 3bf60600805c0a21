/*
 * Draws contrast from two guided coefficient maps of the input, a fine and a coarse one, in a
 * single final pass. The chain first tries to get the fine map in folded form, and that outcome
 * decides which shader text runs and which rows of the block are filled. Both maps must outlive
 * the recording of the pass, so they reach scratch only at the end.
 */
#include <algorithm>
#include <optional>
#include <string>

#include "guided_pair.hpp"
#include "tools/tool.hpp"
#include "vantorel/engine/render.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr Slot kRing{"RING", 1, 2};  // pixels
constexpr std::array kSlots{percent_slot("HIGH_CONTRAST", 0, 0, "highContrast"),
                            percent_slot("HIGH_BALANCE", 0, 1, "highBalance"),
                            percent_slot("MID_CONTRAST", 0, 2, "midContrast"),
                            percent_slot("MID_BALANCE", 0, 3, "midBalance"),
                            percent_slot("SHADOW_CONTRAST", 1, 0, "shadowContrast"),
                            percent_slot("SHADOW_BALANCE", 1, 1, "shadowBalance"),
                            kRing,
                            Slot{"FINE_MAP", 2, 0, 4},     // where the pass reads the coefficient maps
                            Slot{"COARSE_MAP", 3, 0, 4},
                            Slot{"FINE_FOLD", 4, 0, 4}};  // the fine map's fold, where it is kept folded

void supercontrast_uniforms(const Params& p, PassUniforms& u) {
    fill(p, u, kSlots);
    // The long side sets the ring: 6000 pixels give 9, and below 1000 pixels the floor of 1.5
    // holds.
    at(u, kRing) = std::max(0.0015f * std::max(u.size[0], u.size[1]), 1.5f);
}

// A fine and a coarse base, read from their coefficient maps (the fine one kept folded where it
// can be); the coarse one also picks each pixel's tone zone.
bool supercontrast_chain(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params&,
                         const GpuAssetCache&, const RenderFrame&, const PassUniforms& u, const RenderTarget& out,
                         Scratch& scratch) {
    const float n = long_side(input);
    std::optional<FoldedMap> folded = folded_guided_map(engine, encoder, input, 0.006f * n, 0.02f);
    // Only the texture is moved out, so folded still tests true below and its place can still be
    // read. With a folded map, uv keeps its default value.
    BlurredMap fine =
        folded ? BlurredMap{std::move(folded->texture)} : engine.guided_map(encoder, input, 0.006f * n, 0.02f);
    BlurredMap coarse = engine.guided_map(encoder, input, 0.03f * n, 0.015f);
    PassUniforms placed = u;
    placed.p2 = fine.uv;
    placed.p3 = coarse.uv;
    if (folded) placed.p4 = folded->place;
    const ToolPass pass = tool_pass("supercontrast");
    // Built once, on the first call, and kept for later ones. The define stands in front so that
    // it is set before the shader text tests it.
    static const std::string folded_source = std::string("#define FOLDED_MAPS\n").append(pass.source);
    if (folded)
        engine.run_pass(encoder, "t_supercontrast_folded", folded_source, out, input, &fine.texture, &coarse.texture,
                        nullptr, placed);
    else
        engine.run_pass(encoder, pass.label, pass.source, out, input, &fine.texture, &coarse.texture, nullptr, placed);
    scratch.push_back(std::move(fine.texture));
    scratch.push_back(std::move(coarse.texture));
    return true;
}

}  // namespace

// With no idle test, only the tool table decides which edits are neutral.
const Tool kSupercontrast{"supercontrast", "t_supercontrast", "prelude/folded_map.glsl+detail/supercontrast.glsl",
                          kSlots, supercontrast_uniforms, nullptr, nullptr, supercontrast_chain};

}  // namespace vantorel::engine::develop
