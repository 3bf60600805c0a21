#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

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
    if (pass == "sm_fold") return embedded::engine_shaders::find("smooth/sm_fold.glsl");
    if (pass == "gauss_unfold") return embedded::engine_shaders::find("blur/gauss_unfold.glsl");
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

// One axis of `Engine::gauss` (vertical: along y) into a pooled target of the source's size.
RenderTarget gauss_axis(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma, bool vertical) {
    PassUniforms u = blur_levels::gauss_taps(sigma);
    u.p0 = {vertical ? 0.0f : 1.0f / static_cast<float>(src.width), vertical ? 1.0f / static_cast<float>(src.height) : 0.0f,
            sigma, u.p0[3]};
    RenderTarget out = engine.target(src.width, src.height, kFormat);
    engine.run_pass(encoder, "gauss", shaders::gauss(), out, src, nullptr, nullptr, nullptr, u);
    return out;
}

// "sm_fold" of the guided filter's inputs made from each texel it reads (with a fold of 0 rows,
// each texel's own inputs twice).
std::string_view prepared() {
    static const std::string text =
        std::string("#define PREFILTER(c) sm_prep(c)\n").append(source("sm_prep")).append("\n").append(source("sm_fold"));
    return text;
}

// The guided filter's coefficient map from its inputs `in` (made from each texel by "sm_prep" when
// `prep`), its passes on a target of about half the height: row y's pair in rg and row y + off's
// in ba, each half with the rows past the middle that the two vertical kernels read, so both
// halves see what they see over the whole map; the last pass writes the map's own rows. The same
// floats as the passes over the whole map. None where a kernel spreads its taps or the halves'
// overlap leaves little to gain.
std::optional<RenderTarget> folded_map(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& in, bool prep,
                                       float means_sigma, float coef_sigma, float eps) {
    const auto whole_texels = [](float sigma) { return std::ceil(2.4f * std::max(sigma, 0.5f)) <= 24.0f; };
    if (!whole_texels(means_sigma) || !whole_texels(coef_sigma)) return std::nullopt;
    const std::uint32_t w = in.width;
    const std::uint32_t h = in.height;
    const std::uint32_t split = (h + 1) / 2;
    const auto reach = static_cast<std::uint32_t>(blur_levels::taps_a_side(means_sigma) + blur_levels::taps_a_side(coef_sigma));
    const std::uint64_t height = std::uint64_t{split} + reach;
    if (4 * height > 3 * std::uint64_t{h}) return std::nullopt;
    const auto folded = static_cast<std::uint32_t>(height);
    const std::uint32_t offset = h - folded;

    PassUniforms fold;
    fold.p0[0] = static_cast<float>(offset);
    RenderTarget pairs = engine.target(w, folded, kFormat);
    engine.run_pass(encoder, prep ? "sm_prep" : "sm_fold", prep ? prepared() : source("sm_fold"), pairs, in, nullptr,
                    nullptr, nullptr, fold);
    RenderTarget rows = gauss_axis(engine, encoder, pairs, means_sigma, false);
    engine.recycle(std::move(pairs));
    RenderTarget means = gauss_axis(engine, encoder, rows, means_sigma, true);
    engine.recycle(std::move(rows));
    PassUniforms both;
    both.p0 = {fit_eps(eps), fit_eps(eps), 0.0f, 0.0f};
    RenderTarget coefficients = engine.target(w, folded, kFormat);
    engine.run_pass(encoder, "sm_coef_pair", source("sm_coef_pair"), coefficients, means, nullptr, nullptr, nullptr, both);
    engine.recycle(std::move(means));
    RenderTarget horizontal = gauss_axis(engine, encoder, coefficients, coef_sigma, false);
    engine.recycle(std::move(coefficients));
    PassUniforms u = blur_levels::gauss_taps(coef_sigma);
    u.p0 = {0.0f, 1.0f / static_cast<float>(h), coef_sigma, u.p0[3]};
    u.flags = {static_cast<float>(split), static_cast<float>(offset), 0.0f, 0.0f};
    RenderTarget map = engine.target(w, h, kFormat);
    engine.run_pass(encoder, "gauss_unfold", source("gauss_unfold"), map, horizontal, nullptr, nullptr, nullptr, u);
    engine.recycle(std::move(horizontal));
    return map;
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
        if (!unfolded_maps_)
            if (std::optional<RenderTarget> map = folded_map(*this, encoder, src, true, sigma, sigma, eps)) return {std::move(*map)};
        RenderTarget inputs = target(src.width, src.height, kFormat);
        run_pass(encoder, "sm_prep", prepared(), inputs, src, nullptr, nullptr, nullptr, PassUniforms{});
        RenderTarget means = gauss(encoder, inputs, sigma);
        recycle(std::move(inputs));
        RenderTarget coefficients = target(means.width, means.height, kFormat);
        run_pass(encoder, "sm_coef", source("sm_coef"), coefficients, means, nullptr, nullptr, nullptr, u);
        recycle(std::move(means));
        BlurredMap blurred = blur_map(encoder, coefficients, sigma);
        recycle(std::move(coefficients));
        return blurred;
    }
    BlurredMap reduced = reduce(encoder, src, levels, "sm_prep", source("sm_prep"));
    const float means_sigma = blur_levels::level_sigma(sigma, levels, true, false);
    const float coef_sigma = blur_levels::level_sigma(sigma, levels, false, true);
    if (!unfolded_maps_) {
        if (std::optional<RenderTarget> map = folded_map(*this, encoder, reduced.texture, false, means_sigma, coef_sigma, eps)) {
            recycle(std::move(reduced.texture));
            return {std::move(*map), reduced.uv};
        }
    }
    // The means are read texel by texel (no sample between texels); the blurred coefficients are
    // sampled bilinearly.
    RenderTarget means = gauss(encoder, reduced.texture, means_sigma);
    recycle(std::move(reduced.texture));
    RenderTarget coefficients = target(means.width, means.height, kFormat);
    run_pass(encoder, "sm_coef", source("sm_coef"), coefficients, means, nullptr, nullptr, nullptr, u);
    recycle(std::move(means));
    RenderTarget blurred = gauss(encoder, coefficients, coef_sigma);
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
    RenderTarget inputs = engine.target(src.width, src.height, kFormat);
    engine.run_pass(encoder, "sm_prep", prepared(), inputs, src, nullptr, nullptr, nullptr, PassUniforms{});
    RenderTarget means = blur_pair(engine, encoder, inputs, wide_taps_u, narrow_taps_u, wide_taps, narrow_taps, false);
    engine.recycle(std::move(inputs));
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
