#pragma once

// The Trash view's bar above the grid and the "Delete files?" window.

#include <cstdint>
#include <string>

#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {

class App;

namespace views {

inline constexpr const char* kDeleteFilesWindow = "Delete files?";
inline constexpr float kDeleteFilesWidth = 440;

// What the user asked for in the Trash bar or the "Delete files?" window.
enum class TrashIntent : std::uint8_t {
    None,
    PutAllBack,
    PutBackSelected,
    RemoveFromCatalog,
    OpenDeleteDialog,
    MoveFilesToTrash,
    CloseDeleteDialog,
};

// "<count> photos in the Library Trash. Files stay on disk."
std::string trash_bar_text(std::int64_t trash_count);
// "Move the files of <count> photos in the Library Trash to the system Trash and remove them from
// the catalog?"
std::string delete_files_question(std::int64_t trash_count);
inline constexpr const char* kDeleteFilesNote =
    "You can get the files back from the system Trash. Edits stored only in the catalog are lost.";

// The drawing alone: the bar's label and buttons on one row, the window's body.
TrashIntent trash_bar_row(std::int64_t trash_count, const theme::Palette& palette);
TrashIntent delete_files_body(std::int64_t trash_count, const theme::Palette& palette);

// Carries out what the user asked for.
void run_trash_intent(App& app, TrashIntent intent);

// The bar above the grid while the Trash lists photos.
void trash_bar(App& app, const theme::Palette& palette);
// Per frame: the "Delete files?" window while the App's flag is set.
void delete_files_dialog(gui::Gui& gui, App& app, const theme::Palette& palette);

}  // namespace views

}  // namespace vantorel::ui
