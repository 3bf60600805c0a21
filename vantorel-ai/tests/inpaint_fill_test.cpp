#include "vantorel/ai/inpaint_fill.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace ai = vantorel::ai;
namespace fill = vantorel::ai::inpaint_fill;

namespace {

ai::GrayMask blank(std::uint32_t w, std::uint32_t h) { return {std::vector<std::uint8_t>(std::size_t{w} * h, 0), w, h}; }

// A hard mask of w x h with the columns x0..x1-1 of every row in the hole.
std::vector<float> band(std::size_t w, std::size_t h, std::size_t x0, std::size_t x1) {
    std::vector<float> m(w * h, 0);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = x0; x < x1; ++x) m[y * w + x] = 1;
    return m;
}

}  // namespace

TEST(InpaintFill, RegionsAreCellAlignedBoxesOfEightConnectedCellsSmallestFirst) {
    // n = 8: cells of 4 px. Two pixels in diagonally touching cells join; a lone 13 elsewhere
    // starts its own region; 12 is not a mark.
    ai::GrayMask m = blank(30, 21);
    m.pixels[1 * 30 + 3] = 255;   // cell (0, 0)
    m.pixels[5 * 30 + 4] = 200;   // cell (1, 1)
    m.pixels[2 * 30 + 20] = 12;   // not marked
    m.pixels[20 * 30 + 29] = 13;  // cell (7, 5): the last, partial cell
    m.pixels[18 * 30 + 1] = 255;  // cell (0, 4), and a run into cell (1, 4)
    m.pixels[18 * 30 + 5] = 255;
    const auto regions = fill::mask_regions(m, 8);
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_EQ(regions[0], (ai::MaskRegion{28, 20, 2, 1})) << "clipped to the mask";
    EXPECT_EQ(regions[1], (ai::MaskRegion{0, 16, 8, 4}));
    EXPECT_EQ(regions[2], (ai::MaskRegion{0, 0, 8, 8}));
    // Equal areas keep their scan order; n = 1 gives cells of 1 px.
    ai::GrayMask two = blank(10, 10);
    two.pixels[5 * 10 + 8] = 255;
    two.pixels[9 * 10 + 1] = 255;
    EXPECT_EQ(fill::mask_regions(two, 1), (std::vector<ai::MaskRegion>{{8, 5, 1, 1}, {1, 9, 1, 1}}));
    EXPECT_TRUE(fill::mask_regions(blank(10, 10), 8).empty());
}

TEST(InpaintFill, ThinHolesReachNoFurtherThanTheLimitFromTheirEdge) {
    for (int limit : {1, 3, 14}) {
        const std::size_t w = 2 * limit + 9, h = 12;
        EXPECT_TRUE(fill::is_thin_hole(band(w, h, 3, 3 + 2 * limit), w, h, limit)) << limit;
        EXPECT_FALSE(fill::is_thin_hole(band(w, h, 3, 4 + 2 * limit), w, h, limit)) << limit;
        EXPECT_TRUE(fill::is_thin_hole(band(w, h, 3, 4), w, h, limit)) << "a one-pixel line, limit " << limit;
    }
    EXPECT_FALSE(fill::is_thin_hole(band(10, 10, 0, 10), 10, 10, 100)) << "a hole filling the crop";
    EXPECT_FALSE(fill::is_thin_hole(band(10, 10, 0, 0), 10, 10, 5)) << "no hole";
}

