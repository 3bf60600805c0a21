#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "guided_pair.hpp"
#include "shaders.hpp"
#include "tools/tool.hpp"
#include "vantorel/engine/render.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::uint8_t kPerson = 3;  // AI target
constexpr Slot kRing{"RING", 1, 0};  // pixels
constexpr Slot kCoarseMap{"COARSE_MAP", 2, 0, 4};  // where the pass reads the coarse base's map
constexpr Slot kFold{"FOLD", 3, 0, 4};  // the fold of the stacked fine and middle maps, where they are kept so
constexpr std::array kSlots{percent_slot("AMOUNT", 0, 0, "amount"), percent_slot("CLARITY", 0, 1, "clarity"),
                            percent_slot("TEXTURE", 0, 2, "texture"), kRing, kCoarseMap, kFold};

void structure_uniforms(const Params& p, PassUniforms& u) {
    fill(p, u, kSlots);
    at(u, kRing) = std::max(0.0015f * std::max(u.size[0], u.size[1]), 2.0f);
}

// "protectPeople" alone changes nothing.
bool structure_idle(const Params& p) {
    return p.number("amount") == 0.0f && p.number("clarity") == 0.0f && p.number("texture") == 0.0f;
}

// The fine and middle maps packed into one target of the input's size: the fine (a, b) in rg,
// the middle in ba.
RenderTarget packed_bases(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, float fine_radius,
                          float middle_radius) {
    BlurredMap fine = engine.guided_map(encoder, input, fine_radius, 0.002f);
    BlurredMap middle = engine.guided_map(encoder, input, middle_radius, 0.006f);
    PassUniforms maps;
    maps.p1 = fine.uv;
    maps.p2 = middle.uv;
    RenderTarget bases = engine.target(input.width, input.height, gpu::TextureFormat::Rgba16Float);
    engine.run_pass(encoder, "pack2", embedded::engine_shaders::find("detail/pack2.glsl"), bases, input, &fine.texture,
                    &middle.texture, nullptr, maps);
    engine.recycle(std::move(fine.texture));
    engine.recycle(std::move(middle.texture));
    return bases;
}

// The coefficients of the fine and middle bases (t_aux1): kept folded and stacked where both run
// at the input's size and fold (FOLD; the answer is then true), else in one target of the input's
// size, the fine (a, b) in rg and the middle in ba; the coarse base's map (t_aux2) at its own
// size; the person plane (t_aux3) when people are protected and the plane exists.
bool structure_maps(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params& p,
                    const GpuAssetCache& assets, PassUniforms& u, AuxTextures& aux) {
    const float n = long_side(input);
    const float fine_radius = std::max(0.0012f * n, 2.0f);
    const float middle_radius = 0.006f * n;
    std::optional<FoldedMap> folded =
        folded_guided_pair(engine, encoder, input, fine_radius, 0.002f, middle_radius, 0.006f);
    std::optional<RenderTarget> bases;
    if (folded) {
        for (std::size_t i = 0; i < 4; ++i) at(u, kFold, i) = folded->place[i];
        bases = std::move(folded->texture);
    } else {
        bases = guided_pair(engine, encoder, input, fine_radius, 0.002f, middle_radius, 0.006f);
    }
    if (!bases) bases = packed_bases(engine, encoder, input, fine_radius, middle_radius);
    BlurredMap coarse = engine.guided_map(encoder, input, 0.02f * n, 0.02f);
    for (std::size_t i = 0; i < 4; ++i) at(u, kCoarseMap, i) = coarse.uv[i];
    aux.slots[0] = std::move(*bases);
    aux.slots[1] = std::move(coarse.texture);
    const auto person = assets.planes.find(kPerson);
    if (p.toggle("protectPeople") && person != assets.planes.end()) {
        aux.slots[2] = borrowed(person->second);
        aux.pooled[2] = false;
    }
    return folded.has_value();
}

// The pass's label and text: with FOLDED_MAPS defined where it reads the stacked folded maps, and
// PROTECTED where it eases the change on people (llvmpipe reads the plane on a branch not taken).
ToolPass structure_pass(bool folded, bool people) {
    static const std::array<std::string, 4> sources = [] {
        const std::string_view own = tool_pass("structure").source;
        std::array<std::string, 4> texts;
        for (std::size_t i = 0; i < texts.size(); ++i)
            texts[i] = std::string(i & 2 ? "#define FOLDED_MAPS\n" : "").append(i & 1 ? "#define PROTECTED\n" : "").append(own);
        return texts;
    }();
    static constexpr std::array<std::string_view, 4> labels{"t_structure", "t_structure_people", "t_structure_folded",
                                                            "t_structure_folded_people"};
    const std::size_t i = (folded ? 2 : 0) + (people ? 1 : 0);
    return {labels[i], sources[i]};
}

// The maps, then the pass.
bool structure_chain(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params& p,
                     const GpuAssetCache& assets, const RenderFrame&, const PassUniforms& u, const RenderTarget& out,
                     Scratch& scratch) {
    PassUniforms own = u;
    AuxTextures aux;
    const bool folded = structure_maps(engine, encoder, input, p, assets, own, aux);
    const auto bound = [&](std::size_t i) { return aux.slots[i] ? &*aux.slots[i] : nullptr; };
    for (std::size_t i = 0; i < aux.slots.size(); ++i) own.flags[kAuxFlagLane[i]] = bound(i) ? 1.0f : 0.0f;
    const ToolPass pass = structure_pass(folded, bound(2) != nullptr);
    engine.run_pass(encoder, pass.label, pass.source, out, input, bound(0), bound(1), bound(2), own);
    for (std::size_t i = 0; i < aux.slots.size(); ++i)
        if (aux.slots[i] && aux.pooled[i]) scratch.push_back(std::move(*aux.slots[i]));
    return true;
}

}  // namespace

const Tool kStructure{"structure", "t_structure", "prelude/folded_map.glsl+detail/structure.glsl", kSlots,
                      structure_uniforms, nullptr, structure_idle, structure_chain};

}  // namespace vantorel::engine::develop
