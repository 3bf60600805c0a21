#pragma once

// The Tools tab of the edit view's right panel: the search box, the row of tool groups, the
// profile row and the scrolling list of tool cards.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views::edit_panel {

inline constexpr std::string_view kToolSearchHint = "Find a tool or slider";
inline constexpr const char* kToolSearchField = "##tool-search";
inline constexpr const char* kToolListId = "tools-list";

// Sizes of the tab, in points.
inline constexpr float kSearchMarginX = 8;
inline constexpr float kSearchMarginY = 4;
inline constexpr float kSearchIcon = 11.5f;
inline constexpr float kTabGap = 6;  // between the search box, the group row, the profile row and the list

// The group row's entries: a label and its group ("Favorites" has none).
struct GroupEntry {
    std::string_view label;
    std::optional<std::uint8_t> group;
};
std::array<GroupEntry, 6> group_entries();
// The label the current group's button shows: the label, a space and a bullet.
std::string selected_group_text(std::string_view label);

// The whole tab.
void tools_tab(App& app, const theme::Palette& palette);
// The search box bound to App::tool_search.
void tool_search_box(App& app, const theme::Palette& palette);
// The group row: a click on an entry with a group shows that group.
void group_row(App& app, const theme::Palette& palette);

}  // namespace vantorel::ui::views::edit_panel
