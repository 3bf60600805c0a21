#include <cmath>

#include "shaders.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

namespace {

constexpr auto kFormat = gpu::TextureFormat::Rgba16Float;

std::string_view source(std::string_view pass) {
    if (pass == "sm_prep") return embedded::engine_shaders::find("smooth/sm_prep.glsl");
    if (pass == "sm_coef") return embedded::engine_shaders::find("smooth/sm_coef.glsl");
    return embedded::engine_shaders::find("smooth/sm_apply.glsl");
}

// Keeps a/(v + eps) defined where the picture is flat (v = 0).
constexpr float kMinEps = 1e-6f;

}  // namespace

// A guided filter of the encoded luma guided by itself, with Gaussian means in place of box means.
RenderTarget Engine::guided_base(gpu::CommandEncoder& encoder, const RenderTarget& src, float radius, float eps) {
    const std::uint32_t w = src.width;
    const std::uint32_t h = src.height;
    const float sigma = radius * 0.5f;
    RenderTarget prepared = target(w, h, kFormat);
    run_pass(encoder, "sm_prep", source("sm_prep"), prepared, src, nullptr, nullptr, nullptr, PassUniforms{});
    RenderTarget means = blur(encoder, prepared, sigma);
    recycle(std::move(prepared));

    PassUniforms u;
    u.p0[0] = eps > kMinEps ? eps : kMinEps;  // NaN too
    RenderTarget coefficients = target(w, h, kFormat);
    run_pass(encoder, "sm_coef", source("sm_coef"), coefficients, means, nullptr, nullptr, nullptr, u);
    recycle(std::move(means));
    RenderTarget blurred = blur(encoder, coefficients, sigma);
    recycle(std::move(coefficients));

    RenderTarget base = target(w, h, kFormat);
    run_pass(encoder, "sm_apply", source("sm_apply"), base, src, &blurred, nullptr, nullptr, u);
    recycle(std::move(blurred));
    return base;
}

}  // namespace vantorel::engine
