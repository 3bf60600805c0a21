/*
 * Runs the portrait tools background, studio and bokeh on a picture, using the subject and depth
 * planes from the asset cache. The entry points in `develop` all go through `portrait_chain`,
 * which packs the tool and its values into an `Edit` for `Engine::apply_portrait`. That method
 * picks the planes, decides whether the tool has anything to do and otherwise returns a copy of
 * the input. The small passes above it are building blocks that record into the caller's encoder.
 */
#include <algorithm>
#include <string>

#include "shaders.hpp"
#include "tools/portrait.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/assets_gpu.hpp"

namespace vantorel::engine {

namespace {

constexpr std::uint8_t kDepth = 0;
constexpr std::uint8_t kSubject = 1;
constexpr std::uint8_t kPerson = 3;

}  // namespace

RenderTarget portrait::pass(Engine& engine, gpu::CommandEncoder& encoder, std::string_view label, std::uint32_t w,
                            std::uint32_t h, const RenderTarget& src, const RenderTarget* aux1,
                            const RenderTarget* aux2, const RenderTarget* aux3, const PassUniforms& u) {
    return develop::portrait_pass(engine, encoder, label, w, h, src, aux1, aux2, aux3, u);
}

// The result is a new half-float target whatever the format of `t`, so the caller can recycle it
// without touching the source.
RenderTarget portrait::copy_of(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& t, std::uint32_t w,
                               std::uint32_t h) {
    RenderTarget out = engine.target(w, h, gpu::TextureFormat::Rgba16Float);
    engine.run_pass(encoder, "copy", shaders::copy(), out, t, nullptr, nullptr, nullptr, {});
    return out;
}

// `mode` reaches the shader as the first value of `p0`; `m2` may be null, while `m` is required.
RenderTarget portrait::premul(Engine& engine, gpu::CommandEncoder& encoder, std::uint32_t w, std::uint32_t h,
                              const RenderTarget& src, const RenderTarget& m, const RenderTarget* m2, float mode) {
    PassUniforms u = develop::sized(w, h);
    u.p0 = {mode, 0, 0, 0};
    u.flags[2] = 1;
    return pass(engine, encoder, "p_premul", w, h, src, &m, m2, nullptr, u);
}

// Draws into a single texel, so the depth plane and the mask are reduced to one value that later
// passes can sample.
RenderTarget portrait::subject_depth(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& depth,
                                     const RenderTarget& mask) {
    return pass(engine, encoder, "p_subj_depth", 1, 1, depth, &mask, nullptr, nullptr, develop::sized(1, 1));
}

RenderTarget Engine::fill_pass(gpu::CommandEncoder& encoder, const RenderTarget& src, std::uint32_t width,
                               std::uint32_t height, float sigma) {
    RenderTarget f = blur_wide(encoder, src, sigma);
    RenderTarget out =
        portrait::pass(*this, encoder, "p_fill", width, height, src, &f, nullptr, nullptr, develop::sized(width, height));
    // The blurred copy may go back to the pool only after the pass that reads it has been
    // recorded.
    recycle(std::move(f));
    return out;
}

std::optional<RenderTarget> Engine::soft_stroke_plane(gpu::CommandEncoder& encoder, std::span<const Stroke> strokes,
                                                      std::uint32_t width, std::uint32_t height) {
    if (strokes.empty()) return std::nullopt;
    // Not pooled: released when this returns.
    const RenderTarget b = plane_texture(strokes, width, height);
    // The blur is 0.2% of the frame's long edge, converted to the plane's own pixels. For a 2000 x
    // 3000 frame and a plane 1000 wide, sigma is 1000 * 0.002 * 3000 / 2000 = 3. It never drops
    // below 0.5, and a zero width does not divide by zero.
    const float l = static_cast<float>(std::max(width, height));
    return blur_wide(encoder, b, std::max(0.5f, static_cast<float>(b.width) * 0.002f * l /
                                                    static_cast<float>(std::max(width, 1u))));
}

RenderTarget Engine::apply_portrait(gpu::CommandEncoder& encoder, const RenderTarget& s, const Edit& edit,
                                    const GpuAssetCache& assets) {
    // The subject plane is preferred and the person plane stands in for it. Both may be missing,
    // so every use below tests `p` first.
    const RenderTarget* p = develop::plane(assets, kSubject);
    if (!p) p = develop::plane(assets, kPerson);
    const RenderTarget* d = develop::plane(assets, kDepth);
    const develop::Params params(edit.tool, edit.params);
    const portrait::Inputs in{s, p, d, s.width, s.height, static_cast<float>(std::max(s.width, s.height))};
    const std::string_view tool = edit.tool;
    // Zero strength, and a new background edit still on "none", leave the picture as it was.
    if (tool == "background" && p && param_str(edit.params, "mode", "color") != "none")
        return portrait::background(*this, encoder, in, params, assets);
    // Studio and bokeh can work from either plane alone, while background needs the mask. Studio
    // also runs when just one of its two strengths is non-zero.
    if (tool == "studio" && (p || d) && (params.number("amount") != 0 || params.number("background") != 0))
        return portrait::studio(*this, encoder, in, params, assets);
    if (tool == "bokeh" && (p || d) && params.number("amount") != 0) return portrait::bokeh(*this, encoder, in, params);
    // An unknown tool, a missing plane or a zero strength ends here. A copy is returned rather
    // than `s` itself, so the caller owns the result in every case.
    return portrait::copy_of(*this, encoder, s, s.width, s.height);
}

namespace develop {

// The optional is always filled, since `apply_portrait` falls back to a copy instead of failing.
std::optional<RenderTarget> portrait_chain(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                                           std::string_view tool, const Params& p, const GpuAssetCache& assets) {
    Edit edit;
    edit.tool = std::string(tool);
    edit.params = p.values();
    return engine.apply_portrait(encoder, input, edit, assets);
}

// The creative frame is ignored here and in the two functions below: the size comes from `input`
// and the planes from `assets`.
std::optional<RenderTarget> bokeh(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                                  const Params& p, const GpuAssetCache& assets, const CreativeFrame&) {
    return portrait_chain(engine, encoder, input, "bokeh", p, assets);
}
std::optional<RenderTarget> studio(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                                   const Params& p, const GpuAssetCache& assets, const CreativeFrame&) {
    return portrait_chain(engine, encoder, input, "studio", p, assets);
}
std::optional<RenderTarget> background(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                                       const Params& p, const GpuAssetCache& assets, const CreativeFrame&) {
    return portrait_chain(engine, encoder, input, "background", p, assets);
}

}  // namespace develop

}  // namespace vantorel::engine
