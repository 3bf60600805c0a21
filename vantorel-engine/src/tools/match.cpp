/*
 * Measures the input and the reference with lab_stats, then runs one c_match pass that reads the
 * input together with both results. A missing reference ends it before anything is recorded.
 */
#include "tools/creative.hpp"
#include "shaders.hpp"

namespace vantorel::engine::develop {

// The photo's Oklab mean and spread moved toward those of the reference picture; none without
// the reference.
std::optional<RenderTarget> match(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                                  const Params& p, const GpuAssetCache& assets, const CreativeFrame& f) {
    const RenderTarget* reference = assets.picture(asset_kind::overlay, p.text("asset"));
    if (!reference) return std::nullopt;
    RenderTarget photo = engine.lab_stats(encoder, input, false);
    RenderTarget wanted = engine.lab_stats(encoder, *reference, true);
    // A copy, so the caller's frame block stays unchanged; keepLuma goes in as a fraction, 40
    // becoming 0.4.
    PassUniforms u = f.u;
    u.p0 = {f.a, p.number("keepLuma") / 100.0f, 0, 0};
    RenderTarget out = engine.run_pass_sized(encoder, "c_match", embedded::engine_shaders::find("creative/match.glsl"),
                                             input, &photo, &wanted, nullptr, u);
    // Given back only once the pass reading them is recorded. The reference belongs to the asset
    // cache and is not recycled.
    engine.recycle(std::move(photo));
    engine.recycle(std::move(wanted));
    return out;
}

}  // namespace vantorel::engine::develop
