/*
 * Answers questions about the stored key events and button states; consuming a press removes it
 * from the list, so later queries no longer see it.
 */
#include "vantorel/ui/gui/input.hpp"

#include <algorithm>

namespace vantorel::ui::gui {

bool Modifiers::matches_logically(const Modifiers& pattern) const {
    // Extra alt or shift is tolerated, but command must agree both ways, so try Shift+key patterns
    // before the plain key.
    if (pattern.alt && !alt) return false;
    if (pattern.shift && !shift) return false;
    return command() == pattern.command();
}

bool Input::pressed(Key key) const {
    return std::any_of(events.begin(), events.end(), [&](const KeyEvent& e) { return e.down && e.key == key; });
}

bool Input::consume(Key key, const Modifiers& pattern) {
    const auto matching = [&](const KeyEvent& e) {
        return e.down && e.key == key && e.modifiers.matches_logically(pattern);
    };
    const auto first = std::remove_if(events.begin(), events.end(), matching);
    const bool found = first != events.end();
    events.erase(first, events.end());
    return found;
}

bool Input::any_button_down() const {
    return std::any_of(buttons.begin(), buttons.end(), [](bool b) { return b; });
}

}  // namespace vantorel::ui::gui
