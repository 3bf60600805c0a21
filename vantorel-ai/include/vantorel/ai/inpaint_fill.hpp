#pragma once

// The classical passes of the erase: regions of the mark mask, the thin-hole test, the line fill
// of thin holes, chroma smoothing of a model fill and film grain taken from a flat part of the
// crop. Colour buffers are w x h x 3 display values in 0..1; masks are w x h planes, a hole pixel
// above 0.5.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vantorel/ai/planes.hpp"

namespace vantorel::ai {

// The box of one region of marks in mask pixels, aligned to the region cells.
struct MaskRegion {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const MaskRegion&) const = default;
};

// Film grain of a crop: 48 x 48 x 3 values in [-0.08, 0.08] and the crop's seed.
struct GrainSample {
    std::vector<float> grain;
    std::int32_t seed = 0;
};

}  // namespace vantorel::ai

namespace vantorel::ai::inpaint_fill {

inline constexpr std::size_t kGrainSide = 48;

// The boxes of the 8-connected blobs of cells (max(round(n / 2), 1) px) holding a pixel above 12,
// smallest area first, equal areas in scan order.
std::vector<MaskRegion> mask_regions(const GrayMask& mask, std::uint32_t n);

// Whether no hole pixel lies more than `limit` px (city-block) from a non-hole pixel of the crop,
// with at least one hole pixel; the crop border is not outside.
bool is_thin_hole(std::span<const float> hard, std::size_t w, std::size_t h, std::int32_t limit);

// Each hole pixel interpolated along four directions between the nearest non-hole pixels within
// 2 x limit + 8, then smoothed by six in-place passes of the four-neighbour mean.
std::vector<float> line_fill(std::span<const float> colour, std::span<const float> hard, std::size_t w,
                             std::size_t h, std::int32_t limit);

// The same made in the colour buffer: its hole pixels are filled, the others kept. It reads only
// the hole's pixels and their eight neighbours.
void line_fill_in_place(std::span<float> colour, std::span<const float> hard, std::size_t w, std::size_t h,
                        std::int32_t limit);

// Replaces the chroma of the hole pixels by the blurred chroma, keeping their luma.
void smooth_hole_chroma(std::vector<float>& fill, std::span<const float> hard, std::size_t w, std::size_t h,
                        float sigma);

// The high frequencies of the flattest 48 x 48 window clear of the hole (neither black nor
// clipped preferred); none for a crop under 48 px or with no clear window.
std::optional<GrainSample> grain_sample(std::span<const float> colour, std::span<const float> hard, std::size_t w,
                                        std::size_t h, std::int32_t seed, float scale);

// The window grain_sample takes: its top-left corner, and the part of the crop [x0, x1) x [y0, y1)
// whose colour its grain reads (the window grown by the reach of the blur).
struct GrainWindow {
    std::size_t x = 0, y = 0;
    std::size_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// grain_sample's two steps: the window, chosen on the green channel alone (w x h values), and
// the grain of that window.
std::optional<GrainWindow> grain_window(std::span<const float> green, std::span<const float> hard, std::size_t w,
                                        std::size_t h, float scale);
GrainSample grain_of_window(std::span<const float> colour, std::size_t w, const GrainWindow& window, std::int32_t seed,
                            float scale);

}  // namespace vantorel::ai::inpaint_fill
