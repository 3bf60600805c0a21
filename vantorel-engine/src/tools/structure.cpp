#include <algorithm>
#include <optional>

#include "guided_pair.hpp"
#include "shaders.hpp"
#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::uint8_t kPerson = 3;  // AI target
constexpr Slot kProtect{"PROTECT", 0, 3};
constexpr Slot kRing{"RING", 1, 0};  // pixels
constexpr Slot kCoarseMap{"COARSE_MAP", 2, 0, 4};  // where the pass reads the coarse base's map
constexpr std::array kSlots{percent_slot("AMOUNT", 0, 0, "amount"), percent_slot("CLARITY", 0, 1, "clarity"),
                            percent_slot("TEXTURE", 0, 2, "texture"), kProtect, kRing, kCoarseMap};

void structure_uniforms(const Params& p, PassUniforms& u) {
    fill(p, u, kSlots);
    at(u, kRing) = std::max(0.0015f * std::max(u.size[0], u.size[1]), 2.0f);
}

// "protectPeople" alone changes nothing.
bool structure_idle(const Params& p) {
    return p.number("amount") == 0.0f && p.number("clarity") == 0.0f && p.number("texture") == 0.0f;
}

// The coefficients of the fine and middle bases in one target of the input's size (t_aux1: the
// fine (a, b) in rg, the middle in ba), made together where both run at that size; the coarse
// base's map (t_aux2) at its own size; the person plane (t_aux3) when people are protected and the
// plane exists.
void structure_prepare(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params& p,
                       const GpuAssetCache& assets, const RenderFrame&, PassUniforms& u, AuxTextures& aux) {
    const float n = long_side(input);
    const float fine_radius = std::max(0.0012f * n, 2.0f);
    const float middle_radius = 0.006f * n;
    std::optional<RenderTarget> bases = guided_pair(engine, encoder, input, fine_radius, 0.002f, middle_radius, 0.006f);
    if (!bases) {
        BlurredMap fine = engine.guided_map(encoder, input, fine_radius, 0.002f);
        BlurredMap middle = engine.guided_map(encoder, input, middle_radius, 0.006f);
        PassUniforms maps;
        maps.p1 = fine.uv;
        maps.p2 = middle.uv;
        bases = engine.target(input.width, input.height, gpu::TextureFormat::Rgba16Float);
        engine.run_pass(encoder, "pack2", embedded::engine_shaders::find("detail/pack2.glsl"), *bases, input,
                        &fine.texture, &middle.texture, nullptr, maps);
        engine.recycle(std::move(fine.texture));
        engine.recycle(std::move(middle.texture));
    }
    BlurredMap coarse = engine.guided_map(encoder, input, 0.02f * n, 0.02f);
    for (std::size_t i = 0; i < 4; ++i) at(u, kCoarseMap, i) = coarse.uv[i];
    aux.slots[0] = std::move(*bases);
    aux.slots[1] = std::move(coarse.texture);
    const auto person = assets.planes.find(kPerson);
    if (p.toggle("protectPeople") && person != assets.planes.end()) {
        at(u, kProtect) = 1.0f;
        aux.slots[2] = borrowed(person->second);
        aux.pooled[2] = false;
    }
}

}  // namespace

const Tool kStructure{"structure", "t_structure", "detail/structure.glsl", kSlots, structure_uniforms,
                      structure_prepare, structure_idle};

}  // namespace vantorel::engine::develop
