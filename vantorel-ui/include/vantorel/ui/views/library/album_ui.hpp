#pragma once

// Albums in the window: the dialog that creates a plain or smart album, renames a plain one or
// edits a smart one's name and rules; the two buttons of the albums header that open it; and the
// album buttons shown while an album is the grid source.

#include <optional>
#include <string_view>

#include "vantorel/ui/app/album_dialog.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/input.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/views/library/bar_row.hpp"

namespace vantorel::ui {

class App;

namespace views {

inline constexpr float kAlbumDialogWidth = 560;
inline constexpr gui::Rgba kAlbumErrorColour{255, 128, 128, 255};
inline constexpr std::string_view kSmartAlbumNote = "Smart albums update by themselves as photos change.";

namespace album_ui {

inline constexpr float kValueWidth = 170;
inline constexpr float kNewAlbumIcon = 11;
inline constexpr std::string_view kBetweenHint = "low, high";

// The field menu's label of a key ("?" for a key the field table does not hold).
std::string_view field_label(std::string_view key);
// The value field's hint: "low, high" for "between", else the field's own.
std::string_view value_hint(std::string_view key, std::string_view op);

// One rule's row: the field and operator menus, the value field and "×"; true when "×" was clicked.
bool rule_row(RuleRow& row, int index);
// The dialog's content; true on a submit: "Create" or "Save" clicked, or for a plain album a
// press of Enter in this frame whatever holds the keyboard focus.
bool dialog_body(AlbumDialog& dialog, const gui::Input& input, const theme::Palette& palette);

// "New Smart Album" and "New Album", placed by the caller's row from the right; what was asked for.
std::optional<NewAlbumAsk> new_album_buttons(gui::RightToLeft& row, const App& app, const theme::Palette& palette);
// "Edit album…" and "Delete album" on the bar's row, only while an album is the grid source.
void album_buttons(BarRow& row, App& app, const theme::Palette& palette);

}  // namespace album_ui

// Per frame: the album dialog while the App holds its state, with its submit.
void album_dialog(gui::Gui& gui, App& app, const theme::Palette& palette);

}  // namespace views

}  // namespace vantorel::ui
