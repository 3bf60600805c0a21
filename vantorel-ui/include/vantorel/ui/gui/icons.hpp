#pragma once

// The interface's symbols, drawn as vector shapes in one colour at any size.

#include <array>
#include <cstddef>
#include <cstdint>

#include <imgui.h>

#include "vantorel/ui/gui/gui.hpp"

namespace vantorel::ui::icons {

enum class Icon : std::uint8_t {
    Sun, Moon, Gear, Export, Import, Search, ChevronDown, ChevronUp, ChevronRight, ChevronLeft,
    Back, Plus, Cross, Check, Flag, StarFilled, StarEmpty, Folder, Photo, Clock,
    Heart, Sliders, Calendar, People, Copy, Paste, Trash, Crop, Brush, Mask,
    Undo, Redo, Reset, Sparkle, Eyedropper, Warning, Sort, More, Info, RotateLeft,
    RotateRight, Swap, DragVertical,
    None = 255,  // widgets take it for "no icon" and never paint it
};
inline constexpr std::size_t kIconCount = 43;

// The stroke width of an icon in a square of side s: clamp(0.095 s, 1.15, 1.65), 0 for a fully
// transparent colour.
float stroke_width(float side, gui::Rgba colour);

// Adds the icon's shapes, centred in the rectangle at its smaller side, to the painter.
void paint_icon(ImDrawList* painter, ImVec2 min, ImVec2 max, Icon icon, gui::Rgba colour);

// The 32 points of the gear and the 30 of the crescent for a centre and radius r.
std::array<ImVec2, 32> gear_points(float cx, float cy, float r);
std::array<ImVec2, 30> moon_points(float cx, float cy, float r);

}  // namespace vantorel::ui::icons
