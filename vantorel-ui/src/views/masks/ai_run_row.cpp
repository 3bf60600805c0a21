/*
 * Draws the run button of an AI tool, with a dim hint beside it when there is one. The tool's
 * state is first turned into a face of text, look and hint, which run_row then draws, passing a
 * click on to the app.
 */
#include "vantorel/ui/views/masks/ai_run_row.hpp"

#include <cmath>

#include <imgui.h>

#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::ai_run {

// Running is tested before has_result, so a repeated run also shows the working text.
RunRowFace run_row_face(std::string_view tool, bool has_result, bool running) {
    const bool erase = tool == "erase";
    if (running) return {"Working…", false, {}};
    if (has_result) return {erase ? "Erase again" : "Run again", true, {}};
    return {erase ? "Erase" : "Run on this photo", false,
            erase ? "Paint over what to remove, then Erase" : "Not run yet"};
}

void hint_beside(std::string_view button, std::string_view hint, const theme::Palette& p) {
    ImGui::SameLine(0, 8);
    const float button_h = widgets::theme_button_size(button).y;
    const float text_h = theme::measure(theme::TextStyle::Fine, hint).y;
    // Centres the hint on the button: 24 high beside 14 moves it down by 5.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::round((button_h - text_h) / 2));
    widgets::label(hint, theme::TextStyle::Fine, p.text_dim);
}

void run_row(std::string_view tool, const json::Object& params, bool has_result, bool running, App& app,
             const theme::Palette& p) {
    const RunRowFace face = run_row_face(tool, has_result, running);
    if (widgets::theme_button(face.button, face.selected, p).clicked && !running) app.run_ai_model(tool, params);
    if (!face.hint.empty()) hint_beside(face.button, face.hint, p);
}

}  // namespace vantorel::ui::ai_run
