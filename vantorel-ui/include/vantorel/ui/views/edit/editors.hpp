#pragma once

// Special editors of tool cards that edit a parameter map: the colour mixer (its four views, the
// on-photo drag target), the colour grading wheels and the slider row of one number in a map,
// shared with the other editors.

#include <array>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "vantorel/contract/json.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/views/edit/tool_editor.hpp"

namespace vantorel::ui::views::editors {

struct Range {
    double min = 0, max = 0, default_ = 0;
};

// The unit a map slider shows: "°" for keys of at least 3 characters ending in "Hue".
std::optional<std::string_view> slider_unit(std::string_view key);

// The key's number (of any kind; else the range's default) as a slider row, step 1; a change
// stores the value as a JSON float (null when not finite). True when it changed.
bool map_slider(json::Object& params, std::string_view label, std::string_view key, const Range& range,
                const theme::Palette& palette);

// The mixer's view: 0 "Color" (one band's three rows), 1-3 the "Hue", "Sat", "Lum" views (one
// property of every band).
inline constexpr std::size_t kViews = 4;
inline constexpr std::string_view kViewLabels[kViews] = {"Color", "Hue", "Sat", "Lum"};
inline constexpr std::string_view kDragHint = "Press a color in the photo and drag up or down";
inline constexpr std::string_view kDragChanges = "Drag on photo changes";

// Swatch sizes and the selected one's ring.
inline constexpr float kSwatch = 18;
inline constexpr float kSwatchRadius = 5.5f, kSelectedRadius = 7.0f, kRingRadius = 8.5f, kRingStroke = 1.4f;
inline constexpr float kSwatchGap = 6;
inline constexpr float kTabGap = 3;

// The memory ids of the view and the selected band under the current id scope.
ImGuiID view_id();
ImGuiID band_id();

// The colour mixer over the working copy; the view and band in `memory`; the drag target follows
// the viewed property. True when any value changed.
bool color_mixer(gui::TempMemory& memory, json::Object& params, std::optional<char>& drag_target,
                 const theme::Palette& palette);

// The mixer in the "hsl" card, with the frame's toolkit memory.
bool color_mixer_slot(App& app, const edit_panel::ToolCard& card, json::Object* params, const theme::Palette& palette);

// ---- Colour grading ----

// The grading zones in tab order (tabs 1-4; tab 0 is "All").
struct GradingZone {
    std::string_view key, label, short_label;
};
inline constexpr std::array<GradingZone, 4> kGradingZones{{
    {"shadow", "Shadows", "Shad"},
    {"mid", "Midtones", "Mid"},
    {"high", "Highlights", "High"},
    {"global", "Global", "Global"},
}};
inline constexpr std::string_view kAllTab = "All";

// Sizes, in points.
inline constexpr float kWheelMax = 144, kAllWheelMax = 76, kAllColumnMin = 68, kAllColumnGap = 6;
inline constexpr float kWheelRadius = 0.44f;  // of the side
inline constexpr int kRingSegments = 24;
inline constexpr float kHueRingStroke = 3.0f, kGuideStroke = 0.8f;
inline constexpr float kPuckRadius = 4.0f, kPuckStroke = 1.2f, kPuckLine = 1.0f;

// The memory id of the selected grading tab under the current id scope.
ImGuiID grading_tab_id();

// The HSV colour of `hue` degrees with the chroma (value x saturation) and offset (value - chroma)
// given, opaque: each channel (component + offset) x 255, clamped to 0-255 and truncated.
gui::Rgba hue_colour(float hue, float chroma, float offset);
// The hue ring's segment i (0-23): hue 15 i at value 0.85 and saturation 0.72.
gui::Rgba ring_colour(int segment);
// The puck's colour: the hue at value 0.95 and the saturation (0-100) as a fraction.
gui::Rgba puck_colour(float hue, float sat);

// A wheel pointer position relative to the centre, in units of the disc's radius: the hue (degrees,
// 0-360, clockwise on the screen from the right) and the whole saturation (0-100).
struct HueSat {
    float hue = 0, sat = 0;
};
HueSat wheel_value(float dx, float dy, float radius);

// The zone's wheel, `side` points square; true when it changed the zone's hue and saturation.
bool grading_wheel(json::Object& params, std::string_view zone, float side, const theme::Palette& palette);

// The grading editor: the tabs (in `memory`), the wheels and the rows. True when any value changed.
bool color_grading(gui::TempMemory& memory, json::Object& params, const theme::Palette& palette);

// The grading editor in the "grade" card, with the frame's toolkit memory.
bool color_grading_slot(App& app, const edit_panel::ToolCard& card, json::Object* params,
                        const theme::Palette& palette);

}  // namespace vantorel::ui::views::editors
