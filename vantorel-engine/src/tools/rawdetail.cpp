/*
 * Sharpens raw detail by deconvolving the luma before the tool's own pass runs. The prepare step
 * extracts the luma, refines an estimate of it in a loop of blur, ratio, blur and multiply passes,
 * and hands both maps over as aux textures; the uniforms carry only the amount.
 */
#include "shaders.hpp"
#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::array kSlots{percent_slot("AMOUNT", 0, 0, "amount")};

void rawdetail_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kSlots); }

// The luma (t_aux1) and its Richardson-Lucy deconvolution (t_aux2): two iterations against a
// Gaussian of 0.7 full-size pixels.
void rawdetail_prepare(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params&,
                       const GpuAssetCache&, const RenderFrame& frame, PassUniforms&, AuxTextures& aux) {
    const auto pass = [&](std::string_view label, std::string_view file, const RenderTarget& src,
                          const RenderTarget* aux1) {
        RenderTarget out = engine.target(input.width, input.height, gpu::TextureFormat::Rgba16Float);
        engine.run_pass(encoder, label, embedded::engine_shaders::find(file), out, src, aux1, nullptr, nullptr,
                        PassUniforms{});
        return out;
    };
    // Scaled to this render, so at a pixel_scale of 0.5 the sigma is 0.35.
    const float sigma = 0.7f * frame.pixel_scale;
    RenderTarget y0 = pass("rd_y0", "detail/rd_y0.glsl", input, nullptr);
    std::optional<RenderTarget> est;
    for (int i = 0; i < 2; ++i) {
        // The first round starts from the luma itself, the second from the first round's estimate;
        // the ratio is taken against y0 in both.
        const RenderTarget& current = est ? *est : y0;
        RenderTarget blurred = engine.blur(encoder, current, sigma);
        RenderTarget ratio = pass("rd_ratio", "detail/rd_ratio.glsl", y0, &blurred);
        engine.recycle(std::move(blurred));
        RenderTarget spread = engine.blur(encoder, ratio, sigma);
        engine.recycle(std::move(ratio));
        RenderTarget next = pass("rd_mul", "detail/rd_mul.glsl", current, &spread);
        engine.recycle(std::move(spread));
        // current refers to this estimate, so it can go back to the pool only after rd_mul has
        // read it. In the first round est is empty and y0 is kept.
        if (est) engine.recycle(std::move(*est));
        est = std::move(next);
    }
    aux.slots[0] = std::move(y0);
    aux.slots[1] = std::move(est);
}

}  // namespace

const Tool kRawdetail{"rawdetail", "t_rawdetail", "detail/rawdetail.glsl", kSlots, rawdetail_uniforms,
                      rawdetail_prepare};

}  // namespace vantorel::engine::develop
