#pragma once

// The window's input between two frames, as GLFW's callbacks report it, turned into the input
// record of a frame: key events with the modifiers held, keys and buttons held, the pointer,
// scrolling, typed text and dropped paths.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "vantorel/ui/gui/input.hpp"

namespace vantorel::ui::window {

// The program's key for a GLFW key code; Key::None for keys the program does not read.
gui::Key key_of(int glfw_key);

class InputFeed {
public:
    // GLFW's callbacks, with GLFW's codes (GLFW_PRESS, GLFW_REPEAT, GLFW_RELEASE, GLFW_MOD_*).
    void key(int glfw_key, int action, int mods);
    void character(unsigned int codepoint);
    void button(int button, int action, int mods);
    void cursor(double x, double y);
    void cursor_entered(bool entered);
    void scrolled(double x, double y);
    void drop(int count, const char** paths);
    void focus(bool focused);

    // This frame's input record at `time`; events, text, drops and scrolling start afresh after it.
    gui::Input take(double time);

    // Something arrived since the last take, or a click's release waits for the next one.
    bool any = false;

private:
    void set_modifiers(int mods);
    void set_modifiers_from_keys();

    gui::Input held_;  // keys, buttons, pointer and modifiers as they stand
    std::vector<gui::KeyEvent> events_;
    std::string text_;
    std::vector<std::filesystem::path> dropped_;
    ImVec2 scroll_{0, 0};
    std::array<bool, gui::kPointerButtons> pressed_{};  // pressed since the last take
    // The modifiers at the last press since the last take: a Shift-click whose Shift, press,
    // release and Shift release all come within one frame is still a Shift-click, in the frame
    // that shows the press and in the one that shows the release.
    std::optional<gui::Modifiers> press_modifiers_;
    std::optional<gui::Modifiers> release_modifiers_;
    // Left and right Shift, Ctrl, Alt and Super.
    std::array<bool, 8> modifier_keys_{};
};

}  // namespace vantorel::ui::window
