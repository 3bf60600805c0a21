/*
 * Draws one row of buttons that choose the enlargement factor, with the empty optional standing
 * for "Off".
 */
#include "vantorel/ui/views/edit/export_enlarge.hpp"

#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views {

void export_enlarge_row(std::optional<std::uint8_t>& ai_enlarge, const theme::Palette& palette) {
    constexpr std::string_view kLabel = "AI enlarge:";
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 m = theme::measure(theme::TextStyle::Small, kLabel);
    const float row = theme::Metrics::button_height;
    theme::draw_text(ImGui::GetWindowDrawList(), ImVec2(at.x, at.y + (row - m.y) / 2), theme::TextStyle::Small, kLabel,
                     palette.text_dim);
    // The label is only painted, so this Dummy claims its width and a button's height to keep the
    // row level.
    ImGui::Dummy(ImVec2(m.x, row));
    ImGui::SameLine();
    if (widgets::theme_button("Off", !ai_enlarge, palette).clicked) ai_enlarge.reset();
    for (std::uint8_t factor : kEnlargeFactors) {
        ImGui::SameLine();
        // An empty optional equals no factor, so no factor button is lit while "Off" is chosen.
        if (widgets::theme_button(fmt::format("{}x", factor), ai_enlarge == factor, palette).clicked)
            ai_enlarge = factor;
    }
}

}  // namespace vantorel::ui::views
