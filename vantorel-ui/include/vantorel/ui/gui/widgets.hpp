#pragma once

// The custom-drawn widgets every view uses: buttons, pills, the switch, the parameter slider,
// sidebar rows, welcome cards, the histogram, rating stars and the brand mark. They take the
// frame's palette, keep no state between frames and return what the pointer did.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/histogram.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::widgets {

using gui::Response;
using gui::Rgba;
using icons::Icon;
using theme::Palette;

// The histogram the preview render fills: four channels of 256 heights in 0..1 and the two clip flags.
using HistogramData = engine::Histogram;

// The look of a parameter slider's rail. Stored as one byte: Temperature 0 or 1 (its kelvin
// flag), Plain 2, Tint 4.
struct SliderTrack {
    enum class Kind : std::uint8_t { Temperature, Plain, Tint };
    Kind kind = Kind::Plain;
    bool show_kelvin = false;  // Temperature: the value text shows the resulting colour temperature

    static constexpr SliderTrack plain() { return {Kind::Plain, false}; }
    static constexpr SliderTrack temperature(bool show_kelvin) { return {Kind::Temperature, show_kelvin}; }
    static constexpr SliderTrack tint() { return {Kind::Tint, false}; }
    std::uint8_t byte() const;
    static SliderTrack from_byte(std::uint8_t byte);  // unknown values: Plain

    bool operator==(const SliderTrack&) const = default;
};

// A filled rectangle with an optional 1-px stroke on its outer pixels: the frame of every box.
void frame(ImDrawList* painter, ImVec2 min, ImVec2 max, std::optional<Rgba> fill, std::optional<Rgba> stroke,
           float radius);

// The sizes the buttons below take, for callers that place them.
ImVec2 theme_button_size(std::string_view text);
ImVec2 pill_button_size(Icon icon, std::string_view text, bool caret);
ImVec2 icon_button_size(float icon_size);
ImVec2 icon_text_button_size(Icon icon, std::string_view text);

// The text button of all views (11 pt, at least 22 high).
Response theme_button(std::string_view text, bool selected, const Palette& palette);
// A filter pill or drop-down trigger, 22 high; Icon::None for none.
Response pill_button(Icon icon, std::string_view text, bool caret, bool selected, const Palette& palette);
// A square tool-bar button of (size + 6) points.
Response icon_button(Icon icon, float size, Rgba colour, bool selected, Rgba selected_colour, Rgba hover_fill);
// The primary accent button, 26 high, semibold 12 pt.
Response icon_text_button(Icon icon, std::string_view text, const Palette& palette);
// A 26 x 14 switch; a click flips the flag and marks the response changed.
Response toggle_switch(bool& flag, const Palette& palette);
// The same keyed on `id`, for a flag that is not in the same place from frame to frame (a working
// copy's): the first form keys the switch on the flag's address.
Response toggle_switch(std::string_view id, bool& flag, const Palette& palette);

// A labelled row of a number parameter of the tool table, 24 high: its label, rail and value text,
// over its range, step, unit and default. Changed (and marked edited for the toolkit) when the
// value changed; a parameter of another kind draws nothing.
Response param_slider(const ToolParam& param, double& value, SliderTrack track, double base_kelvin,
                      const Palette& palette);
// The slider's value text.
std::string slider_value_text(double value, double step, std::optional<std::string_view> unit, SliderTrack track,
                              double base_kelvin);

// A library sidebar row, the available width x 24; true when clicked.
bool sidebar_row(Icon icon, std::string_view name, std::optional<std::int64_t> count, bool selected,
                 const Palette& palette);
// One large choice of the welcome screen, width x 64; true when clicked.
bool welcome_card(float width, bool selected, std::string_view title, std::string_view subtitle, Icon icon,
                  const Palette& palette);

// The edit view's histogram, the available width x 92; a click flips the flag (the clipping overlay).
void histogram_widget(const HistogramData& data, bool& flag, const Palette& palette);
// One channel as at most 128 bars, each the mean of two bins; heights at or below 0.004 draw nothing.
void paint_histogram_channel(ImDrawList* painter, ImVec2 min, ImVec2 max, std::span<const float, 256> channel,
                             Rgba colour);
// Five stars ending at `right`, filled up to the rating.
void paint_rating_stars(ImDrawList* painter, float right, float centre_y, std::uint8_t rating, float size,
                        Rgba filled, Rgba empty);
// The program's mark, a disc with a bite, in a size x size square.
void brand_mark(float size, Rgba disc, Rgba bite);

// A line of text in the style and colour at the cursor, wrapped `wrap` points from its left edge
// when given (0: at the column's right edge).
void label(std::string_view text, theme::TextStyle style, Rgba colour, std::optional<float> wrap = {});

// Shortcut symbols as words: "⇧" "Shift+", "⌥" "Alt+", "⌘" "Ctrl+", "⌫" "Del".
std::string shortcut_text_for_windows(std::string_view text);

}  // namespace vantorel::ui::widgets
