#pragma once

// Found blemishes turned into erase strokes: one round dab per spot, or a polyline along a long
// mark in lines mode.

#include <vector>

#include "vantorel/ai/planes.hpp"
#include "vantorel/contract/mask.hpp"

namespace vantorel::ai::spots_marks {

// One stroke per blob of marked (>= 128) 4 x 4 cells, 8-connected, in scan order, at most 600;
// points as fractions of the mask's width and height, sizes as fractions of its long side.
std::vector<Stroke> marks_to_strokes(const GrayMask& mask, bool lines);

}  // namespace vantorel::ai::spots_marks
