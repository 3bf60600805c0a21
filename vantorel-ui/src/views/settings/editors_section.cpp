// EXTERNAL EDITORS: a row per listed editor with its format, depth and colour space, removal,
// detection and adding a program by hand; every change is written at the end of its frame.

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include <imgui.h>

#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/export/ext_editors.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/settings/settings.hpp"

namespace vantorel::ui::settings {

namespace {

using theme::TextStyle;

// The spaces the combo offers, in its order; Rec.2020 is only shown.
constexpr std::array<ColorSpace, 4> kOfferedSpaces{ColorSpace::Srgb, ColorSpace::AdobeRgb, ColorSpace::ProPhoto,
                                                   ColorSpace::DisplayP3};

constexpr float kSpaceComboWidth = 104;
// Caps only the shared column. A longer name is not cut; it pushes its own row's buttons to the
// right.
constexpr float kNameColumnMax = 140;

// What the rows asked for this frame.
struct RowsIntent {
    // The position of the row to remove. Erasing waits until all rows are drawn, since doing it
    // inside the loop would shift the rows still to come.
    std::optional<std::size_t> remove;
};

// The names' column: as wide as the longest name, so the buttons line up.
float name_column(const std::vector<Editor>& editors) {
    // A widest name of 90 gives a column of 98, and one of 200 gives 148. An empty list gives 8.
    float widest = 0;
    for (const Editor& e : editors) widest = std::max(widest, theme::measure(TextStyle::Body, e.name).x);
    return std::min(widest, kNameColumnMax) + 8;
}

// Draws one row and writes format, depth and space straight into the editor it is given, which is
// the section's working copy. Removal is only noted in the intent.
void editor_row(Editor& editor, std::size_t position, float names, const theme::Palette& p, RowsIntent& intent) {
    // The button labels repeat in every row, so the position keeps their ImGui ids apart.
    ImGui::PushID(static_cast<int>(position));
    const float height = theme::Metrics::button_height;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float text_h = theme::measure(TextStyle::Body, "").y;
    theme::want_glyphs(editor.name);
    ImGui::SetCursorScreenPos(ImVec2(start.x, std::round(start.y + (height - text_h) / 2)));
    widgets::label(editor.name, TextStyle::Body, p.text);
    gui::hover_text(editor.path);
    ImGui::SameLine();
    // Goes back to the row's top, as the name was lowered to centre it, and to the shared column
    // unless the name already reaches past it.
    ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, start.x + names), start.y));
    if (widgets::theme_button("TIFF", editor.format == ExportFormat::Tiff, p).clicked) editor.format = ExportFormat::Tiff;
    ImGui::SameLine();
    if (widgets::theme_button("PSD", editor.format == ExportFormat::Psd, p).clicked) editor.format = ExportFormat::Psd;
    ImGui::SameLine();
    if (widgets::theme_button("8-bit", editor.bits == 8, p).clicked) editor.bits = 8;
    ImGui::SameLine();
    if (widgets::theme_button("16-bit", editor.bits == 16, p).clicked) editor.bits = 16;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kSpaceComboWidth);
    // The stored space is shown even when the combo does not offer it; then no entry is marked.
    // The copy gives ImGui a zero-terminated text, which a string_view does not promise.
    const std::string shown(color_space_display_name(editor.space));
    if (ImGui::BeginCombo("##ed_space", shown.c_str())) {
        for (const ColorSpace space : kOfferedSpaces) {
            const std::string name(color_space_display_name(space));
            if (ImGui::Selectable(name.c_str(), space == editor.space)) editor.space = space;
        }
        ImGui::EndCombo();
    }
    // The removal at the row's end.
    ImGui::SameLine();
    const float remove_w = widgets::theme_button_size("\u00D7").x;
    const float right = ImGui::GetWindowPos().x + ImGui::GetContentRegionMax().x;
    // Sits at the right edge of the content, but in a narrow window stays behind the combo instead
    // of covering it.
    ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - remove_w), start.y));
    if (widgets::theme_button("\u00D7", false, p).clicked) intent.remove = position;
    gui::hover_text("Remove " + editor.name);
    ImGui::PopID();
}

