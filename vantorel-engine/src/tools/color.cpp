#include "shaders.hpp"
#include "tools/tool.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel::engine::develop {

namespace {

void color_uniforms(const json::Object& params, PassUniforms& u) {
    u.p0 = {param_f32(params, "vibrance", 0.0f) / 100.0f, param_f32(params, "saturation", 0.0f) / 100.0f,
            param_f32(params, "cast", 0.0f) / 100.0f, 0.0f};
}

// The picture's mean Oklab colour (t_aux1, 1 x 1) when a cast is to be removed.
void color_prepare(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Edit& edit,
                   const GpuAssetCache&, PassUniforms&, AuxTextures& aux) {
    if (param_f32(edit.params, "cast", 0.0f) == 0.0f) return;
    RenderTarget mean = engine.target(1, 1, gpu::TextureFormat::Rgba16Float);
    engine.run_pass(encoder, "lab_mean", embedded::engine_shaders::find("tools/lab_mean.glsl"), mean, input, nullptr,
                    nullptr, nullptr, PassUniforms{});
    aux.slots[0] = std::move(mean);
}

}  // namespace

const Tool kColor{"color", "t_color", "tools/color.glsl", color_uniforms, color_prepare};

}  // namespace vantorel::engine::develop
