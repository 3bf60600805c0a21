#pragma once

// The real window driven as a user drives it: the program started on a test's own X server, the
// pointer moved, clicked and dragged and keys typed with xdotool, and the window read back with xwd
// (x11-apps). The program is ended by its process id when the value goes.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/codecs/picture.hpp"
#include "vantorel/codecs/process.hpp"
#include "vantorel/testing/xvfb.hpp"

// In a GoogleTest body: skips with the reason when xdotool or xwd is missing.
#define VANTOREL_REQUIRE_WINDOW_TOOLS()                                                        \
    if (auto why = ::vantorel::testing::DrivenWindow::tools_missing()) GTEST_SKIP() << *why

namespace vantorel::testing {

class DrivenWindow {
public:
    // The reason the tools cannot be had, or none.
    static std::optional<std::string> tools_missing();

    // Starts `program` with `args` on the X server (WAYLAND_DISPLAY removed from its environment)
    // and waits up to `wait` for its visible window whose name matches `title` (a regular
    // expression, as xdotool's --name takes it); the window is then focused.
    static std::expected<std::unique_ptr<DrivenWindow>, std::string> start(
        const Xvfb& x, const std::string& program, const std::vector<std::string>& args,
        const std::string& title = "^Vantorel Studio$", std::chrono::seconds wait = std::chrono::seconds(60));
    ~DrivenWindow();
    DrivenWindow(const DrivenWindow&) = delete;
    DrivenWindow& operator=(const DrivenWindow&) = delete;

    // Pointer and keys, at window coordinates; each waits for xdotool to finish. The error names
    // the command and what it printed.
    std::expected<void, std::string> move_to(int x, int y);
    std::expected<void, std::string> click(int x, int y, int button = 1);
    // Keys go as a keyboard types them: through the X server's test extension to the window, focused
    // first (events sent to a window carry no modifier state of the server's and can be dropped).
    // A click with the keys held ("shift", "ctrl"), pressed before it and released after.
    std::expected<void, std::string> click_holding(const std::string& keys, int x, int y, int button = 1);
    // A primary click with modifiers held around it, as xdotool names them ("shift", "ctrl").
    std::expected<void, std::string> click_with(int x, int y, const std::string& modifiers);
    // Two primary clicks 150 ms apart (within the toolkit's 300 ms double-click time).
    std::expected<void, std::string> double_click(int x, int y);
    // Press at `from`, `steps` moves to `to`, release there.
    std::expected<void, std::string> drag(int from_x, int from_y, int to_x, int to_y, int steps = 8, int button = 1);
    // The same, the button held still at `to` for `hold` before it is let go, as a hand settles
    // before releasing (a slow frame then sees the end of the move while the button is down).
    std::expected<void, std::string> drag_and_hold(int from_x, int from_y, int to_x, int to_y, int steps,
                                                   std::chrono::milliseconds hold);
    // The same, the button also held still at `from` for `hold` before the first move, as a hand
    // grips a handle (a slow frame then sees the press where it was made).
    std::expected<void, std::string> grip_and_drag(int from_x, int from_y, int to_x, int to_y, int steps,
                                                   std::chrono::milliseconds hold);
    // A key by its X name with modifiers as xdotool spells them ("d", "ctrl+z", "Escape").
    std::expected<void, std::string> key(const std::string& keys);
    // The same keys held down for `hold` before they are let go, as a hand presses a shortcut.
    std::expected<void, std::string> key_held(const std::string& keys, std::chrono::milliseconds hold);
    // Text typed character by character.
    std::expected<void, std::string> type(const std::string& text);

    // The window's pixels as they are now, upright RGBA8 with opaque alpha.
    std::expected<codecs::Rgba8Image, std::string> capture() const;

    // The program still runs.
    bool running();
    // Waits at most `limit` for the program's end: its wait status.
    std::optional<int> wait_for(std::chrono::milliseconds limit) { return child_.wait_for(limit); }

    const std::string& window_id() const { return window_; }

private:
    DrivenWindow(const Xvfb& x, codecs::process::Child child) : display_(x.display_variable()), child_(std::move(child)) {}
    std::expected<void, std::string> xdotool(std::vector<std::string> args) const;
    std::expected<void, std::string> drag_held(int from_x, int from_y, int to_x, int to_y, int steps, int button,
                                               std::chrono::milliseconds hold,
                                               std::chrono::milliseconds grip = std::chrono::milliseconds(0));
    // Gives the window the keyboard focus and waits until it has it.
    std::expected<void, std::string> focus() const;

    std::string display_;
    codecs::process::Child child_;
    std::string window_;
};

// An XWD file (ZPixmap, 24 or 32 bits per pixel, either byte order) as upright RGBA8.
std::expected<codecs::Rgba8Image, std::string> decode_xwd(const std::string& bytes);

}  // namespace vantorel::testing
