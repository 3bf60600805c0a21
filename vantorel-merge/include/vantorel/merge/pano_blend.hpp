#pragma once

// Merging one rendered panorama frame into the canvas: a seam through the overlap where the two
// agree, a narrow ramp across it for the detail and a wide one for the coarse tones.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vantorel/merge/panorama.hpp"

namespace vantorel::merge::pano_blend {

struct Seam {
    std::vector<std::int32_t> columns;  // one per canvas row
    std::int32_t lo = 0, hi = 0;        // overlap columns
};

// The least-cost path down the overlap of the canvas and the new frame; none when the overlap
// spans fewer than 4 columns.
std::optional<Seam> find_seam(const Canvas& canvas, const Canvas& frame);

// The new frame's share per pixel: a ramp across the seam where both cover (the new frame on the
// right), 1 where only the new frame covers, 0 elsewhere.
std::vector<float> seam_weights(const Canvas& canvas, const Canvas& frame, const std::optional<Seam>& seam);

// The weights' mean over a 29 × 29 box clipped to the canvas.
std::vector<float> smooth_weights(std::span<const float> weights, std::uint32_t width, std::uint32_t height);

// R, G and B averaged over a 17 × 17 box clipped to the plane; alpha 1.
std::vector<float> low_pass(std::span<const float> rgba, std::uint32_t width, std::uint32_t height);

// Two-band blend of the frame into the canvas where both cover; the frame's own pixels where only
// it covers.
void composite(Canvas& canvas, const Canvas& frame, std::span<const float> weights, std::span<const float> smoothed);

// The whole merge of one frame: the seam on the side where the new frame's own pixels lie (right,
// left, below or above the canvas's), weights, smoothing and the blend.
void merge_frame(Canvas& canvas, const Canvas& frame);

// Shrinks the canvas until its edges are covered, within half its size; false when it stays whole.
bool auto_crop(Canvas& canvas);

}  // namespace vantorel::merge::pano_blend
