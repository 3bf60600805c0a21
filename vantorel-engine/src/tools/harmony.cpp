/*
 * Fills one shader pass with colour-balance sliders, plus a red, green and blue offset for each of
 * three tonal ranges. Ordinary sliders go through fill; the offsets are written by a loop, since
 * one slot there holds three parameters.
 */
#include <array>
#include <string_view>

#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

// The red, green and blue offsets of each range.
constexpr std::array<Slot, 3> kOffsetSlots{
    {{"SHADOW_OFFSET", 2, 0, 3}, {"MID_OFFSET", 3, 0, 3}, {"HIGH_OFFSET", 4, 0, 3}}};
// Rows follow kOffsetSlots and columns the components, so both tables must keep the same order.
constexpr std::array<std::array<std::string_view, 3>, 3> kOffsets{{
    {"shadowRed", "shadowGreen", "shadowBlue"},
    {"midRed", "midGreen", "midBlue"},
    {"highRed", "highGreen", "highBlue"},
}};
constexpr std::array kSlots{percent_slot("BRILLIANCE", 0, 0, "brilliance"),
                            percent_slot("WARMTH", 0, 1, "warmth"),
                            percent_slot("COLOR_CONTRAST", 0, 2, "contrast"),
                            number_slot("CONTRAST_HUE", 0, 3, "contrastHue"),  // degrees
                            percent_slot("SPLIT_WARM", 1, 0, "splitWarm"),
                            percent_slot("SPLIT_COOL", 1, 1, "splitCool"),
                            kOffsetSlots[0],
                            kOffsetSlots[1],
                            kOffsetSlots[2]};

void harmony_uniforms(const Params& p, PassUniforms& u) {
    fill(p, u, kSlots);
    // For midBlue at 50, r is 1 and c is 2, so 0.5 lands in p3.z.
    for (std::size_t r = 0; r < kOffsets.size(); ++r)
        for (std::size_t c = 0; c < 3; ++c) at(u, kOffsetSlots[r], c) = p.number(kOffsets[r][c]) / 100.0f;
}

}  // namespace

const Tool kHarmony{"harmony", "t_harmony", "tools/harmony.glsl", kSlots, harmony_uniforms, nullptr};

}  // namespace vantorel::engine::develop
