#pragma once

// Where a placed picture layer lies on screen and how a drag of its outline, corners or knob
// changes it: the picture's centre at (x, y) of the photo, half its fitted size times the scale,
// turned clockwise by `rotate` degrees; the knob 26 px above the middle of its own top edge.

#include <array>
#include <cstdint>

#include <imgui.h>

#include "vantorel/contract/recipe.hpp"
#include "vantorel/ui/views/edit/canvas_tools.hpp"

namespace vantorel::ui::views::layer_place {

// What a placement drag holds, stored as one byte.
enum class PlaceHandle : std::uint8_t { Move = 0, Corner = 1, Rotate = 2, None = 255 };

// Reach of the knob and the corners, and the knob's distance above the top edge, in pixels.
inline constexpr float kGrab = 9;
inline constexpr float kKnobGap = 26;

// The placed picture on screen.
struct Placement {
    ImVec2 centre{0, 0};
    float a = 0, b = 0;  // half width and half height
    float theta = 0;     // radians, clockwise on screen
    std::array<ImVec2, 4> corners{};  // top-left, top-right, bottom-right, bottom-left
    ImVec2 top_middle{0, 0};
    ImVec2 knob{0, 0};
};

// `picture` is the picture's pixel size (each side taken as at least 1).
Placement placement(const Layer& layer, ImVec2 picture, const canvas_tools::PhotoRect& rect);
// The knob, then the corners in order, then the body (bounds included); None elsewhere.
PlaceHandle hit_test(const Layer& layer, ImVec2 picture, const canvas_tools::PhotoRect& rect, ImVec2 point);
// One step of a drag of `handle` from `from` to `to`: moves (limited to -0.5 .. 1.5), resizes about
// the centre (0.02 .. 4) or turns (-180 .. 180) the layer.
void apply_drag(Layer& layer, PlaceHandle handle, const canvas_tools::PhotoRect& rect, ImVec2 from, ImVec2 to);

}  // namespace vantorel::ui::views::layer_place
