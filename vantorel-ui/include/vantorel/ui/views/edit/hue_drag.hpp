#pragma once

// The colour mixer's eight bands and three properties, and the on-photo drag: a press on a colour
// of the preview finds the bands it belongs to, a drag up or down moves their values of the target
// property together, and the whole drag is one history step.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views::hue_drag {

struct Band {
    std::string_view key;
    std::string_view label;
    gui::Rgba swatch;
};
// In band order: the index is the band.
inline constexpr std::array<Band, 8> kBands{{
    {"red", "Red", {218, 72, 72, 255}},
    {"orange", "Orange", {228, 138, 62, 255}},
    {"yellow", "Yellow", {224, 198, 68, 255}},
    {"green", "Green", {76, 178, 96, 255}},
    {"aqua", "Aqua", {64, 186, 186, 255}},
    {"blue", "Blue", {74, 132, 224, 255}},
    {"purple", "Purple", {148, 96, 212, 255}},
    {"magenta", "Magenta", {214, 86, 166, 255}},
}};

struct Property {
    char letter;
    std::string_view label;
    std::string_view short_label;
};
inline constexpr std::array<Property, 3> kProperties{{
    {'H', "Hue", "Hue"},
    {'S', "Saturation", "Sat"},
    {'L', "Luminance", "Lum"},
}};

// A band's parameter of a property: "redS".
std::string param_key(std::size_t band, char letter);

// One band a pressed colour belongs to, with its weight in (0.18, 1].
struct Item {
    std::uint32_t band = 0;
    float weight = 0;
    bool operator==(const Item&) const = default;
};

// The drag from its press until the pointer is let go.
struct HueDragState {
    std::vector<Item> items;  // strongest first
    std::vector<double> base;  // the values at the press, one per item
    float press_y = 0;
};

// The bands of a linear Rec. 2020 colour by its OKLab hue, strongest first; none for a grey
// (chroma below 0.012).
std::vector<Item> band_weights(const std::array<float, 3>& rgb);
// Of the eight bands' weights, those above 0.18 of the strongest, each as its share of it,
// strongest first (equal shares in band order); none when no weight is above 0.
std::vector<Item> strongest_bands(const std::array<float, 8>& weights);

// The values after a drag of `distance` points up (half a step a point, a tenth of that when
// fine), each clamped to [-100, 100] and rounded halves away from zero; one per item and base.
std::vector<std::pair<std::string, double>> drag_values(const std::vector<Item>& items, const std::vector<double>& base,
                                                        char letter, float distance, bool fine);

// The status line of a drag: "redS +12 · orangeS +7".
std::string status_text(const std::vector<std::pair<std::string, double>>& values);

inline constexpr std::string_view kNoColour = "No color here. Press on a colored place.";
inline constexpr std::string_view kHistoryLabel = "Color mixer: on-photo drag";

// Where the drag state lives in the toolkit's memory.
ImGuiID state_id(ImGuiID canvas);

// One frame of the drag on the canvas: the pointer and ring over the photo, the press, the drag
// and its end. Nothing while no drag target is set.
void interact(gui::TempMemory& memory, App& app, ImVec2 image_min, ImVec2 image_max, const gui::Response& canvas,
              const theme::Palette& palette);

}  // namespace vantorel::ui::views::hue_drag
