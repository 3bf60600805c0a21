#include <algorithm>
#include <cmath>
#include <string_view>

#include "shaders.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

namespace {

constexpr auto kFormat = gpu::TextureFormat::Rgba16Float;
// Keeps the fit's denominator away from zero over a flat guide.
constexpr float kMinEps = 1e-6f;

std::string_view refine_pass(std::string_view file) {
    return embedded::engine_shaders::find(file);
}

}  // namespace

RenderTarget Engine::guided_refine(gpu::CommandEncoder& encoder, const RenderTarget& plane, const RenderTarget& guide,
                                   float radius, float eps) {
    const std::uint32_t w = guide.width;
    const std::uint32_t h = guide.height;
    // A NaN radius reaches `blur` as NaN, which blurs with its smallest sigma.
    const float sigma = std::max(0.5f * radius, 0.5f);
    eps = std::isfinite(eps) ? std::max(eps, kMinEps) : kMinEps;
    PassUniforms zero;

    RenderTarget pair = target(w, h, kFormat);
    run_pass(encoder, "ls_pair", refine_pass("mask/refine_pair.glsl"), pair, guide, &plane, nullptr, nullptr, zero);
    RenderTarget means = blur(encoder, pair, sigma);
    // Each target goes back once the pass that reads it last is recorded, for the next to reuse.
    recycle(std::move(pair));

    RenderTarget fit = target(w, h, kFormat);
    PassUniforms fit_uniforms;
    fit_uniforms.p0[0] = eps;
    run_pass(encoder, "ls_fit", refine_pass("mask/refine_fit.glsl"), fit, means, nullptr, nullptr, nullptr, fit_uniforms);
    recycle(std::move(means));
    RenderTarget fit_means = blur(encoder, fit, sigma);
    recycle(std::move(fit));

    RenderTarget refined = target(w, h, kFormat);
    run_pass(encoder, "ls_follow", refine_pass("mask/refine_follow.glsl"), refined, guide, &fit_means, nullptr, nullptr,
             zero);
    recycle(std::move(fit_means));
    return refined;
}

}  // namespace vantorel::engine
