#pragma once

// One frame of the window: the top bar, the view of the App's view mode and every window that may
// be open, in a fixed order; and the panels each view is cut into.

#include <utility>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {

// Lays out the whole window for this frame.
void app_layout(App& app, gui::Gui& gui);

namespace views {

struct TopBarIntent;

// Fixed sizes of the panels, in points.
inline constexpr float kTopBarHeight = 38;
inline constexpr float kEditLeftWidth = 248;
inline constexpr float kEditRightWidth = 304;
inline constexpr float kLibraryLeftWidth = 236;
inline constexpr float kLibraryRightWidth = 288;
inline constexpr float kMergeRightWidth = 304;

// The toolkit ids of the panels and windows.
inline constexpr const char* kTopBarId = "top-bar";
inline constexpr const char* kEditLeftId = "edit-left";
inline constexpr const char* kEditRightId = "edit-right";
inline constexpr const char* kEditCenterId = "edit-center";
inline constexpr const char* kLibraryLeftId = "library-left";
inline constexpr const char* kLibraryRightId = "library-right";
inline constexpr const char* kLibraryCenterId = "library-center";
inline constexpr const char* kMergeRightId = "merge-right";
inline constexpr const char* kMergeCenterId = "merge-center";
inline constexpr const char* kCanvasCenterId = "canvas-center";
inline constexpr const char* kWelcomeId = "welcome";
inline constexpr const char* kExportWindow = "Export Photo";
inline constexpr const char* kSettingsWindow = "Settings";

void top_bar(gui::Gui& gui, App& app, const theme::Palette& palette);
// Carries out what the user asked for in the top bar.
void run_top_bar_intent(App& app, const TopBarIntent& intent);
// The edit view, views::edit_view, is in views/edit/edit_view.hpp.
void library_view(gui::Gui& gui, App& app, const theme::Palette& palette);
void merge_view(gui::Gui& gui, App& app, const theme::Palette& palette);
// Compare, People and Duplicates until their views land: one central panel in `canvas`.
void canvas_view(gui::Gui& gui, App& app, const theme::Palette& palette);
// A central panel with no margins in the background colour, holding the welcome screen.
void welcome_panel(gui::Gui& gui, App& app, const theme::Palette& palette);
void export_settings_windows(gui::Gui& gui, App& app, const theme::Palette& palette);

// The export window's two height limits on a screen area `screen_height` high, each to 1/32 px:
// the body's, min(H - 120, 660), and the window's, H - 80.
std::pair<float, float> export_window_height_limits(float screen_height);

// Where a picture of width x height shows scaled to fit the area and centred in it.
std::pair<ImVec2, ImVec2> fitted_rect(ImVec2 min, ImVec2 max, std::uint32_t width, std::uint32_t height);

}  // namespace views
}  // namespace vantorel::ui
