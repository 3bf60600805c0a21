/*
 * Turns GLFW's callbacks into one input record per frame. The callbacks update a standing state in
 * held_ and gather what came in since the last frame: key events, typed text, dropped paths,
 * scrolling and button presses. take() copies the standing state, moves the gathered parts out and
 * leaves them empty for the next frame. Each callback sets any, and take() clears it unless the
 * release of a short click still has to be delivered.
 */
#include "app/window_input.hpp"

#include <utility>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "vantorel/contract/utf8.hpp"

namespace vantorel::ui::window {

namespace {

using gui::Key;

// key_of scans this table from the top and returns the first match, so a GLFW code belongs here
// once, while several codes may share one Key. The keypad's Enter keeps a Key of its own, unlike
// the keypad's digits.
constexpr std::pair<int, Key> kKeys[] = {
    {GLFW_KEY_A, Key::A}, {GLFW_KEY_B, Key::B}, {GLFW_KEY_C, Key::C}, {GLFW_KEY_D, Key::D}, {GLFW_KEY_E, Key::E},
    {GLFW_KEY_F, Key::F}, {GLFW_KEY_G, Key::G}, {GLFW_KEY_H, Key::H}, {GLFW_KEY_I, Key::I}, {GLFW_KEY_J, Key::J},
    {GLFW_KEY_K, Key::K}, {GLFW_KEY_L, Key::L}, {GLFW_KEY_M, Key::M}, {GLFW_KEY_N, Key::N}, {GLFW_KEY_O, Key::O},
    {GLFW_KEY_P, Key::P}, {GLFW_KEY_Q, Key::Q}, {GLFW_KEY_R, Key::R}, {GLFW_KEY_S, Key::S}, {GLFW_KEY_T, Key::T},
    {GLFW_KEY_U, Key::U}, {GLFW_KEY_V, Key::V}, {GLFW_KEY_W, Key::W}, {GLFW_KEY_X, Key::X}, {GLFW_KEY_Y, Key::Y},
    {GLFW_KEY_Z, Key::Z},
    {GLFW_KEY_0, Key::Num0}, {GLFW_KEY_1, Key::Num1}, {GLFW_KEY_2, Key::Num2}, {GLFW_KEY_3, Key::Num3},
    {GLFW_KEY_4, Key::Num4}, {GLFW_KEY_5, Key::Num5}, {GLFW_KEY_6, Key::Num6}, {GLFW_KEY_7, Key::Num7},
    {GLFW_KEY_8, Key::Num8}, {GLFW_KEY_9, Key::Num9},
    {GLFW_KEY_F1, Key::F1}, {GLFW_KEY_F2, Key::F2}, {GLFW_KEY_F3, Key::F3}, {GLFW_KEY_F4, Key::F4},
    {GLFW_KEY_F5, Key::F5}, {GLFW_KEY_F6, Key::F6}, {GLFW_KEY_F7, Key::F7}, {GLFW_KEY_F8, Key::F8},
    {GLFW_KEY_F9, Key::F9}, {GLFW_KEY_F10, Key::F10}, {GLFW_KEY_F11, Key::F11}, {GLFW_KEY_F12, Key::F12},
    {GLFW_KEY_ESCAPE, Key::Escape}, {GLFW_KEY_ENTER, Key::Enter}, {GLFW_KEY_KP_ENTER, Key::KeypadEnter},
    {GLFW_KEY_TAB, Key::Tab}, {GLFW_KEY_BACKSPACE, Key::Backspace}, {GLFW_KEY_DELETE, Key::Delete},
    {GLFW_KEY_INSERT, Key::Insert}, {GLFW_KEY_SPACE, Key::Space},
    {GLFW_KEY_LEFT, Key::Left}, {GLFW_KEY_RIGHT, Key::Right}, {GLFW_KEY_UP, Key::Up}, {GLFW_KEY_DOWN, Key::Down},
    {GLFW_KEY_HOME, Key::Home}, {GLFW_KEY_END, Key::End}, {GLFW_KEY_PAGE_UP, Key::PageUp},
    {GLFW_KEY_PAGE_DOWN, Key::PageDown},
    {GLFW_KEY_APOSTROPHE, Key::Quote}, {GLFW_KEY_BACKSLASH, Key::Backslash}, {GLFW_KEY_MINUS, Key::Minus},
    {GLFW_KEY_EQUAL, Key::Equals}, {GLFW_KEY_COMMA, Key::Comma}, {GLFW_KEY_PERIOD, Key::Period},
    {GLFW_KEY_SLASH, Key::Slash}, {GLFW_KEY_SEMICOLON, Key::Semicolon}, {GLFW_KEY_LEFT_BRACKET, Key::LeftBracket},
    {GLFW_KEY_RIGHT_BRACKET, Key::RightBracket}, {GLFW_KEY_GRAVE_ACCENT, Key::Backtick},
    // The keypad's digits are the digits.
    {GLFW_KEY_KP_0, Key::Num0}, {GLFW_KEY_KP_1, Key::Num1}, {GLFW_KEY_KP_2, Key::Num2}, {GLFW_KEY_KP_3, Key::Num3},
    {GLFW_KEY_KP_4, Key::Num4}, {GLFW_KEY_KP_5, Key::Num5}, {GLFW_KEY_KP_6, Key::Num6}, {GLFW_KEY_KP_7, Key::Num7},
    {GLFW_KEY_KP_8, Key::Num8}, {GLFW_KEY_KP_9, Key::Num9},
};

// The positions here are the indexes of modifier_keys_: left and right Shift, Control, Alt and
// Super in pairs. set_modifiers_from_keys reads fixed indexes, so a new order here needs the same
// change there.
constexpr int kModifierKeys[] = {GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT, GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL,
                                 GLFW_KEY_LEFT_ALT,   GLFW_KEY_RIGHT_ALT,   GLFW_KEY_LEFT_SUPER,   GLFW_KEY_RIGHT_SUPER};

}  // namespace

Key key_of(int glfw_key) {
    for (const auto& [g, k] : kKeys)
        if (g == glfw_key) return k;
    return Key::None;
}

// The values go in as Alt, Control, Shift, Super, which is not the order of kModifierKeys.
void InputFeed::set_modifiers(int mods) {
    held_.modifiers = {(mods & GLFW_MOD_ALT) != 0, (mods & GLFW_MOD_CONTROL) != 0, (mods & GLFW_MOD_SHIFT) != 0,
                       (mods & GLFW_MOD_SUPER) != 0};
}

// A modifier counts as held while either key of its pair is down: with both Shift keys pressed,
// letting the left one go leaves m[1] set and Shift stays on.
void InputFeed::set_modifiers_from_keys() {
    const auto& m = modifier_keys_;
    held_.modifiers = {m[4] || m[5], m[2] || m[3], m[0] || m[1], m[6] || m[7]};
}

void InputFeed::key(int glfw_key, int action, int mods) {
    any = true;
    // GLFW_REPEAT counts as down, so a repeating key stays held.
    const bool down = action != GLFW_RELEASE;
    bool modifier = false;
    for (std::size_t i = 0; i < 8; ++i)
        if (kModifierKeys[i] == glfw_key) {
            modifier_keys_[i] = down;
            modifier = true;
        }
    // The event of a modifier key reports the modifiers as they were before it.
    if (modifier) set_modifiers_from_keys();
    else set_modifiers(mods);
    const Key k = key_of(glfw_key);
    // Modifiers are already up to date here, so a key without a Key still changes them but adds no
    // event.
    if (k == Key::None) return;
    held_.held.set(static_cast<std::size_t>(k), down);
    events_.push_back({k, down, action == GLFW_REPEAT, held_.modifiers});
}

void InputFeed::character(unsigned int codepoint) {
    any = true;
    append_utf8(text_, static_cast<char32_t>(codepoint));
}

void InputFeed::button(int button, int action, int mods) {
    any = true;
    set_modifiers(mods);
    // A button beyond the record's range still updates the modifiers, but must not index the
    // arrays below.
    if (button < 0 || static_cast<std::size_t>(button) >= gui::kPointerButtons) return;
    const bool down = action == GLFW_PRESS;
    held_.buttons[static_cast<std::size_t>(button)] = down;
    if (!down) return;
    // This mark outlives the release, so take() can still show a press that ended before the
    // frame.
    pressed_[static_cast<std::size_t>(button)] = true;
    press_modifiers_ = held_.modifiers;
}

void InputFeed::cursor(double x, double y) {
    any = true;
    held_.pointer = ImVec2(static_cast<float>(x), static_cast<float>(y));
}

void InputFeed::cursor_entered(bool entered) {
    any = true;
    // Outside the window there is no pointer position until the next cursor callback sets one.
    if (!entered) held_.pointer.reset();
}

void InputFeed::scrolled(double x, double y) {
    any = true;
    // Several scroll callbacks within one frame add up; take() sets the sum back to zero.
    scroll_.x += static_cast<float>(x);
    scroll_.y += static_cast<float>(y);
}

void InputFeed::drop(int count, const char** paths) {
    any = true;
    for (int i = 0; i < count; ++i)
        if (paths[i]) dropped_.emplace_back(paths[i]);
}

void InputFeed::focus(bool focused) {
    any = true;
    // Keys let go while another window has the focus never report their release.
    if (!focused) {
        held_.held.reset();
        modifier_keys_ = {};
        held_.modifiers = {};
        press_modifiers_.reset();
        release_modifiers_.reset();
    }
}

gui::Input InputFeed::take(double time) {
    gui::Input input = held_;
    // Modifiers kept for a delayed release serve one frame only, and those of a new press take
    // precedence over them.
    if (release_modifiers_) input.modifiers = *std::exchange(release_modifiers_, std::nullopt);
    if (press_modifiers_) input.modifiers = *press_modifiers_;
    input.time = time;
    input.events = std::exchange(events_, {});
    input.text = std::exchange(text_, {});
    input.dropped = std::exchange(dropped_, {});
    input.scroll = std::exchange(scroll_, ImVec2(0, 0));
    // A click shorter than a frame still shows as held in this frame; its release is the next
    // frame's input, so that frame comes, and what the click changed is drawn in the one after.
    bool release_pending = false;
    for (std::size_t i = 0; i < gui::kPointerButtons; ++i) {
        // Example: a Shift-click pressed and released between two takes has pressed_ true and
        // held_ false. This take reports the button down with Shift and sets release_pending; the
        // next reports it up, again with Shift.
        input.buttons[i] = held_.buttons[i] || pressed_[i];
        release_pending = release_pending || (pressed_[i] && !held_.buttons[i]);
    }
    pressed_ = {};
    // This has to run before press_modifiers_ is reset, as it hands those modifiers to the next
    // take.
    if (release_pending) release_modifiers_ = press_modifiers_;
    press_modifiers_.reset();
    // Staying true asks for one more frame, in which the button shows as released.
    any = release_pending;
    return input;
}

}  // namespace vantorel::ui::window
