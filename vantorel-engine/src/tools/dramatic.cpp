#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::array kSlots{percent_slot("AMOUNT", 0, 0, "amount"), percent_slot("CONTRAST", 0, 1, "contrast"),
                            percent_slot("BRIGHTNESS", 0, 2, "brightness"),
                            percent_slot("SATURATION", 0, 3, "saturation"),
                            Slot{"COARSE_MAP", 1, 0, 4},  // where the pass reads the coefficient maps
                            Slot{"FINE_MAP", 2, 0, 4}};

void dramatic_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kSlots); }

// At amount 0 the highlight shoulder would still dull every encoded luma above 0.82.
bool dramatic_idle(const Params& p) { return p.number("amount") == 0.0f; }

// The coefficient maps of a coarse base (t_aux1) and a fine one (t_aux2).
void dramatic_prepare(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params&,
                      const GpuAssetCache&, const RenderFrame&, PassUniforms& u, AuxTextures& aux) {
    const float n = long_side(input);
    BlurredMap coarse = engine.guided_map(encoder, input, 0.02f * n, 0.02f);
    BlurredMap fine = engine.guided_map(encoder, input, 0.003f * n, 0.004f);
    u.p1 = coarse.uv;
    u.p2 = fine.uv;
    aux.slots[0] = std::move(coarse.texture);
    aux.slots[1] = std::move(fine.texture);
}

}  // namespace

const Tool kDramatic{"dramatic", "t_dramatic", "detail/dramatic.glsl", kSlots, dramatic_uniforms, dramatic_prepare,
                     dramatic_idle};

}  // namespace vantorel::engine::develop