// The chosen program as a new editor, named after its file.
Editor added_editor(const std::filesystem::path& program) {
    return Editor::new_(ext_editors::stem_text(program, "Editor"), utf8_lossy(program.native()));
}

// Compares paths with the growing list, so a program found twice is added once, and one already
// listed keeps its settings.
void append_found(std::vector<Editor>& editors) {
    for (Editor& found : ext_editors::find_installed()) {
        const bool listed = std::ranges::any_of(editors, [&](const Editor& e) { return e.path == found.path; });
        if (!listed) editors.push_back(std::move(found));
    }
}

}  // namespace

std::string_view color_space_display_name(ColorSpace space) {
    // Indexed by the numeric value of ColorSpace, so the order has to follow the enum and not the
    // combo's order. A value outside the table reads as sRGB.
    constexpr std::array<std::string_view, 5> kNames{"sRGB", "Display P3", "Adobe RGB", "ProPhoto RGB", "Rec.2020"};
    const auto code = static_cast<std::size_t>(space);
    return code < kNames.size() ? kNames[code] : kNames[0];
}

void external_editors_section(gui::Gui& /*gui*/, App& app, const theme::Palette& p) {
    ImGui::Dummy(ImVec2(0, 12));
    settings_heading("EXTERNAL EDITORS", p.text_muted);
    ext_editors::EditorState& state = app.editor_state;
    // Rows and buttons change this copy. Comparing it with the state at the end shows whether
    // anything needs saving.
    std::vector<Editor> editors = state.editors;
    RowsIntent intent;
    const float names = name_column(editors);
    for (std::size_t i = 0; i < editors.size(); ++i) {
        // A row scrolled out of view keeps its place without being laid out.
        if (!ImGui::IsRectVisible(ImVec2(ImGui::GetContentRegionAvail().x, theme::Metrics::button_height))) {
            ImGui::Dummy(ImVec2(0, theme::Metrics::button_height));
            continue;
        }
        // Skipped rows still count in i, so ids and removal positions do not depend on scrolling.
        editor_row(editors[i], i, names, p, intent);
    }
    // Comes before the buttons below append anything, while the noted position still fits the list
    // the rows were drawn from.
    if (intent.remove) editors.erase(editors.begin() + static_cast<std::ptrdiff_t>(*intent.remove));
    if (widgets::theme_button("Find installed editors", false, p).clicked) append_found(editors);
    ImGui::SameLine();
    if (widgets::theme_button("Add editor\u2026", false, p).clicked) {
        // There are three outcomes: an error goes to the status line, an empty choice changes
        // nothing, and a path becomes a new entry.
        auto chosen = dialogs::pick_file(std::string("Choose a photo editor"));
        if (!chosen)
            app.status_text = chosen.error();
        else if (*chosen)
            editors.push_back(added_editor(**chosen));
    }
    if (editors.empty())
        widgets::label("No editors yet. Photoshop, Affinity Photo, Pixelmator Pro, GIMP and Krita are found on their "
                       "own.",
                       TextStyle::Fine, p.text_muted, 0.0f);
    if (editors == state.editors) return;
    // Without a known file, or with one that may not be written, the change lives only in the
    // app's state.
    if (state.loaded_from && state.writable) {
        auto saved = ext_editors::save_list(*state.loaded_from, editors);
        if (!saved)
            app.status_text = "The editor list was not saved: " + saved.error();
        else if (*saved)
            app.status_text = "The editor list could not be read; it was kept as " + (*saved)->filename().string() + ".";
    }
    // Taken over even after a failed save, so the edit stays visible. The lists are then equal, so
    // saving is not tried again each frame; the next change passes the whole list again.
    state.editors = std::move(editors);
}

}  // namespace vantorel::ui::settings
