/*
 * Smooths luma and colour noise in a chain of passes. The input is converted into a float target,
 * each round reads the target of the round before, and the last pass combines the smoothed result
 * with the untouched input. The slider uniforms reach the first and last pass unchanged, while the
 * rounds get a copy whose p0 is rewritten each time.
 */
#include <algorithm>
#include <utility>

#include "shaders.hpp"
#include "tools/tool.hpp"
#include "vantorel/engine/render.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::array kSlots{percent_slot("LUMA", 0, 0, "luma"), percent_slot("DETAIL", 0, 1, "detail"),
                            percent_slot("CHROMA", 0, 2, "chroma")};

// Tap step in full-size pixels and weight of each round.
constexpr std::array<std::array<float, 2>, 3> kRounds{{{1.0f, 1.0f}, {2.0f, 0.78f}, {4.0f, 0.58f}}};

void denoise_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kSlots); }

// Detail is not tested, so with both strengths at 0 the tool is idle whatever detail holds.
bool denoise_idle(const Params& p) { return p.number("luma") == 0.0f && p.number("chroma") == 0.0f; }

// The picture in Oklab, up to three cross-bilateral rounds of growing spacing (fewer on reduced
// renders), then the detail put back.
bool denoise_chain(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params& p,
                   const GpuAssetCache&, const RenderFrame& frame, const PassUniforms& u, const RenderTarget& out,
                   Scratch& scratch) {
    const std::string_view round_source = embedded::engine_shaders::find("detail/dn_round.glsl");
    const auto lab_target = [&] { return engine.target(input.width, input.height, gpu::TextureFormat::Rgba16Float); };
    RenderTarget cur = lab_target();
    engine.run_pass(encoder, "dn_in", embedded::engine_shaders::find("detail/dn_in.glsl"), cur, input, nullptr, nullptr, nullptr, u);
    const float s = std::min(1.0f, std::max(0.0001f, frame.pixel_scale));
    PassUniforms round = u;
    for (const auto& [step, weight] : kRounds) {
        // At a pixel scale of 0.25 the steps shrink to 0.25, 0.5 and 1: the first round is skipped
        // and the second runs at the minimum spacing of 1. At 0.1 all three are skipped and cur is
        // still the converted input.
        if (step * s <= 0.45f) continue;
        // Spacing in pixels, the two strengths, the round's weight.
        round.p0 = {std::max(step * s, 1.0f), p.number("luma") / 100.0f, p.number("chroma") / 100.0f, weight};
        RenderTarget next = lab_target();
        engine.run_pass(encoder, "dn_round", round_source, next, cur, nullptr, nullptr, nullptr, round);
        // The target just read goes back to the pool only after the pass that reads it.
        engine.recycle(std::exchange(cur, std::move(next)));
    }
    const ToolPass pass = tool_pass("denoise");
    engine.run_pass(encoder, pass.label, pass.source, out, input, &cur, nullptr, nullptr, u);
    // The final pass reads cur, so it is handed to the caller through scratch.
    scratch.push_back(std::move(cur));
    return true;
}

}  // namespace

const Tool kDenoise{"denoise", "t_denoise", "detail/denoise.glsl", kSlots, denoise_uniforms, nullptr, denoise_idle,
                    denoise_chain};

}  // namespace vantorel::engine::develop
