#pragma once

// The window's frame cycle: the process-wide mailboxes through which code outside the UI thread
// asks the window for Settings, files or the front; the cell holding the window's toolkit context;
// the reading of the keyboard shortcuts; and the rule of the window's screenshot.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "vantorel/ui/app/launch.hpp"
#include "vantorel/ui/gui/input.hpp"

namespace vantorel::ui {

namespace gui {
class Gui;
}

enum class WindowRequest : std::uint8_t { OpenSettings };

namespace frame {

// ---- Mailboxes: post from any thread, taken by App::frame_logic ----
void post_window_request(WindowRequest request);
std::vector<WindowRequest> take_window_requests();
void post_open_path(std::filesystem::path path);
std::vector<std::filesystem::path> take_open_paths();
void post_raise_window();
bool take_raise_window();

// The window's toolkit context, set once on the first frame and never replaced; null before.
// Valid while the window is open.
gui::Gui* ui_context_cell();
// Sets the cell when it is empty; false when it was set already.
bool set_ui_context_cell(gui::Gui* gui);

// What a frame carries besides the input: whether a GPU render state is there for the preview.
struct Frame {
    bool render_state = false;
};

// ---- Shortcuts ----

// What the shortcut rules look at besides the keys.
struct ShortcutState {
    ViewMode view = ViewMode::Library;
    bool cropping = false;
    bool keyboard_focus = false;  // a widget holds the keyboard focus: no shortcut is read
    bool library_undo_empty = true;
};

// The library shortcuts of one frame, consumed from the input (several may fire).
struct LibraryShortcuts {
    bool trash = false;
    bool virtual_copy = false;
    bool unstack = false;
    bool stack = false;
    bool rename = false;
    bool library_undo = false;
    bool operator==(const LibraryShortcuts&) const = default;
};

// Consumes the library shortcuts: only in the library view without keyboard focus.
LibraryShortcuts read_library_shortcuts(gui::Input& input, const ShortcutState& state);

// The one general shortcut of a frame: the first rule that matches decides.
enum class Shortcut : std::uint8_t {
    None,
    ShowLibrary,  // G
    ShowEdit,     // D
    CropCancel,   // Escape in crop mode
    CropFinish,   // Enter in crop mode
    CropSwap,     // X without Cmd in crop mode
    CropToggle,   // C without Cmd in the edit view
    BrushMask,    // B in the edit view: brush painting flips, crop mode finishes
    MaskOverlay,  // O in the edit view
    Clipping,     // J in the edit view
    Undo,         // Cmd+Z
    Redo,         // Cmd+Shift+Z
    SyncEdits,    // Cmd+Alt+S
    CopyEdits,    // Cmd+C in the library or edit view
    PasteEdits,   // Cmd+V in the library or edit view
    Print,        // Cmd+P
    Flag,         // P, X (not in Compare) or U: `value` 1 pick, 2 reject, 0 none
    Rating,       // 0 to 5: `value` the stars
    ColorLabel,   // Shift+0 purple, 6 to 9 red, yellow, green, blue: `label`
    Favorite,     // L without Cmd
};

struct GeneralShortcut {
    Shortcut kind = Shortcut::None;
    std::uint8_t value = 0;
    std::string_view label;
    bool operator==(const GeneralShortcut&) const = default;
};

// Reads the general shortcut of the frame's key presses (without keyboard focus) by the one
// shortcut table; nothing is consumed.
GeneralShortcut read_general_shortcut(const gui::Input& input, const ShortcutState& state);

// The table's key text of a shortcut, as menus show it beside their entries ("P", "Shift+0");
// empty for one the table lacks.
std::string_view shortcut_hint(Shortcut kind, std::uint8_t value = 0, std::string_view label = {});

// ---- The window's screenshot ----
inline constexpr std::uint32_t kScreenshotReadyFrame = 8;
inline constexpr std::uint32_t kScreenshotLastFrame = 120;

// Whether the screenshot is taken in the frame counted `frames` (from 1): once the view is ready
// from frame 8 on, or at frame 120 ready or not.
bool screenshot_due(std::uint32_t frames, bool ready);

}  // namespace frame
}  // namespace vantorel::ui
