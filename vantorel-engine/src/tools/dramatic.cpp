#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::array kSlots{percent_slot("AMOUNT", 0, 0, "amount"), percent_slot("CONTRAST", 0, 1, "contrast"),
                            percent_slot("BRIGHTNESS", 0, 2, "brightness"),
                            percent_slot("SATURATION", 0, 3, "saturation")};

void dramatic_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kSlots); }

// At amount 0 the highlight shoulder would still dull every encoded luma above 0.82.
bool dramatic_idle(const Params& p) { return p.number("amount") == 0.0f; }

// A coarse base (t_aux1) and a fine one (t_aux2).
void dramatic_prepare(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params&,
                      const GpuAssetCache&, const RenderFrame&, PassUniforms&, AuxTextures& aux) {
    const float n = long_side(input);
    aux.slots[0] = engine.guided_base(encoder, input, 0.02f * n, 0.02f);
    aux.slots[1] = engine.guided_base(encoder, input, 0.003f * n, 0.004f);
}

}  // namespace

const Tool kDramatic{"dramatic", "t_dramatic", "detail/dramatic.glsl", kSlots, dramatic_uniforms, dramatic_prepare,
                     dramatic_idle};

}  // namespace vantorel::engine::develop
