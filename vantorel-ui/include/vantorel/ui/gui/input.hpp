#pragma once

// One frame's input as the window (or the test harness) delivers it, before it reaches the toolkit:
// key events that a shortcut can consume so later readers do not see them, keys and buttons held,
// modifiers, typed text, dropped paths and the input clock.

#include <array>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

namespace vantorel::ui::gui {

enum class Key : std::uint16_t {
    None = 0,
    A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    Escape, Enter, KeypadEnter, Tab, Backspace, Delete, Insert, Space,
    Left, Right, Up, Down, Home, End, PageUp, PageDown,
    Quote, Backslash, Minus, Equals, Comma, Period, Slash, Semicolon, LeftBracket, RightBracket, Backtick,
    Count,
};
inline constexpr std::size_t kKeyCount = static_cast<std::size_t>(Key::Count);

// The modifiers held. The command modifier is Ctrl on Windows and Linux.
struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool super = false;

    bool command() const { return ctrl; }
    // The toolkit's logical match of held modifiers against a shortcut's: the command modifier
    // exactly; Shift and Alt required when the pattern has them and ignored when it has not.
    bool matches_logically(const Modifiers& pattern) const;

    bool operator==(const Modifiers&) const = default;
};

namespace modifiers {
inline constexpr Modifiers none{};
inline constexpr Modifiers command{false, true, false, false};
inline constexpr Modifiers shift{false, false, true, false};
inline constexpr Modifiers alt{true, false, false, false};
inline constexpr Modifiers command_shift{false, true, true, false};
inline constexpr Modifiers command_alt{true, true, false, false};
}  // namespace modifiers

struct KeyEvent {
    Key key = Key::None;
    bool down = true;     // a press (auto-repeat included) or a release
    bool repeat = false;  // an auto-repeated press
    Modifiers modifiers;
};

// The five pointer buttons: primary, secondary, middle and the two extra ones.
inline constexpr std::size_t kPointerButtons = 5;

struct Input {
    double time = 0.0;  // the input clock: seconds since the first frame; every timer reads it
    std::vector<KeyEvent> events;
    std::bitset<kKeyCount> held;
    std::array<bool, kPointerButtons> buttons{};
    Modifiers modifiers;
    std::optional<ImVec2> pointer;  // absent while the pointer is outside the window
    ImVec2 scroll{0.0f, 0.0f};      // wheel steps, horizontal and vertical
    std::string text;               // typed characters, UTF-8
    std::vector<std::filesystem::path> dropped;
    // Items are being dragged over the window (GLFW 3.3 reports none: always false in the window).
    bool drag_hover = false;

    // A key-press event for the key in this frame (auto-repeat included), whatever its modifiers.
    bool pressed(Key key) const;
    // Removes every key-press event of the key whose modifiers match the pattern logically; true
    // when there was one. Later readers no longer see those events.
    bool consume(Key key, const Modifiers& pattern);
    bool down(Key key) const { return key != Key::None && held.test(static_cast<std::size_t>(key)); }
    bool any_button_down() const;
};

}  // namespace vantorel::ui::gui
