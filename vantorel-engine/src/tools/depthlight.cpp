#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::uint8_t kDepth = 0;  // AI target
constexpr std::array kSlots{percent_slot("AMOUNT", 0, 0, "amount"), percent_slot("FOCUS", 0, 1, "focus"),
                            percent_slot("WIDTH", 0, 2, "width"), percent_slot("WARMTH", 0, 3, "warmth")};

void depthlight_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kSlots); }

bool depthlight_idle(const Params& p) { return p.number("amount") == 0.0f; }

// The depth plane (t_aux1) when it exists; without it the pass takes depth from the frame's height.
void depthlight_prepare(Engine&, gpu::CommandEncoder&, const RenderTarget&, const Params&, const GpuAssetCache& assets,
                        const RenderFrame&, PassUniforms&, AuxTextures& aux) {
    if (const auto depth = assets.planes.find(kDepth); depth != assets.planes.end()) {
        aux.slots[0] = borrowed(depth->second);
        aux.pooled[0] = false;
    }
}

}  // namespace

const Tool kDepthlight{"depthlight", "t_depthlight", "tools/depthlight.glsl", kSlots, depthlight_uniforms,
                       depthlight_prepare, depthlight_idle};

}  // namespace vantorel::engine::develop