TEST(InpaintFill, LineFillInterpolatesAcrossTheHole) {
    // A horizontal ramp with a tall block missing, away from the crop's edges: straight-line
    // interpolation restores it.
    const std::size_t w = 40, h = 60;
    std::vector<float> ramp;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) ramp.insert(ramp.end(), {x / 40.0f, 0.5f, 1 - x / 40.0f});
    std::vector<float> holed = ramp;
    auto hard = band(w, h, 15, 21);
    for (std::size_t i = 0; i < w * 10; ++i) hard[i] = hard[w * h - 1 - i] = 0;
    for (std::size_t i = 0; i < w * h; ++i)
        if (hard[i] > 0.5f) holed[i * 3] = holed[i * 3 + 1] = holed[i * 3 + 2] = 0;
    const auto out = fill::line_fill(holed, hard, w, h, 3);
    ASSERT_EQ(out.size(), ramp.size());
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], ramp[i], 1e-5) << i;

    // A hole pixel that reaches no unmarked pixel keeps its colour; on a 2 x 2 crop nothing is
    // smoothed either.
    const std::vector<float> tiny{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 0.0f, 0.5f};
    EXPECT_EQ(fill::line_fill(tiny, std::vector<float>(4, 1), 2, 2, 1), tiny);
    // Beyond the ray length (2 x 1 + 8 = 10 px) the far side is not found: one-sided fill.
    const auto wide = band(30, 3, 1, 29);
    std::vector<float> two_sides(30 * 3 * 3, 0);
    for (std::size_t y = 0; y < 3; ++y) {
        for (int c = 0; c < 3; ++c) two_sides[(y * 30 + 29) * 3 + c] = 1;
    }
    const auto one_sided = fill::line_fill(two_sides, wide, 30, 3, 1);
    EXPECT_EQ(one_sided[(0 * 30 + 5) * 3], 0) << "only the left side (black) is within reach of x = 5";
}

TEST(InpaintFill, ChromaSmoothingKeepsLumaAndEvensOutColour) {
    const std::size_t w = 16, h = 16;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> blotch(-0.1f, 0.1f);
    std::vector<float> colour;
    for (std::size_t i = 0; i < w * h; ++i) {
        const float d = blotch(random);
        colour.insert(colour.end(), {0.5f + d, 0.5f - d, 0.45f + d});
    }
    const auto hard = band(w, h, 4, 12);
    std::vector<float> out = colour;
    fill::smooth_hole_chroma(out, hard, w, h, 6);
    double spread_before = 0, spread_after = 0;
    for (std::size_t i = 0; i < w * h; ++i) {
        const float* a = &colour[i * 3];
        const float* b = &out[i * 3];
        if (hard[i] <= 0.5f) {
            EXPECT_EQ(a[0], b[0]);
            EXPECT_EQ(a[2], b[2]);
            continue;
        }
        EXPECT_NEAR(0.299f * a[0] + 0.587f * a[1] + 0.114f * a[2], 0.299f * b[0] + 0.587f * b[1] + 0.114f * b[2], 1e-5);
        spread_before += std::abs(a[0] - a[1]);
        spread_after += std::abs(b[0] - b[1]);
    }
    EXPECT_LT(spread_after, spread_before / 3);
}

TEST(InpaintFill, GrainComesFromTheFlattestClearWindow) {
    const std::size_t w = 96, h = 48;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> fine(-0.01f, 0.01f), coarse(-0.2f, 0.2f);
    std::vector<float> colour;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const float v = 0.5f + (x < 48 ? fine(random) : coarse(random));
            colour.insert(colour.end(), {v, v, v});
        }
    const std::vector<float> clear(w * h, 0);
    const auto grain = fill::grain_sample(colour, clear, w, h, -7, 1);
    ASSERT_TRUE(grain);
    EXPECT_EQ(grain->seed, -7);
    ASSERT_EQ(grain->grain.size(), 48u * 48 * 3);
    float largest = 0;
    for (float g : grain->grain) largest = std::max(largest, std::abs(g));
    EXPECT_GT(largest, 0.0f);
    EXPECT_LT(largest, 0.03f) << "the fine-noise window on the left";

    // The coarse side alone: every value within the clamp.
    std::vector<float> hole_left(w * h, 0);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < 48; ++x) hole_left[y * w + x] = 1;
    const auto coarse_grain = fill::grain_sample(colour, hole_left, w, h, 1, 1);
    ASSERT_TRUE(coarse_grain);
    for (float g : coarse_grain->grain) ASSERT_LE(std::abs(g), 0.08f);

    EXPECT_FALSE(fill::grain_sample(std::vector<float>(47 * 48 * 3, 0.5f), std::vector<float>(47 * 48, 0), 47, 48, 1, 1));
    EXPECT_FALSE(fill::grain_sample(std::vector<float>(48 * 47 * 3, 0.5f), std::vector<float>(48 * 47, 0), 48, 47, 1, 1));
    EXPECT_FALSE(fill::grain_sample(colour, std::vector<float>(w * h, 1), w, h, 1, 1)) << "no window clear of the hole";
}
