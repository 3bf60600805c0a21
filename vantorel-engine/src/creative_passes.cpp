#include <algorithm>
#include <cmath>

#include "shaders.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

RenderTarget Engine::blur_wide(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma) {
    if (!(sigma > 10.0f)) return blur(encoder, src, sigma);
    // Beyond 2^20 the reduced picture is one pixel anyway; the bound keeps the cast defined.
    const auto c = static_cast<std::uint32_t>(std::ceil(std::min(sigma, 8.0f * 1048576.0f) / 8.0f));
    // Pre-blur so the reduced copy's bilinear samples do not alias.
    RenderTarget pre = blur(encoder, src, std::min(0.5f * static_cast<float>(c), 10.0f));
    RenderTarget small = target(std::max(src.width / c, 1u), std::max(src.height / c, 1u), gpu::TextureFormat::Rgba16Float);
    run_pass(encoder, "copy", shaders::copy(), small, pre, nullptr, nullptr, nullptr, {});
    recycle(std::move(pre));
    RenderTarget result = blur(encoder, small, sigma / static_cast<float>(c));
    recycle(std::move(small));
    return result;
}

}  // namespace vantorel::engine
