/*
 * Runs three steps in order: a pass that prepares local luma statistics in a target of the input's
 * size, a blur that averages them, and a final pass that reads the input beside the blurred
 * statistics.
 */
#include "tools/landscape.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::array kSlots{percent_slot("AMOUNT", 0, 0, "amount"), percent_slot("SATURATION", 0, 1, "saturation"),
                            percent_slot("WARMTH", 0, 2, "warmth")};

void golden_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kSlots); }

// Saturation and warmth are not tested: at amount 0 they have no say.
bool golden_idle(const Params& p) { return p.number("amount") == 0.0f; }

// The local mean and spread of the encoded luma, then the final pass.
bool golden_chain(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params&,
                  const GpuAssetCache&, const RenderFrame&, const PassUniforms& u, const RenderTarget& out,
                  Scratch& scratch) {
    using namespace landscape;
    // The guided base's first pass under a label of its own.
    RenderTarget m = pass(engine, encoder, "ls_mom", joined("ls_mom", "smooth/sm_prep.glsl", kSlots), input.width,
                          input.height, input, nullptr, nullptr, nullptr, u);
    // The sigma follows the picture's size, 40 for a long side of 4000 pixels, so a reduced render
    // averages over the same share of the picture.
    RenderTarget mb = engine.blur(encoder, m, 0.01f * long_side(input));
    engine.run_pass(encoder, "t_golden", joined("t_golden", "landscape/golden.glsl", kSlots), out, input, &mb,
                    nullptr, nullptr, u);
    scratch.push_back(std::move(m));
    scratch.push_back(std::move(mb));
    return true;
}

}  // namespace

const Tool kGolden{"golden", "t_golden", "landscape/golden.glsl", kSlots, golden_uniforms, nullptr, golden_idle,
                   golden_chain};

}  // namespace vantorel::engine::develop
