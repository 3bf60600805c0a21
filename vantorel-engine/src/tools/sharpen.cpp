#include <algorithm>

#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr Slot kRadius{"RADIUS", 1, 0};  // full-size pixels
constexpr std::array kSlots{percent_slot("AMOUNT", 0, 0, "amount"), percent_slot("DETAIL", 0, 1, "detail"),
                            percent_slot("MASKING", 0, 2, "masking"), kRadius};

void sharpen_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kSlots); }

bool sharpen_idle(const Params& p) { return p.number("amount") == 0.0f; }

// The unsharp base (t_aux1) and a lightly smoothed copy for the edge mask (t_aux2), their radii in
// full-size pixels scaled to this render.
void sharpen_prepare(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params& p,
                     const GpuAssetCache&, const RenderFrame& frame, PassUniforms& u, AuxTextures& aux) {
    const float radius = std::clamp(p.number("radius"), 0.5f, 4.0f);
    at(u, kRadius) = radius;
    aux.slots[0] = engine.blur(encoder, input, radius * frame.pixel_scale);
    aux.slots[1] = engine.blur(encoder, input, frame.pixel_scale);
}

}  // namespace

const Tool kSharpen{"sharpen", "t_sharpen", "detail/sharpen.glsl", kSlots, sharpen_uniforms, sharpen_prepare,
                    sharpen_idle};

}  // namespace vantorel::engine::develop
