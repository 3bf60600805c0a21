#pragma once

// Brush strokes between the picture shown on screen and the recipe: a stroke drawn over the
// displayed picture into the source coordinates the recipe stores, stored strokes back into
// lines on screen for the stroke overlay, and an object's mask as strokes of the erase tool.

#include <array>
#include <cstdint>
#include <vector>

#include "vantorel/ai/planes.hpp"
#include "vantorel/contract/mask.hpp"
#include "vantorel/contract/recipe.hpp"

namespace vantorel::ui {

// The on-screen rectangle of the displayed picture, in points.
struct ScreenRect {
    float x = 0, y = 0, width = 0, height = 0;
};

// The stroke's points (fractions of the displayed picture) as fractions of the source picture,
// and its size (a fraction of the displayed picture's longer side) as a fraction of the source's
// longer side, so that it keeps its thickness on screen. Points of fewer than two numbers and
// every other field pass unchanged.
Stroke stroke_to_image_space(const Stroke& stroke, const Geometry& geometry, std::uint32_t source_width,
                             std::uint32_t source_height, const ScreenRect& screen);

// One stored stroke as a line on screen.
struct StrokeLine {
    std::vector<std::array<float, 2>> points;  // in points; empty when the stroke has no usable point
    float width = 2;                           // at least 2 px
    bool erase = false;
};

// Each stroke's points (source fractions) through the geometry onto the on-screen rectangle;
// points of fewer than two numbers are skipped. The line width is the stroke size times the view
// scale, at least 2 px.
std::vector<StrokeLine> stroke_points_to_image(const std::vector<Stroke>& strokes, const Geometry& geometry,
                                               std::uint32_t source_width, std::uint32_t source_height,
                                               const ScreenRect& screen, float view_scale);

// An object's mask (a byte of 128 or more is covered) as round dabs on a grid of square cells:
// one stroke at each cell centre whose samples, every 2 px inside the cell and the plane, are
// more than 30 % covered, in rows from the top, each from the left. Cell 0 sizes the cells by the
// object: sqrt(4 n) / 15 px, n the covered bytes among every fourth, kept to 10..48. Each dab is
// 1.5 cells wide with softness 0.3 and flow 1, marked as erasing when `take_out` is set. A plane
// whose byte count is not width x height gives none.
std::vector<Stroke> mask_to_brush_strokes(const ai::GrayMask& mask, std::uint32_t cell, bool take_out);

}  // namespace vantorel::ui
