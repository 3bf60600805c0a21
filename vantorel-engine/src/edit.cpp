#include <array>
#include <string>
#include <utility>

#include "shaders.hpp"
#include "tools/tool.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/render.hpp"

namespace vantorel::engine {

namespace {

// The tools whose single pass is built. An id missing here is drawn with `copy`.
constexpr std::array<const develop::Tool*, 14> kSinglePasses{
    &develop::kLight, &develop::kBalance, &develop::kCurves,  &develop::kColor,    &develop::kHsl,
    &develop::kGrade, &develop::kToning,  &develop::kBw,      &develop::kHarmony,  &develop::kVignette,
    &develop::kMatte, &develop::kGrain,   &develop::kLut,     &develop::kOverlay};

}  // namespace

const develop::Tool* develop::find(std::string_view id) {
    for (const Tool* tool : kSinglePasses)
        if (tool->id.size() == id.size() && tool->id == id) return tool;
    return nullptr;
}

std::span<const develop::Tool* const> develop::all() { return kSinglePasses; }

ToolPass tool_pass(std::string_view tool) {
    // Each pass source with its tool's names in front; an empty text where the file is missing.
    static const std::array<std::string, kSinglePasses.size()> sources = [] {
        std::array<std::string, kSinglePasses.size()> texts;
        for (std::size_t i = 0; i < kSinglePasses.size(); ++i)
            if (const std::string_view file = embedded::engine_shaders::find(kSinglePasses[i]->shader); !file.empty())
                texts[i] = develop::slot_defines(kSinglePasses[i]->slots).append(file);
        return texts;
    }();
    for (std::size_t i = 0; i < kSinglePasses.size(); ++i)
        if (kSinglePasses[i]->id == tool && !sources[i].empty()) return {kSinglePasses[i]->label, sources[i]};
    return {"copy", shaders::copy()};
}

// No multi-pass chain of the creative, portrait or retouch tools is built, so every edit is
// declined and goes on to its single pass.
std::optional<RenderTarget> Engine::apply_creative(gpu::CommandEncoder&, const RenderTarget&, const Edit&,
                                                   const GpuAssetCache&) {
    return std::nullopt;
}

RenderTarget Engine::apply_edit(gpu::CommandEncoder& encoder, RenderTarget input, const Edit& edit,
                                const GpuAssetCache& assets, const RenderFrame& frame) {
    if (!edit.enabled) return input;
    if (tools::is_neutral(edit.tool, edit.params)) return input;
    // Too far from full size for raw detail to show.
    if (edit.tool == "rawdetail" && frame.pixel_scale * 0.7f < 0.3f) return input;
    if (auto created = apply_creative(encoder, input, edit, assets))
        return mix_mask(encoder, std::move(input), std::move(*created), edit, assets);

    const std::uint32_t w = input.width;
    const std::uint32_t h = input.height;
    RenderTarget out = target(w, h, gpu::TextureFormat::Rgba16Float);
    PassUniforms u = PassUniforms::for_tool(edit.tool, edit.params, w, h);
    develop::AuxTextures aux;
    if (const develop::Tool* tool = develop::find(edit.tool); tool && tool->prepare)
        tool->prepare(*this, encoder, input, develop::Params(tool->spec, edit.params), assets, u, aux);
    const auto bound = [&](std::size_t i) { return aux.slots[i] ? &*aux.slots[i] : nullptr; };
    for (std::size_t i = 0; i < aux.slots.size(); ++i) u.flags[develop::kAuxFlagLane[i]] = bound(i) ? 1.0f : 0.0f;
    const ToolPass pass = tool_pass(edit.tool);
    run_pass(encoder, pass.label, pass.source, out, input, bound(0), bound(1), bound(2), u);
    for (std::size_t i = 0; i < aux.slots.size(); ++i)
        if (aux.slots[i] && aux.pooled[i]) recycle(std::move(*aux.slots[i]));
    return mix_mask(encoder, std::move(input), std::move(out), edit, assets);
}

}  // namespace vantorel::engine
