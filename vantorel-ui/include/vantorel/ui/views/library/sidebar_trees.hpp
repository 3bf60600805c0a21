#pragma once

// The library sidebar's rows and trees: the row of an entry (its name cut to the room beside its
// count, nothing drawn while it lies outside the scroll area's visible part), the tree row with
// its disclosure triangle, the "By date" section with its years, months, days and "Undated", the
// folder tree and the albums header. They draw from the App and record what the user asked for in
// a SidebarIntent, which is carried out once the sidebar is drawn.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vantorel/catalog/grid.hpp"
#include "vantorel/catalog/tree.hpp"
#include "vantorel/ui/app/album_dialog.hpp"
#include "vantorel/ui/app/launch.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {
class App;
}

namespace vantorel::ui::views {

// What the user asked for in one pass of the sidebar (one click at most).
struct SidebarIntent {
    std::optional<std::string> toggle;          // a key of App::tree_open to remove, or insert when absent
    std::optional<catalog::GridSource> source;  // the grid's source: the Library view and a reload
    bool newest_first = false;                  // with the source: sorted by capture time, newest first
    std::optional<ViewMode> view;               // a view shown as it is, nothing reloaded
    std::optional<NewAlbumAsk> new_album;       // the album dialog opened for a new album
};
// Carries it out: the key toggled; then the source with the Library view and a reload, or the view;
// the album dialog opened.
void run_sidebar_intent(App& app, const SidebarIntent& intent);

// The keys of open nodes in App::tree_open.
inline constexpr std::string_view kDatesKey = "dates";
std::string date_node_key(std::string_view key);    // "d:" + key
std::string folder_node_key(std::string_view path);  // "f:" + path

// Tree rows: 12 points of indent per depth, then the triangle's zone 12 wide.
inline constexpr float kTreeIndent = 12;
inline constexpr float kTriangleZone = 12;
inline constexpr float kTriangleSide = 9;

enum class NodeState : std::uint8_t { Closed = 0, Open = 1, Leaf = 2 };
struct TreeClick {
    bool triangle = false;
    bool row = false;
};

// The text a sidebar row of `width` shows for `name`: cut to the room left of its count.
std::string entry_name(std::string_view name, std::optional<std::int64_t> count, float width);
// A sidebar row at the available width; outside the visible part of the window only its height
// is taken. True when clicked.
bool sidebar_entry(icons::Icon icon, std::string_view name, std::optional<std::int64_t> count, bool selected,
                   const theme::Palette& palette);
// Whether a row of the standard height at the cursor lies in the visible part of the window; when
// not, the row's height is taken and nothing else is done.
bool row_on_screen();

// One tree row: the indent, the triangle (none for a leaf) and the entry with its count.
TreeClick tree_row(int depth, NodeState state, icons::Icon icon, std::string_view label, std::int64_t count,
                   bool selected, const theme::Palette& palette);

// The count "By date" shows: the years' counts and the undated photos.
std::int64_t date_total(const App& app);
// "By date", the open date tree below it and "Undated".
void by_date_section(const App& app, const theme::Palette& palette, SidebarIntent& intent);
// The nodes at `depth` and, under each open one, its children one level deeper.
void date_tree_rows(const App& app, std::span<const catalog::DateNode> nodes, int depth, const theme::Palette& palette,
                    SidebarIntent& intent);
void folder_tree_rows(const App& app, std::span<const catalog::FolderNode> nodes, int depth,
                      const theme::Palette& palette, SidebarIntent& intent);

// The album section's header row: "ALBUMS", and the new-album buttons at its right end.
void albums_header(const App& app, const theme::Palette& palette, SidebarIntent& intent);

}  // namespace vantorel::ui::views
