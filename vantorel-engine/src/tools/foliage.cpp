/*
 * A single-pass tool that only fills two percent sliders into its uniforms, with no prepare step,
 * idle test or chain.
 */
#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::array kSlots{percent_slot("AMOUNT", 0, 0, "amount"), percent_slot("HUE", 0, 1, "hue")};

void foliage_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kSlots); }

}  // namespace

const Tool kFoliage{"foliage", "t_foliage", "tools/foliage.glsl", kSlots, foliage_uniforms, nullptr};

}  // namespace vantorel::engine::develop
