/*
 * Shows the text held by App::lightroom_result in a library window until the user dismisses it.
 * The optional is content and open flag in one: while it holds a string the window is drawn, and
 * resetting it ends the display.
 */
#include "vantorel/ui/views/library/lightroom_window.hpp"

#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/library/library_window.hpp"

namespace vantorel::ui::views {

bool lightroom_result_body(const std::string& text, bool& open, const theme::Palette& p) {
    constexpr float kWidth = 420;
    bool ok = false;
    if (begin_library_window(kLightroomWindow, kWidth, &open)) {
        ImGui::PushFont(theme::font_at(theme::TextStyle::Body));
        ImGui::PushStyleColor(ImGuiCol_Text, gui::to_toolkit_vec(p.text));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        ImGui::PopFont();
        ImGui::Dummy(ImVec2(0, 8));
        ok = widgets::theme_button("OK", true, p).clicked;
    }
    // Stands outside the if because ImGui wants End even when the window's body is skipped.
    ImGui::End();
    // Either the button or a cleared open flag dismisses the window.
    return ok || !open;
}

void lightroom_result_window(gui::Gui&, App& app, const theme::Palette& p) {
    if (!app.lightroom_result) return;
    bool open = true;
    if (lightroom_result_body(*app.lightroom_result, open, p)) app.lightroom_result.reset();
}

}  // namespace vantorel::ui::views
