#pragma once

// The library grid: every listed photo as a cell (thumbnail, badges, marks, name, stars) in rows of
// a vertical scroll area. Only the visible rows are laid out; what the cells report is gathered in
// a GridOutcome and carried out once the pass is done.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <imgui.h>

#include "vantorel/catalog/photo.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/ui/app/photo_action.hpp"
#include "vantorel/ui/app/thumb_pool.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {
class App;
}

namespace vantorel::ui::views {

// The colour labels: the stored key and its colour, in menu order. A label matches a row only when
// it equals the key exactly.
struct LabelColor {
    std::string_view key;
    gui::Rgba colour;
};
inline constexpr LabelColor LABEL_COLORS[] = {
    {"red", gui::hex(0xD9534FFF)},  {"yellow", gui::hex(0xD9A738FF)}, {"green", gui::hex(0x4DA86BFF)},
    {"blue", gui::hex(0x4A89DCFF)}, {"purple", gui::hex(0x9B6BCCFF)},
};
// The row of a label; null for any other text, the empty one included.
const LabelColor* label_color(std::string_view label);

// What the cells of one pass reported; a later cell overwrites an earlier one's optional slot.
struct GridOutcome {
    std::optional<std::pair<std::int64_t, std::uint8_t>> rating_click;  // photo, new rating
    std::optional<std::int64_t> double_clicked;
    std::optional<std::int64_t> clicked;
    std::optional<PhotoAction> menu_action;
    std::vector<std::int64_t> touched;                           // drawn thumbnails, in drawing order
    std::vector<std::pair<std::int64_t, std::string>> requests;  // cells that asked for one
};

// The cell sizes for a grid `width` wide (scroll bar excluded) and the wished cell width.
struct GridGeometry {
    std::size_t columns = 1;
    float cell_width = 1;
    float thumb_height = 0.66f;
    float cell_height = 26.66f;
    std::size_t rows = 0;

    float pitch() const { return cell_height + 10; }
    bool operator==(const GridGeometry&) const = default;
};
GridGeometry grid_geometry(float width, float wished_cell, std::size_t photos);

// The rows [first, end) laid out for the viewport [top, bottom] in content coordinates.
std::pair<std::size_t, std::size_t> visible_rows(float top, float bottom, float pitch, std::size_t rows);

// The file name as a cell of that width shows it: at most max(4, (width - 70) / 6) characters,
// else that many less one and "…".
std::string cell_name(std::string_view name, float cell_width);

// The rating a click at `x` on a cell's star row (right edge `right`) gives a photo rated `current`.
std::uint8_t star_click_rating(float x, float right, std::uint8_t current);

// What the cells read besides the toolkit.
struct GridState {
    std::span<const catalog::PhotoRecord> photos;
    const std::set<std::int64_t>& selection;
    std::optional<std::int64_t> open_photo;
    bool stacks_expanded = false;  // stacks open: no stack sizes shown
    const std::unordered_map<std::int64_t, std::int64_t>& stack_sizes;
    bool has_copied_edits = false;
    std::span<const Editor> editors;
    const ThumbCache& thumbs;
    const gui::TextureRegistry& textures;
    bool video_decodable = true;  // an ffmpeg program was found
};

namespace library_grid {
// Draws the grid in the space left in the current window, then carries out what its cells reported.
void show_grid(gui::Gui& gui, App& app, const theme::Palette& palette);
}  // namespace library_grid

// The cells of one row.
void draw_grid_row(std::size_t row, const GridGeometry& geometry, const GridState& state, const theme::Palette& palette,
                   GridOutcome& outcome);

// The colour label dot, the favourite mark and the pick mark along the top edge of the well.
void draw_label_dot(ImDrawList* painter, ImVec2 well_min, ImVec2 well_max, const catalog::PhotoRecord& photo,
                    const theme::Palette& palette);

}  // namespace vantorel::ui::views
