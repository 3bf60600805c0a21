#pragma once

#include <cstdint>
#include <optional>

#include "tools/tool.hpp"

// The multi-pass tools `Engine::apply_creative` runs itself, one file each, and what its dispatch
// hands them.
namespace vantorel::engine::develop {

// Read once before the dispatch for every edit.
struct CreativeFrame {
    float a = 0;  // "amount" / 100
    std::uint32_t w = 1;
    std::uint32_t h = 1;
    float m = 1;  // max(w, h)
    PassUniforms u;  // `size` of the input, every other slot 0
};

// The edit's effect over the whole frame in a new target of the input's size, or none when the
// tool has nothing to work on. The input is only read.
using Creative = std::optional<RenderTarget> (*)(Engine& engine, gpu::CommandEncoder& encoder,
                                                  const RenderTarget& input, const Params& params,
                                                  const GpuAssetCache& assets, const CreativeFrame& frame);

// A block with `size` = (w, h, 1 / w, 1 / h) (a zero side counts as 1 in the reciprocal), every
// other slot 0.
PassUniforms sized(std::uint32_t w, std::uint32_t h);
// A pass of the portrait family (a file under shaders/portrait/, named by its label) into a new
// target of w x h.
RenderTarget portrait_pass(Engine& engine, gpu::CommandEncoder& encoder, std::string_view label, std::uint32_t w,
                           std::uint32_t h, const RenderTarget& src, const RenderTarget* aux1, const RenderTarget* aux2,
                           const RenderTarget* aux3, const PassUniforms& u);

// The plane of that AI target kind, or null.
const RenderTarget* plane(const GpuAssetCache& assets, std::uint8_t kind);
// A pass of the creative family (a file under shaders/creative/) into a new target of w x h.
RenderTarget creative_pass(Engine& engine, gpu::CommandEncoder& encoder, std::string_view label,
                           std::uint32_t w, std::uint32_t h, const RenderTarget& src, const RenderTarget* aux1,
                           const RenderTarget* aux2, const RenderTarget* aux3, const PassUniforms& u);
// The target as a new one of w x h (the `copy` pass), for a result that a wide blur reduced.
RenderTarget full_size(Engine& engine, gpu::CommandEncoder& encoder, RenderTarget t, std::uint32_t w,
                       std::uint32_t h);

// The clone tool's spots drawn straight over `picture`, a whole working picture the caller owns
// and no longer needs as it was (no mask mixes it with the result); false, drawing nothing, for
// no valid spot.
bool clone_in_place(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& picture, const Params& p);

std::optional<RenderTarget> glow(Engine&, gpu::CommandEncoder&, const RenderTarget&, const Params&, const GpuAssetCache&, const CreativeFrame&);
std::optional<RenderTarget> starlight(Engine&, gpu::CommandEncoder&, const RenderTarget&, const Params&, const GpuAssetCache&, const CreativeFrame&);
std::optional<RenderTarget> mystical(Engine&, gpu::CommandEncoder&, const RenderTarget&, const Params&, const GpuAssetCache&, const CreativeFrame&);
std::optional<RenderTarget> neon(Engine&, gpu::CommandEncoder&, const RenderTarget&, const Params&, const GpuAssetCache&, const CreativeFrame&);
std::optional<RenderTarget> blur(Engine&, gpu::CommandEncoder&, const RenderTarget&, const Params&, const GpuAssetCache&, const CreativeFrame&);
std::optional<RenderTarget> clone(Engine&, gpu::CommandEncoder&, const RenderTarget&, const Params&, const GpuAssetCache&, const CreativeFrame&);
std::optional<RenderTarget> skin(Engine&, gpu::CommandEncoder&, const RenderTarget&, const Params&, const GpuAssetCache&, const CreativeFrame&);
std::optional<RenderTarget> face(Engine&, gpu::CommandEncoder&, const RenderTarget&, const Params&, const GpuAssetCache&, const CreativeFrame&);
std::optional<RenderTarget> body(Engine&, gpu::CommandEncoder&, const RenderTarget&, const Params&, const GpuAssetCache&, const CreativeFrame&);
std::optional<RenderTarget> bokeh(Engine&, gpu::CommandEncoder&, const RenderTarget&, const Params&, const GpuAssetCache&, const CreativeFrame&);
std::optional<RenderTarget> studio(Engine&, gpu::CommandEncoder&, const RenderTarget&, const Params&, const GpuAssetCache&, const CreativeFrame&);
std::optional<RenderTarget> background(Engine&, gpu::CommandEncoder&, const RenderTarget&, const Params&, const GpuAssetCache&, const CreativeFrame&);
std::optional<RenderTarget> match(Engine&, gpu::CommandEncoder&, const RenderTarget&, const Params&, const GpuAssetCache&, const CreativeFrame&);

}  // namespace vantorel::engine::develop
