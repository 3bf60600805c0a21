#pragma once

// The "Sync edits" window: which groups of the open photo's edits go to the other selected photos.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/sync.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views {

inline constexpr const char* kSyncEditsWindow = "Sync edits";
inline constexpr float kSyncEditsWidth = 380;

// "to {} photo" or "to {} photos".
std::string sync_target_line(std::size_t targets);

// What the window's buttons asked for.
enum class SyncChoice { None, Sync, Cancel };

// The body: the target count, a check box per group under its section's heading (sections in the
// order they first occur), the note and the buttons. Ticks and "Choose all" / "Choose none" change
// `keys`; "Sync" is offered only with a key chosen and a target.
SyncChoice sync_edits_body(std::vector<std::string>& keys, std::span<const sync::EditGroup> groups,
                           std::size_t targets, const theme::Palette& palette);

// The window while the App holds a sync source; "Sync" applies it to the selection without the
// source photo, "Cancel" or closing drops it.
void sync_edits_window(gui::Gui& gui, App& app, const theme::Palette& palette);

}  // namespace vantorel::ui::views
