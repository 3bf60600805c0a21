#include <array>
#include <string>
#include <utility>

#include "shaders.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/render.hpp"

namespace vantorel::engine {

namespace {

// The tools whose single pass is built, by tool id and pass label; each pass's source is
// shaders/tools/<label>.glsl. An id missing here is drawn with `copy`.
constexpr std::array<std::pair<std::string_view, std::string_view>, 0> kSinglePasses{};

}  // namespace

ToolPass tool_pass(std::string_view tool) {
    for (const auto& [id, label] : kSinglePasses) {
        if (id.size() != tool.size() || id != tool) continue;
        const std::string path = "tools/" + std::string(label) + ".glsl";
        if (const std::string_view source = embedded::engine_shaders::find(path); !source.empty())
            return {label, source};
    }
    return {"copy", shaders::copy()};
}

std::optional<RenderTarget> Engine::apply_creative(gpu::CommandEncoder&, const RenderTarget&, const Edit&,
                                                   const GpuAssetCache&) {
    return std::nullopt;
}

RenderTarget Engine::apply_edit(gpu::CommandEncoder& encoder, RenderTarget input, const Edit& edit,
                                const GpuAssetCache& assets) {
    if (!edit.enabled) return input;
    if (tools::is_neutral(edit.tool, edit.params)) return input;
    // Too far from full size for raw detail to show.
    if (edit.tool == "rawdetail" && pixel_scale * 0.7f < 0.3f) return input;
    if (auto created = apply_creative(encoder, input, edit, assets))
        return mix_mask(encoder, std::move(input), std::move(*created), edit, assets);

    const std::uint32_t w = input.width;
    const std::uint32_t h = input.height;
    RenderTarget out = target(w, h, gpu::TextureFormat::Rgba16Float);
    PassUniforms u = PassUniforms::for_tool(edit.tool, edit.params, w, h);
    // The multi-pass chains and the tools' auxiliary textures join here with their tools; the
    // single path binds none yet.
    const RenderTarget* aux1 = nullptr;
    const RenderTarget* aux2 = nullptr;
    const RenderTarget* aux3 = nullptr;
    u.flags[2] = aux1 ? 1.0f : 0.0f;
    u.flags[3] = aux2 ? 1.0f : 0.0f;
    u.flags[1] = aux3 ? 1.0f : 0.0f;
    const ToolPass pass = tool_pass(edit.tool);
    run_pass(encoder, pass.label, pass.source, out, input, aux1, aux2, aux3, u);
    return mix_mask(encoder, std::move(input), std::move(out), edit, assets);
}

}  // namespace vantorel::engine
