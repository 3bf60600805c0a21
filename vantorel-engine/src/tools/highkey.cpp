#include <algorithm>

#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::array kSlots{percent_slot("AMOUNT", 0, 0, "amount"), percent_slot("CONTRAST", 0, 1, "contrast"),
                            percent_slot("GLOW", 0, 2, "glow"), percent_slot("SATURATION", 0, 3, "saturation")};

void highkey_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kSlots); }

// At amount 0 the pass would still clear negative channels.
bool highkey_idle(const Params& p) { return p.number("amount") == 0.0f; }

// The glow's wide blur (t_aux1), possibly at a reduced size.
void highkey_prepare(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params&,
                     const GpuAssetCache&, const RenderFrame&, PassUniforms&, AuxTextures& aux) {
    aux.slots[0] = blur_for_tool(engine, "highkey", encoder, input, std::max(0.02f * long_side(input), 4.0f));
}

}  // namespace

// High key's chain takes the wide blur, every other tool's the plain one.
RenderTarget blur_for_tool(Engine& engine, std::string_view tool, gpu::CommandEncoder& encoder, const RenderTarget& src,
                           float sigma) {
    if (tool == "highkey") return engine.blur_wide(encoder, src, sigma);
    return engine.blur(encoder, src, sigma);
}

const Tool kHighkey{"highkey", "t_highkey", "tools/highkey.glsl", kSlots, highkey_uniforms, highkey_prepare,
                    highkey_idle};

}  // namespace vantorel::engine::develop
