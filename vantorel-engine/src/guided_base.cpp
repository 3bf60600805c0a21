#include <cmath>

#include "blur_levels.hpp"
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
// At reduced scale the means stay on the reduced grid, the coefficients are taken there from
// them texel by texel and blurred there again, and the map is sampled bilinearly by its reader:
// neither the means nor the coefficients exist at the full size.
BlurredMap Engine::guided_map(gpu::CommandEncoder& encoder, const RenderTarget& src, float radius, float eps) {
    const float sigma = blur_levels::clamp_sigma(radius * 0.5f);
    const int levels = full_size_blur() ? 0 : blur_levels::reduce_levels(sigma);
    PassUniforms u;
    u.p0[0] = eps > kMinEps ? eps : kMinEps;  // NaN too
    if (levels == 0) {
        BlurredMap means = blur_map(encoder, src, sigma, "sm_prep", source("sm_prep"));
        RenderTarget coefficients = target(means.texture.width, means.texture.height, kFormat);
        run_pass(encoder, "sm_coef", source("sm_coef"), coefficients, means.texture, nullptr, nullptr, nullptr, u);
        recycle(std::move(means.texture));
        BlurredMap blurred = blur_map(encoder, coefficients, sigma);
        recycle(std::move(coefficients));
        return blurred;
    }
    BlurredMap reduced = reduce(encoder, src, levels, "sm_prep", source("sm_prep"));
    // The means are read texel by texel (no sample between texels); the blurred coefficients are
    // sampled bilinearly.
    RenderTarget means = gauss(encoder, reduced.texture, blur_levels::level_sigma(sigma, levels, true, false));
    recycle(std::move(reduced.texture));
    RenderTarget coefficients = target(means.width, means.height, kFormat);
    run_pass(encoder, "sm_coef", source("sm_coef"), coefficients, means, nullptr, nullptr, nullptr, u);
    recycle(std::move(means));
    RenderTarget blurred = gauss(encoder, coefficients, blur_levels::level_sigma(sigma, levels, false, true));
    recycle(std::move(coefficients));
    return {std::move(blurred), reduced.uv};
}

RenderTarget Engine::guided_base(gpu::CommandEncoder& encoder, const RenderTarget& src, float radius, float eps) {
    BlurredMap coefficients = guided_map(encoder, src, radius, eps);
    PassUniforms u;
    u.p1 = coefficients.uv;
    RenderTarget base = target(src.width, src.height, kFormat);
    run_pass(encoder, "sm_apply", source("sm_apply"), base, src, &coefficients.texture, nullptr, nullptr, u);
    recycle(std::move(coefficients.texture));
    return base;
}

}  // namespace vantorel::engine
