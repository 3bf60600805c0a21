#pragma once

// Dust spots and power lines found in a photo: small neutral dark marks at four sizes, and long
// thin dark lines across the sky plane of the scene model.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/planes.hpp"
#include "vantorel/codecs/picture.hpp"

namespace vantorel::ai {

// Masks (0/255) of a working copy of at most 2000 px, and the numbers of spots and lines found.
struct SpotFinding {
    GrayMask spots;
    std::uint64_t spot_count = 0;
    GrayMask lines;
    std::uint64_t line_count = 0;
};

}  // namespace vantorel::ai

namespace vantorel::ai::spots {

// The planes the dust search's final test reads.
struct RingPlanes {
    std::span<const float> l1;                   // luminance blurred at 1.2 Y
    std::optional<std::span<const float>> sky;   // the sky plane, when there is one
    std::span<const std::uint8_t> lines;         // the line mask
    std::size_t w = 0, h = 0;
    float y_scale = 1;                           // Y: the long side / 2000, at most 1
};

struct Box {
    std::size_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // inclusive
};

// What a search used, for tests and diagnostics: the dust scales (sigma in px) with the regions
// each accepted, the smallest dust region and the final growing radii.
struct SpotTrace {
    std::vector<float> scales;
    std::vector<std::uint64_t> accepted;
    double smallest_region = 0;
    unsigned dust_growth = 0, line_growth = 0;
    bool sky_plane = false;
};

// Never fails: without a sky plane (no scene model, or a failed run) no line is searched.
SpotFinding find_spots(const AiContext& context, const codecs::Picture& picture, SpotTrace* trace = nullptr);
SpotFinding detect_marks(std::span<const float> rgb, std::size_t w, std::size_t h,
                         std::optional<std::span<const float>> sky, SpotTrace* trace = nullptr);
std::pair<GrayMask, std::uint64_t> find_lines(std::span<const float> rgb, std::size_t w, std::size_t h,
                                              std::span<const float> sky, SpotTrace* trace = nullptr);
std::pair<GrayMask, std::uint64_t> find_dust(std::span<const float> rgb, std::size_t w, std::size_t h,
                                             std::optional<std::span<const float>> sky, const GrayMask& lines,
                                             SpotTrace* trace = nullptr);
bool ring_test(const RingPlanes& planes, const Box& box, std::span<const std::size_t> pixels);
// The q-quantile of about 50,000 evenly strided samples; 0 for no values.
float percentile(std::span<const float> values, double q);
// Widens a 0/255 mask of w x h by a box of the radius.
void grow_mask(std::vector<std::uint8_t>& mask, std::size_t w, std::size_t h, unsigned radius);

}  // namespace vantorel::ai::spots
