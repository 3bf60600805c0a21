#include <algorithm>
#include <cmath>

#include "shaders.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

RenderTarget Engine::blur(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma) {
    // NaN would reach the shader's tap count; it blurs as the smallest sigma.
    sigma = std::isnan(sigma) ? 0.5f : std::clamp(sigma, 0.5f, 48.0f);
    const std::uint32_t w = src.width;
    const std::uint32_t h = src.height;
    RenderTarget horizontal = target(w, h, gpu::TextureFormat::Rgba16Float);
    RenderTarget vertical = target(w, h, gpu::TextureFormat::Rgba16Float);
    PassUniforms u;
    u.p0 = {1.0f / static_cast<float>(w), 0.0f, sigma, 0.0f};
    run_pass(encoder, "gauss", shaders::gauss(), horizontal, src, nullptr, nullptr, nullptr, u);
    u.p0 = {0.0f, 1.0f / static_cast<float>(h), sigma, 0.0f};
    run_pass(encoder, "gauss", shaders::gauss(), vertical, horizontal, nullptr, nullptr, nullptr, u);
    recycle(std::move(horizontal));
    return vertical;
}

}  // namespace vantorel::engine
