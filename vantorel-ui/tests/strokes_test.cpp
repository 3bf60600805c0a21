/*
 * Tests the conversions of brush strokes between the screen and the source picture, and the
 * turning of a mask into strokes. A drawn stroke has points as fractions of the shown rectangle;
 * storing it makes them fractions of the uncropped source, and the way back yields lines in screen
 * points. Each direction is held to worked numbers, then both are chained. The mask tests first
 * use small planes whose cells can be counted by hand, then compare random planes with a slow
 * second implementation of the same rules. The tests share helper functions but no state, so they
 * can run in any order.
 */
#include "vantorel/ui/app/strokes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/contract/json.hpp"

namespace vantorel::ui {
namespace {

// Stands for both a screen height and a stroke size that cannot be used, to show that neither
// spreads into the result.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Softness, flow and erase get set values here so that a conversion which drops one of them shows
// up. Points are plain number lists of any length, since the tests also pass lists too short to
// hold an x and a y.
Stroke stroke_of(std::vector<std::vector<float>> points, float size) {
    Stroke s;
    s.points = std::move(points);
    s.size = size;
    s.softness = 0.4f;
    s.flow = 0.7f;
    s.erase = true;
    return s;
}

// The stored size is the drawn size times the longer side of the screen rectangle, divided by the
// length the source's long side would have on screen. In the first case 0.1 x 200 = 20 points, and
// 20 / 400 = 0.05, so the factor is 0.5.
TEST(StrokeToImageSpace, PointsUndoTheCropAndTheSizeKeepsItsThicknessOnScreen) {
    struct Case {
        const char* name;
        Geometry geometry;
        std::uint32_t w, h;
        ScreenRect screen;
        float size_factor;  // stored size over drawn size
    };
    Geometry half_width;
    half_width.crop = {0.25f, 0.0f, 0.5f, 1.0f};
    Geometry turned;
    turned.quarter = 1;
    Geometry half_turned = half_width;
    half_turned.quarter = 3;
    const Case cases[] = {
        // 200 x 200 shown at 1:1 of a 400 x 200 source: its long side is 400 on screen.
        {"cropped to half its width", half_width, 400, 200, {10, 20, 200, 200}, 0.5f},
        // The height on screen is not known: the width stands in.
        {"height not a number", half_width, 400, 200, {10, 20, 200, kNaN}, 0.5f},
        // 200 x 400 shown at 1:2 (100 x 200 points): the source's long side is 200 on screen.
        {"a quarter turn", turned, 400, 200, {0, 0, 100, 200}, 1.0f},
        // Turned three times, then halved: 200 shown pixels of the 200-high side, at 1:2.
        {"three turns of the half crop", half_turned, 400, 200, {0, 0, 100, 200}, 0.5f},
        {"no crop", Geometry{}, 400, 200, {0, 0, 800, 400}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The four points cover the kinds a list can hold: x and y with a further number, x and y
        // alone, a lone number, and nothing.
        const Stroke drawn = stroke_of({{0.5f, 0.5f, 0.9f}, {0.0f, 0.0f}, {0.3f}, {}}, 0.1f);
        const Stroke stored = stroke_to_image_space(drawn, c.geometry, c.w, c.h, c.screen);
        EXPECT_NEAR(stored.size, 0.1f * c.size_factor, 1e-6f);
        EXPECT_EQ(stored.softness, drawn.softness);
        EXPECT_EQ(stored.flow, drawn.flow);
        EXPECT_EQ(stored.erase, drawn.erase);
        // Points without both x and y are kept rather than dropped, so a point has the same index
        // before and after. This must hold before the lines below index into the list.
        ASSERT_EQ(stored.points.size(), 4u);
        EXPECT_EQ(stored.points[0].size(), 3u);
        EXPECT_EQ(stored.points[0][2], 0.9f) << "numbers after x and y pass";
        EXPECT_EQ(stored.points[2], std::vector<float>{0.3f});
        EXPECT_TRUE(stored.points[3].empty());
    }
}

TEST(StrokeToImageSpace, PointsAreTheSourcePointsTheDisplayShows) {
    Geometry g;
    g.crop = {0.25f, 0.0f, 0.5f, 1.0f};
    const Stroke stored = stroke_to_image_space(stroke_of({{0.0f, 0.0f}, {1.0f, 0.5f}, {0.5f, 1.0f}}, 0.1f), g, 400,
                                                200, {0, 0, 200, 200});
    // With the crop starting at 0.25 and 0.5 wide, x becomes 0.25 + 0.5x: 0 gives 0.25, 1 gives
    // 0.75 and 0.5 gives 0.5. The crop has full height, so y stays.
    const std::vector<std::vector<float>> expected{{0.25f, 0.0f}, {0.75f, 0.5f}, {0.5f, 1.0f}};
    ASSERT_EQ(stored.points.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(stored.points[i][0], expected[i][0], 1e-5f) << i;
        EXPECT_NEAR(stored.points[i][1], expected[i][1], 1e-5f) << i;
    }
    // A quarter turn: the top-left of the shown picture is the source's bottom-left.
    Geometry turned;
    turned.quarter = 1;
    const Stroke t = stroke_to_image_space(stroke_of({{0.0f, 0.0f}}, 0.1f), turned, 400, 200, {0, 0, 100, 200});
    EXPECT_NEAR(t.points[0][0], 0.0f, 1e-5f);
    EXPECT_NEAR(t.points[0][1], 1.0f, 1e-5f);
}

// The inverse mapping takes the crop off and scales to the rectangle: source x 0.5 is (0.5 - 0.25)
// / 0.5 = 0.5 of the crop, so 10 + 0.5 x 200 = 110. The width is the size times the view scale,
// 0.05 x 400 = 20, but at least 2.
TEST(StrokePointsToImage, LinesOnTheScreenRectangle) {
    Geometry crop;
    crop.crop = {0.25f, 0.0f, 0.5f, 1.0f};
    struct Case {
        const char* name;
        Stroke stroke;
        float view_scale;
        std::vector<std::array<float, 2>> points;
        float width;
        bool erase;
    };
    Stroke no_erase = stroke_of({{0.25f, 0.0f}, {0.75f, 1.0f, 0.2f}}, 0.05f);
    // Erase is optional in a stroke, so unset differs from false there; the line has only a plain
    // flag and must read unset as false.
    no_erase.erase.reset();
    const Case cases[] = {
        {"source points onto the rectangle", stroke_of({{0.25f, 0.0f}, {0.5f, 0.5f}, {0.75f, 1.0f}}, 0.05f), 400,
         {{10, 20}, {110, 120}, {210, 220}}, 20, true},
        {"short point lists are skipped", stroke_of({{0.3f}, {0.5f, 0.5f}, {}}, 0.05f), 400, {{110, 120}}, 20, true},
        {"absent erase counts as false", no_erase, 400, {{10, 20}, {210, 220}}, 20, false},
        {"the 2-px floor", stroke_of({{0.5f, 0.5f}}, 0.001f), 400, {{110, 120}}, 2, true},
        {"a width that is not a number floors too", stroke_of({{0.5f, 0.5f}}, kNaN), 400, {{110, 120}}, 2, true},
        {"no usable point gives an empty line", stroke_of({{0.1f}, {}}, 0.05f), 400, {}, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = stroke_points_to_image({c.stroke}, crop, 400, 200, {10, 20, 200, 200}, c.view_scale);
        // A stroke gives a line even when none of its points can be used, so lines and strokes
        // keep the same indices.
        ASSERT_EQ(lines.size(), 1u);
        ASSERT_EQ(lines[0].points.size(), c.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i) {
            EXPECT_NEAR(lines[0].points[i][0], c.points[i][0], 1e-3f) << i;
            EXPECT_NEAR(lines[0].points[i][1], c.points[i][1], 1e-3f) << i;
        }
        EXPECT_FLOAT_EQ(lines[0].width, c.width);
        EXPECT_EQ(lines[0].erase, c.erase);
    }
    EXPECT_TRUE(stroke_points_to_image({}, crop, 400, 200, {0, 0, 1, 1}, 1).empty());
}

// Crop, free angle and quarter turn act together here, so the test fails if one conversion does
// not undo the steps of the other in the reverse order.
TEST(StrokeConversions, ImageSpaceAndBackMeetOnScreen) {
    Geometry g;
    g.crop = {0.1f, 0.2f, 0.6f, 0.5f};
    g.angle = 7;
    g.quarter = 1;
    const ScreenRect screen{30, 40, 300, 360};
    const Stroke stored = stroke_to_image_space(stroke_of({{0.2f, 0.3f}, {0.7f, 0.6f}}, 0.1f), g, 600, 400, screen);
    // The scale affects only the line width, which is not checked here, so 1 will do.
    const auto lines = stroke_points_to_image({stored}, g, 600, 400, screen, 1);
    ASSERT_EQ(lines[0].points.size(), 2u);
    EXPECT_NEAR(lines[0].points[0][0], 30 + 0.2f * 300, 0.05f);
    EXPECT_NEAR(lines[0].points[0][1], 40 + 0.3f * 360, 0.05f);
    EXPECT_NEAR(lines[0].points[1][0], 30 + 0.7f * 300, 0.05f);
    EXPECT_NEAR(lines[0].points[1][1], 40 + 0.6f * 360, 0.05f);
}

// ---- Object masks as strokes ----

ai::GrayMask plane(std::uint32_t w, std::uint32_t h) { return {std::vector<std::uint8_t>(std::size_t(w) * h, 0), w, h}; }

// The rectangle includes x0 and y0 but not x1 and y1. Nothing is clipped, so the caller must keep
// x1 within the width and y1 within the height.
void cover(ai::GrayMask& m, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::uint8_t v = 255) {
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) m.pixels[std::size_t(y) * m.width + x] = v;
}

// Reads the first point of each stroke with at(), so a stroke without a usable point throws and
// fails the test instead of reading past the end.
std::vector<std::array<float, 2>> centres(const std::vector<Stroke>& strokes) {
    std::vector<std::array<float, 2>> out;
    for (const Stroke& s : strokes) out.push_back({s.points.at(0).at(0), s.points.at(0).at(1)});
    return out;
}

TEST(MaskToBrushStrokes, CellsCoveredOverThirtyPercentBecomeDabsInReadingOrder) {
    // 20 px cells sample 10 x 10 points; three sample columns covered is exactly 30 %.
    ai::GrayMask thirty = plane(20, 20);
    // Samples fall on the even columns, so columns 0 to 4 hold the sampled 0, 2 and 4: 30 of 100
    // samples. The share must be above 30 %, so this cell gives no dab.
    cover(thirty, 0, 0, 5, 20);
    ai::GrayMask above_thirty = thirty;
    // The one added pixel, at column 6 of row 0, lies on a sample point and makes it 31 of 100.
    cover(above_thirty, 6, 0, 7, 1);
    // Covered from 128 on: 127 counts as empty.
    ai::GrayMask faint = plane(20, 20);
    cover(faint, 0, 0, 20, 20, 127);
    ai::GrayMask half_grey = plane(20, 20);
    cover(half_grey, 0, 0, 20, 20, 128);
    // A 20 x 20 object on a 200 x 200 plane: 100 of the every-fourth bytes, so 10 px cells; the
    // four cells inside it.
    ai::GrayMask small = plane(200, 200);
    cover(small, 100, 100, 120, 120);
    // 18 x 18 in 10 px cells: the bottom right cell has 4 x 4 samples inside the plane, 5 of them
    // covered (31 %; 20 % had its missing samples been counted).
    ai::GrayMask edge = plane(18, 18);
    // These positions are all sample points of the cell that starts at 10, 10. Its samples at 18
    // fall outside the plane, which leaves 10, 12, 14 and 16 in each direction.
    for (const auto& [x, y] : {std::pair{10u, 10u}, {12u, 10u}, {14u, 10u}, {16u, 10u}, {10u, 12u}})
        edge.pixels[y * 18 + x] = 255;
    // A plane no taller than half a cell has no cells.
    ai::GrayMask flat = plane(100, 5);
    cover(flat, 0, 0, 100, 5);
    struct Case {
        const char* name;
        const ai::GrayMask* mask;
        std::uint32_t cell;
        std::vector<std::array<float, 2>> centres;
        float size;
    };
    // A dab is one and a half cells wide, stored as a fraction of the plane's longer side: a 10 px
    // cell on 200 px gives 15 / 200. Size 0 in the rows without centres is never compared.
    const Case cases[] = {
        {"small object", &small, 0, {{105 / 200.0f, 105 / 200.0f}, {115 / 200.0f, 105 / 200.0f},
                                         {105 / 200.0f, 115 / 200.0f}, {115 / 200.0f, 115 / 200.0f}}, 15 / 200.0f},
        {"exactly 30 %", &thirty, 20, {}, 0},
        {"31 %", &above_thirty, 20, {{0.5f, 0.5f}}, 1.5f},
        {"127 is not covered", &faint, 20, {}, 0},
        {"128 is covered", &half_grey, 20, {{0.5f, 0.5f}}, 1.5f},
        {"edge cell", &edge, 10, {{15 / 18.0f, 15 / 18.0f}}, 15 / 18.0f},
        {"automatic cell on the edge plane", &edge, 0, {{15 / 18.0f, 15 / 18.0f}}, 15 / 18.0f},
        {"no rows of cells", &flat, 10, {}, 0},
    };
    // With nothing covered, the automatic cell falls back to its smallest size and no cell passes,
    // so the list is empty for both kinds of cell and both erase settings.
    const ai::GrayMask empty = plane(100, 100);
    EXPECT_TRUE(mask_to_brush_strokes(empty, 0, false).empty());
    EXPECT_TRUE(mask_to_brush_strokes(empty, 10, true).empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Stroke> strokes = mask_to_brush_strokes(*c.mask, c.cell, false);
        // Compares the whole list exactly, so the number of dabs, their order and their rounding
        // to float are all fixed.
        EXPECT_EQ(centres(strokes), c.centres);
        for (const Stroke& s : strokes) {
            EXPECT_EQ(s.points.size(), 1u);
            EXPECT_FLOAT_EQ(s.size, c.size);
            EXPECT_EQ(s.softness, 0.3f);
            EXPECT_EQ(s.flow, 1.0f);
            EXPECT_FALSE(s.erase);
        }
    }
}

TEST(MaskToBrushStrokes, AFullyCoveredMegapixelTakesTheLargestCell) {
    ai::GrayMask full = plane(1000, 1000);
    cover(full, 0, 0, 1000, 1000);
    // 250 000 covered bytes of every fourth: sqrt(10^6) / 15 = 66.7, kept to 48; centres 24 .. 984.
    const std::vector<Stroke> strokes = mask_to_brush_strokes(full, 0, false);
    // Centres lie 48 apart from 24 on, and 24 + 20 x 48 = 984 is the last below 1000, which makes
    // 21 in each direction.
    ASSERT_EQ(strokes.size(), 21u * 21u);
    EXPECT_EQ(centres(strokes).front(), (std::array<float, 2>{0.024f, 0.024f}));
    EXPECT_EQ(centres(strokes)[1], (std::array<float, 2>{0.072f, 0.024f})) << "along the row first";
    EXPECT_EQ(centres(strokes).back(), (std::array<float, 2>{0.984f, 0.984f}));
    EXPECT_FLOAT_EQ(strokes.front().size, 0.072f);
    EXPECT_EQ(strokes.front().flow, 1.0f);
    EXPECT_EQ(strokes.front().softness, 0.3f);
    // A cell given by the caller is kept.
    EXPECT_EQ(mask_to_brush_strokes(full, 100, false).size(), 100u);
}

TEST(MaskToBrushStrokes, TakenOutStrokesEraseAndPlainOnesHaveNoEraseKey) {
    ai::GrayMask m = plane(40, 40);
    cover(m, 0, 0, 40, 40);
    // Four 20 px cells fill the 40 x 40 plane, and only the flag differs between the two lists.
    const std::vector<Stroke> out = mask_to_brush_strokes(m, 20, true);
    const std::vector<Stroke> marked = mask_to_brush_strokes(m, 20, false);
    ASSERT_EQ(out.size(), 4u);
    ASSERT_EQ(marked.size(), 4u);
    EXPECT_EQ(out[0].erase, true);
    const json::Value taken = out[0].to_value(), plain = marked[0].to_value();
    ASSERT_TRUE(taken.as_object() && plain.as_object());
    ASSERT_TRUE(taken.as_object()->find("erase"));
    EXPECT_EQ(*taken.as_object()->find("erase"), json::Value(true));
    // A plain stroke leaves the key out instead of writing false, and the count of four below
    // shows that nothing else is written in its place.
    EXPECT_FALSE(plain.as_object()->find("erase")) << json::to_string(plain);
    EXPECT_EQ(plain.as_object()->size(), 4u);
    // Back from JSON, as the recipe keeps them.
    auto read = Stroke::list_from_value(json::Value(json::Array{taken, plain}));
    ASSERT_TRUE(read);
    // Equality covers the optional erase too, so a missing key must come back as unset.
    EXPECT_EQ((*read)[0], out[0]);
    EXPECT_EQ((*read)[1], marked[0]);
}

// The rules read plainly, sample by sample, for planes the table does not cover.
std::vector<Stroke> reference_strokes(const ai::GrayMask& m, std::uint32_t cell, bool take_out) {
    // Every fourth byte is looked at, so 4n estimates the covered area and its root the side of a
    // square that large, which is split into 15 cells. A fully covered 300 x 300 plane has n = 22
    // 500, so 300 / 15 = 20.
    if (cell == 0) {
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < m.pixels.size(); i += 4) n += m.pixels[i] >= 128;
        cell = std::uint32_t(std::round(std::clamp(std::sqrt(4.0 * double(n)) / 15.0, 10.0, 48.0)));
    }
    std::vector<Stroke> out;
    const double half = cell / 2.0;
    // A cell exists only if its centre lies inside the plane, so a remainder of half a cell or
    // less at the right or bottom edge gets none.
    for (double cy = half; cy < m.height; cy += cell)
        for (double cx = half; cx < m.width; cx += cell) {
            int count = 0, covered = 0;
            for (double dy = -half; dy < half; dy += 2)
                for (double dx = -half; dx < half; dx += 2) {
                    // The halves cancel out: the sum is a whole number of cells plus an even
                    // offset, so samples start at the cell's own top left pixel and y cannot be
                    // negative.
                    const double y = std::round(cy + dy), x = std::round(cx + dx);
                    // Samples past the edge are left out of both counts, so the share refers to
                    // the part of the cell inside the plane.
                    if (y >= m.height || x < 0 || x >= m.width) continue;
                    ++count;
                    covered += m.pixels[std::size_t(y) * m.width + std::size_t(x)] >= 128;
                }
            if (count == 0 || double(covered) / count <= 0.3) continue;
            Stroke s;
            s.points = {{float(cx / m.width), float(cy / m.height)}};
            s.size = float(1.5 * cell / std::max(m.width, m.height));
            s.softness = 0.3f;
            s.flow = 1.0f;
            // Left unset otherwise, not set to false, because the comparison with the tested
            // function tells the two apart.
            if (take_out) s.erase = true;
            out.push_back(s);
        }
    return out;
}

TEST(MaskToBrushStrokes, RandomBlobsGiveTheStrokesOfTheRulesReadPlainly) {
    // The fixed seed yields the same sequence of numbers in every run, so a failing round can be
    // repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        const std::uint32_t w = 1 + random() % 300, h = 1 + random() % 300;
        ai::GrayMask m = plane(w, h);
        // A few rectangles of random values, some below the covered level.
        for (int r = 0; r < 4; ++r) {
            // Each rectangle has at least one pixel and is cut at the plane's edge, as cover
            // needs. Values run from 100 to 255, and a later rectangle may overwrite an earlier
            // one with an uncovered value and leave a hole.
            const std::uint32_t x0 = random() % w, y0 = random() % h;
            cover(m, x0, y0, std::min(w, x0 + 1 + std::uint32_t(random() % 120)), std::min(h, y0 + 1 + std::uint32_t(random() % 120)),
                  std::uint8_t(100 + random() % 156));
        }
        // Every third round uses the automatic cell, and since erase alternates by round, both
        // ways of choosing the cell meet both settings. Given cells of 1 to 60 include odd sizes
        // and cells too large for the plane to hold a centre.
        const std::uint32_t cell = round % 3 == 0 ? 0 : 1 + random() % 60;
        SCOPED_TRACE(::testing::Message() << w << " x " << h << " cell " << cell);
        EXPECT_EQ(mask_to_brush_strokes(m, cell, round % 2 == 0), reference_strokes(m, cell, round % 2 == 0));
    }
}

TEST(MaskToBrushStrokes, APlaneWhoseBytesAreNotWidthTimesHeightGivesNone) {
    ai::GrayMask m = plane(40, 40);
    cover(m, 0, 0, 40, 40);
    // Shows that the plane gives strokes while its byte count fits, so the empty results below
    // come from the changed count alone.
    ASSERT_FALSE(mask_to_brush_strokes(m, 0, false).empty());
    ai::GrayMask short_plane = m;
    short_plane.pixels.pop_back();
    ai::GrayMask long_plane = m;
    long_plane.pixels.push_back(255);
    // A width of zero calls for zero bytes, so 40 bytes do not fit it either.
    ai::GrayMask no_width{std::vector<std::uint8_t>(40, 255), 0, 40};
    for (const ai::GrayMask* bad : {&short_plane, &long_plane, &no_width})
        EXPECT_TRUE(mask_to_brush_strokes(*bad, 0, false).empty());
}

}  // namespace
}  // namespace vantorel::ui
