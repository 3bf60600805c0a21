#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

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
    if (pass == "sm_stack") return embedded::engine_shaders::find("smooth/sm_stack.glsl");
    return embedded::engine_shaders::find("smooth/sm_apply.glsl");
}

// The pass `label` of `text` with its tap counts written out (each `defines` name in front, set to
// its count), compiled once for each set of counts as "<label>#<counts>", which counts as `label`
// too. Past 24 taps, or with the engine's tap loop as the reference, the loop over the counts in
// the uniforms.
shaders::Kernel written_out(const Engine& engine, std::string_view label, std::string_view text,
                            std::initializer_list<std::pair<std::string_view, int>> defines) {
    std::string key(label);
    std::string front;
    for (const auto& [name, count] : defines) {
        if (count > 24 || engine.gauss_tap_loop()) return {label, text};
        key += (front.empty() ? "#" : ".") + std::to_string(count);
        front += "#define " + std::string(name) + " " + std::to_string(count) + "\n";
    }
    static std::mutex guard;
    static std::map<std::string, std::string, std::less<>> sources;
    const std::lock_guard lock(guard);
    auto it = sources.find(key);
    if (it == sources.end()) it = sources.emplace(key, front.append(text)).first;
    return {it->first, it->second};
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
    const shaders::Kernel k =
        written_out(engine, "gauss_pair", source("gauss_pair"), {{"PAIR_WIDE", wide_taps}, {"PAIR_NARROW", narrow_taps}});
    RenderTarget horizontal = engine.target(src.width, src.height, kFormat);
    engine.run_pass(encoder, k.label, k.source, horizontal, src, nullptr, nullptr, nullptr, u);
    u.p0[0] = 1.0f;
    u.p0[1] = 1.0f;
    RenderTarget vertical = engine.target(src.width, src.height, kFormat);
    engine.run_pass(encoder, k.label, k.source, vertical, horizontal, nullptr, nullptr, nullptr, u);
    engine.recycle(std::move(horizontal));
    return vertical;
}

// One axis of `Engine::gauss` (vertical: along y) into a pooled target of the source's size.
RenderTarget gauss_axis(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma, bool vertical) {
    PassUniforms u = blur_levels::gauss_taps(sigma);
    u.p0 = {vertical ? 0.0f : 1.0f / static_cast<float>(src.width), vertical ? 1.0f / static_cast<float>(src.height) : 0.0f,
            sigma, u.p0[3]};
    RenderTarget out = engine.target(src.width, src.height, kFormat);
    const shaders::Kernel kernel = shaders::gauss(sigma, engine.gauss_tap_loop());
    engine.run_pass(encoder, kernel.label, kernel.source, out, src, nullptr, nullptr, nullptr, u);
    return out;
}

// "gauss_pair" writing the rows of one folded map (count 1) or of two (count 2).
std::string_view unfold(int count) {
    static const std::string one = std::string("#define UNFOLD 1\n").append(source("gauss_pair"));
    static const std::string two = std::string("#define UNFOLD 2\n").append(source("gauss_pair"));
    return count == 1 ? one : two;
}

// "sm_fold" of the guided filter's inputs made from each texel it reads (with a fold of 0 rows,
// each texel's own inputs twice).
std::string_view prepared() {
    static const std::string text =
        std::string("#define PREFILTER(c) sm_prep(c)\n").append(source("sm_prep")).append("\n").append(source("sm_fold"));
    return text;
}

// Two rows of a map of h rows in each texel of a target of `rows` rows: row y in rg and row
// y + offset in ba; rows from `split` on are read in ba. Each half keeps `reach` rows past the
// middle, so vertical kernels of that many taps a side in all see in it what they see over the
// whole map.
struct Fold {
    std::uint32_t split = 0;
    std::uint32_t offset = 0;
    std::uint32_t rows = 0;
};

