#include <algorithm>

#include "shaders.hpp"
#include "tools/tool.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel::engine::develop {

namespace {

void light_uniforms(const json::Object& params, PassUniforms& u) {
    u.p0 = {param_f32(params, "exposure", 0.0f), param_f32(params, "contrast", 0.0f) / 100.0f,
            param_f32(params, "highlights", 0.0f) / 100.0f, param_f32(params, "shadows", 0.0f) / 100.0f};
    u.p1 = {param_f32(params, "whites", 0.0f) / 100.0f, param_f32(params, "blacks", 0.0f) / 100.0f, 0.0f, 0.0f};
}

// The base (t_aux1) when highlights or shadows move; the wide colours (t_aux2) when highlights
// are pulled down.
void light_prepare(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Edit& edit,
                   const GpuAssetCache&, PassUniforms&, AuxTextures& aux) {
    const float highlights = param_f32(edit.params, "highlights", 0.0f);
    const float shadows = param_f32(edit.params, "shadows", 0.0f);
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

const Tool kLight{"light", "t_light", "tools/light.glsl", light_uniforms, light_prepare};

}  // namespace vantorel::engine::develop
