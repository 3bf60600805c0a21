/*
 * Measures and draws through one font lookup, so a width from measure() applies to what draw()
 * renders for the same family, size and text.
 */
#pragma once

// Text at exact sizes of the theme's families, drawn onto the current window's painter.

#include <cfloat>
#include <cmath>
#include <string_view>

#include <imgui.h>

#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views::text {

// Rounds to the nearest 1/32: 10.02 times 32 is 320.64, which rounds to 321 and gives 10.03125.
inline float to_32nd(float v) { return std::round(v * 32.0f) / 32.0f; }

inline ImFont* font_at(theme::Family family, float size) { return theme::font(ImGui::GetCurrentContext(), family, size); }

inline ImVec2 measure(theme::Family family, float size, std::string_view text) {
    return font_at(family, size)->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

inline void draw(ImVec2 at, theme::Family family, float size, std::string_view text, gui::Rgba colour) {
    ImGui::GetWindowDrawList()->AddText(font_at(family, size), size, at, gui::to_toolkit(colour), text.data(),
                                        text.data() + text.size());
}

}  // namespace vantorel::ui::views::text
