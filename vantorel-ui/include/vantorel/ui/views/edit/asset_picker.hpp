#pragma once

// The asset picker of the tools that take a picture or a colour table, and the background loader
// behind its thumbnails and the layer pictures. The widgets keep no state between frames: each
// frame they report at most one picked value through the slots the section lends them, and the
// section applies it to the tool.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/views/masks/asset_cache.hpp"

namespace vantorel::ui::views::asset_picker {

// The longer side of the thumbnails the loader makes.
inline constexpr std::uint32_t kThumbnailSide = 160;

// The body of one load of the layer picture cache: a thumbnail of the file fitting 160 px, sent
// with the path (none when it cannot be decoded). Only a regular file with a picture extension
// is opened, so that a FIFO or device named in a recipe never blocks a loader.
void load_job(const std::string& path, const AssetSender& tx);

// One candidate of an asset parameter.
struct AssetEntry {
    std::string value;                   // what the parameter holds once chosen: a name or a file path
    std::string label;                   // the name shown
    std::optional<std::string> picture;  // the picture a tile shows; none for entries without one
    std::string group;
    bool operator==(const AssetEntry&) const = default;
};

// What the section owns and lends to the widgets for one frame.
struct PickerSlots {
    std::string current_value;          // the parameter's value; empty when the tool has no asset
    std::optional<std::string> picked;  // set by a widget on a choice; an empty text clears the parameter
    std::string current_group;          // the group shown; empty: all
    std::vector<std::string> groups;    // the candidates' distinct groups, in first-seen order
    ImGuiID section_id = 0;             // the section's key in the toolkit's memory and its id salt
    // A sentence for the App's status text (a ".cube" file that does not read, a dialog that
    // cannot be shown); the section hands it on.
    std::optional<std::string> status;
};

// Texts.
inline constexpr std::string_view kAdd = "Add\u2026";
inline constexpr std::string_view kClear = "\u00d7";
inline constexpr std::string_view kAll = "All";
inline constexpr std::string_view kGroupCombo = "asset_group_combo";
inline constexpr std::string_view kLutFilter = "3D LUT";
inline constexpr std::string_view kImageFilter = "Image";

// Sizes, in points.
inline constexpr float kTileGap = 4;
inline constexpr float kMinTile = 24;
inline constexpr float kLutTileHeight = 24;
inline constexpr float kTileRadius = 3;
inline constexpr float kLutLabelInset = 6;
inline constexpr float kGroupComboWidth = 110;
inline constexpr float kBarGap = 4;  // between the caption row's buttons

// "lut" makes a LUT list; every other kind ("sky", "overlay", "image") a picture list.
bool lut_list(std::string_view kind);

// "Add a .cube file from disk", "Add a picture from disk".
std::string add_hover_text(std::string_view kind);
// "No " and the caption in lower case.
std::string clear_hover_text(std::string_view caption);
// "Could not read {path}: {error}".
std::string could_not_read_text(std::string_view path, std::string_view error);

// The grid's shape for the kind in the available width: 2 columns of 24-point rows for a LUT list,
// 4 columns of tiles two thirds as high as wide for a picture list; tiles at least 24 wide.
struct GridShape {
    int columns = 0;
    float tile_width = 0, tile_height = 0;
    bool lut = false;
    bool operator==(const GridShape&) const = default;
};
GridShape grid_shape(std::string_view kind, float available_width);

// The texture coordinates that show a tex_w x tex_h picture in an area of w x h without
// distortion, covering it and cut around the picture's centre.
struct UvRect {
    ImVec2 min{0, 0}, max{1, 1};
};
UvRect cover_uv(float tex_w, float tex_h, float w, float h);

// The group stored under the section id (empty: all, also before any was chosen).
std::string stored_group(gui::Gui& gui, ImGuiID section_id);

// The caption at 11 points, then the picker bar, in one row of the current region's width.
void caption_row(gui::Gui& gui, std::string_view caption, const theme::Palette& palette, std::string_view kind,
                 PickerSlots& slots);
// "Add…" (a file from disk), "×" while the value is not empty (picks the empty text) and, with
// two or more groups, the group drop-down; a changed group is stored under the section id.
void picker_bar(gui::Gui& gui, std::string_view caption, const theme::Palette& palette, std::string_view kind,
                PickerSlots& slots);
// The drop-down's items: "All" (the empty group), then each group; a choice sets `current_group`.
void group_menu(std::span<const std::string> groups, std::string& current_group);

// The entries (already filtered by group) as rows of tiles in entry order; a clicked tile's value
// becomes the picked value.
void asset_grid(gui::Gui& gui, std::span<const AssetEntry> entries, std::string_view kind,
                std::string_view current_value, const theme::Palette& palette, AssetCache& cache,
                std::optional<std::string>& picked);
// One row of tiles of the shape; the position in `row` of a clicked tile.
std::optional<std::size_t> grid_row(gui::Gui& gui, std::span<const AssetEntry> row, const GridShape& shape,
                                    std::string_view current_value, const theme::Palette& palette,
                                    AssetCache& cache);

}  // namespace vantorel::ui::views::asset_picker
