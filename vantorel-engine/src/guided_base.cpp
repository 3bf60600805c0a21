#include <cmath>
#include <optional>

#include "blur_levels.hpp"
#include "guided_pair.hpp"
#include "shaders.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

namespace {

constexpr auto kFormat = gpu::TextureFormat::Rgba16Float;

std::string_view source(std::string_view pass) {
    if (pass == "sm_prep") return embedded::engine_shaders::find("smooth/sm_prep.glsl");
    if (pass == "sm_coef") return embedded::engine_shaders::find("smooth/sm_coef.glsl");
    if (pass == "sm_coef_pair") return embedded::engine_shaders::find("smooth/sm_coef_pair.glsl");
    if (pass == "gauss_pair") return embedded::engine_shaders::find("blur/gauss_pair.glsl");
    return embedded::engine_shaders::find("smooth/sm_apply.glsl");
}

// Keeps a/(v + eps) defined where the picture is flat (v = 0).
constexpr float kMinEps = 1e-6f;

float fit_eps(float eps) { return eps > kMinEps ? eps : kMinEps; }  // NaN too

// Both axes of the two kernels of "gauss_pair"; `own` when each kernel blurs its own pair.
RenderTarget blur_pair(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& src, const PassUniforms& wide,
                       const PassUniforms& narrow, int wide_taps, int narrow_taps, bool own) {
    PassUniforms u = wide;
    u.size = {static_cast<float>(wide_taps), static_cast<float>(narrow_taps), 0.0f, 0.0f};
    u.flags = narrow.p1;
    u.p0 = {0.0f, own ? 1.0f : 0.0f, wide.p0[3], narrow.p0[3]};
    RenderTarget horizontal = engine.target(src.width, src.height, kFormat);
    engine.run_pass(encoder, "gauss_pair", source("gauss_pair"), horizontal, src, nullptr, nullptr, nullptr, u);
    u.p0[0] = 1.0f;
    u.p0[1] = 1.0f;
    RenderTarget vertical = engine.target(src.width, src.height, kFormat);
    engine.run_pass(encoder, "gauss_pair", source("gauss_pair"), vertical, horizontal, nullptr, nullptr, nullptr, u);
    engine.recycle(std::move(horizontal));
    return vertical;
}

}  // namespace

// A guided filter of the encoded luma guided by itself, with Gaussian means in place of box means.
// At reduced scale the means stay on the reduced grid, the coefficients are taken there from
// them texel by texel and blurred there again, and the map is sampled bilinearly by its reader:
// neither the means nor the coefficients exist at the full size.
BlurredMap Engine::guided_map(gpu::CommandEncoder& encoder, const RenderTarget& src, float radius, float eps) {
    const float sigma = blur_levels::clamp_sigma(radius * 0.5f);
    const int levels = full_size_blur() ? 0 : blur_levels::reduce_levels(sigma);
    PassUniforms u;
    u.p0[0] = fit_eps(eps);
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

std::optional<RenderTarget> guided_pair(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& src,
                                        float narrow_radius, float narrow_eps, float wide_radius, float wide_eps) {
    const float narrow = blur_levels::clamp_sigma(narrow_radius * 0.5f);
    const float wide = blur_levels::clamp_sigma(wide_radius * 0.5f);
    const int narrow_taps = blur_levels::taps_a_side(narrow);
    const int wide_taps = blur_levels::taps_a_side(wide);
    const bool full_size = engine.full_size_blur() || blur_levels::reduce_levels(wide) == 0;
    if (!full_size || std::ceil(2.4f * wide) > 24.0f || narrow_taps > 4 || narrow_taps > wide_taps) return std::nullopt;
    const PassUniforms wide_taps_u = blur_levels::gauss_taps(wide);
    const PassUniforms narrow_taps_u = blur_levels::gauss_taps(narrow);
    RenderTarget prepared = engine.target(src.width, src.height, kFormat);
    engine.run_pass(encoder, "sm_prep", source("sm_prep"), prepared, src, nullptr, nullptr, nullptr, PassUniforms{});
    RenderTarget means = blur_pair(engine, encoder, prepared, wide_taps_u, narrow_taps_u, wide_taps, narrow_taps, false);
    engine.recycle(std::move(prepared));
    PassUniforms eps;
    eps.p0 = {fit_eps(narrow_eps), fit_eps(wide_eps), 0.0f, 0.0f};
    RenderTarget coefficients = engine.target(src.width, src.height, kFormat);
    engine.run_pass(encoder, "sm_coef_pair", source("sm_coef_pair"), coefficients, means, nullptr, nullptr, nullptr, eps);
    engine.recycle(std::move(means));
    RenderTarget blurred = blur_pair(engine, encoder, coefficients, wide_taps_u, narrow_taps_u, wide_taps, narrow_taps, true);
    engine.recycle(std::move(coefficients));
    return blurred;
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
