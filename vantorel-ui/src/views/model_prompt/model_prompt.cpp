/*
 * Shows a small prompt about model files at the top of the screen and passes the user's choice to
 * App. Each frame App supplies a face describing what to show, or nothing, in which case no window
 * appears. The window function sets up the frame and lets model_prompt_row lay out the texts,
 * progress bar and buttons; the action that comes back is run once the window has ended. Nothing
 * is remembered here between frames.
 */
#include "vantorel/ui/views/model_prompt/model_prompt.hpp"

#include <algorithm>
#include <vector>

#include <imgui_internal.h>

#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views {

namespace {

using theme::TextStyle;

struct PromptButton {
    const char* text;
    // Null when the button needs no hover text.
    const char* hover;
    ModelPromptAction action;
};

}  // namespace

ModelPromptAction model_prompt_row(const ModelPromptFace& face, const theme::Palette& p) {
    const ImGuiStyle& style = ImGui::GetStyle();
    std::vector<PromptButton> buttons;
    // Files to place take precedence over a download in progress. While busy without such files,
    // only Settings and the dismiss button remain.
    if (face.files_to_place) {
        buttons.push_back({"Show models folder", "Open it in the file browser", ModelPromptAction::ShowFolder});
    } else if (!face.busy) {
        buttons.push_back({face.failure ? "Try again" : "Download", nullptr, ModelPromptAction::Download});
    }
    buttons.push_back({"Settings", "Settings > Models", ModelPromptAction::Settings});
    buttons.push_back({"\u00D7", "Not now", ModelPromptAction::Dismiss});
    // Each button adds one item spacing, so the sum holds one more than the gaps between them; it
    // separates the text column from the first button. Texts of 60, 50 and 10 with padding 8 and
    // spacing 8 give 84 + 74 + 34 = 192, of which the buttons themselves span 184.
    float buttons_width = 0;
    for (const PromptButton& b : buttons)
        buttons_width += ImGui::CalcTextSize(b.text).x + 2 * style.FramePadding.x + style.ItemSpacing.x;

    const float left = ImGui::GetCursorScreenPos().x;
    const float top = ImGui::GetCursorScreenPos().y;
    ImGui::PushStyleColor(ImGuiCol_Text, gui::to_toolkit_vec(p.accent));
    ImGui::TextUnformatted("\u2B07");
    ImGui::PopStyleColor();
    ImGui::SameLine();
    const float column_left = ImGui::GetCursorScreenPos().x;
    // The texts wrap in what the arrow and buttons leave over, with at least 1 so the width stays
    // positive.
    const float column_width = std::max(left + kModelPromptWidth - buttons_width - column_left, 1.0f);
    ImGui::BeginGroup();
    widgets::label(face.message, TextStyle::Message, p.text, column_width);
    if (face.failure) widgets::label(*face.failure, TextStyle::Small, p.red, column_width);
    if (face.files_to_place) {
        widgets::label(*face.files_to_place, TextStyle::Small, p.text_dim, column_width);
        theme::want_glyphs(face.folder);
        widgets::label(face.folder, TextStyle::Fine, p.text_muted, column_width);
    }
    if (face.busy) {
        // ImGui paints the filled part of a progress bar in this colour.
        ImGui::PushStyleColor(ImGuiCol_PlotHistogram, gui::to_toolkit_vec(p.accent));
        ImGui::ProgressBar(face.fraction, ImVec2(kModelPromptBar, 6), "");
        ImGui::PopStyleColor();
    }
    ImGui::EndGroup();
    // Must be read before the buttons are drawn, as they become the last item.
    const float bottom = ImGui::GetItemRectMax().y;

    ModelPromptAction clicked = ModelPromptAction::None;
    // Back up to the first line; skipping the spare spacing makes the last button end at the row's
    // right edge.
    ImGui::SetCursorScreenPos(ImVec2(left + kModelPromptWidth - buttons_width + style.ItemSpacing.x, top));
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        if (ImGui::Button(buttons[i].text)) clicked = buttons[i].action;
        if (buttons[i].hover) gui::hover_text(buttons[i].hover);
    }
    // The row takes its width whole, whatever its texts measure.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // ImGui sizes an auto-resizing window from this furthest extent.
    window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, left + kModelPromptWidth);
    window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, bottom);
    return clicked;
}

void model_prompt_window(gui::Gui&, App& app, const theme::Palette& p) {
    const std::optional<ModelPromptFace> face = app.model_prompt_face();
    // Returns before any style is pushed, so nothing needs popping.
    if (!face) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot puts the window's top centre at this point, and repeating it every frame keeps it
    // centred when the display is resized.
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, kModelPromptTop), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, gui::to_toolkit_vec(p.raised));
    ImGui::PushStyleColor(ImGuiCol_Border, gui::to_toolkit_vec(face->failure ? p.red : p.border));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 10));
    // Lifts the style's minimum size so the window can fit its content closely.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                       ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove;
    ModelPromptAction action = ModelPromptAction::None;
    const bool open = ImGui::Begin(kModelPromptWindow, nullptr, flags);
    // Begin has already used these values, so the content is drawn with the normal style. The
    // counts must match the pushes above.
    ImGui::PopStyleVar(4);
    ImGui::PopStyleColor(2);
    if (open) {
        action = model_prompt_row(*face, p);
        // Above the views drawn before it.
        ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    }
    // Needed even when Begin returned false.
    ImGui::End();
    // Called every frame the prompt has a face, with None when nothing was clicked.
    app.run_model_prompt_action(action);
}

}  // namespace vantorel::ui::views
