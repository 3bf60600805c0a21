#pragma once

// The "Lightroom" window: the result of a catalog conversion, shown until it is dismissed.

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views {

inline constexpr const char* kLightroomWindow = "Lightroom";

// True when the window was dismissed this frame ("OK" or its close button).
bool lightroom_result_body(const std::string& text, bool& open, const theme::Palette& palette);
// While the App holds a result text: the window, 420 points wide; dismissing it removes the text.
void lightroom_result_window(gui::Gui& gui, App& app, const theme::Palette& palette);

}  // namespace vantorel::ui::views
