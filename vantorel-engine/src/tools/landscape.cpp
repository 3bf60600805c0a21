/*
 * Helpers for tools that run several passes: a lookup of cached planes, a shared store of shader
 * texts, and a pass that draws into a fresh target and returns it for the next step.
 */
#include "tools/landscape.hpp"

#include <map>
#include <mutex>
#include <string>

namespace vantorel::engine::develop::landscape {

const RenderTarget* plane(const GpuAssetCache& assets, AiTarget kind) {
    const auto it = assets.planes.find(static_cast<std::uint8_t>(kind));
    // The pointer leads into the cache itself, so it must not outlive the entry.
    return it == assets.planes.end() ? nullptr : &it->second;
}

std::string_view joined(std::string_view label, std::string_view files, std::span<const Slot> slots) {
    // Engines on several threads share it; map nodes never move, so the views stay valid.
    static std::mutex lock;
    static std::map<std::string, std::string, std::less<>> sources;
    const std::scoped_lock hold(lock);
    // On a hit the files and slots are ignored; the label alone decides.
    if (const auto it = sources.find(label); it != sources.end()) return it->second;
    return sources.emplace(std::string(label), pass_source(files, slots)).first->second;
}

RenderTarget pass(Engine& engine, gpu::CommandEncoder& encoder, std::string_view label, std::string_view source,
                  std::uint32_t w, std::uint32_t h, const RenderTarget& src, const RenderTarget* aux1,
                  const RenderTarget* aux2, const RenderTarget* aux3, const PassUniforms& u) {
    // The caller takes over this target and has to recycle it or leave it in scratch.
    RenderTarget out = engine.target(w, h, kF16);
    engine.run_pass(encoder, label, source, out, src, aux1, aux2, aux3, u);
    return out;
}

}  // namespace vantorel::engine::develop::landscape
