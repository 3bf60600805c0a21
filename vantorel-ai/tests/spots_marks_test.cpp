/*
 * Checks how a gray mask of marks becomes brush strokes: marked pixels are gathered into 4 x 4
 * cells, touching cells form a group, and a group becomes a round dab or, in lines mode, a
 * polyline if it is long enough. Points and sizes are fractions of the picture, so the expected
 * values are written as pixels divided by its width or height.
 */
#include "vantorel/ai/spots_marks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ai = vantorel::ai;
using vantorel::Stroke;
namespace spots_marks = vantorel::ai::spots_marks;

namespace {

ai::GrayMask blank(std::uint32_t w, std::uint32_t h) { return {std::vector<std::uint8_t>(std::size_t{w} * h, 0), w, h}; }

void mark(ai::GrayMask& m, std::uint32_t x, std::uint32_t y, std::uint8_t v = 255) { m.pixels[y * m.width + x] = v; }

}  // namespace

TEST(MarksToStrokes, OnePixelGivesOneRoundDabAtItsCellCentre) {
    ai::GrayMask m = blank(40, 20);
    mark(m, 5, 9);
    // One below the threshold, and in a cell of its own, so it would show up as a second stroke if
    // it counted.
    mark(m, 30, 3, 127);  // below the mark threshold
    const auto strokes = spots_marks::marks_to_strokes(m, true);
    ASSERT_EQ(strokes.size(), 1u);
    // Cell (1, 2): centre (6, 10).
    EXPECT_EQ(strokes[0], (Stroke{{{6.0f / 40, 10.0f / 20}}, 14.0f / 40, 0.5f, 1.0f, std::nullopt}));
    EXPECT_FALSE(strokes[0].to_value().as_object()->contains("erase"));
    EXPECT_TRUE(spots_marks::marks_to_strokes(blank(40, 20), false).empty());
    EXPECT_TRUE(spots_marks::marks_to_strokes(blank(0, 0), false).empty());
}

TEST(MarksToStrokes, ALongRunIsAPolylineInLinesModeOnly) {
    ai::GrayMask m = blank(100, 8);
    // Row 1 lies in the first row of cells, so the y centre is 2.
    for (std::uint32_t x = 0; x < 100; ++x) mark(m, x, 1);
    const auto line = spots_marks::marks_to_strokes(m, true);
    ASSERT_EQ(line.size(), 1u);
    // Cell centres 2 .. 98: length 96 and six bins of round((x - 2) / 20), about 20 px apart.
    const float bins[] = {6, 22, 42, 62, 82, 96};
    ASSERT_EQ(line[0].points.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(line[0].points[i], (std::vector<float>{bins[i] / 100, 2.0f / 8})) << i;
    EXPECT_FLOAT_EQ(line[0].size, 6.0f / 100);
    EXPECT_EQ(line[0].softness, 0.5f);
    EXPECT_EQ(line[0].flow, 1.0f);

    const auto round = spots_marks::marks_to_strokes(m, false);
    ASSERT_EQ(round.size(), 1u);
    // The dab covers the run from its middle, (2 + 98) / 2 = 50, with diameter (48 + 3) * 2 = 102.
    // The size may therefore exceed 1 and is not clamped.
    EXPECT_EQ(round[0], (Stroke{{{50.0f / 100, 2.0f / 8}}, 102.0f / 100, 0.5f, 1.0f, std::nullopt}));

    // Shorter than 24 px: round even in lines mode (cells 0 .. 5, length 20).
    ai::GrayMask short_run = blank(100, 8);
    for (std::uint32_t x = 0; x < 24; ++x) mark(short_run, x, 1);
    const auto dab = spots_marks::marks_to_strokes(short_run, true);
    ASSERT_EQ(dab.size(), 1u);
    EXPECT_EQ(dab[0].points.size(), 1u);
    EXPECT_FLOAT_EQ(dab[0].size, (10.0f + 3) * 2 / 100);
}

TEST(MarksToStrokes, DiagonalCellsJoinAndAtMost600StrokesAreMade) {
    ai::GrayMask diagonal = blank(16, 16);
    mark(diagonal, 1, 1);
    mark(diagonal, 5, 5);  // the next cell down and to the right
    mark(diagonal, 13, 1);
    const auto joined = spots_marks::marks_to_strokes(diagonal, false);
    ASSERT_EQ(joined.size(), 2u);
    // The two cells have centres (2, 2) and (6, 6), whose middle is (4, 4). Touching at a corner
    // is enough to join them.
    EXPECT_EQ(joined[0].points[0], (std::vector<float>{4.0f / 16, 4.0f / 16}));
    EXPECT_EQ(joined[1].points[0], (std::vector<float>{14.0f / 16, 2.0f / 16}));

    // 625 marks on every other cell: the first 600 in scan order.
    ai::GrayMask many = blank(200, 200);
    // 25 x 25 marks. The step of 8 pixels leaves an empty cell between neighbours; with a step of
    // 4 they would all join into one group.
    for (std::uint32_t y = 0; y < 200; y += 8)
        for (std::uint32_t x = 0; x < 200; x += 8) mark(many, x, y);
    const auto strokes = spots_marks::marks_to_strokes(many, false);
    ASSERT_EQ(strokes.size(), 600u);
    // Stroke 599 is row 23, column 24, since 23 * 25 + 24 = 599. The 25 marks of the last row are
    // dropped.
    EXPECT_EQ(strokes[599].points[0], (std::vector<float>{(24 * 8 + 2) / 200.0f, (23 * 8 + 2) / 200.0f}));
}
