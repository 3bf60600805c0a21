/*
 * Draws the edits whose tool id stands in a fixed table, and holds the pass helpers those tools
 * share. Engine::apply_creative finds the row, fills one frame record with the amount, size and
 * uniforms, and hands it to the row's function; an empty result leaves the next step to the
 * caller. The helpers take a target from the engine, record a pass into it and return it, so the
 * caller owns the result. In creative_pass and portrait_pass the label picks the shader file and
 * is also part of the engine's pipeline cache key.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "shaders.hpp"
#include "tools/creative.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

namespace {

constexpr auto k16 = gpu::TextureFormat::Rgba16Float;

// One tool `Engine::apply_creative` handles. `copies_at_zero`: amount 0 gives an exact copy of
// the input and runs nothing else.
struct CreativeRow {
    std::string_view id;
    develop::Creative run;
    bool copies_at_zero;
};

// Matched by length, then by text. The portrait and retouch chains add their rows here.
constexpr std::array kCreative{
    CreativeRow{"glow", develop::glow, true},
    CreativeRow{"neon", develop::neon, true},
    CreativeRow{"blur", develop::blur, true},
    CreativeRow{"skin", develop::skin, false},
    CreativeRow{"body", develop::body, false},
    CreativeRow{"face", develop::face, false},
    CreativeRow{"bokeh", develop::bokeh, false},
    CreativeRow{"clone", develop::clone, false},
    CreativeRow{"match", develop::match, true},
    CreativeRow{"studio", develop::studio, false},
    CreativeRow{"mystical", develop::mystical, true},
    CreativeRow{"starlight", develop::starlight, true},
    CreativeRow{"background", develop::background, false},
};

const CreativeRow* creative_row(std::string_view id) {
    // These bounds mirror the lengths in kCreative: 4, 5, 6, 8, 9 and 10. A new row with a
    // 7-letter id, or one outside 4 to 10, is not found until this line changes too.
    if (id.size() < 4 || id.size() > 10 || id.size() == 7) return nullptr;
    for (const CreativeRow& row : kCreative)
        if (row.id.size() == id.size() && row.id == id) return &row;
    return nullptr;
}

std::string_view creative_source(std::string_view label) {
    // "c_name" is shaders/creative/name.glsl.
    std::string path = "creative/";
    // The first two characters are dropped unchecked, so "c_bright" gives "creative/bright.glsl"
    // and a label under two characters throws out_of_range.
    path.append(label.substr(2)).append(".glsl");
    return embedded::engine_shaders::find(path);
}

}  // namespace

PassUniforms develop::sized(std::uint32_t w, std::uint32_t h) {
    PassUniforms u;
    // Holds width, height and the size of one texel: 4000 by 2000 gives 4000, 2000, 0.00025 and
    // 0.0005. The max with 1 keeps a zero side from dividing by zero.
    u.size = {static_cast<float>(w), static_cast<float>(h), 1.0f / static_cast<float>(std::max(w, 1u)),
              1.0f / static_cast<float>(std::max(h, 1u))};
    return u;
}

std::optional<RenderTarget> Engine::apply_creative(gpu::CommandEncoder& encoder, const RenderTarget& input,
                                                   const Edit& edit, const GpuAssetCache& assets) {
    const develop::Params params(edit.tool, edit.params);
    develop::CreativeFrame frame;
    // The amount is a percentage, so 50 becomes 0.5.
    frame.a = params.number("amount") / 100.0f;
    frame.w = input.width;
    frame.h = input.height;
    frame.m = static_cast<float>(std::max(input.width, input.height));
    frame.u = develop::sized(input.width, input.height);
    const CreativeRow* row = creative_row(edit.tool);
    if (!row) return std::nullopt;
    // Rows without the flag still run at amount 0, since their result may depend on more than the
    // amount.
    if (row->copies_at_zero && frame.a == 0.0f) {
        RenderTarget out = target(input.width, input.height, k16);
        run_pass(encoder, "copy", shaders::copy(), out, input, nullptr, nullptr, nullptr, {});
        return out;
    }
    return row->run(*this, encoder, input, params, assets, frame);
}

RenderTarget Engine::bright_pass(gpu::CommandEncoder& encoder, const RenderTarget& src, float mode) {
    PassUniforms u = develop::sized(src.width, src.height);
    // The mode travels in p0.x; the other three lanes are zero.
    u.p0 = {mode, 0, 0, 0};
    return develop::creative_pass(*this, encoder, "c_bright", src.width, src.height, src, nullptr, nullptr, nullptr, u);
}

RenderTarget Engine::run_pass_sized(gpu::CommandEncoder& encoder, std::string_view label, std::string_view source,
                                    const RenderTarget& src, const RenderTarget* aux1, const RenderTarget* aux2,
                                    const RenderTarget* aux3, const PassUniforms& uniforms) {
    RenderTarget out = target(src.width, src.height, k16);
    run_pass(encoder, label, source, out, src, aux1, aux2, aux3, uniforms);
    return out;
}

RenderTarget Engine::lab_stats(gpu::CommandEncoder& encoder, const RenderTarget& src, bool encoded) {
    // The uniforms carry the 2 by 1 output size, not the size of src, so the shader cannot learn
    // the picture's size from them.
    PassUniforms u = develop::sized(2, 1);
    u.p0 = {encoded ? 1.0f : 0.0f, 0, 0, 0};
    return develop::creative_pass(*this, encoder, "c_lab_stats", 2, 1, src, nullptr, nullptr, nullptr, u);
}

// The result points into the cache's own map, so it must not outlive that entry. Null means there
// is no plane of this kind, which the pass helpers accept as an empty aux slot.
const RenderTarget* develop::plane(const GpuAssetCache& assets, std::uint8_t kind) {
    if (assets.planes.empty()) return nullptr;
    const auto it = assets.planes.find(kind);
    return it == assets.planes.end() ? nullptr : &it->second;
}

RenderTarget develop::creative_pass(Engine& engine, gpu::CommandEncoder& encoder, std::string_view label,
                                    std::uint32_t w, std::uint32_t h, const RenderTarget& src,
                                    const RenderTarget* aux1, const RenderTarget* aux2, const RenderTarget* aux3,
                                    const PassUniforms& u) {
    RenderTarget out = engine.target(w, h, k16);
    engine.run_pass(encoder, label, creative_source(label), out, src, aux1, aux2, aux3, u);
    return out;
}

RenderTarget develop::portrait_pass(Engine& engine, gpu::CommandEncoder& encoder, std::string_view label,
                                    std::uint32_t w, std::uint32_t h, const RenderTarget& src,
                                    const RenderTarget* aux1, const RenderTarget* aux2, const RenderTarget* aux3,
                                    const PassUniforms& u) {
    // Unlike creative_source, the whole label is used, with no prefix cut off.
    std::string path = "portrait/";
    path.append(label).append(".glsl");
    RenderTarget out = engine.target(w, h, k16);
    engine.run_pass(encoder, label, embedded::engine_shaders::find(path), out, src, aux1, aux2, aux3, u);
    return out;
}

// Takes over t: a target already w by h comes straight back, and another size is redrawn through
// the engine's linear sampler.
RenderTarget develop::full_size(Engine& engine, gpu::CommandEncoder& encoder, RenderTarget t, std::uint32_t w,
                                std::uint32_t h) {
    if (t.width == w && t.height == h) return t;
    RenderTarget out = engine.target(w, h, k16);
    engine.run_pass(encoder, "copy", shaders::copy(), out, t, nullptr, nullptr, nullptr, {});
    // Recycled after the copy is recorded, because that pass reads t.
    engine.recycle(std::move(t));
    return out;
}

}  // namespace vantorel::engine
