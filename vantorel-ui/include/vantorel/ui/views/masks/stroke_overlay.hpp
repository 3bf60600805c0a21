#pragma once

// The erase marks over the photo on the canvas: the strokes of the recipe's erase edit, drawn every
// frame while the erase card is open or the brush paints them, until the erase has a result.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include <imgui.h>

#include "vantorel/contract/mask.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views::stroke_overlay {

// One stroke on screen.
struct OverlayStroke {
    std::vector<ImVec2> points;
    float width = 2;  // at least 2 points
    bool erase = false;
};

// The strokes (source fractions) mapped onto the photo shown in [min, max] through the geometry
// of a picture of w x h; strokes without a usable point give none.
std::vector<OverlayStroke> shapes(const std::vector<Stroke>& strokes, ImVec2 min, ImVec2 max, const Geometry& geometry,
                                  std::uint32_t w, std::uint32_t h);

// A stored "strokes" value mapped as shapes() maps the Strokes it reads as, straight from the value
// with no Strokes built: `each` gets every shape's screen points, width and erase flag in list
// order. Nothing is handed on and false is returned when the value does not read as a stroke list
// by the recipe reader's rules.
bool each_shape(const json::Value& strokes, ImVec2 min, ImVec2 max, const Geometry& geometry, std::uint32_t w,
                std::uint32_t h, const std::function<void(std::span<const ImVec2>, float, bool)>& each);

// The colour of marks (false) and of the strokes that take marks away (true).
gui::Rgba stroke_colour(bool erase, const theme::Palette& p);

// Paints the marks when they are to be shown; the painter's clip keeps them on the photo.
void draw(ImDrawList* painter, const App& app, ImVec2 min, ImVec2 max, const theme::Palette& p);

}  // namespace vantorel::ui::views::stroke_overlay
