/*
 * Defines two tools, matte and grain, that need nothing beyond their uniforms: each has a slot
 * table and a function that fills the block from it, and a null prepare step.
 */
#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

// The four percentages take up the first row, so the hue starts the second, passed as a plain
// number.
constexpr std::array kMatteSlots{percent_slot("AMOUNT", 0, 0, "amount"), percent_slot("FADE", 0, 1, "fade"),
                                 percent_slot("CONTRAST", 0, 2, "contrast"),
                                 percent_slot("TONE_AMOUNT", 0, 3, "toneAmount"),
                                 number_slot("TONE_HUE", 1, 0, "toneHue")};  // degrees

void matte_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kMatteSlots); }

constexpr std::array kGrainSlots{percent_slot("AMOUNT", 0, 0, "amount"), percent_slot("SIZE", 0, 1, "size"),
                                 percent_slot("ROUGHNESS", 0, 2, "roughness")};

void grain_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kGrainSlots); }

}  // namespace

const Tool kMatte{"matte", "t_matte", "tools/matte.glsl", kMatteSlots, matte_uniforms, nullptr};
const Tool kGrain{"grain", "t_grain", "tools/grain.glsl", kGrainSlots, grain_uniforms, nullptr};

}  // namespace vantorel::engine::develop
