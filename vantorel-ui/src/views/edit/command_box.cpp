/*
 * Draws the widgets for typing a command, confirming a plan and picking an example. No state is
 * kept between frames: the caller owns the text and the apply and cancel flags. Those flags are
 * set to true here and never cleared, so the caller must reset them before the next frame.
 * plan_preview ends its block with plan_buttons and uses not_understood_text for leftover words.
 */
#include "vantorel/ui/views/edit/command_box.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views {

namespace {

using theme::Palette;
using theme::TextStyle;

// Key repeat is off, so a held key counts once. command_row pairs this with the field's
// deactivation, because a click elsewhere also ends the editing and must not apply the command.
bool enter_pressed() {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

}  // namespace

// Words "foo" and "bar" give "Not understood: foo, bar."; an empty span would give a bare "Not
// understood: .", so plan_preview checks for that first.
std::string not_understood_text(std::span<const std::string> words) {
    std::string text = "Not understood: ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += ", ";
        text += words[i];
    }
    return text + ".";
}

void command_row(std::string& text, bool& apply, const Palette& p) {
    ImGui::PushID("command_row");
    theme::want_glyphs(text);
    // ImGui reads a zero or negative width as a special layout request, hence the floor of 1 in a
    // narrow panel.
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - kCommandButtonRoom, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, gui::to_toolkit_vec(p.text_muted));
    ImGui::InputTextWithHint(kCommandField, std::string(kCommandHint).c_str(), &text);
    ImGui::PopStyleColor();
    // A single-line field gives up the focus on Enter.
    if (ImGui::IsItemDeactivated() && enter_pressed()) apply = true;
    ImGui::SameLine();
    if (widgets::icon_text_button(icons::Icon::None, "Apply", p).clicked) apply = true;
    ImGui::PopID();
}

void plan_buttons(bool& apply, bool& cancel, const Palette& p) {
    ImGui::PushID("plan_buttons");
    if (widgets::icon_text_button(icons::Icon::None, "Apply", p).clicked) apply = true;
    ImGui::SameLine();
    if (widgets::theme_button("Cancel", false, p).clicked) cancel = true;
    ImGui::PopID();
}

void plan_preview(std::span<const std::string> lines, std::span<const std::string> not_understood, bool& apply,
                  bool& cancel, const Palette& p) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const float wrap = std::max(width - 2 * kPlanMargin, 1.0f);
    // The frame's height is known only after the text is laid out. The text therefore goes to
    // channel 1 first and the frame to channel 0, which the merge puts underneath.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(top.x + kPlanMargin, top.y + kPlanMargin));
    ImGui::BeginGroup();
    for (const std::string& line : lines) {
        theme::want_glyphs(line);
        widgets::label(line, TextStyle::Label, p.text, wrap);
    }
    if (!not_understood.empty()) {
        const std::string words = not_understood_text(not_understood);
        theme::want_glyphs(words);
        widgets::label(words, TextStyle::Fine, p.text_muted, wrap);
    }
    ImGui::Dummy(ImVec2(0, 4));
    plan_buttons(apply, cancel, p);
    ImGui::EndGroup();
    const ImVec2 bottom(top.x + width, ImGui::GetItemRectMax().y + kPlanMargin);
    list->ChannelsSetCurrent(0);
    widgets::frame(list, top, bottom, p.accent_soft, p.accent_line, theme::Metrics::radius);
    list->ChannelsMerge();
    // One item over the whole frame, margins included, makes the next widget start below it.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(width, bottom.y - top.y));
}

void command_examples(std::string& text, const Palette& p) {
    ImGui::PushID("command_examples");
    gui::WrappingRow row(ImVec2(6, 4));
    for (const std::string_view example : kCommandExamples) {
        row.place(widgets::theme_button_size(example));
        if (widgets::theme_button(example, false, p).clicked) text = std::string(example);
    }
    row.end();
    ImGui::PopID();
}

}  // namespace vantorel::ui::views
