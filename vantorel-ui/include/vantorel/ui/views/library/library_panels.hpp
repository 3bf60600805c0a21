#pragma once

// What the library view's three panels hold: on the left the import button and the sidebar over
// the footer bar, in the centre the header and chips bars around the grid with the bar chosen for
// above it, on the right the open photo's details. Drawn every frame from the App.

#include <cstdint>
#include <span>
#include <string_view>

#include "vantorel/catalog/grid.hpp"
#include "vantorel/catalog/sidebar.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/views/library/sidebar_trees.hpp"

namespace vantorel::ui::views {

// Sizes in points.
inline constexpr float kLeftFooterHeight = 34;
inline constexpr float kLeftBodyMargin = 10;
inline constexpr float kImportButtonHeight = 28;
inline constexpr float kHeaderBarHeight = 30;
inline constexpr float kChipsBarHeight = 36;
inline constexpr float kGridMargin = 12;
inline constexpr float kBarGap = 8;       // below a bar above the grid
inline constexpr float kSectionGap = 14;  // above the albums header and "FOLDERS"

// The toolkit ids of the panels' parts.
inline constexpr const char* kLeftFooterId = "library-left-footer";
inline constexpr const char* kLeftBodyId = "library-left-body";
inline constexpr const char* kImportButtonId = "import-button";
inline constexpr const char* kSidebarId = "library-sidebar";
inline constexpr const char* kHeaderBarId = "library-header-bar";
inline constexpr const char* kChipsBarId = "library-chips-bar";
inline constexpr const char* kGridAreaId = "library-center-body";

inline constexpr std::string_view kNoAlbumsText = "No albums yet. + makes an album, the sparkles a smart album.";

// The sidebar's fixed library sources, in their order.
struct SourceEntry {
    icons::Icon icon;
    std::string_view text;
    std::int64_t catalog::SidebarCounts::*count;
    catalog::GridSource source;
};
std::span<const SourceEntry> source_entries();

// The contents of the panels.
void library_left_panel(gui::Gui& gui, App& app, const theme::Palette& palette);
void library_center_panel(gui::Gui& gui, App& app, const theme::Palette& palette);
void library_right_panel(gui::Gui& gui, App& app, const theme::Palette& palette);

// The sidebar list, drawn from the App; what the user asked for in it.
SidebarIntent library_sidebar(const App& app, const theme::Palette& palette);

// The bar above the grid: the selection bar while photos are selected, else an album's bar; in the
// Trash the trash bar while it lists photos.
enum class GridBar : std::uint8_t { None, Selection, Album, Trash };
GridBar chosen_grid_bar(const App& app);
// Draws the chosen bar in a row of the standard height, then 8 points of space; nothing when no bar
// is drawn.
void above_grid_bar(App& app, const theme::Palette& palette);

}  // namespace vantorel::ui::views