// None where the kernels spread their taps or the halves' overlap leaves little to gain.
std::optional<Fold> fold_for(std::uint32_t h, std::initializer_list<float> sigmas) {
    std::uint64_t reach = 0;
    for (const float sigma : sigmas) {
        if (std::ceil(2.4f * std::max(sigma, 0.5f)) > 24.0f) return std::nullopt;
        reach += static_cast<std::uint64_t>(blur_levels::taps_a_side(sigma));
    }
    const std::uint32_t split = (h + 1) / 2;
    const std::uint64_t rows = split + reach;
    if (4 * rows > 3 * std::uint64_t{h}) return std::nullopt;
    return Fold{split, h - static_cast<std::uint32_t>(rows), static_cast<std::uint32_t>(rows)};
}

// The guided filter's inputs `in` (made from each texel by "sm_prep" when `prep`) folded.
RenderTarget fold_inputs(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& in, bool prep, const Fold& f) {
    PassUniforms u;
    u.p0[0] = static_cast<float>(f.offset);
    RenderTarget pairs = engine.target(in.width, f.rows, kFormat);
    engine.run_pass(encoder, prep ? "sm_prep" : "sm_fold", prep ? prepared() : source("sm_fold"), pairs, in, nullptr,
                    nullptr, nullptr, u);
    return pairs;
}

// The coefficients of two pairs of means (rg with `first` eps, ba with `second`); takes the means.
RenderTarget coefficient_pairs(Engine& engine, gpu::CommandEncoder& encoder, RenderTarget means, float first, float second) {
    PassUniforms eps;
    eps.p0 = {fit_eps(first), fit_eps(second), 0.0f, 0.0f};
    RenderTarget coefficients = engine.target(means.width, means.height, kFormat);
    engine.run_pass(encoder, "sm_coef_pair", source("sm_coef_pair"), coefficients, means, nullptr, nullptr, nullptr, eps);
    engine.recycle(std::move(means));
    return coefficients;
}

// "sm_stack" taking the means' last axis to the coefficients of both halves: the floats of that
// axis by "gauss" and "sm_coef_pair" after it, in one pass.
std::string_view means_to_coefficients() {
    static const std::string text = std::string("#define COEFFICIENTS\n")
                                        .append(source("sm_coef_pair"))
                                        .append("\n")
                                        .append(source("sm_stack"));
    return text;
}

// The coefficients of folded inputs, blurred along x: the means and the coefficients of both
// halves (their last axis and the coefficients in one pass), and the first axis of their blur,
// each pass over the folded rows.
RenderTarget folded_coefficients(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& pairs, float means_sigma,
                                 float coef_sigma, float eps) {
    RenderTarget rows = gauss_axis(engine, encoder, pairs, means_sigma, false);
    PassUniforms u = blur_levels::gauss_taps(means_sigma);
    u.size = {static_cast<float>(blur_levels::taps_a_side(means_sigma)), 0.0f, 0.0f, 0.0f};
    u.p0 = {0.0f, fit_eps(eps), fit_eps(eps), u.p0[3]};
    RenderTarget coefficients = engine.target(rows.width, rows.height, kFormat);
    const shaders::Kernel k = written_out(engine, "sm_means_coef", means_to_coefficients(),
                                          {{"STACK_TAPS", blur_levels::taps_a_side(means_sigma)}});
    engine.run_pass(encoder, k.label, k.source, coefficients, rows, nullptr, nullptr, nullptr, u);
    engine.recycle(std::move(rows));
    RenderTarget horizontal = gauss_axis(engine, encoder, coefficients, coef_sigma, false);
    engine.recycle(std::move(coefficients));
    return horizontal;
}

// The guided filter's coefficients from its inputs blurred along x over the folded rows.
struct FoldedRows {
    RenderTarget rows;
    Fold fold;
};
std::optional<FoldedRows> folded_rows(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& in, bool prep,
                                      float means_sigma, float coef_sigma, float eps) {
    const std::optional<Fold> f = fold_for(in.height, {means_sigma, coef_sigma});
    if (!f) return std::nullopt;
    RenderTarget pairs = fold_inputs(engine, encoder, in, prep, *f);
    RenderTarget horizontal = folded_coefficients(engine, encoder, pairs, means_sigma, coef_sigma, eps);
    engine.recycle(std::move(pairs));
    return FoldedRows{std::move(horizontal), *f};
}

Vec4 fold_place(const Fold& f) {
    return {static_cast<float>(f.split), static_cast<float>(f.offset), static_cast<float>(f.rows), 1.0f};
}

