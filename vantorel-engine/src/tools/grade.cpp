/*
 * Two single-pass colour tools whose C++ side is little more than their slot tables. Each table
 * serves twice: fill uses it to place the sliders in the uniforms, and the Tool entry carries it
 * along with the shader's path, so a slot's position is set in one place.
 */
#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

// The wheels, each a hue in degrees, a strength and a lightness shift; blend and balance place
// the range weights.
constexpr std::array kGradeSlots{
    number_slot("SHADOW_HUE", 0, 0, "shadowHue"), percent_slot("SHADOW_SAT", 0, 1, "shadowSat"),
    percent_slot("SHADOW_LUM", 0, 2, "shadowLum"), number_slot("MID_HUE", 1, 0, "midHue"),
    percent_slot("MID_SAT", 1, 1, "midSat"),       percent_slot("MID_LUM", 1, 2, "midLum"),
    number_slot("HIGH_HUE", 2, 0, "highHue"),     percent_slot("HIGH_SAT", 2, 1, "highSat"),
    percent_slot("HIGH_LUM", 2, 2, "highLum"),     number_slot("GLOBAL_HUE", 3, 0, "globalHue"),
    percent_slot("GLOBAL_SAT", 3, 1, "globalSat"), percent_slot("GLOBAL_LUM", 3, 2, "globalLum"),
    percent_slot("BLEND", 4, 0, "blend"),          percent_slot("BALANCE", 4, 1, "balance")};

// Each wheel has a vector of its own, so shadowLum lands in p0.z and highHue in p2.x; blend and
// balance share p4.
void grade_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kGradeSlots); }

// Hues in degrees.
constexpr std::array kToningSlots{percent_slot("AMOUNT", 0, 0, "amount"), number_slot("HIGH_HUE", 0, 1, "highHue"),
                                  percent_slot("HIGH_SAT", 0, 2, "highSat"), number_slot("LOW_HUE", 0, 3, "lowHue"),
                                  percent_slot("LOW_SAT", 1, 0, "lowSat"),   percent_slot("BALANCE", 1, 1, "balance")};

// Packed more tightly than the wheels: lowHue is p0.w, but its strength lowSat is p1.x.
void toning_uniforms(const Params& p, PassUniforms& u) { fill(p, u, kToningSlots); }

}  // namespace

const Tool kGrade{"grade", "t_grade", "tools/grade.glsl", kGradeSlots, grade_uniforms, nullptr};
const Tool kToning{"toning", "t_toning", "tools/toning.glsl", kToningSlots, toning_uniforms, nullptr};

}  // namespace vantorel::engine::develop
