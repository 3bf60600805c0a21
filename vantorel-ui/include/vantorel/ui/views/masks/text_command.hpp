#pragma once

// The plain-language edit box above the photo coach: the command typed into App::command_text is
// parsed against the open recipe every frame, previewed, and applied as one step.

#include <string>
#include <string_view>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views::edit_panel {

inline constexpr std::string_view kCommandHeading = "NATURAL LANGUAGE EDIT";
// Below the section, before what follows it.
inline constexpr float kCommandSectionGap = 12;
// A history label holds at most this many characters.
inline constexpr std::size_t kCommandLabelChars = 48;

// "Command: " and the trimmed text, cut to 48 characters in all (whole UTF-8 sequences).
std::string command_label(std::string_view trimmed);

// The heading, the field with its "Apply", then the examples while the field is blank, else the
// parser's message or the plan's preview; "Apply" or Enter applies the plan, "Cancel" empties
// the field. Then the gap.
void text_command_section(App& app, const theme::Palette& palette);

}  // namespace vantorel::ui::views::edit_panel
