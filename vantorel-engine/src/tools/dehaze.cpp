#include "tools/landscape.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::array kSlots{Slot{"AMOUNT", 0, 0}};
constexpr std::array<std::string_view, 2> kInner{"landscape/dh_air.glsl", "landscape/dh_dark.glsl"};

bool dehaze_idle(const Params& p) { return p.number("amount") == 0.0f; }

// Airlight, dark channel, its blur refined to the picture's edges, then the final pass.
bool dehaze_chain(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params&,
                  const GpuAssetCache&, const RenderFrame&, const PassUniforms& u, const RenderTarget& out,
                  Scratch& scratch) {
    using namespace landscape;
    const float l = long_side(input);
    RenderTarget air = pass(engine, encoder, "dh_air", joined("dh_air", kInner[0], kSlots), 1, 1, input, nullptr,
                            nullptr, nullptr, u);
    PassUniforms taps = u;
    taps.p0 = {std::max(0.002f * l, 1.0f), 0, 0, 0};  // tap step in pixels
    RenderTarget dark = pass(engine, encoder, "dh_dark", joined("dh_dark", kInner[1], kSlots), input.width,
                             input.height, input, &air, nullptr, nullptr, taps);
    // Each map goes back to the pool after its last read, so the next one may reuse it.
    RenderTarget darkb = engine.blur(encoder, dark, 0.004f * l);
    engine.recycle(std::move(dark));
    RenderTarget tr = engine.guided_refine(encoder, darkb, input, 0.012f * l, 0.001f);
    engine.recycle(std::move(darkb));
    engine.run_pass(encoder, "t_dehaze", joined("t_dehaze", "landscape/dehaze.glsl", kSlots), out, input, &tr, &air,
                    nullptr, u);
    scratch.push_back(std::move(air));
    scratch.push_back(std::move(tr));
    return true;
}

}  // namespace

const Tool kDehaze{"dehaze", "t_dehaze", "landscape/dehaze.glsl", kSlots, nullptr, nullptr, dehaze_idle,
                   dehaze_chain, kInner};

}  // namespace vantorel::engine::develop
