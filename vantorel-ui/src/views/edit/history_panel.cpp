/*
 * Draws the saved snapshots and, below them, the edit history, where a click takes the recipe back
 * to an earlier state. The history is drawn from the undo list while that has steps, else from the
 * catalog's rows. A click on a row is only noted while its list is drawn and is carried out after
 * the loop, so the list being read stays as it is. Snapshots, catalog rows and the reset set
 * app.recipe first and then call edit_changed with a label, while a pick from the undo list moves
 * the position in that list.
 */
#include "vantorel/ui/views/edit/history_panel.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views::history {

namespace {

using theme::Palette;
using theme::TextStyle;

void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

// Text put on the draw list takes no room in the layout, so a dummy of the measured size follows
// it. The same wrap goes to measuring and drawing, or the reserved box would not fit the text.
void text_item(TextStyle style, std::string_view text, gui::Rgba colour, float wrap = 0) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 m = theme::measure(style, text, wrap);
    theme::draw_text(ImGui::GetWindowDrawList(), at, style, text, colour, wrap);
    ImGui::Dummy(m);
}

void hint(std::string_view text, const Palette& p) {
    text_item(TextStyle::Small, text, p.text_muted, ImGui::GetContentRegionAvail().x);
}

void snapshots(App& app, const Palette& p) {
    if (section_header("SNAPSHOTS", "+ Save snapshot", p)) app.save_snapshot();
    // Nothing changes the list while its rows are drawn; a restore is carried out after them.
    const std::vector<catalog::SnapshotEntry>& listed = app.snapshots;
    std::optional<std::size_t> restored;
    for (std::size_t i = 0; i < listed.size(); ++i) {
        theme::want_glyphs(listed[i].name);
        // Snapshots may share a name, so the index keeps their buttons apart in ImGui's ID stack.
        ImGui::PushID(static_cast<int>(i));
        if (widgets::theme_button(listed[i].name, false, p).clicked) restored = i;
        ImGui::PopID();
        gui::hover_text("Restore this version");
        space(2);
    }
    if (listed.empty()) hint(kSnapshotHint, p);
    if (restored) {
        const std::string label = "Snapshot: " + listed[*restored].name;
        app.recipe = listed[*restored].recipe;
        app.edit_changed(label);
    }
}

// The undo list's steps from the newest down to "Original"; a pick moves the position there.
void undo_steps(App& app, const Palette& p) {
    const UndoList& undo = app.undo_list;
    const std::size_t n = undo.steps().size(), position = undo.position();
    std::optional<std::size_t> picked;
    // k is a position, the number of steps applied, so n steps give n + 1 rows. With three steps k
    // runs 3, 2, 1, 0: position 3 shows the label of steps()[2] and position 0 is "Original".
    for (std::size_t k = n + 1; k-- > 0;) {
        const std::string& label = k == 0 ? std::string("Original") : undo.steps()[k - 1].label;
        theme::want_glyphs(label);
        ImGui::PushID(static_cast<int>(k));
        // Steps above the position are the undone ones: dimmed, yet still clickable to go forward
        // again. At position 2 of 3, row 3 is dimmed, row 2 is selected and a click on row 2 does
        // nothing.
        if (row(label, k == position, k > position, p) && k != position) picked = k;
        ImGui::PopID();
        space(2);
    }
    if (picked) app.apply_history_state(Recipe(app.undo_list.set_position(*picked)));
}

// The catalog's rows, newest first and selected, then "Original".
void catalog_rows(App& app, const Palette& p) {
    const std::vector<catalog::HistoryEntry>& rows = app.history_rows;
    std::optional<std::size_t> picked;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        theme::want_glyphs(rows[i].label);
        // ID 0 is left for the "Original" row below, so the rows count from 1.
        ImGui::PushID(static_cast<int>(i + 1));
        if (row(rows[i].label, i == 0, false, p) && i != 0) picked = i;
        ImGui::PopID();
        space(2);
    }
    ImGui::PushID(0);
    const bool original = row("Original", rows.empty(), false, p);
    ImGui::PopID();
    space(2);
    if (rows.empty()) hint(kHistoryHint, p);
    if (picked) {
        // A copy, so neither the recipe nor the label depends on app.history_rows while
        // edit_changed runs.
        const catalog::HistoryEntry back = rows[*picked];
        app.recipe = back.recipe;
        app.edit_changed("Back to " + back.label);
    } else if (original && !rows.empty()) {
        app.recipe = Recipe();
        app.edit_changed("Original");
    }
}

}  // namespace

bool section_header(std::string_view title, std::string_view button, const Palette& p) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImVec2 size = widgets::theme_button_size(button);
    const ImVec2 m = theme::measure(TextStyle::Overline, title);
    const float height = std::max(size.y, m.y);
    theme::draw_text(ImGui::GetWindowDrawList(), ImVec2(start.x, start.y + std::round((height - m.y) / 2)),
                     TextStyle::Overline, title, p.text_muted);
    gui::RightToLeft right;
    right.place(size.x);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start.y + std::round((height - size.y) / 2)));
    const bool clicked = widgets::theme_button(button, false, p).clicked;
    // The title and the button were placed by hand, so the cursor returns to the start and one
    // dummy as high as the taller of them reserves the line.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(0, height));
    space(4);
    return clicked;
}

// A dimmed row is plain text over an item with the fixed ID "##dimmed", so the caller must push an
// ID of its own for each row.
bool row(std::string_view text, bool selected, bool dimmed, const Palette& p) {
    if (!dimmed) return widgets::theme_button(text, selected, p).clicked;
    const ImVec2 m = theme::measure(TextStyle::Label, text);
    const gui::Response r = gui::allocate_exact("##dimmed", m);
    theme::draw_text(ImGui::GetWindowDrawList(), r.min, TextStyle::Label, text, p.text_faint);
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return r.clicked;
}

void show(App& app, const Palette& p) {
    snapshots(app, p);
    space(12);
    // On an unedited recipe a click is ignored, so it adds no step.
    if (section_header("HISTORY", "Reset all", p) && app.recipe.is_edited()) {
        app.recipe = Recipe();
        app.edit_changed("Reset all");
    }
    if (!app.undo_list.steps().empty()) undo_steps(app, p);
    else catalog_rows(app, p);
}

}  // namespace vantorel::ui::views::history
