#pragma once

// The rows of a tool card's body: one per parameter of the tool table, chosen by its kind. Each row
// works on the card's working copy of the edit's parameters and reports whether it changed it;
// a value of the wrong JSON type shows the parameter's default and the first change overwrites it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui::views::edit_panel {

using Rgb8 = std::array<std::uint8_t, 3>;

// White space trimmed at both ends, any number of leading '#', then exactly six hexadecimal digits
// of either case: red, green, blue. Anything else: none.
std::optional<Rgb8> parse_hex_colour(std::string_view text);
// "#" and six lower-case hexadecimal digits.
std::string hex_colour_text(const Rgb8& rgb);

// Whether the row of `key` shows for the tool with these parameters ("background" by its fill
// mode, "blur" by its type; every row of any other tool).
bool param_visible(std::string_view tool, const json::Object& params, std::string_view key);

// The values the rows show: the entry under the key when it has the parameter's kind, else the default.
double number_value(const json::Object& params, const ToolParam& param);
std::string_view choice_value(const json::Object& params, const ToolParam& param);
bool switch_value(const json::Object& params, const ToolParam& param);
// Of the entry when it parses, else of the default, else white.
Rgb8 colour_value(const json::Object& params, const ToolParam& param);

// The track a number row draws: temperature (in kelvin when the as-shot temperature is known) and
// tint for the white balance's two sliders, the plain track for every other parameter.
widgets::SliderTrack track_for(std::string_view tool, std::string_view key, std::optional<double> as_shot_kelvin);

// The slider row of a number parameter; a change stores the new value as a JSON float.
bool number_row(const ToolParam& param, json::Object& params, widgets::SliderTrack track,
                std::optional<double> as_shot_kelvin, const theme::Palette& palette);
// The label at the left and the options as buttons at the right edge, in table order; a click
// stores the option (also the one already chosen) and counts as a change.
bool choice_row(std::string_view label, std::span<const std::string_view> options, std::string_view current,
                json::Object& params, std::string_view key, const theme::Palette& palette);
// The label at the left and a switch at the right edge.
bool switch_row(std::string_view label, bool current, json::Object& params, std::string_view key,
                const theme::Palette& palette);
// The label at the left; at the right edge the colour's button opening the colour picker, with
// the colour as "#rrggbb" text to its left. A change stores that text.
bool colour_row(std::string_view label, json::Object& params, std::string_view key, std::string_view default_text,
                const theme::Palette& palette);

// The raw-detail tool's hint with its "Zoom to 100 %" button: true when the button was clicked.
bool raw_detail_hint(const theme::Palette& palette);
inline constexpr std::string_view kRawDetailHint = "Fine detail shows at 50 % zoom and closer.";
inline constexpr std::string_view kZoomTo100 = "Zoom to 100 %";

// "Camera: 5430 K": the as-shot temperature to the nearest 10 K.
std::string camera_temperature_text(double kelvin);

}  // namespace vantorel::ui::views::edit_panel
