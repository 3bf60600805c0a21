/*
 * Turns the light settings into the pass's uniforms and prepares the blurred maps it may read.
 * light_uniforms fills the block from the slot table, while light_prepare looks at the highlights
 * and shadows values, records only the blurs they call for, and leaves each map's uv in the block
 * and its texture in the aux slots. kLight ties the table and both functions together.
 */
#include <algorithm>

#include "shaders.hpp"
#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::array kSlots{number_slot("EXPOSURE", 0, 0, "exposure"),  // EV
                            percent_slot("CONTRAST", 0, 1, "contrast"),
                            percent_slot("HIGHLIGHTS", 0, 2, "highlights"),
                            percent_slot("SHADOWS", 0, 3, "shadows"),
                            percent_slot("WHITES", 1, 0, "whites"),
                            percent_slot("BLACKS", 1, 1, "blacks"),
                            Slot{"BASE_UV", 2, 0, 4},
                            Slot{"WIDE_UV", 3, 0, 4}};
// Picked by position: a slot inserted ahead of the uv entries in kSlots shifts both indices, and
// light_prepare would then write uvs over other values.
constexpr Slot kBaseUv = kSlots[6];
constexpr Slot kWideUv = kSlots[7];

void light_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kSlots); }

void set_uv(PassUniforms& u, const Slot& slot, const Vec4& uv) {
    for (std::size_t i = 0; i < 4; ++i) at(u, slot, i) = uv[i];
}

// The base's coefficients (t_aux1) when highlights or shadows move; the wide colours (t_aux2)
// when highlights are pulled down. Both stay at the size they were blurred at.
void light_prepare(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params& p,
                   const GpuAssetCache&, const RenderFrame&, PassUniforms& u, AuxTextures& aux) {
    const float highlights = p.number("highlights");
    const float shadows = p.number("shadows");
    // Blur radii are fractions of the longer side, so the effect keeps its proportions at any
    // render size: at 4000 pixels the base radius is 48 and the wide one 120.
    const float long_side = static_cast<float>(std::max(input.width, input.height));
    if (highlights != 0.0f || shadows != 0.0f) {
        BlurredMap base = engine.guided_map(encoder, input, 0.012f * long_side, 0.01f);
        set_uv(u, kBaseUv, base.uv);
        aux.slots[0] = std::move(base.texture);
    }
    // Raised highlights need the base alone; highlights at -40 get both maps, shadows at 20 with
    // highlights at 0 only the base.
    if (highlights < 0.0f) {
        BlurredMap wide = engine.blur_map(encoder, input, 0.03f * long_side, "light_wide",
                                          embedded::engine_shaders::find("tools/light_wide.glsl"));
        set_uv(u, kWideUv, wide.uv);
        aux.slots[1] = std::move(wide.texture);
    }
}

}  // namespace

const Tool kLight{"light", "t_light", "tools/light.glsl", kSlots, light_uniforms, light_prepare, nullptr, nullptr, {},
                  "light_pixel", nullptr, true};

}  // namespace vantorel::engine::develop
