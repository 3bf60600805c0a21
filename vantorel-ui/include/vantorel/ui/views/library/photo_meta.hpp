#pragma once

// Two blocks of the library's details column for the photo it shows: the colour-label row and the
// metadata editor (title, caption, creator, copyright and keywords). The editor keeps what is typed
// per photo in the toolkit's memory and writes it when a field loses the keyboard focus.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "vantorel/catalog/photo.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {
class App;
}

namespace vantorel::ui::photo_meta {

inline constexpr float kLabelCell = 16, kLabelDot = 4.8f, kLabelDotCurrent = 6.0f, kLabelRing = 7.4f;
inline constexpr std::string_view kKeywordsHint = "comma separated, A|B for a path";
// The editor's grid, under the panel's id and the photo's.
inline constexpr const char* kEditorId = "metadata";

// The editor's five text buffers in field order; the keywords as one text joined by ", ".
struct MetaDraft {
    std::string title, caption, creator, copyright, keywords;
    bool operator==(const MetaDraft&) const = default;
};
// The shown values of a photo.
MetaDraft shown_values(const catalog::PhotoRecord& photo);

// The pending edits of one photo: the shown values when they were started, and the buffers.
struct PendingEdit {
    MetaDraft base, edits;
};

// "Violet label (Shift+0)" for the label table's fifth row.
std::string label_tooltip(std::size_t row);

// The keyword names a target ends with: its own names that were not removed from the text (in
// `old_names` and not in `new_names`), then the new names it lacks, in their order.
std::vector<std::string> merged_keywords(std::span<const std::string> own, std::span<const std::string> old_names,
                                         std::span<const std::string> new_names);

// Writes the buffers to the photos an edit of the shown photo is for (the selection when it holds
// the shown photo, else that photo alone), in list order: keywords merged when their list changed,
// each of the four texts that differs from the shown values copied; then a reload. Catalog errors
// are dropped.
void apply_draft(App& app, std::int64_t shown, const MetaDraft& shown_draft, const MetaDraft& edits);

// "Label" and the five colour dots; a click sets (or clears) the acted-on photos' label.
void label_row(App& app, const catalog::PhotoRecord& photo, const theme::Palette& palette);
// "METADATA" and the five fields of the photo.
void metadata_editor(gui::Gui& gui, App& app, const catalog::PhotoRecord& photo, const theme::Palette& palette);

}  // namespace vantorel::ui::photo_meta
