#include <algorithm>

#include "shaders.hpp"
#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::array kSlots{number_slot("EXPOSURE", 0, 0, "exposure"),  // EV
                            percent_slot("CONTRAST", 0, 1, "contrast"),
                            percent_slot("HIGHLIGHTS", 0, 2, "highlights"),
                            percent_slot("SHADOWS", 0, 3, "shadows"),
                            percent_slot("WHITES", 1, 0, "whites"),
                            percent_slot("BLACKS", 1, 1, "blacks")};

void light_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kSlots); }

// The base (t_aux1) when highlights or shadows move; the wide colours (t_aux2) when highlights
// are pulled down.
void light_prepare(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params& p,
                   const GpuAssetCache&, const RenderFrame&, PassUniforms&, AuxTextures& aux) {
    const float highlights = p.number("highlights");
    const float shadows = p.number("shadows");
    const float long_side = static_cast<float>(std::max(input.width, input.height));
    if (highlights != 0.0f || shadows != 0.0f) aux.slots[0] = engine.guided_base(encoder, input, 0.012f * long_side, 0.01f);
    if (highlights < 0.0f) {
        RenderTarget weighted = engine.target(input.width, input.height, gpu::TextureFormat::Rgba16Float);
        engine.run_pass(encoder, "light_wide", embedded::engine_shaders::find("tools/light_wide.glsl"), weighted, input,
                        nullptr, nullptr, nullptr, PassUniforms{});
        aux.slots[1] = engine.blur(encoder, weighted, 0.03f * long_side);
        engine.recycle(std::move(weighted));
    }
}

}  // namespace

const Tool kLight{"light", "t_light", "tools/light.glsl", kSlots, light_uniforms, light_prepare};

}  // namespace vantorel::engine::develop
