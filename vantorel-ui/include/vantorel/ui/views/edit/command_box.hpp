#pragma once

// The widgets of the plain-language edit box: the command field with its "Apply", the preview of
// a parsed plan with its buttons, and the example commands offered while the field is empty. They
// set the caller's flags and text only; the section holding them parses, applies and cancels.

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views {

inline constexpr std::string_view kCommandHint = "e.g. warmer sunset, brighten shadows";
inline constexpr const char* kCommandField = "##command_text";
// The field leaves this much of the row to its "Apply".
inline constexpr float kCommandButtonRoom = 56;
inline constexpr std::array<std::string_view, 4> kCommandExamples{
    "Warmer, +0.3 exposure", "Make the sky bluer", "Less noise", "Brighten the face a little"};
// Inside the preview's frame.
inline constexpr float kPlanMargin = 8;

// "Not understood: " and the words joined by ", ", with a final period.
std::string not_understood_text(std::span<const std::string> words);

// The single-line field bound to `text` and "Apply": Enter in the field (which then gives up the
// keyboard focus) or a click sets `apply`.
void command_row(std::string& text, bool& apply, const theme::Palette& palette);

// The plan's description lines, its unrecognised words and its buttons in a frame of the pale
// accent fill with the accent outline.
void plan_preview(std::span<const std::string> lines, std::span<const std::string> not_understood, bool& apply,
                  bool& cancel, const theme::Palette& palette);

// "Apply" sets `apply`, "Cancel" sets `cancel`.
void plan_buttons(bool& apply, bool& cancel, const theme::Palette& palette);

// One button per example command, wrapping; a click puts the example into `text` (nothing else).
void command_examples(std::string& text, const theme::Palette& palette);

}  // namespace vantorel::ui::views
