/*
 * Checks how two canvases are joined along a seam and how uncovered borders are trimmed, using
 * small synthetic canvases whose correct result can be worked out by hand. Two canvases of equal
 * size go to find_seam, its result to seam_weights, the weights to smooth_weights, and both weight
 * planes to composite, which writes into the first canvas. merge_frame also writes into its first
 * argument, so tests that need the earlier content copy it beforehand. Pixels are four floats in
 * row order with one coverage value beside them, and most expectations index these arrays
 * directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "scenes.hpp"
#include "vantorel/merge/pano_blend.hpp"

namespace {

using namespace vantorel;
using merge::Canvas;
namespace blend = merge::pano_blend;

// Shared by the textured strips and built from a fixed seed, so strips with equal shift hold
// identical colours wherever they overlap.
const merge_test::Texture kTexture(17);

// A canvas of w × h covering columns [from, to) with a texture (or `value` when not negative).
Canvas strip(std::uint32_t w, std::uint32_t h, std::uint32_t from, std::uint32_t to, float value = -1, float shift = 0) {
    Canvas c;
    c.width = w;
    c.height = h;
    // Columns outside [from, to) keep colour, alpha and coverage at zero, which is what an empty
    // pixel looks like to the tests.
    c.color.assign(std::size_t{w} * h * 4, 0.0f);
    c.coverage.assign(std::size_t{w} * h, 0);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = from; x < to; ++x) {
            const std::size_t i = std::size_t{y} * w + x;
            // Zero counts as a real value; only a negative one selects the texture. It is sampled
            // at canvas coordinates, so a shift of 0.5 makes two strips differ slightly in their
            // overlap.
            const float v = value >= 0 ? value : 0.1f + 0.8f * kTexture(static_cast<float>(x) + shift, static_cast<float>(y));
            c.color[i * 4] = v;
            c.color[i * 4 + 1] = v * 0.8f;
            // Blue runs against red, so a strip of value 0 is not black: its blue is 1. Tests that
            // need true black must clear it themselves.
            c.color[i * 4 + 2] = 1 - v;
            c.color[i * 4 + 3] = 1;
            c.coverage[i] = 255;
        }
    return c;
}

// The canvas with x and y swapped, or mirrored left to right.
Canvas transposed(const Canvas& c) {
    Canvas t;
    t.width = c.height;
    t.height = c.width;
    t.color.resize(c.color.size());
    t.coverage.resize(c.coverage.size());
    for (std::size_t y = 0; y < c.height; ++y)
        for (std::size_t x = 0; x < c.width; ++x) {
            // The new row length is the old height. In a 120 × 60 canvas the pixel at x = 5, y = 2
            // moves from index 245 to 5 · 60 + 2 = 302.
            const std::size_t from = y * c.width + x, to = x * c.height + y;
            std::copy_n(&c.color[from * 4], 4, &t.color[to * 4]);
            t.coverage[to] = c.coverage[from];
        }
    return t;
}
Canvas mirrored(const Canvas& c) {
    Canvas m = c;
    for (std::size_t y = 0; y < c.height; ++y)
        for (std::size_t x = 0; x < c.width; ++x) {
            const std::size_t from = y * c.width + x, to = y * c.width + (c.width - 1 - x);
            std::copy_n(&c.color[from * 4], 4, &m.color[to * 4]);
            m.coverage[to] = c.coverage[from];
        }
    return m;
}

TEST(PanoBlend, SeamNeedsFourOverlapColumnsAndItsRampGrowsToFortyEight) {
    struct Case {
        std::uint32_t overlap;
        bool seam;
        float ramp;
    };
    // The expected ramps fit 0.14 × overlap held between 6 and 48: 4 columns give 0.56, raised to
    // 6; 342 give 47.88; 343 give 48.02, cut to 48. The zeros of the seamless cases are not read.
    const Case cases[] = {{0, false, 0}, {3, false, 0}, {4, true, 6}, {100, true, 14}, {342, true, 47.88f}, {343, true, 48}, {400, true, 48}};
    for (const Case& c : cases) {
        const std::uint32_t w = 500;
        // The strips share columns 50 to 50 + overlap − 1, and both bounds of the seam's range are
        // inclusive.
        const Canvas a = strip(w, 8, 0, 50 + c.overlap, 0.5f);
        const Canvas n = strip(w, 8, 50, w, 0.5f);
        const auto seam = blend::find_seam(a, n);
        ASSERT_EQ(seam.has_value(), c.seam) << c.overlap;
        if (!seam) continue;
        EXPECT_EQ(seam->lo, 50);
        EXPECT_EQ(seam->hi, static_cast<std::int32_t>(50 + c.overlap - 1));
        // Equal costs everywhere: the seam starts at the leftmost column and runs straight.
        for (std::int32_t col : seam->columns) EXPECT_EQ(col, 50);
        const auto w_plane = blend::seam_weights(a, n, seam);
        EXPECT_FLOAT_EQ(w_plane[50], 0.5f);
        // The weight is one half on the seam and rises by 1 / ramp per column: about 0.667 here
        // for a ramp of 6 and 0.571 for 14.
        EXPECT_NEAR(w_plane[51], std::min(1.0f, 0.5f + 1 / c.ramp), 1e-6f) << c.overlap;
        EXPECT_EQ(w_plane[40], 0.0f);                     // the canvas alone
        EXPECT_EQ(w_plane[50 + c.overlap + 5], 1.0f);     // the new frame alone
    }
}

// Overlap costs set per pixel: the canvas is black, the new frame's red holds the cost.
Canvas costs(const std::vector<std::vector<float>>& rows) {
    // Full coverage makes the whole width overlap. The rows must be equally long, since the first
    // one sets the canvas width.
    Canvas c = strip(static_cast<std::uint32_t>(rows[0].size()), static_cast<std::uint32_t>(rows.size()), 0,
                     static_cast<std::uint32_t>(rows[0].size()), 0);
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            float* p = &c.color[(y * c.width + x) * 4];
            p[0] = rows[y][x], p[1] = 0, p[2] = 0;
        }
    return c;
}

TEST(PanoBlend, SeamTiesGoStraightThenLeftThenRight) {
    struct Case {
        std::vector<std::vector<float>> rows;
        std::vector<std::int32_t> seam;
    };
    // A seam lists one column per row, top first, and is decided from the bottom end. In the
    // second case columns 1 and 3 both end at a total of 0, so the left end 1 wins; above it
    // columns 0 and 2 tie at 0, and left wins again, giving {0, 1}.
    const Case cases[] = {
        {{{0, 0, 0, 0, 0}, {5, 5, 0, 5, 5}}, {2, 2}},  // straight before left or right
        {{{0, 1, 0, 1, 0}, {5, 0, 5, 0, 5}}, {0, 1}},  // left before right
        {{{1, 1, 0, 1, 1}, {5, 0, 5, 5, 5}}, {2, 1}},  // right when it alone is lowest
        {{{0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}}, {0, 0}},  // the leftmost of equal ends
    };
    for (const Case& c : cases) {
        Canvas a = strip(5, static_cast<std::uint32_t>(c.rows.size()), 0, 5, 0);
        // Clears the blue of 1 that strip leaves, so that only the red costs differ between the
        // two canvases.
        for (std::size_t i = 0; i < a.coverage.size(); ++i) std::fill_n(&a.color[i * 4], 3, 0.0f);
        const auto seam = blend::find_seam(a, costs(c.rows));
        ASSERT_TRUE(seam);
        EXPECT_EQ(seam->columns, c.seam);
    }
}

TEST(PanoBlend, CompositeRaisesNegativesToZeroKeepsHighValuesAndCopiesTheNewFrame) {
    // A dark pixel in a bright canvas, detail kept from the canvas (w = 0) while the coarse band
    // comes from a black frame (ws = 1): its detail is negative.
    Canvas a = strip(40, 40, 0, 40, 1.0f);
    std::fill_n(&a.color[(20 * 40 + 20) * 4], 3, 0.0f);
    // Only red and green are 0 in this frame, which is why the check below reads red.
    const Canvas n = strip(40, 40, 0, 40, 0.0f);
    const std::vector<float> w(1600, 0.0f), ws(1600, 1.0f);
    Canvas out = a;
    blend::composite(out, n, w, ws);
    EXPECT_EQ(out.color[(20 * 40 + 20) * 4], 0.0f);

    // Both inputs hold 3 in red, so an even blend must return 3; a result clipped to 1 would fail.
    Canvas bright = strip(40, 40, 0, 40, 3.0f);
    blend::composite(bright, strip(40, 40, 0, 40, 3.0f), std::vector<float>(1600, 0.5f), std::vector<float>(1600, 0.5f));
    EXPECT_NEAR(bright.color[(5 * 40 + 5) * 4], 3.0f, 1e-5f);

    Canvas left = strip(40, 10, 0, 20);
    Canvas right = strip(40, 10, 20, 40);
    // An alpha other than 1 shows that the new frame's alpha is copied and not just set to 1.
    right.color[(3 * 40 + 30) * 4 + 3] = 0.7f;
    const Canvas before = left;
    blend::merge_frame(left, right);
    for (std::size_t i = 0; i < 400; ++i) {
        for (std::size_t k = 0; k < 4; ++k)
            ASSERT_EQ(left.color[i * 4 + k], (i % 40 < 20 ? before : right).color[i * 4 + k]) << i;
        EXPECT_EQ(left.coverage[i], 255);
    }
}

TEST(PanoBlend, LeftToRightMergeFollowsTheSeamWeightsAndBands) {
    const Canvas a = strip(120, 60, 0, 80);
    const Canvas n = strip(120, 60, 40, 120, -1, 0.5f);  // the frames disagree slightly
    Canvas merged = a;
    blend::merge_frame(merged, n);
    // The seam is sought on the untouched canvas, because merge_frame has already changed merged.
    const auto seam = blend::find_seam(a, n);
    ASSERT_TRUE(seam);
    const auto w = blend::seam_weights(a, n, seam);
    const auto ws = blend::smooth_weights(w, 120, 60);
    Canvas expected = a;
    blend::composite(expected, n, w, ws);
    EXPECT_EQ(merged.color, expected.color);
    EXPECT_EQ(merged.coverage, expected.coverage);
}

TEST(PanoBlend, MirroredInputsGiveTheMirroredResult) {
    const Canvas a = strip(120, 60, 0, 80);
    const Canvas n = strip(120, 60, 40, 120, -1, 0.5f);
    Canvas merged = a;
    blend::merge_frame(merged, n);
    struct Case {
        const char* name;
        Canvas (*there)(const Canvas&);
        Canvas (*back)(const Canvas&);
    };
    // Mirroring and transposing each undo themselves, so the way back applies them in the opposite
    // order.
    const Case cases[] = {{"right to left", mirrored, mirrored}, {"top to bottom", transposed, transposed},
                          {"bottom to top", [](const Canvas& c) { return mirrored(transposed(c)); },
                           [](const Canvas& c) { return transposed(mirrored(c)); }}};
    for (const Case& c : cases) {
        Canvas other = c.there(a);
        blend::merge_frame(other, c.there(n));
        const Canvas back = c.back(other);
        ASSERT_EQ(back.coverage, merged.coverage) << c.name;
        for (std::size_t i = 0; i < merged.color.size(); ++i)
            ASSERT_NEAR(back.color[i], merged.color[i], 1e-5f) << c.name << " at " << i;
    }
}

TEST(PanoBlend, FramesThatDoNotOverlapFillOnlyTheEmptyCanvas) {
    Canvas a = strip(60, 20, 0, 25);
    const Canvas n = strip(60, 20, 30, 60, 0.25f);
    const Canvas before = a;
    blend::merge_frame(a, n);
    for (std::size_t i = 0; i < a.coverage.size(); ++i) {
        const std::size_t x = i % 60;
        // For the gap, columns 25 to 29, this reference is not read; only the coverage is checked
        // there.
        const Canvas& from = x < 25 ? before : n;
        if (x < 25 || x >= 30)
            for (std::size_t k = 0; k < 4; ++k) ASSERT_EQ(a.color[i * 4 + k], from.color[i * 4 + k]) << i;
        else
            EXPECT_EQ(a.coverage[i], 0);
    }
}

TEST(PanoBlend, AutoCropMovesTopBeforeBottomAndLeftBeforeRight) {
    // 12 empty rows at the top and at the bottom of a 40 × 40 canvas (or columns, transposed): the
    // top moves first until its rows are covered, then the bottom until the half-height limit.
    Canvas rows = strip(40, 40, 0, 40);
    for (std::size_t y = 0; y < 40; ++y)
        for (std::size_t x = 0; x < 40; ++x) {
            const std::size_t i = y * 40 + x;
            // Red holds the row and green the column, so a pixel kept by the crop tells where it
            // came from.
            rows.color[i * 4] = static_cast<float>(y);
            rows.color[i * 4 + 1] = static_cast<float>(x);
            if (y < 12 || y >= 28) rows.coverage[i] = 0;
        }
    Canvas cropped = rows;
    ASSERT_TRUE(blend::auto_crop(cropped));
    EXPECT_EQ(cropped.width, 40u);
    // The top moves by 12 and the bottom by 8, leaving rows 12 to 31, of which 28 to 31 are still
    // uncovered. Had the bottom moved first, it would have taken 12 and the top 8, and the first
    // kept row would be 8.
    EXPECT_EQ(cropped.height, 20u);
    EXPECT_EQ(cropped.color[0], 12.0f);  // first kept row

    Canvas columns = transposed(rows);
    ASSERT_TRUE(blend::auto_crop(columns));
    EXPECT_EQ(columns.width, 20u);
    EXPECT_EQ(columns.height, 40u);
    EXPECT_EQ(columns.color[0], 12.0f);  // first kept column (its old row index, transposed)

    Canvas full = strip(50, 30, 0, 50);
    const Canvas before = full;
    // With full coverage there is nothing to trim: the call returns false and leaves the canvas as
    // it was.
    EXPECT_FALSE(blend::auto_crop(full));
    EXPECT_EQ(full.color, before.color);
    EXPECT_EQ(full.width, 50u);
}

}  // namespace
