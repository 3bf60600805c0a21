#pragma once

// The Presets tab of the edit view's left panel: the built-in looks and the user presets, found by
// a search text and a category, shown on the photo while the pointer rests on one, applied at a
// strength, saved from the current edits, starred, deleted and exported as ".vpreset" files.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/contract/presets.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views {

inline constexpr const char* kImportPresetsButton = "Import presets\u2026 (.vpreset, .xmp, .lrtemplate, .dng)";
inline constexpr const char* kPresetNameHint = "Name for these edits";
inline constexpr const char* kPresetSearchHint = "Search presets";
inline constexpr const char* kSavePresetHint = "Save current edits as preset (masks included)";
inline constexpr const char* kPointAtPreset = "Point at a preset to see it on the photo";
inline constexpr const char* kNoFavorites = "Mark a preset with the star to keep it here.";
inline constexpr const char* kNoPresetFound = "No preset has this name.";
inline constexpr const char* kPresetRemoved = "Preset removed";
inline constexpr const char* kMyPresets = "My presets";
inline constexpr const char* kFavorites = "Favorites";
inline constexpr const char* kAllPresets = "All";
// The twelve groups of the built-in looks, in the order the category list and the sections take.
inline constexpr std::string_view kBuiltinGroups[] = {
    "Everyday", "Portrait", "Landscape", "Golden light", "Night and city", "Film moods",
    "Black and white", "Travel", "Food", "Product", "Interiors", "Creative"};
// The widths the panel leaves: the save row's button, in points.
inline constexpr float kSaveButtonRoom = 60;

// One preset as the list shows it, pointing into the lists it comes from.
struct PresetRow {
    std::string_view id, name, group;  // a user preset's group is its category
    const Recipe* recipe = nullptr;
    bool is_user = false;
};

// The user presets in their order, then the built-in looks in table order.
std::vector<PresetRow> preset_rows(std::span<const UserPreset> user, std::span<const BuiltinPreset> looks);

// "All", "Favorites", the user presets' categories in first-seen order, then the twelve groups.
std::vector<std::string_view> preset_categories(std::span<const UserPreset> user);

// The category and the search text (trimmed, lower case) the list is filtered by.
struct PresetFilter {
    std::string category;  // empty: every row
    std::string search;    // empty: every row

    bool on() const { return !category.empty() || !search.empty(); }
};
PresetFilter preset_filter(std::string_view category, std::string_view search);

// The category test: "Favorites" passes the favourites, any category the rows of that group
// (case matters). The search test: the lower-cased name, a blank and the group hold the text.
bool preset_passes(const PresetRow& row, const PresetFilter& filter, std::span<const std::string> favorites);
// The first row from `from` on that passes both tests; rows.size() when none does.
std::size_t preset_rows_next(std::span<const PresetRow> rows, std::size_t from, const PresetFilter& filter,
                             std::span<const std::string> favorites);

// What the list says when no row passes the filter.
std::string_view no_rows_text(const PresetFilter& filter);

// The unfiltered list's sections: for each category from the third on, the rows of that group in
// row order; a category without rows has no section.
struct PresetSection {
    std::string_view heading;
    std::vector<std::size_t> rows;
};
std::vector<PresetSection> preset_sections(std::span<const PresetRow> rows, std::span<const std::string_view> categories);

// The suggested rows: for each id the first built-in row with that id, ids no look has skipped.
std::vector<std::size_t> suggested_rows(std::span<const PresetRow> rows, std::span<const std::string> ids);

// The row under the pointer: its id, name and recipe (the row's own; copied only into a preview).
struct HoverPreset {
    std::string id, name;
    const Recipe* recipe = nullptr;
};

// What a row's buttons chose, carried out once the list is drawn.
struct PanelAction {
    enum class Kind : std::uint8_t { Apply, Delete, ToggleFavorite, Export };
    Kind kind = Kind::Apply;
    std::string id, name, group;
    Recipe recipe;  // Apply and Export
};

// What a row reports: whether the pointer is on its visible frame, and its button's action.
struct RowOutcome {
    bool hovered = false;
    std::optional<PanelAction> action;
};

// The preset's row across the available width; a suggested row in the accent tint with
// "Fits this photo · {group}" under its name. Copies the recipe only into a chosen action.
RowOutcome preset_row_ui(const PresetRow& row, bool suggested, bool favorite, const theme::Palette& palette);
// The height every row takes.
float preset_row_height();

// An icon button of icon size 11 in the muted text colour (accent when selected) with a hover
// fill and a hover text; true in the frame it was clicked.
bool clickable_row(icons::Icon icon, bool selected, std::string_view hover, const theme::Palette& palette);

// The status row's text: the preview's look, else the current last preset, else the invitation.
std::string preset_status_text(const App& app);

// The preview's key: the photo, the look and the strength joined by ":".
std::string preset_preview_key(std::int64_t photo, std::string_view id, double strength);
// The name the export's save dialog proposes: "{name}.vpreset" with every path separator and
// control character of the name made "_", so that it names a file in the folder the dialog shows.
std::string preset_file_name(std::string_view name);
// Writes the one preset as a preset exchange file at `path` (never half-written); the status text.
std::string export_preset_file(const std::filesystem::path& path, std::string_view name, std::string_view group,
                               const Recipe& recipe);

// Draws the panel for one frame inside its scroll area and carries out what the user did.
void presets_panel_ui(App& app, const theme::Palette& palette);

}  // namespace vantorel::ui::views
