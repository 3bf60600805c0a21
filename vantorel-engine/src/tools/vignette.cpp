/*
 * Prepares the uniforms of a one-pass vignette, with the sliders filled from the slot table and
 * the centre written by hand as a pair.
 */
#include "tools/tool.hpp"
#include "vantorel/engine/uniforms.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr Slot kCentre{"CENTRE", 1, 1, 2};  // picture fractions
constexpr std::array kSlots{percent_slot("AMOUNT", 0, 0, "amount"),         percent_slot("SIZE", 0, 1, "size"),
                            percent_slot("ROUNDNESS", 0, 2, "roundness"),   percent_slot("FEATHER", 0, 3, "feather"),
                            percent_slot("INNER_LIGHT", 1, 0, "innerLight"), kCentre};

void vignette_uniforms(const Params& p, PassUniforms& u) {
    fill(p, u, kSlots);
    // A missing centre gives 0.5, 0.5, and [0.3] gives 0.3, 0.5. Written after fill, so these
    // values stand.
    const uniforms::Point centre = uniforms::center_point(p.values().find("center"));
    at(u, kCentre, 0) = centre[0];
    at(u, kCentre, 1) = centre[1];
}

}  // namespace

const Tool kVignette{"vignette", "t_vignette", "tools/vignette.glsl", kSlots, vignette_uniforms, nullptr};

}  // namespace vantorel::engine::develop
