#include "tools/creative.hpp"

namespace vantorel::engine::develop {

// A wide blur of the picture (looks 1 and 2) or of its brights (looks 0 and 3) laid over it.
std::optional<RenderTarget> glow(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                                 const Params& p, const GpuAssetCache&, const CreativeFrame& f) {
    const auto look = static_cast<float>(p.choice("type"));  // glow, soft focus, orton, halation
    const float sigma = (p.number("radius") * 0.037f / 100.0f + 0.003f) * f.m;
    std::optional<RenderTarget> bright;
    if (look == 0.0f) bright = engine.bright_pass(encoder, input, 1.0f);
    if (look == 3.0f) bright = engine.bright_pass(encoder, input, 2.0f);
    RenderTarget g = engine.blur_wide(encoder, bright ? *bright : input, sigma);
    PassUniforms u = f.u;
    u.p0 = {f.a, p.number("brightness") / 100.0f, p.number("warmth") / 100.0f, look};
    RenderTarget out = creative_pass(engine, encoder, "c_glow", f.w, f.h, input, &g, nullptr, nullptr, u);
    if (bright) engine.recycle(std::move(*bright));
    engine.recycle(std::move(g));
    return out;
}

}  // namespace vantorel::engine::develop
