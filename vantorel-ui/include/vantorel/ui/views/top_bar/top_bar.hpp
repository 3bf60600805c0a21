#pragma once

// The top bar's row: the brand, the view tabs, the centre area of the current view (the privacy
// line, the open photo's title or the search box) and the actions at the right end.

#include <cstddef>
#include <string>
#include <string_view>

#include "vantorel/catalog/photo.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views {

inline constexpr float kTabWidth = 54, kTabHeight = 36;
inline constexpr float kSearchBoxMaxWidth = 472;
inline constexpr const char* kSearchField = "##top-bar-search";
inline constexpr const char* kSearchHint = "Search name, keyword, camera";
inline constexpr const char* kPrivacyLine = "Your photos stay on this computer";

// What the user asked for in the top bar this frame; the App carries it out once the bar is drawn.
struct TopBarIntent {
    enum class Kind : std::uint8_t {
        None,
        ShowView,
        OpenExport,
        OpenSettings,
        ToggleTheme,
        ToggleTasks,
        SearchChanged,
        OpenDownloadPage,
        SaveBack,
    };
    Kind kind = Kind::None;
    ViewMode view = ViewMode::Library;  // ShowView's
    bool operator==(const TopBarIntent&) const = default;
};

// What the centre area shows.
enum class CentreContent : std::uint8_t { Nothing, PrivacyLine, PhotoTitle, SearchBox };

// The whole row, in the top bar panel; what the user asked for.
TopBarIntent top_bar_row(const theme::Palette& palette, App& app);
// The centre area's width from the width the row has left after the tabs: that minus 292, at least 160.
float top_bar_centre_width(float remaining);
CentreContent top_bar_centre(App& app, float width, const theme::Palette& palette, TopBarIntent& intent);
void top_bar_photo_title(float width, const catalog::PhotoRecord& photo, const theme::Palette& palette);
void raw_badge(const theme::Palette& palette);
// The search frame with the search row over the search text and the description mode.
struct SearchRowChange {
    bool text_changed = false;
    bool chip_clicked = false;
};
SearchRowChange top_bar_search_box(float width, const theme::Palette& palette, std::string& search,
                                   bool& describe_mode);
void top_bar_actions(const App& app, const theme::Palette& palette, TopBarIntent& intent);
// "Tasks · 3 running", "Tasks · " and the busy text, or "Tasks".
std::string tasks_label(std::size_t running, std::string_view busy);

}  // namespace vantorel::ui::views
