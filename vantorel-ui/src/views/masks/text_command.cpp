/*
 * Shows the text command box and, once a plan is confirmed, applies it to the recipe as one
 * history step. Each frame the typed text is parsed again against the current recipe, so the
 * preview follows both. Empty text shows examples and unreadable text shows the parser's error;
 * neither can be submitted.
 */
#include "vantorel/ui/views/masks/text_command.hpp"

#include <algorithm>

#include <imgui.h>

#include "vantorel/ai/command.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/command_box.hpp"

namespace vantorel::ui::views::edit_panel {

// The prefix counts toward kCommandLabelChars, so a limit of 20 would leave 11 characters for the
// text. Whole UTF-8 sequences are copied, which keeps the cut from splitting a character; an
// invalid run counts as one character and is stepped over so that the loop moves on.
std::string command_label(std::string_view trimmed) {
    std::string label = "Command: ";
    std::size_t chars = count_chars(label);
    for (std::size_t i = 0; i < trimmed.size() && chars < kCommandLabelChars; ++chars) {
        std::size_t invalid = 1;
        std::size_t n = utf8_sequence(trimmed, i, &invalid);
        if (n == 0) n = invalid;
        label.append(trimmed.substr(i, n));
        i += n;
    }
    return label;
}

namespace {

void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

void section_body(App& app, const theme::Palette& palette) {
    using theme::TextStyle;
    widgets::label(kCommandHeading, TextStyle::Overline, palette.text_muted);
    space(4);
    bool submit = false, cancel = false;
    command_row(app.command_text, submit, palette);
    space(4);
    // Trimmed only after command_row, which may change the text this view looks into.
    const std::string_view trimmed = trim_unicode(app.command_text);
    if (trimmed.empty()) {
        command_examples(app.command_text, palette);
        return;
    }
    // The parser reads the text as typed, against the recipe as this frame has it.
    const auto plan = ai::command::parse_command(app.command_text, app.recipe);
    if (!plan) {
        theme::want_glyphs(plan.error());
        widgets::label(plan.error(), TextStyle::Small, palette.text_dim,
                       std::max(ImGui::GetContentRegionAvail().x, 1.0f));
        return;
    }
    plan_preview(plan->lines, plan->not_understood, submit, cancel, palette);
    if (submit) {
        // Built before the text is cleared, because `trimmed` is a view into it.
        const std::string label = command_label(trimmed);
        ai::command::apply_plan(app.recipe, *plan);
        app.command_text.clear();
        app.edit_changed(label);
    } else if (cancel) {
        app.command_text.clear();
    }
}

}  // namespace

void text_command_section(App& app, const theme::Palette& palette) {
    ImGui::PushID("text_command");
    section_body(app, palette);
    ImGui::PopID();
    space(kCommandSectionGap);
}

}  // namespace vantorel::ui::views::edit_panel
