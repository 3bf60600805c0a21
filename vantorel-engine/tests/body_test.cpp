/*
 * Exercises the body tool in two layers. The first tests call plain functions on hand-built data
 * and follow it from a coverage grid to regions, to outlines in fractions of the picture, to one
 * item per figure, and to its head, neck and waist lines. The GPU tests then upload person or
 * subject planes, apply shape and waist values to a ramp picture and measure how far its colours
 * moved, while the engine's pass and readback counters show when work is done or reused. The grid
 * reader is replaced through a namespace function rather than on one engine, so a test that swaps
 * it restores it before any assertion can return early.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "portrait_helpers.hpp"
#include "vantorel/engine/body_pass.hpp"

namespace vantorel::engine {
namespace {

using test::Picture;
namespace bp = body_pass;

// A grid of the given size with rectangles of cells set to a value.
struct Cells {
    std::uint32_t x0, y0, x1, y1;  // inclusive
    float m = 1.0f;
};
// Rectangles are written in list order, so a later one overwrites an earlier one where they
// overlap. Nothing is clipped: x1 must stay below w and y1 below h.
bp::Grid grid_of(std::uint32_t w, std::uint32_t h, std::vector<Cells> cells) {
    bp::Grid g{w, h, std::vector<float>(std::size_t{w} * h, 0.0f)};
    for (const Cells& c : cells)
        for (std::uint32_t y = c.y0; y <= c.y1; ++y)
            for (std::uint32_t x = c.x0; x <= c.x1; ++x) g.values[std::size_t{y} * w + x] = c.m;
    return g;
}

TEST(BodyOutlines, PartlyCoveredBorderCellsMoveTheEdgeByTheirCoverage) {
    // Rows 1..5: a cell of 0.6 on the left, 0.7 on the right; a cell of 0.4 beside them is no part.
    const bp::Grid g = grid_of(16, 8, {{3, 1, 3, 5, 0.6f}, {4, 1, 6, 5}, {7, 1, 7, 5, 0.7f}, {2, 1, 2, 5, 0.4f}});
    const auto regions = bp::regions(g);
    ASSERT_EQ(regions.size(), 1u);
    const bp::Region& r = regions[0];
    EXPECT_EQ(r.y0, 1u);
    EXPECT_EQ(r.y1, 5u);
    // Cells 3 to 7 in five rows. Partly covered cells count whole here, and the 0.4 column is left
    // out.
    EXPECT_EQ(r.n, 25u);
    ASSERT_EQ(r.left.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(r.left[i], 3.4f);
        EXPECT_FLOAT_EQ(r.right[i], 7.7f);
    }
    const auto o = bp::outline_of(r, g);
    ASSERT_TRUE(o);
    // Rows become fractions of the grid height. The bottom is the lower side of the last row, (5 +
    // 1) / 8, not the row's own index.
    EXPECT_FLOAT_EQ(o->top, 1.0f / 8);
    EXPECT_FLOAT_EQ(o->bottom, 6.0f / 8);
    // The region ends at row 5 while the grid's last row is 7, so the figure is not cut off by the
    // picture.
    EXPECT_FALSE(o->cut);
    // An outline has 32 samples from top to bottom however many rows the region has. With straight
    // sides each sample is the same: centre 5.55 / 16 and half-width 2.15 / 16, as fractions of
    // the grid width.
    for (std::size_t k = 0; k < 32; ++k) {
        EXPECT_NEAR(o->centre[k], (7.7f + 3.4f) / 2 / 16, 1e-6f);
        EXPECT_NEAR(o->half[k], (7.7f - 3.4f) / 2 / 16, 1e-6f);
    }
}

// A region needs both enough rows and enough cells. The first rectangle has 40 cells but only four
// rows; the second has five rows but 2 x 5 = 10 cells, just under 10.24; the third passes with
// five rows and 15 cells.
TEST(BodyOutlines, SmallRegionsAreDroppedAndTheRestSortByHeight) {
    // 128 x 20 cells: 0.4 % is 10.24 cells.
    const bp::Grid g = grid_of(128, 20, {
                                            {2, 0, 11, 3},     // four rows: dropped
                                            {20, 1, 21, 5},    // ten cells: dropped
                                            {30, 2, 32, 6},    // five rows of three: kept (first)
                                            {40, 3, 44, 10},   // eight rows: the tallest
                                            {60, 4, 62, 8},    // as tall as the first, found later
                                            {80, 14, 84, 19},  // reaches the bottom edge
                                        });
    const auto found = bp::outlines(g);
    ASSERT_EQ(found.size(), 4u);
    // Middles in cell units, with the inclusive right cell counted whole: cells 40 to 44 span 40
    // to 45, which gives 42.5. The array is not in the expected order of the results; the checks
    // below pick from it by index.
    const std::array<float, 4> centres{42.5f, 31.5f, 61.5f, 82.5f};
    // The tallest, the two of five rows in order of discovery... and the cut one of six rows second.
    std::vector<float> got;
    for (const auto& o : found) got.push_back(o.centre[0] * 128);
    EXPECT_NEAR(got[0], centres[0], 1e-4f);
    EXPECT_NEAR(got[1], centres[3], 1e-4f) << "six rows";
    EXPECT_NEAR(got[2], centres[1], 1e-4f) << "five rows, found first";
    EXPECT_NEAR(got[3], centres[2], 1e-4f) << "five rows, found later";
    // This is the rectangle whose last row, 19, is the last row of the grid.
    EXPECT_TRUE(found[1].cut);
    EXPECT_FALSE(found[0].cut);
    // Specks only: nothing.
    EXPECT_TRUE(bp::outlines(grid_of(128, 20, {{5, 5, 6, 6}, {50, 2, 50, 18}})).size() == 1u) << "a thin tall line counts";
    // Four cells in two rows and six cells in three rows: each falls short on rows as well as on
    // cells.
    EXPECT_TRUE(bp::outlines(grid_of(128, 20, {{5, 5, 6, 6}, {50, 2, 51, 4}})).empty());
}

bp::BodyOutline wide_outline(float centre, float half) {
    bp::BodyOutline o;
    o.top = 0.1f;
    o.bottom = 0.9f;
    o.centre.fill(centre);
    o.half.fill(half);
    return o;
}

// Two marks inside one outline split it. Each item is centred on its own mark, with a half-width
// of at most 0.45 of the distance between the marks: 0.45 x 0.22 = 0.099 here, well under the
// outline's 0.3. At less than half the distance, the two figures leave a gap between them.
TEST(BodyOutlines, TwoFacesInOneRegionBecomeTwoFiguresSplitBetweenThem) {
    const std::vector<bp::BodyOutline> outlines{wide_outline(0.5f, 0.3f)};
    // The third mark is centred horizontally but its y of 0.05 lies above the outline's top of
    // 0.1, so it makes no third figure.
    const std::vector<bp::FaceMark> marks{{0.38f, 0.2f, 0.1f, 0.25f}, {0.6f, 0.22f, 0.1f, 0.27f}, {0.5f, 0.05f, 0.1f, 0.1f}};
    const auto items = bp::split_by_faces(outlines, marks);
    ASSERT_EQ(items.size(), 2u) << "the mark above the figure is not in it";
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(items[i].has_face);
        EXPECT_EQ(items[i].face.x, marks[i].x);
        for (std::size_t k = 0; k < 32; ++k) {
            EXPECT_FLOAT_EQ(items[i].outline.centre[k], marks[i].x);
            EXPECT_FLOAT_EQ(items[i].outline.half[k], 0.45f * (0.6f - 0.38f));
        }
        EXPECT_EQ(items[i].outline.top, 0.1f);
    }
    // A narrow figure keeps its own half-width where it is narrower than the split.
    const auto narrow = bp::split_by_faces(std::vector{wide_outline(0.5f, 0.11f)}, std::vector<bp::FaceMark>{
                                                                                        {0.45f, 0.3f, 0.1f, 0.35f},
                                                                                        {0.58f, 0.3f, 0.1f, 0.35f}});
    ASSERT_EQ(narrow.size(), 2u);
    // The smaller value wins: marks 0.13 apart allow 0.0585, which is below the outline's 0.11.
    EXPECT_FLOAT_EQ(narrow[0].outline.half[5], std::min(0.45f * 0.13f, 0.11f));
    // One strict face, or one just beside the figure: one item with the outline unchanged.
    const auto one = bp::split_by_faces(outlines, std::vector<bp::FaceMark>{{0.84f, 0.3f, 0.1f, 0.35f}, {0.5f, 0.3f, 0.1f, 0.35f}});
    // The outline spans 0.2 to 0.8, so only the mark at 0.5 is strictly inside and there is
    // nothing to split. The looser reach for attaching a face ends at 0.5 + 0.3 + 0.05 = 0.85,
    // which admits 0.84; list order then decides, not closeness to the centre.
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one[0].has_face);
    EXPECT_EQ(one[0].face.x, 0.84f) << "the first mark within half[8] + 0.05";
    EXPECT_EQ(one[0].outline.half[3], 0.3f);
    // 0.9 is past the 0.85 reach, so the figure is still returned, but without a face.
    const auto none = bp::split_by_faces(outlines, std::vector<bp::FaceMark>{{0.9f, 0.3f, 0.1f, 0.35f}});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_FALSE(none[0].has_face);
}

// Lengths are in units of the picture height, which is why widths are multiplied by the aspect
// before they are compared with vertical spans.
TEST(BodyOutlines, HeadNeckAndWaistOfAFigure) {
    const float aspect = 1.5f;
    bp::BodyItem item{wide_outline(0.5f, 0.1f), false, {}};
    // Width 2 * 0.1 * 1.5 = 0.3 in units of the height; span 0.8.
    item.outline.cut = true;
    auto f = bp::figure_lines(item, aspect);
    // A cut figure does not show its full height, so only the width gives the head: 0.3 / 2.1 =
    // 0.143. The neck is then the top plus one head, 0.243.
    EXPECT_NEAR(f.head, 0.3f / 2.1f, 1e-6f) << "cut: width / 2.1";
    EXPECT_NEAR(f.neck, 0.1f + 0.3f / 2.1f, 1e-6f);
    item.outline.cut = false;
    f = bp::figure_lines(item, aspect);
    // The geometric mean of two estimates: span / 7.2 = 0.111 and width / 2.1 = 0.143 give about
    // 0.126.
    EXPECT_NEAR(f.head, std::sqrt(0.8f / 7.2f * (0.3f / 2.1f)), 1e-6f) << "standing: the mean with the span's";
    // Capped at 0.4 of the span.
    bp::BodyItem broad{wide_outline(0.5f, 0.45f), false, {}};
    broad.outline.cut = true;
    // The width is 2 x 0.45 x 3 = 2.7, which would make a head of 1.29. The cap of 0.4 x 0.8 =
    // 0.32 applies instead.
    EXPECT_NEAR(bp::figure_lines(broad, 3.0f).head, 0.32f, 1e-6f);
    // With a face: 1.3 face heights, the neck at the chin; the waist at the narrowest row near
    // 1.75 heads below the neck.
    bp::BodyItem faced{wide_outline(0.5f, 0.1f), true, {0.5f, 0.15f, 0.08f, 0.2f}};
    // One narrower sample for the waist search to find. Sample 14 of 0 to 31 lies at 0.1 + 0.8 x
    // 14 / 31 = 0.461, while the estimate alone would be 0.2 + 1.75 x 0.104 = 0.382.
    faced.outline.half[14] = 0.07f;
    f = bp::figure_lines(faced, aspect);
    EXPECT_NEAR(f.head, 0.104f, 1e-6f);
    EXPECT_NEAR(f.neck, 0.2f, 1e-6f);
    EXPECT_NEAR(f.waist, 0.1f + 0.8f * 14 / 31, 1e-6f);
    // A figure that ends too soon below the neck takes the estimate.
    faced.outline.bottom = 0.42f;
    // The estimate of 0.382 is just above the new bottom of 0.42, so the narrow sample no longer
    // decides the waist.
    EXPECT_NEAR(bp::figure_lines(faced, aspect).waist, 0.2f + 1.75f * 0.104f, 1e-6f);
}

// ---- on the GPU -------------------------------------------------------------------------------

constexpr std::uint32_t kW = 256, kH = 320;
const testing::Figure kStanding{128, 40, 300, 50, 22};

Edit body_edit(double shape, double waist = 0) {
    return test::tool_edit("body", test::params({{"shape", shape}, {"waist", waist}}));
}

// The plane averaged over the cells of a 128-column grid, as the tool reduces it.
bp::Grid cell_means(const testing::GrayPlane& plane, std::uint32_t rows) {
    // For a picture of kW x kH, 160 rows make each cell 2 x 2 pixels.
    bp::Grid g{128, rows, {}};
    for (std::uint32_t gy = 0; gy < rows; ++gy)
        for (std::uint32_t gx = 0; gx < 128; ++gx) {
            double sum = 0;
            int n = 0;
            // Cell bounds come from integer division, and one cell's end is the next one's start,
            // so pixels are neither missed nor counted twice. A plane smaller than the grid leaves
            // some cells without pixels; those get 0 instead of a division by zero.
            for (std::uint32_t y = gy * plane.height / rows; y < (gy + 1) * plane.height / rows; ++y)
                for (std::uint32_t x = gx * plane.width / 128; x < (gx + 1) * plane.width / 128; ++x, ++n)
                    sum += plane.bytes[std::size_t{y} * plane.width + x] / 255.0;
            g.values.push_back(n ? static_cast<float>(sum / n) : 0.0f);
        }
    return g;
}

// The ramp's red value stands for a horizontal source position, so red minus (x + 0.5) is how many
// pixels away the colour at x was taken from.
TEST(BodyPass, ShapingAStandingFigureLeavesTheHeadAndMovesEdgesAtMostTheLimit) {
    Engine engine = test::make_tool_engine();
    const testing::GrayPlane person = testing::person_plane(kW, kH, std::vector{kStanding});
    GpuAssetCache assets;
    assets.planes.emplace(test::kPersonPlane, test::upload(engine, person));
    const Picture p = test::ramp(kW, kH);
    const auto passes = engine.passes("p_body");
    const auto out = test::offer(engine, p, body_edit(50), assets);
    ASSERT_TRUE(out);
    EXPECT_EQ(engine.passes("p_body"), passes + 1);

    // Rebuilds the outline on the CPU from the same plane, so that the neck and waist rows checked
    // below come from the figure itself and not from fixed numbers.
    const auto outlines = bp::outlines(cell_means(person, 160));
    ASSERT_EQ(outlines.size(), 1u);
    const bp::FigureLines lines = bp::figure_lines({outlines[0], false, {}}, static_cast<float>(kW) / kH);
    const float neck = lines.neck * kH;
    ASSERT_GT(neck, kStanding.top + kStanding.head) << "below the head disc";
    float largest = 0;
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
            const float shift = test::sampled_at(*out, x, y)[0] - (x + 0.5f);
            // Three rows just above the neck are left unchecked, and 0.1 pixel is allowed for
            // sampling error.
            if (y + 0.5f < neck - 3) {
                ASSERT_NEAR(shift, 0.0f, 0.1f) << "above the neck at " << x << "," << y;
            }
            // The limit is 0.024 x 256 = 6.1 pixels either way.
            ASSERT_LE(std::fabs(shift), 0.024f * kW + 0.1f) << x << "," << y;
            // Movement is collected only from 0.6 of a head below the neck. It must exceed 0.008 x
            // 256 = 2 pixels somewhere, or a pass that changes nothing would satisfy the limits
            // above.
            if (y + 0.5f > neck + 0.6f * lines.head * kH) largest = std::max(largest, std::fabs(shift));
        }
    EXPECT_GT(largest, 0.008f * kW) << "the figure's edges move";
    // The edges move inwards: the right edge takes its colour from further out.
    const auto edge = static_cast<std::uint32_t>(kStanding.x + kStanding.shoulders - 2);
    EXPECT_GT(test::sampled_at(*out, edge, 250)[0], edge + 0.5f + 1.0f);
    // Waist -100 widens the waist: its edge takes its colour from nearer the centre line.
    const auto wide = test::offer(engine, p, body_edit(0, -100), assets);
    ASSERT_TRUE(wide);
    const auto waist = static_cast<std::uint32_t>(lines.waist * kH);
    EXPECT_LT(test::sampled_at(*wide, edge, waist)[0], edge + 0.5f - 1.0f);
    // The mirrored column, 255 - 176 = 79, lies as far left of the centre line at 128 as the edge
    // lies right of it, so its shift has the opposite sign.
    EXPECT_GT(test::sampled_at(*wide, kW - 1 - edge, waist)[0], kW - 1 - edge + 0.5f + 1.0f);
}

TEST(BodyPass, NothingToShapeGivesNone) {
    Engine engine = test::make_tool_engine();
    const Picture p = test::ramp(64, 80);
    GpuAssetCache assets;
    EXPECT_FALSE(test::offer(engine, p, body_edit(50), assets)) << "no planes";
    assets.planes.emplace(test::kSkinPlane, test::upload(engine, testing::flat_plane(64, 80, 255)));
    EXPECT_FALSE(test::offer(engine, p, body_edit(50), assets)) << "neither person nor subject";
    assets.planes.emplace(test::kPersonPlane,
                          test::upload(engine, testing::person_plane(64, 80, std::vector{testing::Figure{32, 10, 78, 12, 6}})));
    // Taken once a usable person plane is present, so that the zero values alone are what keeps
    // the grid from being read.
    const auto readbacks = engine.readbacks();
    EXPECT_FALSE(test::offer(engine, p, body_edit(0, 0), assets)) << "both values 0";
    EXPECT_FALSE(test::offer(engine, p, test::tool_edit("body", test::params({{"shape", "slim"}})), assets))
        << "another kind reads 0";
    EXPECT_EQ(engine.readbacks(), readbacks) << "no grid for zero values";
    testing::GrayPlane specks = testing::flat_plane(64, 80, 0);
    specks.bytes[10 * 64 + 10] = 255;
    // A separate cache is used because emplace does not replace the person plane already stored in
    // the other one.
    GpuAssetCache speckled;
    speckled.planes.emplace(test::kPersonPlane, test::upload(engine, specks));
    EXPECT_FALSE(test::offer(engine, p, body_edit(50), speckled)) << "specks only";
}

// Renders of the ramp with the body edit, counting the tool's own readbacks (each render here is
// read back once more to compare).
struct BodyRenders {
    // Declared first, so it is destroyed after the source and the assets made through it.
    Engine engine = test::make_tool_engine();
    RenderTarget source;
    GpuAssetCache assets;

    Picture draw(const Recipe& r, std::uint64_t* readbacks = nullptr) {
        const auto before = engine.readbacks();
        Picture out = test::rendered(engine, source, r, assets, kW, kH);
        // The 1 taken off is the readback with which the finished picture itself is fetched.
        if (readbacks) *readbacks = engine.readbacks() - before - 1;
        return out;
    }
};

TEST(BodyPass, OutlinesAreReadBackOncePerPlaneAndFrame) {
    BodyRenders t;
    const Picture p = test::ramp(kW, kH);
    t.source = test::float_texture(t.engine, kW, kH, p.rgba);
    t.assets.planes.emplace(test::kPersonPlane, test::upload(t.engine, testing::person_plane(kW, kH, std::vector{kStanding})));
    const Picture plain = t.draw(test::linear_recipe_with({}));
    std::uint64_t reads = 0;
    const Picture first = t.draw(test::linear_recipe_with({body_edit(50)}), &reads);
    EXPECT_EQ(reads, 1u);
    // Column 176 is two pixels inside the figure's right shoulder edge at 128 + 50, where the
    // shaping shows.
    EXPECT_GT(test::pixel_difference(first, plain, 176, 250), 1e-3f);
    const Picture second = t.draw(test::linear_recipe_with({body_edit(-40, 60)}), &reads);
    EXPECT_EQ(reads, 0u) << "other slider values reuse the outlines";
    EXPECT_GT(test::pixel_difference(second, first, 176, 250), 1e-3f);

    // A failed readback shapes nothing and is not kept: the next render reads again and shapes.
    t.assets.planes.insert_or_assign(test::kPersonPlane,
                                     test::upload(t.engine, testing::person_plane(kW, kH, std::vector{kStanding})));
    // The plane was uploaded anew just above because outlines already kept for the old one would
    // be reused, and this reader would not be called.
    bp::set_grid_reader([](Engine&, const RenderTarget&) -> std::expected<std::vector<std::uint8_t>, EngineError> {
        return std::unexpected(EngineError::buffer_map());
    });
    const Picture failed = t.draw(test::linear_recipe_with({body_edit(50)}));
    // An empty function brings back the normal reader, as the next counted render shows. It comes
    // before the loop because a failing ASSERT leaves the test at once and would leave the
    // replacement in place for later tests.
    bp::set_grid_reader({});
    // Compared exactly: with no outlines the edit must leave the picture untouched, not merely
    // close to it.
    for (std::size_t i = 0; i < plain.rgba.size(); ++i) ASSERT_EQ(failed.rgba[i], plain.rgba[i]) << i;
    const Picture again = t.draw(test::linear_recipe_with({body_edit(50)}), &reads);
    EXPECT_EQ(reads, 1u);
    for (std::size_t i = 0; i < first.rgba.size(); ++i) ASSERT_NEAR(again.rgba[i], first.rgba[i], 1e-6f) << i;
    // A grid of the wrong size counts as a failure too.
    t.assets.planes.insert_or_assign(test::kPersonPlane,
                                     test::upload(t.engine, testing::person_plane(kW, kH, std::vector{kStanding})));
    bp::set_grid_reader([](Engine&, const RenderTarget&) -> std::expected<std::vector<std::uint8_t>, EngineError> {
        // Sixteen bytes are far fewer than a grid 128 columns wide needs for this picture.
        return std::vector<std::uint8_t>(16, 255);
    });
    const Picture short_read = t.draw(test::linear_recipe_with({body_edit(50)}));
    bp::set_grid_reader({});
    for (std::size_t i = 0; i < plain.rgba.size(); ++i) ASSERT_EQ(short_read.rgba[i], plain.rgba[i]) << i;

    // A new crop frames the plane anew.
    Geometry crop;
    // Left, top, width and height as fractions: a tenth is taken off each side.
    crop.crop = {0.1f, 0, 0.8f, 1};
    t.draw(test::linear_recipe_with({body_edit(50)}, crop), &reads);
    EXPECT_EQ(reads, 1u);
    t.draw(test::linear_recipe_with({body_edit(20)}, crop), &reads);
    EXPECT_EQ(reads, 0u);
}

// The subject plane covers the whole 320 x 240 source while the render shows only the crop, so the
// figure has to be found in the crop's coordinates: 220 - 128 = 92.
TEST(BodyPass, WithOnlyASubjectPlaneACroppedFigureIsShapedWhereItStands) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t sw = 320, sh = 240;
    const testing::Figure figure{220, 20, 240, 36, 16};
    const RenderTarget source = test::float_texture(engine, sw, sh, test::ramp(sw, sh).rgba);
    GpuAssetCache assets;
    assets.planes.emplace(test::kSubjectPlane, test::upload(engine, testing::person_plane(sw, sh, std::vector{figure})));
    Geometry g;
    g.crop = {0.4f, 0, 0.6f, 1};  // 192 x 240 from x = 128: the figure stands at x = 92
    // Rendered with the same crop, so that differences come from the body edit alone.
    const Picture plain = test::rendered(engine, source, test::linear_recipe_with({}, g), assets, 192, 240);
    const Picture shaped = test::rendered(engine, source, test::linear_recipe_with({body_edit(80)}, g), assets, 192, 240);
    const float x0 = figure.x - 128;
    float left_edge = 0, right_edge = 0;
    for (std::uint32_t y = 0; y < 240; ++y)
        for (std::uint32_t x = 0; x < 192; ++x) {
            const float d = test::pixel_difference(shaped, plain, x, y);
            const float from = std::fabs(x + 0.5f - x0);
            // Beyond 36 x 1.5 + 2 = 56 pixels from the centre line nothing may change. Shaping
            // placed at the uncropped position would show up here.
            if (from > figure.shoulders * 1.5f + 2) {
                ASSERT_LT(d, 1e-3f) << "away from the figure at " << x << "," << y;
            }
            // The two sides are tracked apart, from 36 x 0.6 = 21.6 pixels outwards, so a change
            // on one side cannot hide a missing one on the other.
            if (x + 0.5f < x0 - figure.shoulders * 0.6f) left_edge = std::max(left_edge, d);
            if (x + 0.5f > x0 + figure.shoulders * 0.6f) right_edge = std::max(right_edge, d);
        }
    EXPECT_GT(left_edge, 0.01f);
    EXPECT_GT(right_edge, 0.01f);
}

}  // namespace
}  // namespace vantorel::engine
