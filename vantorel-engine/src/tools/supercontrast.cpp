#include <algorithm>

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
                            kRing};

void supercontrast_uniforms(const Params& p, PassUniforms& u) {
    fill(p, u, kSlots);
    at(u, kRing) = std::max(0.0015f * std::max(u.size[0], u.size[1]), 1.5f);
}

// A fine and a coarse base; the coarse one also picks each pixel's tone zone.
bool supercontrast_chain(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params&,
                         const GpuAssetCache&, const RenderFrame&, const PassUniforms& u, const RenderTarget& out,
                         Scratch& scratch) {
    const float n = long_side(input);
    scratch.push_back(engine.guided_base(encoder, input, 0.006f * n, 0.02f));
    scratch.push_back(engine.guided_base(encoder, input, 0.03f * n, 0.015f));
    const ToolPass pass = tool_pass("supercontrast");
    engine.run_pass(encoder, pass.label, pass.source, out, input, &scratch[0], &scratch[1], nullptr, u);
    return true;
}

}  // namespace

const Tool kSupercontrast{"supercontrast", "t_supercontrast", "detail/supercontrast.glsl", kSlots,
                          supercontrast_uniforms, nullptr, nullptr, supercontrast_chain};

}  // namespace vantorel::engine::develop
