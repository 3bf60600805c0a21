#include "shaders.hpp"
#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::uint8_t kSky = 2;  // AI target
constexpr std::array kSlots{percent_slot("AMOUNT", 0, 0, "amount"), percent_slot("SKY", 0, 1, "sky"),
                            Slot{"BASE_MAP", 1, 0, 4}};  // where the pass reads the coefficient map

void enhance_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kSlots); }

// The sky plane when it exists (t_aux1), a base's coefficient map (t_aux2) and the luma points in a
// 1 x 1 target (t_aux3).
void enhance_prepare(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params&,
                     const GpuAssetCache& assets, const RenderFrame&, PassUniforms& u, AuxTextures& aux) {
    if (const auto sky = assets.planes.find(kSky); sky != assets.planes.end()) {
        aux.slots[0] = borrowed(sky->second);
        aux.pooled[0] = false;
    }
    BlurredMap base = engine.guided_map(encoder, input, 0.015f * long_side(input), 0.01f);
    u.p1 = base.uv;
    aux.slots[1] = std::move(base.texture);
    RenderTarget stats = engine.target(1, 1, gpu::TextureFormat::Rgba16Float);
    engine.run_pass(encoder, "luma_stats", embedded::engine_shaders::find("detail/luma_stats.glsl"), stats, input,
                    nullptr, nullptr, nullptr, PassUniforms{});
    aux.slots[2] = std::move(stats);
}

}  // namespace

const Tool kEnhance{"enhance", "t_enhance", "detail/enhance.glsl", kSlots, enhance_uniforms, enhance_prepare};

}  // namespace vantorel::engine::develop
