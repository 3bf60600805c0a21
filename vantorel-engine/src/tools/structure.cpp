#include <algorithm>

#include "shaders.hpp"
#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::uint8_t kPerson = 3;  // AI target
constexpr Slot kProtect{"PROTECT", 0, 3};
constexpr Slot kRing{"RING", 1, 0};  // pixels
constexpr std::array kSlots{percent_slot("AMOUNT", 0, 0, "amount"), percent_slot("CLARITY", 0, 1, "clarity"),
                            percent_slot("TEXTURE", 0, 2, "texture"), kProtect, kRing};

void structure_uniforms(const Params& p, PassUniforms& u) {
    fill(p, u, kSlots);
    at(u, kRing) = std::max(0.0015f * std::max(u.size[0], u.size[1]), 2.0f);
}

// "protectPeople" alone changes nothing.
bool structure_idle(const Params& p) {
    return p.number("amount") == 0.0f && p.number("clarity") == 0.0f && p.number("texture") == 0.0f;
}

// The fine, middle and coarse bases packed into one target (t_aux1), made from their coefficient
// maps at the maps' own sizes; the person plane (t_aux2) when people are protected and the plane
// exists.
void structure_prepare(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params& p,
                       const GpuAssetCache& assets, const RenderFrame&, PassUniforms& u, AuxTextures& aux) {
    const float n = long_side(input);
    BlurredMap fine = engine.guided_map(encoder, input, std::max(0.0012f * n, 2.0f), 0.002f);
    BlurredMap middle = engine.guided_map(encoder, input, 0.006f * n, 0.006f);
    BlurredMap coarse = engine.guided_map(encoder, input, 0.02f * n, 0.02f);
    RenderTarget bands = engine.target(input.width, input.height, gpu::TextureFormat::Rgba16Float);
    PassUniforms maps;
    maps.p1 = fine.uv;
    maps.p2 = middle.uv;
    maps.p3 = coarse.uv;
    engine.run_pass(encoder, "pack3", embedded::engine_shaders::find("detail/pack3.glsl"), bands, input,
                    &fine.texture, &middle.texture, &coarse.texture, maps);
    engine.recycle(std::move(fine.texture));
    engine.recycle(std::move(middle.texture));
    engine.recycle(std::move(coarse.texture));
    aux.slots[0] = std::move(bands);
    const auto person = assets.planes.find(kPerson);
    if (p.toggle("protectPeople") && person != assets.planes.end()) {
        at(u, kProtect) = 1.0f;
        aux.slots[1] = borrowed(person->second);
        aux.pooled[1] = false;
    }
}

}  // namespace

const Tool kStructure{"structure", "t_structure", "detail/structure.glsl", kSlots, structure_uniforms,
                      structure_prepare, structure_idle};

}  // namespace vantorel::engine::develop
