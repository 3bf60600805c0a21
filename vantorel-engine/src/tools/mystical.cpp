#include "tools/creative.hpp"

namespace vantorel::engine::develop {

// The picture screened with the mean of a narrow and a wide blur, then curved, warmed and
// saturated.
std::optional<RenderTarget> mystical(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                                     const Params& p, const GpuAssetCache&, const CreativeFrame& f) {
    RenderTarget g1 = engine.blur_wide(encoder, input, f.m * 0.012f);
    RenderTarget g2 = engine.blur_wide(encoder, input, f.m * 0.035f);
    PassUniforms u = f.u;
    u.p0 = {f.a, p.number("shadows") / 100.0f, p.number("warmth") / 100.0f, p.number("saturation") / 100.0f};
    RenderTarget out = creative_pass(engine, encoder, "c_mystical", f.w, f.h, input, &g1, &g2, nullptr, u);
    engine.recycle(std::move(g1));
    engine.recycle(std::move(g2));
    return out;
}

}  // namespace vantorel::engine::develop
