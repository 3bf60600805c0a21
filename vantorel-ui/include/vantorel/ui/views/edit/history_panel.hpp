#pragma once

// The History tab of the edit view's left panel: the snapshots of the open photo and its history,
// from the undo list while it has steps, else from the catalog's rows.

#include <string_view>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views::history {

inline constexpr const char* kSnapshotHint = "Keep a version of this edit to come back to.";
inline constexpr const char* kHistoryHint = "Every change is listed here and kept after you close the photo.";

// Draws the tab and carries out what was clicked.
void show(App& app, const theme::Palette& palette);

// A section's title at the left and its button at the right; true when the button was clicked.
bool section_header(std::string_view title, std::string_view button, const theme::Palette& palette);

// One step: faint clickable text when dimmed, else a text button (selected for the current state).
bool row(std::string_view text, bool selected, bool dimmed, const theme::Palette& palette);

}  // namespace vantorel::ui::views::history
