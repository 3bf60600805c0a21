#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "vantorel/merge/pano_edges.hpp"

namespace {

using namespace vantorel;
using merge::Canvas;
namespace edges = merge::pano_edges;

// A trapezoid: row y covers columns 10 − y / 3 … 30 + y / 4 of a 48 × 36 canvas, rows 4 … 31.
Canvas trapezoid() {
    Canvas c;
    c.width = 48;
    c.height = 36;
    c.color.assign(48 * 36 * 4, 0.0f);
    c.coverage.assign(48 * 36, 0);
    for (std::uint32_t y = 4; y < 32; ++y)
        for (std::uint32_t x = 10 - y / 3; x <= 30 + y / 4; ++x) {
            const std::size_t i = y * 48 + x;
            c.coverage[i] = 255;
            c.color[i * 4] = static_cast<float>(x) / 48;
            c.color[i * 4 + 1] = static_cast<float>(y) / 36;
            c.color[i * 4 + 3] = 1;
        }
    return c;
}

// First and last covered position of every line with coverage.
std::vector<std::pair<int, int>> spans(const Canvas& c, bool columns) {
    std::vector<std::pair<int, int>> out;
    const int lines = static_cast<int>(columns ? c.width : c.height), n = static_cast<int>(columns ? c.height : c.width);
    for (int line = 0; line < lines; ++line) {
        int first = -1, last = -1;
        for (int l = 0; l < n; ++l) {
            const std::size_t i = columns ? static_cast<std::size_t>(l) * c.width + line : static_cast<std::size_t>(line) * c.width + l;
            if (c.coverage[i]) last = l, first = first < 0 ? l : first;
        }
        if (first >= 0) out.emplace_back(first, last);
    }
    return out;
}

TEST(PanoEdges, FullBoundaryWarpStretchesEveryLineToTheCommonExtent) {
    Canvas c = trapezoid();
    for (bool columns : {true, false}) {
        int common_first = 1 << 20, common_last = -1;
        for (auto [first, last] : spans(c, columns)) common_first = std::min(common_first, first), common_last = std::max(common_last, last);
        edges::boundary_warp(c, 1, columns ? edges::Lines::Columns : edges::Lines::Rows);
        // Every covered line now reaches both ends of the common extent; the columns, covered
        // without holes before, cover all of it (positions just past it may stay covered through
        // the nearest-pixel coverage of squeezed lines).
        const int n = static_cast<int>(columns ? c.height : c.width);
        std::size_t lines = 0;
        for (int line = 0; line < static_cast<int>(columns ? c.width : c.height); ++line) {
            auto at = [&](int l) { return c.coverage[columns ? l * 48 + line : line * 48 + l] != 0; };
            bool any = false;
            for (int l = 0; l < n; ++l) any |= at(l);
            if (!any) continue;
            ++lines;
            EXPECT_TRUE(at(common_first) && at(common_last)) << columns << " line " << line;
            if (columns) {
                for (int l = common_first; l <= common_last; ++l) ASSERT_TRUE(at(l)) << "column " << line << " at " << l;
            }
        }
        EXPECT_GT(lines, 20u);
    }
}

TEST(PanoEdges, NoWarpAtZeroOrBelow) {
    Canvas c = trapezoid();
    const Canvas before = c;
    edges::boundary_warp(c, 0, edges::Lines::Columns);
    edges::boundary_warp(c, -1, edges::Lines::Rows);
    EXPECT_EQ(c.color, before.color);
    EXPECT_EQ(c.coverage, before.coverage);
}

TEST(PanoEdges, FillEdgesGivesEveryPixelAColourWithAlphaOne) {
    Canvas c = trapezoid();
    const Canvas before = c;
    edges::fill_edges(c);
    EXPECT_EQ(c.coverage, before.coverage);
    for (std::size_t i = 0; i < c.coverage.size(); ++i) {
        EXPECT_EQ(c.color[i * 4 + 3], 1.0f);
        if (before.coverage[i]) {
            for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(c.color[i * 4 + k], before.color[i * 4 + k]);
        } else {
            // Continued from the covered colours: within their range.
            EXPECT_GE(c.color[i * 4], 0.0f);
            EXPECT_LE(c.color[i * 4], 38.0f / 48);
        }
    }
    // The empty corner far left of row 4 takes about the colour of the nearest covered pixels.
    EXPECT_NEAR(c.color[(4 * 48 + 0) * 4], 9.0f / 48, 0.1f);

    Canvas empty = trapezoid();
    std::fill(empty.coverage.begin(), empty.coverage.end(), 0);
    const Canvas untouched = empty;
    edges::fill_edges(empty);
    EXPECT_EQ(empty.color, untouched.color);
}

}  // namespace
