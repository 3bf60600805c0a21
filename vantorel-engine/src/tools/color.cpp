/*
 * Hands the colour pass three percent sliders as uniforms. When the cast slider is nonzero, a
 * preparing pass first averages the input into a one-pixel target, which travels to the colour
 * pass in the first auxiliary slot.
 */
#include "shaders.hpp"
#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::array kSlots{percent_slot("VIBRANCE", 0, 0, "vibrance"), percent_slot("SATURATION", 0, 1, "saturation"),
                            percent_slot("CAST", 0, 2, "cast")};

void color_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kSlots); }

// The picture's mean Oklab colour (t_aux1, 1 x 1) when a cast is to be removed.
void color_prepare(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params& p,
                   const GpuAssetCache&, const RenderFrame&, PassUniforms&, AuxTextures& aux) {
    // Without a cast the averaging pass is skipped and the slot stays empty. This is the test
    // removes_cast makes, so keep the two in step.
    if (p.number("cast") == 0.0f) return;
    RenderTarget mean = engine.target(1, 1, gpu::TextureFormat::Rgba16Float);
    engine.run_pass(encoder, "lab_mean", embedded::engine_shaders::find("tools/lab_mean.glsl"), mean, input, nullptr,
                    nullptr, nullptr, PassUniforms{});
    aux.slots[0] = std::move(mean);
}

bool removes_cast(const Params& p) { return p.number("cast") != 0.0f; }

}  // namespace

const Tool kColor{"color", "t_color", "tools/color.glsl", kSlots, color_uniforms, color_prepare, nullptr, nullptr, {},
                  "color_pixel", removes_cast};

}  // namespace vantorel::engine::develop
