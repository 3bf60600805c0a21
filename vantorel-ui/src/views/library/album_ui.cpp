/*
 * Draws the dialog that creates or edits an album, including the rule rows of a smart album, and
 * the buttons that open, edit or delete albums. album_dialog takes the dialog state out of the App
 * for the frame, lets dialog_body edit it, and puts it back unless it was submitted or closed.
 * Rule fields and ops are stored as the text keys of catalog::smart, and their labels are looked
 * up for display.
 */
#include "vantorel/ui/views/library/album_ui.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <utility>
#include <variant>

#include "vantorel/catalog/smart.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/library/library_window.hpp"

namespace vantorel::ui::views {

namespace {

namespace smart = catalog::smart;
using icons::Icon;
using theme::Metrics;
using theme::TextStyle;

constexpr float kFieldMenuWidth = 170;
constexpr float kOpMenuWidth = 130;
constexpr std::string_view kAnyOf = "value (a, b = any of)";

// The value hint of each rule field, by the field table's keys.
struct FieldHint {
    std::string_view key;
    std::string_view hint;
};
// The keys must be spelled as in smart::FIELDS. A field without an entry here still works, as
// value_hint falls back to kAnyOf.
constexpr auto kFieldHints = std::to_array<FieldHint>({
    {"rating", kAnyOf},
    {"flag", "pick, reject, none"},
    {"label", kAnyOf},
    {"favorite", "yes / no"},
    {"edited", "yes / no"},
    {"camera", kAnyOf},
    {"lens", kAnyOf},
    {"iso", kAnyOf},
    {"aperture", kAnyOf},
    {"shutter", kAnyOf},
    {"focal", kAnyOf},
    {"takenAt", kAnyOf},
    {"addedAt", kAnyOf},
    {"keyword", kAnyOf},
    {"kind", kAnyOf},
    {"ext", kAnyOf},
    {"folder", kAnyOf},
    {"name", kAnyOf},
    {"title", kAnyOf},
    {"orientation", "landscape, portrait, square"},
    {"person", kAnyOf},
});

// A label in front of a row's widgets, on their text line.
void row_label(const char* text) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::SameLine();
}

void field_menu(RuleRow& row) {
    // Copied into a string because ImGui needs text that ends in a null character, which a
    // string_view does not promise.
    const std::string face(album_ui::field_label(row.field));
    ImGui::SetNextItemWidth(kFieldMenuWidth);
    // EndCombo may be called only when BeginCombo returned true, hence the early return.
    if (!ImGui::BeginCombo("##smart_field", face.c_str())) return;
    for (const smart::FieldSpec& field : smart::FIELDS) {
        const std::string label(field.label);
        if (ImGui::Selectable(label.c_str(), field.key == row.field) && field.key != row.field) {
            row.field = std::string(field.key);
            const auto ops = smart::ops_for_field(row.field);
            // The op is kept if the new field offers it too and otherwise becomes "is". The typed
            // value is kept in both cases.
            if (std::ranges::find(ops, row.op) == ops.end()) row.op = "is";
        }
    }
    ImGui::EndCombo();
}

void op_menu(RuleRow& row) {
    const std::string face(smart::op_label(row.op));
    ImGui::SetNextItemWidth(kOpMenuWidth);
    if (!ImGui::BeginCombo("##smart_op", face.c_str())) return;
    for (const std::string_view op : smart::ops_for_field(row.field)) {
        const std::string label(smart::op_label(op));
        // ImGui tells entries apart by their label, so the op's own key is added to keep two ops
        // with the same label distinct.
        ImGui::PushID(op.data(), op.data() + op.size());
        if (ImGui::Selectable(label.c_str(), op == row.op)) row.op = std::string(op);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

}  // namespace

namespace album_ui {

std::string_view field_label(std::string_view key) {
    const auto field = std::ranges::find(smart::FIELDS, key, &smart::FieldSpec::key);
    return field == smart::FIELDS.end() ? "?" : field->label;
}

std::string_view value_hint(std::string_view key, std::string_view op) {
    // Checked before the field table, since a range needs two values whatever the field is.
    if (op == "between") return kBetweenHint;
    const auto row = std::ranges::find(kFieldHints, key, &FieldHint::key);
    return row == kFieldHints.end() ? kAnyOf : row->hint;
}

bool rule_row(RuleRow& row, int index) {
    // The widgets of all rows have the same names, so the row's index keeps their ids apart.
    ImGui::PushID(index);
    field_menu(row);
    ImGui::SameLine();
    op_menu(row);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kValueWidth);
    const std::string hint(value_hint(row.field, row.op));
    ImGui::InputTextWithHint("##smart_value", hint.c_str(), &row.value);
    ImGui::SameLine();
    // The row reports the click instead of erasing itself, as the caller is still looping over the
    // rules.
    const bool remove = ImGui::Button("\u00D7");
    gui::hover_text("Remove rule");
    ImGui::PopID();
    return remove;
}

bool dialog_body(AlbumDialog& dialog, const gui::Input& input, const theme::Palette& p) {
    row_label("Name");
    theme::want_glyphs(dialog.name);
    ImGui::SetNextItemWidth(-FLT_MIN);
    // The name takes the typing from the start, its text selected so that it is typed over.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::InputText("##album_name", &dialog.name, ImGuiInputTextFlags_AutoSelectAll);
    if (dialog.smart) {
        row_label("Match");
        if (ImGui::RadioButton("all rules", !dialog.match_any)) dialog.match_any = false;
        ImGui::SameLine();
        if (ImGui::RadioButton("any rule", dialog.match_any)) dialog.match_any = true;
        // The rule is erased after the loop, so no index shifts and no row is skipped while the
        // rows are drawn.
        std::optional<std::size_t> removed;
        for (std::size_t i = 0; i < dialog.rules.size(); ++i)
            if (rule_row(dialog.rules[i], static_cast<int>(i))) removed = i;
        if (removed) dialog.rules.erase(dialog.rules.begin() + static_cast<std::ptrdiff_t>(*removed));
        if (ImGui::Button("+ Add rule")) dialog.rules.push_back({"camera", "has", ""});
        widgets::label(kSmartAlbumNote, TextStyle::Body, p.text_muted, 0.0f);
    } else if (!dialog.album) {
        ImGui::Checkbox("Add the selected photos", &dialog.add_selection);
    }
    if (!dialog.error.empty()) widgets::label(dialog.error, TextStyle::Body, kAlbumErrorColour, 0.0f);
    const bool clicked = ImGui::Button(dialog.album ? "Save" : "Create");
    // Enter submits a plain album only; with rules on show the button has to be clicked.
    const bool enter = !dialog.smart && (input.pressed(gui::Key::Enter) || input.pressed(gui::Key::KeypadEnter));
    return clicked || enter;
}

std::optional<NewAlbumAsk> new_album_buttons(gui::RightToLeft& row, const App& app, const theme::Palette& p) {
    std::optional<NewAlbumAsk> ask;
    const float side = widgets::icon_button_size(kNewAlbumIcon).x;
    const auto button = [&](Icon icon, std::string_view hover) {
        row.place(side);
        const bool clicked = widgets::icon_button(icon, kNewAlbumIcon, p.text_muted, false, p.accent, p.hover).clicked;
        gui::hover_text(hover);
        return clicked;
    };
    // The second flag is true when a plain album is asked for while photos are selected. For a
    // smart album it stays false.
    if (button(Icon::Sparkle, "New Smart Album")) ask = NewAlbumAsk{true, false};
    if (button(Icon::Plus, "New Album")) ask = NewAlbumAsk{false, !app.selected_ids().empty()};
    return ask;
}

void album_buttons(BarRow& row, App& app, const theme::Palette& p) {
    // Null unless an album is the current source, and then no buttons are drawn.
    const auto* album = std::get_if<catalog::source::Album>(&app.query.source);
    if (!album) return;
    // Copied out because editing or deleting may change app.query, which would leave the pointer
    // unusable.
    const std::int64_t id = album->id;
    row.next(Metrics::button_height);
    if (widgets::theme_button("Edit album\u2026", false, p).clicked) app.edit_album(id);
    row.next(Metrics::button_height);
    if (widgets::theme_button("Delete album", false, p).clicked) app.delete_album(id);
}

}  // namespace album_ui

void album_dialog(gui::Gui& gui, App& app, const theme::Palette& p) {
    if (!app.album_dialog) return;
    AlbumDialog dialog = std::move(*app.album_dialog);
    // Moving the value out leaves the optional still holding a moved-from dialog, so it has to be
    // emptied by hand.
    app.album_dialog.reset();
    bool open = true, submit = false;
    if (begin_library_window(dialog.title(), kAlbumDialogWidth, &open))
        submit = album_ui::dialog_body(dialog, gui.input(), p);
    // Called whether or not the body was drawn, as ImGui requires.
    ImGui::End();
    // A refused submit falls through and the dialog goes back to the App, still open with what was
    // typed. If the window was closed it is simply dropped.
    if (submit && app.submit_album_dialog(dialog)) return;
    if (open) app.album_dialog = std::move(dialog);
}

}  // namespace vantorel::ui::views
