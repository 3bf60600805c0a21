#pragma once

// The tone curve editor of the "curves" card: five channels, each shaped by control points or by
// four zone sliders, drawn over the preview's histogram with three presets and a level readout.
// The drawn curve is the render's: the zone curve applied to the point curve.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "vantorel/contract/json.hpp"
#include "vantorel/engine/curves.hpp"
#include "vantorel/engine/histogram.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/views/edit/tool_editor.hpp"

namespace vantorel::ui::views::curves_ui {

using engine::curves::Point;
using engine::curves::Zones;

// The channels in button order; the index is the stored channel.
struct Channel {
    std::string_view label;
    std::string_view key;
    std::optional<gui::Rgba> colour;  // none: the palette's text colour
    std::size_t histogram;            // the preview histogram's channel behind the curve
    float button_width;
};
inline constexpr std::array<Channel, 5> kChannels{{
    {"RGB", "rgb", std::nullopt, 3, 34},
    {"R", "r", gui::hex(0xDC5A5AFF), 0, 34},
    {"G", "g", gui::hex(0x5AC373FF), 1, 34},
    {"B", "b", gui::hex(0x5A91E6FF), 2, 34},
    {"Luma", "luma", std::nullopt, 3, 42},
}};
gui::Rgba channel_colour(const Channel& channel, const theme::Palette& palette);

// The zone sliders in array order and the curve point each moves.
struct Zone {
    std::string_view label;
    float x;
};
inline constexpr std::array<Zone, 4> kZones{{{"Highlights", 0.875f}, {"Lights", 0.625f}, {"Darks", 0.375f}, {"Shadows", 0.125f}}};

struct Preset {
    std::string_view label;
    std::array<Point, 4> points;
    std::size_t count;
};
inline constexpr std::array<Preset, 3> kPresets{{
    {"Linear", {{{0, 0}, {1, 1}}}, 2},
    {"Medium S", {{{0, 0}, {0.25f, 0.21f}, {0.75f, 0.79f}, {1, 1}}}, 4},
    {"Matte", {{{0, 0.07f}, {0.25f, 0.25f}, {0.75f, 0.77f}, {1, 0.96f}}}, 4},
}};

enum class Mode : unsigned { Points = 0, Zones = 1 };

inline constexpr std::string_view kPointsHint = "Click to add a point, double-click to remove";
inline constexpr std::string_view kZonesHint = "Zones";

// Sizes, in points.
inline constexpr float kChannelButtonHeight = 20;
inline constexpr float kAreaHeight = 152;
inline constexpr float kGrabDistance = 14;  // a press this near a point takes it
inline constexpr float kInnerGap = 0.02f;   // an inner point stays this far inside its neighbours
inline constexpr float kKnobRadius = 4, kKnobRing = 1.3f, kCurveWidth = 1.8f;
inline constexpr int kSamples = 65;
inline constexpr float kHistogramShade = 0.13f;  // of the text colour's components

// The memory ids of the channel, the mode and the dragged point under the current id scope.
ImGuiID channel_id();
ImGuiID mode_id();
ImGuiID dragged_id();

// y = Z(P(x)) of the points and zones, as the render evaluates it.
float curve_at(const std::vector<Point>& points, const std::vector<Point>& zone_points, float x);

// The readout's text of a curve position: "In 64 · Out 80".
std::string readout_text(float x, float y);

// The dragged point moved to (x, y): the first at x 0, the last at x 1, an inner one kInnerGap
// inside its neighbours' x, or at their middle when they are closer than twice that; y in 0..1.
Point dragged_to(const std::vector<Point>& points, std::size_t index, float x, float y);

// A point added at (x, y): the list sorted by x (stable); the index of the first point within
// 0.0001 of x.
std::size_t add_point(std::vector<Point>& points, Point at);

// Stores the four zone values of one channel under "zones" (made an object when it is missing or
// is none), as JSON floats (null when not finite).
void write_zones(json::Object& params, std::string_view key, const Zones& zones);

// The editor over the parameter map; view state in `memory` under the current id scope. True when
// it changed the map this frame.
bool show(gui::TempMemory& memory, json::Object& params, const engine::Histogram& histogram,
          const theme::Palette& palette);

// The editor in the "curves" card, with the frame's toolkit memory and the preview's histogram.
bool curves_slot(App& app, const edit_panel::ToolCard& card, json::Object* params, const theme::Palette& palette);

}  // namespace vantorel::ui::views::curves_ui