// The guided filter's coefficient map from its inputs, its passes over the folded rows but the
// last, which writes the map's own rows: the same floats as the passes over the whole map.
std::optional<RenderTarget> folded_map(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& in, bool prep,
                                       float means_sigma, float coef_sigma, float eps) {
    std::optional<FoldedRows> folded = folded_rows(engine, encoder, in, prep, means_sigma, coef_sigma, eps);
    if (!folded) return std::nullopt;
    RenderTarget horizontal = std::move(folded->rows);
    const Fold* f = &folded->fold;
    PassUniforms u = blur_levels::gauss_taps(coef_sigma);
    u.size = {static_cast<float>(blur_levels::taps_a_side(coef_sigma)), 0.0f, static_cast<float>(f->split),
              static_cast<float>(f->offset)};
    u.p0 = {0.0f, 0.0f, u.p0[3], 0.0f};
    RenderTarget map = engine.target(in.width, in.height, kFormat);
    const shaders::Kernel k = written_out(engine, "gauss_unfold", unfold(1),
                                          {{"PAIR_WIDE", blur_levels::taps_a_side(coef_sigma)}, {"PAIR_NARROW", 0}});
    engine.run_pass(encoder, k.label, k.source, map, horizontal, nullptr, nullptr, nullptr, u);
    engine.recycle(std::move(horizontal));
    return map;
}

// Both filters' coefficients blurred along x over the folded rows of one fold of the picture's
// inputs.
struct FoldedPairRows {
    RenderTarget wide;
    RenderTarget narrow;
    Fold fold;
};
std::optional<FoldedPairRows> folded_pair_rows(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& src,
                                               float narrow, float narrow_eps, float wide, float wide_eps) {
    const std::optional<Fold> f = fold_for(src.height, {wide, wide});
    if (!f) return std::nullopt;
    RenderTarget pairs = fold_inputs(engine, encoder, src, true, *f);
    RenderTarget wide_rows = folded_coefficients(engine, encoder, pairs, wide, wide, wide_eps);
    RenderTarget narrow_rows = folded_coefficients(engine, encoder, pairs, narrow, narrow, narrow_eps);
    engine.recycle(std::move(pairs));
    return FoldedPairRows{std::move(wide_rows), std::move(narrow_rows), *f};
}

// `guided_pair` over the folded rows, the last pass writing both maps' own rows.
std::optional<RenderTarget> folded_pair(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& src,
                                        float narrow, float narrow_eps, float wide, float wide_eps) {
    std::optional<FoldedPairRows> folded = folded_pair_rows(engine, encoder, src, narrow, narrow_eps, wide, wide_eps);
    if (!folded) return std::nullopt;
    const Fold& f = folded->fold;
    const PassUniforms narrow_u = blur_levels::gauss_taps(narrow);
    PassUniforms u = blur_levels::gauss_taps(wide);
    u.size = {static_cast<float>(blur_levels::taps_a_side(wide)), static_cast<float>(blur_levels::taps_a_side(narrow)),
              static_cast<float>(f.split), static_cast<float>(f.offset)};
    u.p0 = {0.0f, 0.0f, u.p0[3], narrow_u.p0[3]};
    u.flags = narrow_u.p1;
    RenderTarget maps = engine.target(src.width, src.height, kFormat);
    const shaders::Kernel k =
        written_out(engine, "gauss_unfold_pair", unfold(2),
                    {{"PAIR_WIDE", blur_levels::taps_a_side(wide)}, {"PAIR_NARROW", blur_levels::taps_a_side(narrow)}});
    engine.run_pass(encoder, k.label, k.source, maps, folded->wide, &folded->narrow, nullptr, nullptr, u);
    engine.recycle(std::move(folded->wide));
    engine.recycle(std::move(folded->narrow));
    return maps;
}

// Whether two guided maps of these sigmas pair: both at full size, the wide kernel's taps not
// spread, the narrow one's at most four a side and no more than the wide one's.
bool pairs_at_full_size(const Engine& engine, float narrow, float wide) {
    const int narrow_taps = blur_levels::taps_a_side(narrow);
    const bool full_size = engine.full_size_blur() || blur_levels::reduce_levels(wide) == 0;
    return full_size && std::ceil(2.4f * wide) <= 24.0f && narrow_taps <= 4 &&
           narrow_taps <= blur_levels::taps_a_side(wide);
}

