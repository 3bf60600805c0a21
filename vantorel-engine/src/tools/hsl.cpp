/*
 * Packs 24 sliders, three kinds of shift for eight colour zones, into six uniform vectors for a
 * single pass.
 */
#include <array>
#include <string_view>

#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

// The shifts of the eight zones, four to a slot: hue, then saturation, then lightness.
constexpr std::array<Slot, 6> kSlots{{{"HUE_A", 0, 0, 4},
                                      {"HUE_B", 1, 0, 4},
                                      {"SAT_A", 2, 0, 4},
                                      {"SAT_B", 3, 0, 4},
                                      {"LUM_A", 4, 0, 4},
                                      {"LUM_B", 5, 0, 4}}};
// The order is the layout: moving a key sends its slider to another zone or kind of shift.
constexpr std::array<std::string_view, 24> kKeys{
    "redH",  "orangeH", "yellowH", "greenH", "aquaH",  "blueH",  "purpleH", "magentaH",
    "redS",  "orangeS", "yellowS", "greenS", "aquaS",  "blueS",  "purpleS", "magentaS",
    "redL",  "orangeL", "yellowL", "greenL", "aquaL",  "blueL",  "purpleL", "magentaL",
};

void hsl_uniforms(const Params& p, PassUniforms& u) {
    // Key 13 is blueS: 13 / 4 picks SAT_B and 13 % 4 its second component, so 40 becomes 0.4 in
    // p3.y.
    for (std::size_t i = 0; i < kKeys.size(); ++i) at(u, kSlots[i / 4], i % 4) = p.number(kKeys[i]) / 100.0f;
}

}  // namespace

const Tool kHsl{"hsl", "t_hsl", "tools/hsl.glsl", kSlots, hsl_uniforms, nullptr, nullptr, nullptr, {}, "hsl_pixel"};

}  // namespace vantorel::engine::develop
