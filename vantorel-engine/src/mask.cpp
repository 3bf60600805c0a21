/*
 * Draws an edit's mask as a texture and uses it to mix the edit's result with its input. The mask
 * starts from a constant, and the enabled nodes are combined into it one after another in list
 * order; feathering and then the invert, density and shift step work on the finished combination.
 * Each step writes a fresh target and recycles the ones it has read, so exactly one accumulated
 * mask is carried from step to step.
 */
#include <algorithm>
#include <cmath>
#include <variant>

#include "shaders.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

namespace {

// `mix_mask` also creates its mixed picture in this format, so a change here reaches more than the
// masks.
constexpr auto kMaskFormat = gpu::TextureFormat::Rgba16Float;

// Kinds of the `mask_shape` pass.
constexpr float kLinear = 0, kRadial = 1, kLumaRange = 2, kColorRange = 3, kDepthRange = 4, kPlane = 5;

// A number that reaches a shader finite: a non-finite one counts as `fallback`.
float finite(float x, float fallback = 0.0f) { return std::isfinite(x) ? x : fallback; }
// The fallback is itself in percent: a non-finite opacity with fallback 100 gives 1, not 100.
float percent(float x, float fallback = 0.0f) { return finite(x, fallback) / 100.0f; }

// The pointer refers to the map's own entry, so that entry must stay in place until the pass using
// it has been recorded.
template <class Map, class Key>
const RenderTarget* find_texture(const Map& map, const Key& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

// The returned target has the reference's size and belongs to the caller. With no enabled node the
// starting constant still goes through the feather and finishing steps.
RenderTarget Engine::render_mask(gpu::CommandEncoder& encoder, const RenderTarget& reference, const Mask& mask,
                                 const GpuAssetCache& assets) {
    const std::uint32_t w = reference.width;
    const std::uint32_t h = reference.height;
    PassUniforms empty;
    empty.p0 = {0, 0, 0, 1};

    RenderTarget accumulated = target(w, h, kMaskFormat);
    run_pass(encoder, "fill_const", shaders::fill_const(), accumulated, reference, nullptr, nullptr, nullptr, empty);

    // The node's shape into `out`: one `mask_shape` pass, or zero for a plane that is not there.
    const auto draw_shape = [&](const MaskShape& shape, const RenderTarget& out) {
        PassUniforms u;
        u.size = {static_cast<float>(w), static_cast<float>(h), 1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h)};
        const RenderTarget* plane = nullptr;
        // Declared outside the visit because `plane` may point at it, and the pass that reads it
        // is recorded after the visit has ended.
        RenderTarget brush;
        std::visit(
            [&](const auto& s) {
                using S = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<S, MaskShape::Linear>) {
                    u.p0 = {finite(s.from[0]), finite(s.from[1]), finite(s.to[0]), finite(s.to[1])};
                    u.p1[0] = kLinear;
                } else if constexpr (std::is_same_v<S, MaskShape::Radial>) {
                    u.p0 = {finite(s.center[0]), finite(s.center[1]), std::max(finite(s.radius[0]), 0.01f),
                            std::max(finite(s.radius[1]), 0.01f)};
                    // The angle goes from degrees to radians, 90 becoming about 1.5708. The
                    // feather is held between 0.01 and 1, so it never reaches the shader as zero.
                    u.p1 = {kRadial, finite(s.angle) * 0.017453292f, std::clamp(percent(s.feather), 0.01f, 1.0f), 0};
                } else if constexpr (std::is_same_v<S, MaskShape::Luma>) {
                    // Softness has a floor: 0, 1 and 2 percent all arrive as 0.02.
                    u.p0 = {percent(s.low), percent(s.high), std::max(percent(s.softness), 0.02f), 0};
                    u.p1[0] = kLumaRange;
                } else if constexpr (std::is_same_v<S, MaskShape::Color>) {
                    u.p0 = {finite(s.color[0]), finite(s.color[1]), finite(s.color[2]), std::max(percent(s.range), 0.02f)};
                    u.p1 = {kColorRange, std::max(percent(s.softness), 0.02f), 0, 0};
                } else if constexpr (std::is_same_v<S, MaskShape::Depth>) {
                    plane = find_texture(assets.planes, static_cast<std::uint8_t>(AiTarget::Depth));
                    u.p0 = {percent(s.near), percent(s.far), std::max(percent(s.softness), 0.02f), 0};
                    u.p1[0] = kDepthRange;
                } else if constexpr (std::is_same_v<S, MaskShape::Ai>) {
                    plane = find_texture(assets.planes, static_cast<std::uint8_t>(s.target));
                    u.p1[0] = kPlane;
                } else if constexpr (std::is_same_v<S, MaskShape::Object>) {
                    // An object without an asset name keeps `plane` null and so takes the zero
                    // fill below.
                    if (!s.asset.empty()) plane = find_texture(assets.overlays, s.asset);
                    u.p1[0] = kPlane;
                } else if constexpr (std::is_same_v<S, MaskShape::Brush>) {
                    brush = plane_texture(s.strokes, w, h);
                    plane = &brush;
                    u.p1[0] = kPlane;
                }
            },
            shape.shape);
        // This relies on the order of the kind numbers: those from `kDepthRange` up read a plane.
        // A new kind that needs none has to be numbered below it, or it would be filled with zero.
        const bool needs_plane = u.p1[0] >= kDepthRange;
        if (needs_plane && plane == nullptr) {
            run_pass(encoder, "fill_const", shaders::fill_const(), out, reference, nullptr, nullptr, nullptr, empty);
            return;
        }
        run_pass(encoder, "mask_shape", shaders::mask_shape(), out, reference, plane, nullptr, nullptr, u);
    };

