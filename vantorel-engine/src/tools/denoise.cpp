#include <algorithm>
#include <string>
#include <utility>

#include "shaders.hpp"
#include "tools/tool.hpp"
#include "vantorel/engine/render.hpp"

namespace vantorel::engine::develop {

namespace {

// The rounds' block reuses p0: spacing in pixels, the two strengths and the round's weight.
constexpr Slot kSpacing{"ROUND_SPACING", 0, 0};
constexpr Slot kRoundLuma{"ROUND_LUMA", 0, 1};
constexpr Slot kRoundChroma{"ROUND_CHROMA", 0, 2};
constexpr Slot kRoundWeight{"ROUND_WEIGHT", 0, 3};
constexpr std::array kSlots{percent_slot("LUMA", 0, 0, "luma"), percent_slot("DETAIL", 0, 1, "detail"),
                            percent_slot("CHROMA", 0, 2, "chroma"), kSpacing, kRoundLuma, kRoundChroma, kRoundWeight};
constexpr std::array<std::string_view, 1> kInner{"detail/dn_round.glsl"};

// Tap step in full-size pixels and weight of each round.
constexpr std::array<std::array<float, 2>, 3> kRounds{{{1.0f, 1.0f}, {2.0f, 0.78f}, {4.0f, 0.58f}}};

void denoise_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kSlots); }

bool denoise_idle(const Params& p) { return p.number("luma") == 0.0f && p.number("chroma") == 0.0f; }

// The picture in Oklab, up to three cross-bilateral rounds of growing spacing (fewer on reduced
// renders), then the detail put back.
bool denoise_chain(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params& p,
                   const GpuAssetCache&, const RenderFrame& frame, const PassUniforms& u, const RenderTarget& out,
                   Scratch& scratch) {
    static const std::string round_source = pass_source(kInner[0], kSlots);
    const auto lab_target = [&] { return engine.target(input.width, input.height, gpu::TextureFormat::Rgba16Float); };
    RenderTarget cur = lab_target();
    engine.run_pass(encoder, "dn_in", embedded::engine_shaders::find("detail/dn_in.glsl"), cur, input, nullptr, nullptr, nullptr, u);
    const float s = std::min(1.0f, std::max(0.0001f, frame.pixel_scale));
    PassUniforms round = u;
    at(round, kRoundLuma) = p.number("luma") / 100.0f;
    at(round, kRoundChroma) = p.number("chroma") / 100.0f;
    for (const auto& [step, weight] : kRounds) {
        if (step * s <= 0.45f) continue;
        at(round, kSpacing) = std::max(step * s, 1.0f);
        at(round, kRoundWeight) = weight;
        RenderTarget next = lab_target();
        engine.run_pass(encoder, "dn_round", round_source, next, cur, nullptr, nullptr, nullptr, round);
        engine.recycle(std::exchange(cur, std::move(next)));
    }
    const ToolPass pass = tool_pass("denoise");
    engine.run_pass(encoder, pass.label, pass.source, out, input, &cur, nullptr, nullptr, u);
    scratch.push_back(std::move(cur));
    return true;
}

}  // namespace

const Tool kDenoise{"denoise", "t_denoise", "detail/denoise.glsl", kSlots, denoise_uniforms, nullptr, denoise_idle,
                    denoise_chain, kInner};

}  // namespace vantorel::engine::develop
