#pragma once

// Lateral chromatic aberration measured on a photo: the radial scale of the red and blue channels
// that lines their edges up with the green channel's.

#include <cstddef>
#include <span>
#include <vector>

#include "vantorel/ai/planes.hpp"
#include "vantorel/codecs/picture.hpp"

namespace vantorel::ai {

// The fringe sliders' values that cancel the measured fringes, and how sure the measurement is
// (0 to 1).
struct CaEstimate {
    float red = 0;
    float blue = 0;
    float confidence = 0;

    bool operator==(const CaEstimate&) const = default;
};

}  // namespace vantorel::ai

namespace vantorel::ai::autoca {

// A pixel position on an edge and the step across it: the unit vector away from the centre.
struct EdgeSample {
    float x = 0, y = 0, ux = 0, uy = 0;
};

// The best trial scale of one channel (refined between grid points), the grid's best score and
// the score without scaling.
struct ChannelSearch {
    float scale = 0;
    float best = 0;
    float at_zero = 0;
};

// Measures a copy of at most 2500 px of the photo's 8-bit display form.
CaEstimate estimate_fringe(const codecs::Picture& photo);

// Measures interleaved RGB in 0..1, w x h; all zeros when the picture is 7 px or less either way,
// the buffer is short, or fewer than 200 edges are found.
CaEstimate measure(std::span<const float> rgb, std::size_t width, std::size_t height);

// Bilinear read of one channel at (x, y), clamped to [0, w - 1.001] x [0, h - 1.001]; the image
// is at least 2 x 2.
float sample_bilinear(const RgbFloatImage& image, float x, float y, int channel);

// Per sample: the channel at (x' + u) minus at (x' - u), where x' is the sample moved radially
// about (cx, cy) by the factor 1 + s.
std::vector<float> scaled_edge_diffs(std::span<const EdgeSample> samples, float cx, float cy, float s,
                                     const RgbFloatImage& image, int channel);

// Searches s in -0.01..0.01 (51 steps) for the best normalised correlation of the channel's
// differences with the green ones (`green`, their squared sum `green_energy`), then refines it on
// a parabola through the neighbours half a step away.
ChannelSearch search_channel(std::span<const EdgeSample> samples, std::span<const float> green, double green_energy,
                             float cx, float cy, const RgbFloatImage& image, int channel);

}  // namespace vantorel::ai::autoca
