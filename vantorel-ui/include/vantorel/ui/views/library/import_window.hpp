#pragma once

// The "Import photos" window and its per-frame step: drops, finished imports, the window over a
// copy of the import state, and the start of an import on a worker.

#include <filesystem>
#include <optional>
#include <vector>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/export/import_ui.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views {

inline constexpr const char* kImportWindow = "Import photos";
inline constexpr const char* kDropHoverStatus = "Drop photos or folders to import them";

// The window's working copy of the import state for one frame.
struct ImportDraft {
    std::vector<std::filesystem::path> sources;
    std::optional<std::filesystem::path> destination;
    import_ui::ImportMode mode = import_ui::ImportMode::LeaveInPlace;
};

// What was asked for in the window besides the removals and mode changes made to the draft.
struct ImportWindowIntent {
    bool closed = false;
    bool start = false;
    bool add_folders = false;
    bool add_photos = false;
    bool choose_destination = false;
};

// The window itself, 480 points wide; removals and the mode go into the draft.
ImportWindowIntent import_window_body(ImportDraft& draft, const theme::Palette& palette);

// Once per frame: drops, hover, finished imports reported, a repaint every 200 ms while one runs,
// the window while it is open, its write-back and the start of an import.
void import_window(gui::Gui& gui, App& app, const theme::Palette& palette);

// Merges each run of adjacent equal entries into one.
void merge_adjacent(std::vector<std::filesystem::path>& sources);

}  // namespace vantorel::ui::views