    for (const MaskNode& node : mask.nodes) {
        if (!node.enabled) continue;
        RenderTarget shape = target(w, h, kMaskFormat);
        draw_shape(node.shape, shape);
        // The combining pass reads `accumulated`, so its output needs a separate target.
        RenderTarget combined = target(w, h, kMaskFormat);
        PassUniforms u;
        u.p0 = {static_cast<float>(node.op), node.invert ? 1.0f : 0.0f, std::clamp(percent(node.opacity, 100.0f), 0.0f, 1.0f),
                0};
        run_pass(encoder, "mask_comb", shaders::mask_comb(), combined, accumulated, &shape, nullptr, nullptr, u);
        // Both inputs are given back only after the pass reading them is recorded, and
        // `accumulated` is refilled at once because the next node and the steps after the loop
        // read it.
        recycle(std::move(accumulated));
        recycle(std::move(shape));
        accumulated = std::move(combined);
    }

    const float feather = finite(mask.feather);
    if (feather > 0.5f) {
        const float f = feather / 100.0f;
        // The blur grows with the square of the feather and with the longer side, so it looks
        // alike at different sizes: at 4000 pixels, feather 100 gives a sigma of 240 and 50 gives
        // 60. Feather 5 would give 0.6 and is raised to 1.
        const float sigma = std::max(static_cast<float>(std::max(w, h)) * 0.06f * f * f, 1.0f);
        RenderTarget blurred = blur(encoder, accumulated, sigma);
        recycle(std::move(accumulated));
        accumulated = std::move(blurred);
    }

    const float density = finite(mask.density, 100.0f);
    const float shift = finite(mask.shift);
    // Without inversion, a density within 0.1 of 100 and a shift within 0.1 of 0 skip the pass.
    // Density is clamped to 0..1 below, while shift is only divided by 100.
    if (mask.invert || std::fabs(density - 100.0f) > 0.1f || std::fabs(shift) > 0.1f) {
        RenderTarget finished = target(w, h, kMaskFormat);
        PassUniforms u;
        u.p0 = {mask.invert ? 1.0f : 0.0f, std::clamp(density / 100.0f, 0.0f, 1.0f), shift / 100.0f, 0};
        run_pass(encoder, "mask_fin", shaders::mask_fin(), finished, accumulated, nullptr, nullptr, nullptr, u);
        recycle(std::move(accumulated));
        accumulated = std::move(finished);
    }
    return accumulated;
}

// Takes over both targets and returns one of the same size as `input`. Without a mask, or with one
// that has no nodes, `result` passes through unchanged; a mask whose nodes are all disabled still
// takes the full path.
RenderTarget Engine::mix_mask(gpu::CommandEncoder& encoder, RenderTarget input, RenderTarget result, const Edit& edit,
                              const GpuAssetCache& assets) {
    if (!edit.mask || edit.mask->nodes.empty()) {
        recycle(std::move(input));
        return result;
    }
    // The reference is `input`, not `result`, so the shape passes are bound to the picture as it
    // was before the edit.
    RenderTarget mask = render_mask(encoder, input, *edit.mask, assets);
    RenderTarget mixed = target(input.width, input.height, kMaskFormat);
    run_pass(encoder, "mix_mask", shaders::mix_mask(), mixed, input, &result, &mask, nullptr, {});
    recycle(std::move(mask));
    recycle(std::move(result));
    recycle(std::move(input));
    return mixed;
}

}  // namespace vantorel::engine
