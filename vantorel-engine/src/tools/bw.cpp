#include <array>
#include <string_view>

#include "tools/tool.hpp"

namespace vantorel::engine::develop {

namespace {

// The eight filter sliders, four to a slot.
constexpr std::array<std::string_view, 8> kFilters{"red", "orange", "yellow", "green",
                                                   "aqua", "blue",   "purple", "magenta"};
constexpr Slot kFiltersA{"FILTERS_A", 0, 0, 4};  // red, orange, yellow, green
constexpr Slot kFiltersB{"FILTERS_B", 1, 0, 4};  // aqua, blue, purple, magenta
constexpr Slot kOn{"ON", 2, 2};
constexpr std::array kSlots{kFiltersA, kFiltersB, number_slot("TONE_HUE", 2, 0, "toneHue"),  // degrees
                            percent_slot("TONE_AMOUNT", 2, 1, "toneAmount"), kOn};

void bw_uniforms(const Params& p, PassUniforms& u) {
    for (std::size_t i = 0; i < kFilters.size(); ++i)
        at(u, i < 4 ? kFiltersA : kFiltersB, i % 4) = p.number(kFilters[i]) / 100.0f;
    fill(p, u, kSlots);
    at(u, kOn) = p.toggle("enabled") ? 1.0f : 0.0f;
}

}  // namespace

const Tool kBw{"bw", "t_bw", "tools/bw.glsl", kSlots, bw_uniforms, nullptr};

}  // namespace vantorel::engine::develop
