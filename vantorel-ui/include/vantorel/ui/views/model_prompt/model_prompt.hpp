#pragma once

// The model download prompt: a small floating frame at the top of the window that offers the
// model packs an AI feature is missing, follows their download and closes once they are there.

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views {

inline constexpr const char* kModelPromptWindow = "vantorel-model-prompt";
inline constexpr float kModelPromptTop = 64;     // below the window's top edge
inline constexpr float kModelPromptWidth = 520;  // of the row inside the frame
inline constexpr float kModelPromptBar = 300;    // the progress bar's width

// The prompt's row: the glyph, the texts, the bar while busy and the buttons; what was clicked.
ModelPromptAction model_prompt_row(const ModelPromptFace& face, const theme::Palette& palette);

// Once per frame, first among the windows: the App's prompt drawn and its buttons carried out.
void model_prompt_window(gui::Gui& gui, App& app, const theme::Palette& palette);

}  // namespace vantorel::ui::views