// The last axis of a coefficient blur over folded rows, into the band of `stack` from row `first` on.
void stack_band(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& stack, const RenderTarget& rows,
                float sigma, std::uint32_t first) {
    RectDraw draw;
    draw.rect = {0, first, rows.width, rows.height};
    draw.uniforms = blur_levels::gauss_taps(sigma);
    draw.uniforms.size = {static_cast<float>(blur_levels::taps_a_side(sigma)), 0.0f, 0.0f, 0.0f};
    draw.uniforms.p0 = {static_cast<float>(first), 0.0f, 0.0f, draw.uniforms.p0[3]};
    const shaders::Kernel k =
        written_out(engine, "sm_stack", source("sm_stack"), {{"STACK_TAPS", blur_levels::taps_a_side(sigma)}});
    engine.run_pass_rects(encoder, k.label, k.source, stack, rows, nullptr, std::span(&draw, 1));
}

}  // namespace

std::optional<FoldedMap> folded_guided_map(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& src,
                                           float radius, float eps) {
    const float sigma = blur_levels::clamp_sigma(radius * 0.5f);
    const bool full_size = engine.full_size_blur() || blur_levels::reduce_levels(sigma) == 0;
    if (!full_size || engine.unfolded_maps() || engine.sampled_detail_reads()) return std::nullopt;
    std::optional<FoldedRows> folded = folded_rows(engine, encoder, src, true, sigma, sigma, eps);
    if (!folded) return std::nullopt;
    RenderTarget map = gauss_axis(engine, encoder, folded->rows, sigma, true);
    engine.recycle(std::move(folded->rows));
    return FoldedMap{std::move(map), fold_place(folded->fold)};
}

std::optional<FoldedMap> folded_guided_pair(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& src,
                                            float narrow_radius, float narrow_eps, float wide_radius, float wide_eps) {
    const float narrow = blur_levels::clamp_sigma(narrow_radius * 0.5f);
    const float wide = blur_levels::clamp_sigma(wide_radius * 0.5f);
    if (!pairs_at_full_size(engine, narrow, wide) || engine.unfolded_maps() || engine.sampled_detail_reads())
        return std::nullopt;
    std::optional<FoldedPairRows> folded = folded_pair_rows(engine, encoder, src, narrow, narrow_eps, wide, wide_eps);
    if (!folded) return std::nullopt;
    const std::uint32_t rows = folded->fold.rows;
    RenderTarget stack = engine.target(src.width, 2 * rows, kFormat);
    stack_band(engine, encoder, stack, folded->narrow, narrow, 0);
    stack_band(engine, encoder, stack, folded->wide, wide, rows);
    engine.recycle(std::move(folded->narrow));
    engine.recycle(std::move(folded->wide));
    return FoldedMap{std::move(stack), fold_place(folded->fold)};
}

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
    if (!pairs_at_full_size(engine, narrow, wide)) return std::nullopt;
    const int narrow_taps = blur_levels::taps_a_side(narrow);
    const int wide_taps = blur_levels::taps_a_side(wide);
    if (!engine.unfolded_maps())
        if (std::optional<RenderTarget> maps = folded_pair(engine, encoder, src, narrow, narrow_eps, wide, wide_eps)) return maps;
    const PassUniforms wide_taps_u = blur_levels::gauss_taps(wide);
    const PassUniforms narrow_taps_u = blur_levels::gauss_taps(narrow);
    RenderTarget inputs = engine.target(src.width, src.height, kFormat);
    engine.run_pass(encoder, "sm_prep", prepared(), inputs, src, nullptr, nullptr, nullptr, PassUniforms{});
    RenderTarget means = blur_pair(engine, encoder, inputs, wide_taps_u, narrow_taps_u, wide_taps, narrow_taps, false);
    engine.recycle(std::move(inputs));
    RenderTarget coefficients = coefficient_pairs(engine, encoder, std::move(means), narrow_eps, wide_eps);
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
