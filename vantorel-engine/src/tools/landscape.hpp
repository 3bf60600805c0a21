#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tools/tool.hpp"

// What the landscape tools' chains share: their planes, sizes and inner passes.
namespace vantorel::engine::develop::landscape {

inline constexpr auto kF16 = gpu::TextureFormat::Rgba16Float;

// The AI plane of that kind in the cache, or null.
const RenderTarget* plane(const GpuAssetCache& assets, AiTarget kind);

// `pass_source` of the files ("a.glsl+b.glsl"), built once per label: a label stands for one source.
std::string_view joined(std::string_view label, std::string_view files, std::span<const Slot> slots);

// One pass of a chain into a new w x h target from the pool.
RenderTarget pass(Engine& engine, gpu::CommandEncoder& encoder, std::string_view label, std::string_view source,
                  std::uint32_t w, std::uint32_t h, const RenderTarget& src, const RenderTarget* aux1,
                  const RenderTarget* aux2, const RenderTarget* aux3, const PassUniforms& u);

}  // namespace vantorel::engine::develop::landscape

namespace vantorel::engine::develop {
// The sun rays' reduced copy for a picture of w x h: the long side 512, the other to the nearest
// pixel, at least 1.
std::array<std::uint32_t, 2> sun_march_size(std::uint32_t w, std::uint32_t h);
}  // namespace vantorel::engine::develop
