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
#include "vantorel/ui/views/edit/tool_editor.hpp"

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

// ---- Special rows: the harmony zones, points and strokes ----

// A colour balance parameter of "harmony": its tonal zone (0 shadows, 1 midtones, 2 highlights)
// and the axis label its slider shows. None for the tool's other keys.
struct HarmonyAxis {
    std::uint32_t zone = 0;
    std::string_view label;
    bool operator==(const HarmonyAxis&) const = default;
};
std::optional<HarmonyAxis> harmony_axis(std::string_view key);
inline constexpr std::array<std::string_view, 3> kHarmonyZones{"Shadows", "Midtones", "Highlights"};
inline constexpr std::string_view kColorBalance = "Color balance";
// The toolkit memory id of a tool's selected zone ("harmony_zone" and the tool id), kept in the
// storage of the window the card is drawn in.
ImGuiID harmony_zone_id(std::string_view tool);

// "Color balance" at the left, the zones' buttons at the right edge; a click selects its zone and
// stores it under `id` (true then). No parameter changes.
bool harmony_zone_row(std::uint32_t& zone, ImGuiID id, const theme::Palette& palette);
// The card body of "harmony": its rows with only the selected zone's colour balance sliders,
// labelled by their axis, the zone row before them.
bool harmony_rows(App& app, const ToolCard& card, json::Object* params, const theme::Palette& palette);

// The point a point row shows: the entry when it is an array starting with two numbers, else the
// default when it is one, else the centre.
std::array<float, 2> point_value(const json::Object& params, std::string_view key, const json::Value& default_value);
// "50 · 50": the point in percent of the photo.
std::string point_text(std::array<float, 2> point);
inline constexpr std::string_view kPick = "Pick";
inline constexpr std::string_view kPickHint = "Click the photo to place it, or drag the puck";
inline constexpr std::string_view kReset = "Reset";
// The label, the position and "Pick" (selected while the canvas places this point; a click starts
// or ends that, taking the pick from any other point) and "Reset" (the default stored, a change).
bool point_row(App& app, std::string_view tool, std::string_view key, std::string_view label, json::Object& params,
               const json::Value& default_value, const theme::Palette& palette);

// The elements of the array under the key; 0 for anything else.
std::size_t stroke_count(const json::Object& params, std::string_view key);
// "1 stroke", "3 strokes", "0 strokes".
std::string strokes_text(std::size_t n);
// "Paint: " and the label.
std::string paint_text(std::string_view label);
inline constexpr std::string_view kClear = "Clear";
// "Paint: {label}" (selected while the brush paints into this parameter; a click starts painting
// here, the erase tool's object click off and the crop tool ended keeping its geometry, or stops
// it), the stroke count, and "Clear" while there are strokes (an empty list stored, a change).
bool strokes_row(App& app, std::string_view tool, std::string_view key, std::string_view label,
                 json::Object& params, const theme::Palette& palette);

// The tool editor's rows of point and strokes parameters.
bool point_param_row(App& app, const ToolCard& card, const ToolParam& param, json::Object& params,
                     const theme::Palette& palette);
bool strokes_param_row(App& app, const ToolCard& card, const ToolParam& param, json::Object& params,
                       const theme::Palette& palette);

}  // namespace vantorel::ui::views::edit_panel
