#pragma once

// The uncovered border of a finished panorama canvas: stretched away, or filled.

#include "vantorel/merge/panorama.hpp"

namespace vantorel::merge::pano_edges {

enum class Lines { Columns, Rows };

// Stretches the covered span of every column (or row) towards the common extent by `amount` (0..1).
void boundary_warp(Canvas& canvas, float amount, Lines lines);

// Uncovered pixels take colours continued from the covered ones (push-pull pyramid), alpha 1.
void fill_edges(Canvas& canvas);

}  // namespace vantorel::merge::pano_edges
