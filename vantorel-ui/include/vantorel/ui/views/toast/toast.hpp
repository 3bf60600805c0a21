#pragma once

// The status toast: the App's status text as a notice floating above the bottom edge of the window,
// shown for a few seconds (errors until dismissed) and cleared when it goes.

#include <string>
#include <string_view>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views {

inline constexpr double kToastSeconds = 4.0;
inline constexpr double kToastUndoSeconds = 8.0;
inline constexpr double kToastMinRepaint = 0.05;
inline constexpr float kToastOffset = 28;     // above the bottom edge
inline constexpr float kToastMaxWidth = 560;  // of the row inside the frame
inline constexpr const char* kToastMemoryKey = "vantorel-status-toast";
inline constexpr const char* kToastWindow = "##status-toast";

// The text being shown and the input time it was first shown or last hovered, in the toolkit
// layer's per-id memory while the toast is up.
struct ToastMemory {
    std::string text;
    double shown_at = 0;
};

// The memory id of the toast.
ImGuiID toast_memory_id();

// True when the text, in any letter case, reads as a failure.
bool is_error_status(std::string_view text);

// The toast's row: the kind glyph, the message with its shortcut symbols as words, "Undo" when
// offered and "×"; sets the flags of what was clicked.
void status_toast_row(bool error, const theme::Palette& palette, std::string_view text, bool has_undo,
                      bool& undo_clicked, bool& dismissed);

// Once per frame after every view and window.
void show_status_toast(gui::Gui& gui, App& app, const theme::Palette& palette);

}  // namespace vantorel::ui::views
