#pragma once

// Fine texture re-synthesised inside a filled hole: a patch-match nearest-neighbour field over
// the untouched surroundings, whose high frequencies are laid on the smooth fill.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantorel::ai::inpaint_texture {

// The working data of one synthesis over a w x h crop.
struct Synthesis {
    std::size_t w = 0, h = 0;
    std::vector<float> guide;    // fill in the hole, photo elsewhere; 3 per pixel
    std::vector<float> blurred;  // the guide blurred; 3 per pixel
    std::vector<float> gx, gy;   // central differences of the blurred green
};

// Gradient and position terms, then the 5 x 5 patch difference of the blurred guide row by row,
// stopping once it cannot beat `best`.
float patch_distance(const Synthesis& data, std::size_t target, std::size_t source, float best);

// The fill with each hole pixel's low frequencies kept and its detail taken from its best
// matching source patch; none with fewer than 64 sources, no hole or more than 2,000,000 hole
// pixels. Seed 0 acts as seed 1.
std::optional<std::vector<float>> synthesize(std::span<const float> colour, std::span<const float> fill,
                                             std::span<const float> hard, std::size_t w, std::size_t h, float scale,
                                             std::uint32_t seed);

}  // namespace vantorel::ai::inpaint_texture
