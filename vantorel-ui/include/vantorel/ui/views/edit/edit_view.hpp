#pragma once

// The edit view's frame: the left panel with the edits region and the Layers, History and Presets
// tabs, the right panel with the histogram, the pixel readout and the Tools or Coach tab, and the
// central area with the toolbar, the filmstrip and the canvas between them. Rebuilt every frame
// from the App; what the user asks for is carried out by run_edit_intent.

#include <cstdint>
#include <functional>
#include <string>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/edit_controls.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views {

// Sizes of the frame's regions, in points.
inline constexpr float kEditsRegionHeight = 116;
inline constexpr float kEditToolbarHeight = 30;
inline constexpr float kFilmstripHeight = 88;
inline constexpr float kEditTabHeight = 24;
inline constexpr float kEditPanelMargin = 10;
inline constexpr float kToolbarIcon = 13;

// The toolkit ids of the regions inside the panels.
inline constexpr const char* kEditsRegionId = "edit_active_edits";
inline constexpr const char* kLeftTabsId = "edit-left-tabs";
inline constexpr const char* kLeftTabBodyId = "edit-left-tab-body";
inline constexpr const char* kEditToolbarId = "edit-toolbar";
inline constexpr const char* kFilmstripId = "edit-filmstrip";

// The whole view.
void edit_view(gui::Gui& gui, App& app, const theme::Palette& palette);
void edit_left_panel(App& app, const theme::Palette& palette);
void edits_region(App& app, const theme::Palette& palette);
void left_tabs(App& app, const theme::Palette& palette);
EditIntent left_tab_strip(const App& app, const theme::Palette& palette);
void left_tab_body(App& app, const theme::Palette& palette);
void edit_right_panel(App& app, const theme::Palette& palette);
EditIntent right_tab_strip(const App& app, const theme::Palette& palette);
void edit_center(gui::Gui& gui, App& app, const theme::Palette& palette);
EditIntent edit_toolbar(const App& app, const theme::Palette& palette);
EditIntent view_controls(const App& app, const theme::Palette& palette);

// Runs `body` with the target layer's own edits in the recipe's place: a target naming no layer
// is cleared first; a change recorded meanwhile reaches the history once the edits are back.
void layer_swap(App& app, const std::function<void()>& body);

// "R 50% · G 25% · B 0% · L 30%": each value times 100, halves away from zero.
std::string pixel_readout_text(const PixelProbe& probe);
// "Fit · 42 %" while fitted with a size above 0, else "Fit".
std::string fit_label(bool fit, float fit_percent);
// "12.3 ms".
std::string render_time_text(float ms);
// The toolbar's hover texts, the modifiers as this platform names them.
std::string toolbar_hint(std::string_view text);

}  // namespace vantorel::ui::views
