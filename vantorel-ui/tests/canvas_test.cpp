/*
 * Checks where the edit view's canvas places a photo, what it paints there and which tool gets the
 * pointer, by comparing rectangles, app state and pixels read back from drawn frames. The geometry
 * and pan clamp tests call their functions directly. The painting tests use CanvasApp, whose
 * textures are put in place by hand: a test changes the state, draws a frame, then recomputes the
 * photo's rectangle from the same state to know which pixels to read. The decode tests send job
 * messages to the app or let its workers run, and draw frames until the result is up. The order is
 * change, frame, read throughout, since pixels and probe follow the state with a frame.
 */
#include "vantorel/ui/views/edit/canvas.hpp"

#include <fstream>

#include <chrono>
#include <cmath>
#include <thread>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/workers.hpp"
#include "ui_shots.hpp"
#include "vantorel/testing/dng_fixture.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/ui/app/actions.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/views/edit/canvas_tools.hpp"
#include "vantorel/ui/views/edit/edit_view.hpp"

namespace vantorel::ui_test {
namespace {

using testing::over;
using testing::Pixel;
using testing::pixel_of;
using ui::views::CanvasGeometry;
using ui::views::Rect;
namespace views = ui::views;
namespace tools = ui::views::canvas_tools;

// Layout points double as pixel positions in `at`. At this size the canvas is 888 x 744 with its
// centre at (692, 440), and a photo is centred 6 points higher, at (692, 434). The fixed
// coordinates in the tests rest on these numbers.
constexpr std::uint32_t kW = 1440, kH = 900;
// The canvas of a 1440 x 900 window: between the side panels, the toolbar and the filmstrip.
const Rect kCanvas{{248, 68}, {1136, 812}};

// Four quadrants of 128 x 128 texels: red, green / blue, grey; the filtering blends them only near
// where they meet.
constexpr std::array<Pixel, 4> kQuadColours{Pixel{200, 40, 40, 255}, {40, 180, 60, 255}, {40, 60, 200, 255},
                                            {220, 220, 220, 255}};
// The size of the uploaded texture alone. The canvas lays the photo out by the tw x th given to
// `show`, which may be far larger.
constexpr int kSide = 256;
// Writes the texels row by row from the top, four bytes each: 256 * 256 * 4 = 262144 bytes, the
// amount the uploads below announce by kSide.
std::vector<std::uint8_t> quadrant_texels(const std::array<Pixel, 4>& colours = kQuadColours) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // The lower half adds 2 and the right half adds 1: texel (200, 10) takes colour 0 + 1,
            // green, and (10, 200) takes 2 + 0, blue.
            const Pixel& c = colours[(y < kSide / 2 ? 0 : 2) + (x < kSide / 2 ? 0 : 1)];
            out.insert(out.end(), {c.r, c.g, c.b, c.a});
        }
    return out;
}

// An edit view App whose frames never render: the test puts the textures and small copies in place.
struct CanvasApp : Framed {
    // Held for the uploads of the two show methods, so the harness has to outlive this object.
    testing::UiHarness& harness;
    // The `false` switches rendering off, which keeps a finished render from taking the place of
    // the textures a test sets.
    explicit CanvasApp(testing::UiHarness& h) : Framed(h, ui::ViewMode::Edit, false), harness(h) {
        h.frames(2);
    }
    // Precondition: a photo is open, as the optional is dereferenced directly.
    std::int64_t open() const { return *app->open_photo_id; }

    // The display texture of `photo` (the open one by default) showing the quadrants at tw x th.
    void show(std::uint32_t tw, std::uint32_t th, std::optional<std::int64_t> photo = std::nullopt,
              const std::array<Pixel, 4>& colours = kQuadColours) {
        // The texture stays 256 x 256 while tw x th is recorded as its size, so a 6000 x 4000
        // layout needs no such picture. Passing another photo's id gives the open photo a texture
        // that isn't its own.
        const ImTextureID id = harness.gui().textures().upload("canvas-test", kSide, kSide, quadrant_texels(colours));
        app->display_texture = ui::ShownTexture{{}, id, photo.value_or(open()), tw, th};
    }
    void show_before(const std::array<Pixel, 4>& colours) {
        // Recorded as 4 x 4, unlike the display texture. The side-by-side test still expects both
        // panes laid out for 600 x 400, so the left pane takes its size from the display texture.
        const ImTextureID id = harness.gui().textures().upload("canvas-test-before", kSide, kSide, quadrant_texels(colours));
        app->before_texture = ui::ShownTexture{{}, id, open(), 4, 4};
    }
    void record_size(std::uint32_t w, std::uint32_t h) {
        // Without a WHERE clause each photo of the catalog gets this size. The app works from rows
        // it has loaded, so the reload has to follow before the new size counts.
        testing::exec_sql(lib.catalog, fmt::format("UPDATE photo SET width = {}, height = {}", w, h));
        app->reload_photos();
    }
    // Repeats the canvas's own calculation from the app's current state. Call it after `show`, as
    // the texture is dereferenced, and again after a change of zoom or pan, since the result is a
    // snapshot.
    CanvasGeometry geometry() const {
        const catalog::PhotoRecord* row = app->photo_row(open());
        // The longer side, 6000 for 6000 x 4000. A missing row gives 0, for which canvas_geometry
        // counts a texture pixel as a photo pixel.
        const std::uint32_t orig = row ? std::max(row->width, row->height) : 0;
        const auto& t = *app->display_texture;
        return views::canvas_geometry(kCanvas, t.width, t.height, orig, app->fit, app->zoom, app->edit.pan);
    }
};

// Reads the pixel that holds the point. The casts cut the fraction off, so x = 484.5 reads column
// 484; coordinates must not be negative.
Pixel at(testing::UiHarness& h, float x, float y) {
    return h.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
}

// Compares edge by edge, so a failure tells which side is off.
void expect_rect(const Rect& got, const Rect& want, float tolerance = 1e-3f) {
    EXPECT_NEAR(got.min.x, want.min.x, tolerance);
    EXPECT_NEAR(got.min.y, want.min.y, tolerance);
    EXPECT_NEAR(got.max.x, want.max.x, tolerance);
    EXPECT_NEAR(got.max.y, want.max.y, tolerance);
}

// Expected rectangles are given by centre and size because fit, zoom and pan act about the centre.
Rect around(float cx, float cy, float w, float h) { return {{cx - w / 2, cy - h / 2}, {cx + w / 2, cy + h / 2}}; }

// ---- Geometry ----

TEST(CanvasGeometry, FitAndFullSizeRectanglesAndTheFitPercent) {
    // The fit scale is the smaller of (width - 56) / tw and (height - 72) / th, and the image
    // centre lies 6 above the canvas's: (500, 394) here. With fit off the scale is zoom * orig /
    // tw, so 0.5 * 6000 / 1800 spreads 1800 texels over 3000 points. The percent is that of the
    // fit in each row, also while a zoom is on: 944 / 6000 is 15.73 %.
    const Rect canvas{{0, 0}, {1000, 800}};
    // Fit: min(944 / 1800, 728 / 1200).
    const float fit = 944.0f / 1800;
    struct Case {
        const char* name;
        Rect canvas;
        std::uint32_t tw, th, orig;
        bool fit;
        float zoom;
        ImVec2 pan;
        Rect image;
        float percent;
    };
    // In the row with texture width 0 the height alone sets the scale: 728 / 100 = 7.28, thus 728
    // %, on an image 0 wide. With both sides 0 the image shrinks to the centre point and the
    // percent is 0.
    const Case cases[] = {
        {"6000 px record, 1800 px texture, fit", canvas, 1800, 1200, 6000, true, 1, {0, 0},
         around(500, 394, 944, 1200 * fit), 1800 * fit / 6000 * 100},
        // One photo pixel per point: the texture magnified by 6000 / 1800.
        {"6000 px record at 100 %", canvas, 1800, 1200, 6000, false, 1, {0, 0}, around(500, 394, 6000, 4000),
         1800 * fit / 6000 * 100},
        {"at 50 % moved by the pan", canvas, 1800, 1200, 6000, false, 0.5f, {120, -40},
         around(620, 354, 3000, 2000), 1800 * fit / 6000 * 100},
        {"record without size, fit", canvas, 1800, 1200, 0, true, 1, {0, 0}, around(500, 394, 944, 1200 * fit),
         fit * 100},
        {"record without size at 100 %: a texture pixel per point", canvas, 1800, 1200, 0, false, 1, {0, 0},
         around(500, 394, 1800, 1200), fit * 100},
        // Under 120 x 136 points the floors of 64 hold: min(64 / 200, 64 / 100).
        {"small canvas", Rect{{10, 20}, {110, 120}}, 200, 100, 400, true, 1, {0, 0}, around(60, 64, 64, 32),
         200 * 0.32f / 400 * 100},
        {"texture width 0", canvas, 0, 100, 0, true, 1, {0, 0}, around(500, 394, 0, 728), 728},
        {"no texture pixels", canvas, 0, 0, 6000, false, 1, {0, 0}, around(500, 394, 0, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CanvasGeometry g = views::canvas_geometry(c.canvas, c.tw, c.th, c.orig, c.fit, c.zoom, c.pan);
        expect_rect(g.image, c.image, 0.01f);
        EXPECT_NEAR(g.fit_percent, c.percent, 1e-3f);
        // Sides of 0 could turn the divisions behind the scale into infinity or NaN, which would
        // spread to whatever is computed from it.
        EXPECT_TRUE(std::isfinite(g.scale));
    }
}

// The panes share the canvas with 8 points between them: (888 - 8) / 2 = 440 each. A picture
// leaves 28 points of width and 44 of height free, 412 x 700 here. At the scale 412 / 600 a 600 x
// 400 picture becomes 412 x 274.7, again centred 6 points above the middle.
TEST(CanvasGeometry, SideBySidePanes) {
    struct Case {
        Rect canvas;
        std::uint32_t tw, th;
        Rect left, right;
    };
    // 888 x 744: panes 440 wide, scale min(412 / 600, 700 / 400).
    const float r = 412.0f / 600;
    // In the second row a width of 0 is raised to 1 for the scale only, so the picture still comes
    // out 0 wide, and 10 * 3.2 = 32 high.
    const Case cases[] = {
        {kCanvas, 600, 400, around(248 + 220, 434, 412, 400 * r), around(1136 - 220, 434, 412, 400 * r)},
        // Sides of 0 count as 1; the floors of 32 hold: panes 16 wide, scale min(32 / 1, 32 / 10).
        {Rect{{0, 0}, {40, 40}}, 0, 10, around(8, 14, 0, 10 * 3.2f), around(32, 14, 0, 10 * 3.2f)},
    };
    for (const Case& c : cases) {
        const auto [left, right] = views::side_panes(c.canvas, c.tw, c.th);
        expect_rect(left, c.left, 0.01f);
        expect_rect(right, c.right, 0.01f);
    }
}

// ---- Painting ----

TEST(Canvas, FitsTheOpenPhotoWithItsMarginsAndWritesTheFitPercent) {
    // Here 832 / 1800 = 0.462 is smaller than 672 / 1200 = 0.56, so the width decides: the photo
    // spans x 276 to 1108 and y 156.7 to 711.3, and the percent is 832 / 6000, or 13.87.
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CanvasApp c(harness);
    c.record_size(6000, 4000);
    c.show(1800, 1200);
    harness.frame();
    const CanvasGeometry g = c.geometry();
    const float fit = std::min((888.0f - 56) / 1800, (744.0f - 72) / 1200);
    EXPECT_NEAR(c.app->edit.fit_percent, 1800 * fit / 6000 * 100, 1e-3f);
    expect_rect(g.image, around(692, 434, 1800 * fit, 1200 * fit), 0.01f);
    const auto& p = ui::theme::dark_palette();
    // Samples the middle of each quadrant, far from the blended seams, so exact colours can be
    // expected. Odd q is the right column and q from 2 up the bottom row, the order of
    // kQuadColours.
    for (int q = 0; q < 4; ++q) {
        const float fx = q % 2 ? 0.75f : 0.25f, fy = q < 2 ? 0.25f : 0.75f;
        EXPECT_EQ(at(harness, g.image.min.x + fx * (g.image.max.x - g.image.min.x),
                      g.image.min.y + fy * (g.image.max.y - g.image.min.y)),
                  kQuadColours[q])
            << q;
    }
    // The canvas shows around it on every side.
    const float mx = (g.image.min.x + g.image.max.x) / 2, my = (g.image.min.y + g.image.max.y) / 2;
    // Canvas 2 points outside and photo 2 points inside the corners fix each edge to within that
    // distance.
    EXPECT_EQ(at(harness, g.image.min.x - 2, my), pixel_of(p.canvas));
    EXPECT_EQ(at(harness, g.image.max.x + 2, my), pixel_of(p.canvas));
    EXPECT_EQ(at(harness, mx, g.image.min.y - 2), pixel_of(p.canvas));
    EXPECT_EQ(at(harness, mx + 100, g.image.max.y + 2), pixel_of(p.canvas));
    EXPECT_EQ(at(harness, g.image.min.x + 2, g.image.min.y + 2), kQuadColours[0]);
    EXPECT_EQ(at(harness, g.image.max.x - 2, g.image.max.y - 2), kQuadColours[3]);
    testing::keep_shot(harness, "canvas_fit");
}

// The record's 6000 px, not the texture's 1800, define 100 %. The image is then 6000 x 4000
// points, and the canvas shows just the part around its middle.
TEST(Canvas, FullSizeShowsOnePhotoPixelPerPointAndADragPansWithinTheClamp) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CanvasApp c(harness);
    c.record_size(6000, 4000);
    c.show(1800, 1200);
    c.app->fit = false;
    c.app->zoom = 1;
    harness.frame();
    expect_rect(c.geometry().image, around(692, 434, 6000, 4000), 0.01f);
    // The quadrants meet at the canvas centre, 6 points up.
    EXPECT_EQ(at(harness, 640, 390), kQuadColours[0]);
    EXPECT_EQ(at(harness, 740, 390), kQuadColours[1]);
    EXPECT_EQ(at(harness, 640, 480), kQuadColours[2]);
    EXPECT_EQ(at(harness, 740, 480), kQuadColours[3]);

    // Cleared first, so the check after the drag shows that a pan moves the picture without asking
    // for a new render.
    c.app->preview_dirty = false;
    // The pan follows the pointer one to one: 600 - 700 = -100 and 450 - 500 = -50.
    harness.drag(ImVec2(700, 500), ImVec2(600, 450));
    EXPECT_NEAR(c.app->edit.pan.x, -100, 1e-3f);
    EXPECT_NEAR(c.app->edit.pan.y, -50, 1e-3f);
    EXPECT_FALSE(c.app->preview_dirty);
    // Pixels are read from a frame drawn after the drag, so the whole pan is in it. The colours
    // found before now lie 100 left and 50 up.
    harness.frame();
    EXPECT_EQ(at(harness, 640 - 100, 390 - 50), kQuadColours[0]);
    EXPECT_EQ(at(harness, 740 - 100, 480 - 50), kQuadColours[3]);
    // Far past the edge: the photo's right edge stops at the canvas's.
    harness.drag(ImVec2(1000, 500), ImVec2(300, 500), 8);
    // One drag asks for 700 points. From -100, the seven together ask for -5000, past the limit of
    // -(6000 - 888) / 2 = -2556, which a single drag within the window could not reach.
    harness.drag(ImVec2(1000, 500), ImVec2(300, 500), 8);
    harness.drag(ImVec2(1000, 500), ImVec2(300, 500), 8);
    harness.drag(ImVec2(1000, 500), ImVec2(300, 500), 8);
    harness.drag(ImVec2(1000, 500), ImVec2(300, 500), 8);
    harness.drag(ImVec2(1000, 500), ImVec2(300, 500), 8);
    harness.drag(ImVec2(1000, 500), ImVec2(300, 500), 8);
    EXPECT_NEAR(c.app->edit.pan.x, -(6000.0f - 888) / 2, 1e-3f);
    harness.frame();
    // Two points inside the canvas's right edge. The pan's y is still -50, so the horizontal seam
    // lies at y 384 and this point is in the upper right quadrant.
    EXPECT_EQ(at(harness, 1134, 300), kQuadColours[1]);
}

// The same drag that pans at full size. In fit mode it has no effect on the pan, and with fit off
// the split takes it for its divider, so the pan stays exactly (0, 0) both times.
TEST(Canvas, FitModeAndSplitDragsDoNotPan) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CanvasApp c(harness);
    c.show(6000, 4000);
    harness.drag(ImVec2(700, 500), ImVec2(600, 450));
    EXPECT_EQ(c.app->edit.pan.x, 0);
    EXPECT_EQ(c.app->edit.pan.y, 0);
    c.app->fit = false;
    c.app->compare_mode = ui::CompareMode::Split;
    harness.drag(ImVec2(700, 500), ImVec2(600, 450));
    EXPECT_EQ(c.app->edit.pan.x, 0);
    EXPECT_EQ(c.app->edit.pan.y, 0);
}

TEST(Canvas, SideBySideShowsBothPanesWithTheirChipsAndIgnoresZoomAndPan) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CanvasApp c(harness);
    const auto& p = ui::theme::dark_palette();
    // One flat colour under the chips lets the blend of kChipFill over it be computed exactly.
    const std::array<Pixel, 4> grey{Pixel{90, 90, 90, 255}, {90, 90, 90, 255}, {90, 90, 90, 255}, {90, 90, 90, 255}};
    c.show(600, 400, std::nullopt, grey);
    c.app->compare_mode = ui::CompareMode::Side;
    // Zoom and pan are given values that would move a single view, while the panes must stay where
    // side_panes puts them.
    c.app->fit = false;
    c.app->zoom = 3;
    c.app->edit.pan = ImVec2(200, 100);
    // The round without a before texture has to come first, as show_before leaves its texture in
    // place. Until then the left pane is bare canvas, but its chip is drawn already.
    for (const bool with_before : {false, true}) {
        SCOPED_TRACE(with_before ? "with a before texture" : "no before texture yet");
        if (with_before) c.show_before(grey);
        harness.frame();
        const auto [left, right] = views::side_panes(kCanvas, 600, 400);
        const float my = (left.min.y + left.max.y) / 2;
        EXPECT_EQ(at(harness, (right.min.x + right.max.x) / 2, my), grey[0]);
        EXPECT_EQ(at(harness, right.min.x - 2, my), pixel_of(p.canvas));
        EXPECT_EQ(at(harness, right.max.x + 2, my), pixel_of(p.canvas));
        EXPECT_EQ(at(harness, (left.min.x + left.max.x) / 2, my), with_before ? grey[0] : pixel_of(p.canvas));
        // The chips 8 in from each pane's corner: 52.4 x 18 "Before" on the left, 46 x 18 "After" on the right.
        const Pixel under = with_before ? grey[0] : pixel_of(p.canvas);
        // The chip's mid-height, 8 down plus half of 18. Along this row 51.5 points from its left
        // end is still inside the 52.4 wide chip and 53.5 is outside.
        const float cy = left.min.y + 8 + 9;
        EXPECT_EQ(at(harness, left.min.x + 10, cy), over(views::kChipFill, under));
        EXPECT_EQ(at(harness, left.min.x + 8 + 51.5f, cy), over(views::kChipFill, under));
        EXPECT_EQ(at(harness, left.min.x + 8 + 53.5f, cy), under);
        // The same downwards: 16 is inside the 18 high chip, 19.5 below it, and 1.5 above its top
        // is free.
        EXPECT_EQ(at(harness, left.min.x + 20, left.min.y + 8 + 16), over(views::kChipFill, under));
        EXPECT_EQ(at(harness, left.min.x + 20, left.min.y + 8 + 19.5f), under);
        EXPECT_EQ(at(harness, left.min.x + 20, left.min.y + 8 - 1.5f), under);
        // The narrower chip of the right pane ends at 46, between the samples at 45.5 and 47.5.
        EXPECT_EQ(at(harness, right.min.x + 10, cy), over(views::kChipFill, grey[0]));
        EXPECT_EQ(at(harness, right.min.x + 8 + 45.5f, cy), over(views::kChipFill, grey[0]));
        EXPECT_EQ(at(harness, right.min.x + 8 + 47.5f, cy), grey[0]);
    }
    harness.frame();
    testing::keep_shot(harness, "canvas_side");
}

// ---- Split ----

TEST(Canvas, SplitDragMovesTheDividerWithinItsLimits) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CanvasApp c(harness);
    c.show(600, 400);
    c.app->compare_mode = ui::CompareMode::Split;
    c.app->preview_dirty = false;
    harness.frame();
    const Rect image = c.geometry().image;
    // 832 points wide from 276: whole points, as the harness's pointer.
    ASSERT_EQ(image.min.x, 276);
    // 600 x 400 fits at 832 / 600, so the image is 832 wide and a pointer 250 points in means a
    // split of 250 / 832 = 0.3005.
    const float width = image.max.x - image.min.x, my = std::round((image.min.y + image.max.y) / 2);
    struct Case {
        const char* name;
        float to_x;
        bool crop, brush;
        float split;
    };
    // The rows run in order on one app. The last two expect the 0.05 left by the third: crop and
    // brush take the drag away from the divider, although 0.7 would be within its limits.
    const Case cases[] = {
        {"to 250 points in", image.min.x + 250, false, false, 250 / width},
        {"past the right edge", image.max.x + 80, false, false, 0.95f},
        {"past the left edge", image.min.x - 60, false, false, 0.05f},
        {"crop mode on", image.min.x + 0.7f * width, true, false, 0.05f},
        {"brush on", image.min.x + 0.7f * width, false, true, 0.05f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c.app->crop_active = k.crop;
        c.app->brush_active = k.brush;
        // Cleared for each row, so the flag tells about this drag alone.
        c.app->preview_dirty = false;
        // Starts at the middle wherever the divider is. In the third row it stands at 0.95; moved
        // by the drag's distance of -476 points it would end near 0.38. The expected 0.05 shows
        // that it jumps to the pointer instead and is then held between 0.05 and 0.95.
        harness.drag(ImVec2(image.min.x + 0.5f * width, my), ImVec2(k.to_x, my + 20));
        EXPECT_NEAR(c.app->edit.split, k.split, 1e-4f);
        // The brush's drag paints a stroke instead, which asks for a render too.
        EXPECT_EQ(c.app->preview_dirty, !k.crop);
        // This row is the last, so the edit its stroke adds to the recipe meets no other row.
        if (k.brush) {
            EXPECT_EQ(c.app->recipe.edits.size(), 1u) << "the stroke's Light edit";
        }
    }
}

TEST(Canvas, SplitDividerRingAndChipsAndNoneWhileBeforeIsShown) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CanvasApp c(harness);
    const auto& p = ui::theme::dark_palette();
    const Pixel grey{90, 90, 90, 255};
    c.show(600, 400, std::nullopt, {grey, grey, grey, grey});
    c.app->compare_mode = ui::CompareMode::Split;
    // The divider through the middle of pixel column 484.
    c.app->edit.split = 208.5f / 832;
    harness.frame();
    const Rect image = c.geometry().image;
    // 276 + 208.5 = 484.5, the middle of the column that `at` reads after cutting the fraction
    // off.
    const float x = image.min.x + c.app->edit.split * (image.max.x - image.min.x), my = 434;
    ASSERT_NEAR(x, 484.5f, 1e-3f);
    // The 1.5-wide white line from the top to the bottom, the disc and its accent ring at mid-height.
    const Pixel white{255, 255, 255, 255};
    EXPECT_EQ(at(harness, x, image.min.y + 1), white);
    EXPECT_EQ(at(harness, x, image.min.y + 60), white);
    EXPECT_EQ(at(harness, x, image.max.y - 1), white);
    EXPECT_EQ(at(harness, x + 2, image.min.y + 60), grey);
    EXPECT_EQ(at(harness, x - 2, image.min.y + 60), grey);
    // Going outwards at mid-height: the disc's surface colour at 5, the ring at 11, the photo
    // again at 14.
    EXPECT_EQ(at(harness, x + 5, my - 4), pixel_of(p.surface));
    EXPECT_EQ(at(harness, x + 11, my), pixel_of(p.accent));
    EXPECT_EQ(at(harness, x - 11, my), pixel_of(p.accent));
    EXPECT_EQ(at(harness, x + 14, my), grey);
    // "Before" 8 in from the top-left corner, "After" right-aligned 8 in from the right edge.
    const float chip_y = image.min.y + 8 + 9;
    EXPECT_EQ(at(harness, image.min.x + 10, chip_y), over(views::kChipFill, grey));
    // The 46 wide chip runs from 54 to 8 points left of the image's edge. These four samples lie
    // at most 1.5 points inside or outside its two ends.
    EXPECT_EQ(at(harness, image.max.x - 8 - 1.5f, chip_y), over(views::kChipFill, grey));
    EXPECT_EQ(at(harness, image.max.x - 8 - 45.5f, chip_y), over(views::kChipFill, grey));
    EXPECT_EQ(at(harness, image.max.x - 8 + 1.5f, chip_y), grey);
    EXPECT_EQ(at(harness, image.max.x - 8 - 47.5f, chip_y), grey);
    testing::keep_shot(harness, "canvas_split");

    // "Before" on: the single view with its one chip; a drag moves nothing.
    c.app->before_toggle = true;
    // The compare mode is still Split; showing "Before" takes precedence over it.
    harness.frame();
    EXPECT_EQ(at(harness, x, image.min.y + 60), grey);
    EXPECT_EQ(at(harness, x + 11, my), grey);
    EXPECT_EQ(at(harness, image.min.x + 10, chip_y), over(views::kChipFill, grey));
    EXPECT_EQ(at(harness, image.max.x - 8 - 1.5f, chip_y), grey);
    harness.drag(ImVec2(x, my), ImVec2(x + 200, my));
    // Compared without tolerance, as the drag must leave the value just as it was set.
    EXPECT_EQ(c.app->edit.split, 208.5f / 832);
}

// ---- Probe, hover colour and caption ----

TEST(Canvas, ProbeAndHoverColourReadTheNearestPixelOfTheSmallCopy) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CanvasApp c(harness);
    c.show(600, 400);
    // A 3 x 2 small copy of distinct bytes.
    auto& copy = c.app->preview_copies;
    // The probe reads this copy and not the texture, so the quadrant colours play no part here.
    // `copy` is a reference, so the later changes reach the app too.
    copy.preview_width = 3;
    copy.preview_height = 2;
    copy.preview_pixels.clear();
    // Pixel i holds (10 + i, 100 + i, 200 + i), so a reading reveals both a wrong pixel and
    // swapped channels. The index is row * 3 + column.
    for (std::uint8_t i = 0; i < 6; ++i) copy.preview_pixels.insert(copy.preview_pixels.end(), {std::uint8_t(10 + i), std::uint8_t(100 + i), std::uint8_t(200 + i), 255});
    harness.frame();
    const Rect image = c.geometry().image;
    const float w = image.max.x - image.min.x, h = image.max.y - image.min.y;
    struct Case {
        const char* name;
        ImVec2 point;
        std::optional<int> pixel;
    };
    // The pointer's fraction of the image picks the pixel: 0.9 * 3 = 2.7 is column 2 and 0.6 * 2 =
    // 1.2 is row 1, so index 5. On the right edge the fraction is 1, which would give column 3, so
    // it has to be held at 2. The image ends at y 711.3: 711 is still on the photo, 712 is not.
    const Case cases[] = {
        // The harness's pointer lies on whole points; the image's left and right edges do too.
        {"on the left edge", ImVec2(image.min.x, std::ceil(image.min.y)), 0},
        {"on the right edge", ImVec2(image.max.x, std::floor(image.max.y)), 5},
        {"middle column, top row", ImVec2(image.min.x + w * 0.5f, image.min.y + h * 0.25f), 1},
        {"last column, bottom row", ImVec2(image.min.x + w * 0.9f, image.min.y + h * 0.6f), 5},
        {"left of the image", ImVec2(image.min.x - 1, image.min.y + 10), std::nullopt},
        {"right of the image", ImVec2(image.max.x + 1, image.min.y + 10), std::nullopt},
        {"below the image", ImVec2(image.min.x + 10, std::ceil(image.max.y)), std::nullopt},
        {"over the caption", ImVec2(kCanvas.min.x + 30, kCanvas.max.y - 10), std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        harness.move_to(k.point);
        const ui::PixelProbe& probe = c.app->edit.pixel_probe;
        // Asserted rather than expected, because the code after it dereferences the hover colour.
        ASSERT_EQ(probe.valid, k.pixel.has_value());
        ASSERT_EQ(c.app->hover_color.has_value(), k.pixel.has_value());
        if (!k.pixel) continue;
        // The same division of a byte by 255 as a float, so the comparison can be exact: pixel 5
        // gives 15, 105 and 205 over 255.
        const float r = (10 + *k.pixel) / 255.0f, g = (100 + *k.pixel) / 255.0f, b = (200 + *k.pixel) / 255.0f;
        EXPECT_EQ(probe.r, r);
        EXPECT_EQ(probe.g, g);
        EXPECT_EQ(probe.b, b);
        EXPECT_EQ(*c.app->hover_color, (std::array<float, 3>{r, g, b}));
    }
    // Without a small copy both are off.
    harness.move_to(ImVec2(image.min.x + 10, image.min.y + 10));
    // The last row left the probe off. It has to be on again here, or the check below would pass
    // without the width of 0 having any part in it.
    EXPECT_TRUE(c.app->edit.pixel_probe.valid);
    // A width of 0 counts as no copy, even with the pixels still in the vector.
    copy.preview_width = 0;
    harness.frame();
    EXPECT_FALSE(c.app->edit.pixel_probe.valid);
    EXPECT_FALSE(c.app->hover_color);
    // Without a texture the probe keeps its last value.
    copy.preview_width = 3;
    harness.frame();
    ASSERT_TRUE(c.app->edit.pixel_probe.valid);
    c.app->display_texture.reset();
    harness.frame();
    EXPECT_TRUE(c.app->edit.pixel_probe.valid);
    // The pointer still rests 10 points in from the top-left corner, so the kept value is the red
    // of pixel 0.
    EXPECT_EQ(c.app->edit.pixel_probe.r, 10 / 255.0f);
}

// The text itself needs no window: it takes the size from the record and puts the extension in
// capitals, however it is written there.
TEST(Canvas, CaptionGivesTheRecordSizeAndTypeAnchoredAtTheBottomLeftOverTheImage) {
    catalog::PhotoRecord row;
    row.width = 6000;
    row.height = 4000;
    row.ext = "jpg";
    EXPECT_EQ(views::caption_text(row), "6000 \u00d7 4000 px   JPG");
    row.ext = "Nef";
    EXPECT_EQ(views::caption_text(row), "6000 \u00d7 4000 px   NEF");

    VANTOREL_UI_HARNESS(harness, kW, kH);
    CanvasApp c(harness);
    const auto& p = ui::theme::dark_palette();
    c.record_size(6000, 4000);
    // A single colour all over, so a pixel that differs from it in the caption's place is text.
    const std::array<Pixel, 4> black{Pixel{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}};
    // The fitted photo ends at y 711 and the caption is centred at 802, so its ground is the
    // canvas. At 100 % the photo's 4000 points of height reach past the window, and the caption
    // stands on black.
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "over the photo at 100 %" : "beside the fitted photo");
        c.show(1800, 1200, std::nullopt, black);
        c.app->fit = !full;
        harness.frame();
        const Pixel ground = full ? black[0] : pixel_of(p.canvas);
        const auto text = ui::views::caption_text(*c.app->photo_row(c.open()));
        const ImVec2 m = ui::theme::measure(ui::theme::TextStyle::Fine, text);
        int ink = 0;
        // Walks over the text's own box, which begins 14 right of the canvas's left edge and is
        // centred 10 above its bottom. Each comparison adds 1 for a pixel that isn't ground.
        for (float y = kCanvas.max.y - 10 - m.y / 2; y < kCanvas.max.y - 10 + m.y / 2; ++y) {
            for (float x = kCanvas.min.x + 14; x < kCanvas.min.x + 14 + m.x; ++x) ink += at(harness, x, y) != ground;
            // Nothing left of the anchor.
            EXPECT_EQ(at(harness, kCanvas.min.x + 12, y), ground);
        }
        // A lower bound shows that text is there without fixing the exact shapes the font gives.
        EXPECT_GT(ink, 40);
        // Nothing right of the text.
        EXPECT_EQ(at(harness, kCanvas.min.x + 14 + m.x + 3, kCanvas.max.y - 10), ground);
        EXPECT_EQ(at(harness, kCanvas.min.x + 40, kCanvas.max.y - 22), ground);
    }
    testing::keep_shot(harness, "canvas_caption_full");
}

// ---- Waiting and failure ----

// Text pixels in a band around the canvas centre, and the leftmost of them.
std::pair<int, float> centre_ink(testing::UiHarness& h, const ui::theme::Palette& p) {
    // Scans rows 430 to 449, around the canvas centre at 440, keeping 2 points off its sides.
    // Whatever isn't canvas colour counts, a picture included. Without ink `left` stays at 1e9, so
    // a check of the text's left edge fails rather than passing by chance.
    int ink = 0;
    float left = 1e9f;
    for (float y = 430; y < 450; ++y)
        for (float x = kCanvas.min.x + 2; x < kCanvas.max.x - 2; ++x)
            if (at(h, x, y) != pixel_of(p.canvas)) {
                ++ink;
                left = std::min(left, x);
            }
    return {ink, left};
}

TEST(Canvas, AnotherPhotosPictureIsNeverShownNorMeasured) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CanvasApp c(harness);
    const auto& p = ui::theme::dark_palette();
    auto& copy = c.app->preview_copies;
    // A one-pixel copy is in place, so the probe stays off because the texture is another photo's
    // and not for want of pixels.
    copy.preview_width = copy.preview_height = 1;
    copy.preview_pixels = {1, 2, 3, 255};
    // Takes whichever of the first two photos isn't open, so the library must hold at least two.
    c.show(600, 400, c.ids.at(0) == c.open() ? c.ids.at(1) : c.ids.at(0));
    // The middle of where the picture would lie, and so a place where the probe would read if this
    // texture counted.
    harness.move_to(ImVec2(692, 434));
    EXPECT_FALSE(c.app->edit.pixel_probe.valid);
    EXPECT_FALSE(c.app->hover_color);
    // The waiting sentence stands centred, no quadrant colour anywhere.
    const auto [waiting_ink, waiting_left] = centre_ink(harness, p);
    EXPECT_GT(waiting_ink, 60);
    // Centred text begins half its width left of x 692. The tolerance of 2 leaves room for the gap
    // before the first letter and for rounding.
    const float wm = ui::theme::measure(ui::theme::TextStyle::Waiting, views::kWaitingText).x;
    EXPECT_NEAR(waiting_left, 692 - wm / 2, 2);
    // This point would be red in the fitted 600 x 400 quadrants.
    EXPECT_EQ(at(harness, 600, 350), pixel_of(p.canvas));

    // A failed decode of the open photo: its sentence in the same place instead.
    c.app->load_failed_photo = c.open();
    c.app->load_failed_error = "unsupported file";
    harness.frame();
    const std::string failed = views::load_failed_text("unsupported file");
    EXPECT_EQ(failed, "The photo could not be opened: unsupported file");
    const auto [failed_ink, failed_left] = centre_ink(harness, p);
    const float fm = ui::theme::measure(ui::theme::TextStyle::Waiting, failed).x;
    EXPECT_NEAR(failed_left, 692 - fm / 2, 2);
    // More ink, and a left edge that fits the new width, show that the sentence was exchanged and
    // not drawn over the first.
    EXPECT_GT(failed_ink, waiting_ink);
    EXPECT_FALSE(c.app->edit.pixel_probe.valid);
    testing::keep_shot(harness, "canvas_failed");
}

// ---- Tool dispatch ----

struct Calls {
    // What one frame called: the tools whose `run` was reached, the steps of the default chain in
    // their order, and how often the stroke overlay was drawn.
    std::vector<tools::CanvasTool> owners;
    std::vector<std::string> chain;
    int strokes = 0;
};

// The owners of the program with tools that record their call.
std::vector<tools::Owner> recording_owners(Calls& calls) {
    // Copying the table keeps the program's own order, which decides between two modes that are
    // on.
    std::vector<tools::Owner> out(tools::owners().begin(), tools::owners().end());
    // Each function holds its tool by value but `calls` by reference, so the Calls object must
    // outlive the table. Clearing it by assignment, as the loop over the cases does, keeps that
    // reference good.
    for (tools::Owner& o : out)
        o.run = [&calls, t = o.tool](const tools::CanvasTools&, ui::App&) { calls.owners.push_back(t); };
    return out;
}

TEST(CanvasTools, TheFirstModeOnInTheOrderGetsThePointer) {
    VANTOREL_UI_HARNESS(harness, 400, 300);
    Library lib;
    auto made = make_app(harness, lib.options());
    ASSERT_TRUE(made);
    ui::App& app = **made;
    using T = tools::CanvasTool;
    struct Case {
        const char* name;
        std::function<void(ui::App&)> modes;
        // These three are inputs like `modes`. The rest is expected: the tool that gets the
        // pointer, whether strokes are drawn, whether the pan moved, and the chain steps called.
        bool before, split, spots_take;
        T owner;
        bool strokes, panned;
        std::vector<std::string> chain;
    };
    const auto none = [](ui::App&) {};
    const std::vector<std::string> all{"spots", "point", "gradient"};
    // Rows with two modes on fix the order: crop beats brush, brush the eyedropper, the object
    // mask click the colour pick, and a hue drag a layer's placement. Strokes are left out in crop
    // and in the brush's before view. A pan needs the Default owner, no spot taking the click, no
    // active split and fit off.
    const Case cases[] = {
        {"nothing on", none, false, false, false, T::Default, true, true, all},
        {"crop", [](ui::App& a) { a.crop_active = true; }, false, false, false, T::Crop, false, false, {}},
        {"crop with a brush target", [](ui::App& a) {
             a.crop_active = true;
             a.brush_active = true;
             a.edit.brush_target = ui::BrushTarget{"e1", "exposure"};
         }, false, false, false, T::Crop, false, false, {}},
        {"brush", [](ui::App& a) { a.brush_active = true; }, false, false, false, T::Brush, true, false, {}},
        {"brush before", [](ui::App& a) { a.brush_active = true; }, true, false, false, T::Brush, false, false, {}},
        {"brush and eyedropper", [](ui::App& a) {
             a.brush_active = true;
             a.edit.picking_white_balance = true;
         }, false, false, false, T::Brush, true, false, {}},
        {"erase object", [](ui::App& a) { a.edit.erasing_object = true; }, false, false, false, T::EraseObjectClick, true, false, {}},
        {"object mask and colour pick", [](ui::App& a) {
             a.edit.clicking_object = true;
             a.edit.picking_mask_color = true;
         }, false, false, false, T::ObjectMaskClick, true, false, {}},
        {"mask colour", [](ui::App& a) { a.edit.picking_mask_color = true; }, false, false, false, T::MaskColorPick, true, false, {}},
        {"eyedropper", [](ui::App& a) { a.edit.picking_white_balance = true; }, false, false, false, T::WbEyedropper, true, false, {}},
        {"hue drag and layer", [](ui::App& a) {
             a.edit.hue_drag = 'S';
             a.edit.placing = true;
         }, false, false, false, T::HueDrag, true, false, {}},
        {"layer placement", [](ui::App& a) { a.edit.placing = true; }, false, false, false, T::PlaceLayer, true, false, {}},
        {"sky placement", [](ui::App& a) { a.edit.placing_tool = "sky"; }, false, false, false, T::PlaceSkyOrOverlay, true, false, {}},
        {"spots take the click", none, false, false, true, T::Default, true, false, {"spots"}},
        {"split active", none, false, true, false, T::Default, true, false, all},
        {"fit mode", [](ui::App& a) { a.fit = true; }, false, false, false, T::Default, true, false, all},
    };
    Calls calls;
    const std::vector<tools::Owner> table = recording_owners(calls);
    // Read by the chain when it is called, so a row sets it before its frame.
    bool spots_take = false;
    // The first step reports whether it took the click. True ends the chain, which is why that row
    // lists "spots" alone and expects no pan.
    const tools::DefaultChain chain{
        [&](const tools::CanvasTools&, ui::App&) {
            calls.chain.push_back("spots");
            return spots_take;
        },
        [&](const tools::CanvasTools&, ui::App&) { calls.chain.push_back("point"); },
        [&](const tools::CanvasTools&, ui::App&) { calls.chain.push_back("gradient"); }};
    const tools::StrokeOverlayFn strokes = [&](ImDrawList*, const tools::CanvasTools&, const ui::App&) {
        ++calls.strokes;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // One app serves all rows, so what an earlier row may have set is turned off first. Fit
        // goes off too, as it would stop the pan expected in the first row.
        app.crop_active = app.brush_active = app.fit = false;
        app.edit.brush_target.reset();
        app.edit.erasing_object = app.edit.clicking_object = app.edit.picking_mask_color = false;
        app.edit.picking_white_balance = app.edit.placing = false;
        app.edit.hue_drag.reset();
        app.edit.placing_tool.reset();
        app.edit.pan = ImVec2(0, 0);
        k.modes(app);
        spots_take = k.spots_take;
        calls = {};
        tools::Dispatch got;
        // Replaces the body of the row before. It holds `k` and `got` by reference and is run by
        // the frame below, while both are alive.
        harness.set_body([&](ui::gui::Gui&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("dispatch");
            tools::CanvasTools t;
            t.before = k.before;
            t.image_min = ImVec2(50, 50);
            t.image_max = ImVec2(350, 250);
            t.canvas_min = ImVec2(0, 0);
            t.canvas_max = ImVec2(400, 300);
            // A held press with a drag of (10, -5). A 2000 x 1500 photo on a 400 x 300 canvas
            // leaves 800 and 600 points of pan either way, so the clamp doesn't cut the drag and
            // the pan can be compared exactly.
            t.response.held = true;
            t.split_active = k.split;
            t.display_size = ImVec2(2000, 1500);
            t.drag_delta = ImVec2(10, -5);
            got = t.interact(app, table, chain, strokes);
            ImGui::End();
        });
        harness.frame();
        EXPECT_EQ(tools::tool_name(got.owner), tools::tool_name(k.owner));
        // For Default nothing lands in `owners`; its work shows in the chain. For the others just
        // one call is expected, so a second mode that is on must get none.
        if (k.owner == T::Default) EXPECT_TRUE(calls.owners.empty());
        else EXPECT_EQ(calls.owners, std::vector<T>{k.owner});
        EXPECT_EQ(calls.chain, k.chain);
        EXPECT_EQ(got.strokes_drawn, k.strokes);
        EXPECT_EQ(calls.strokes, k.strokes ? 1 : 0);
        EXPECT_EQ(got.panned, k.panned);
        EXPECT_EQ(app.edit.pan.x, k.panned ? 10.0f : 0.0f);
        EXPECT_EQ(app.edit.pan.y, k.panned ? -5.0f : 0.0f);
    }
}

// Each axis may move by half of what the photo exceeds the canvas by, and not at all where it is
// smaller: 2000 x 1500 on 800 x 600 gives 600 and 450. The limit applies to pan plus delta, so 590
// + 30 ends at 600 and -440 - 30 at -450.
TEST(CanvasTools, PanClamp) {
    struct Case {
        const char* name;
        ImVec2 pan, delta, display, canvas, want;
    };
    // In the mixed rows the axes are judged apart: 1000 on 800 allows 100 either way, so 40
    // passes, while 300 on 600 holds the other axis at 0. The last row shows that a drag back from
    // the edge acts at once, 600 - 20 = 580, with no overshoot to use up first.
    const Case cases[] = {
        {"smaller on both axes", {0, 0}, {40, -30}, {500, 300}, {800, 600}, {0, 0}},
        {"wider only", {0, 0}, {40, -30}, {1000, 300}, {800, 600}, {40, 0}},
        {"taller only", {0, 0}, {-150, 90}, {500, 900}, {800, 600}, {0, 90}},
        {"larger on both", {10, 10}, {-50, 25}, {2000, 1500}, {800, 600}, {-40, 35}},
        {"at the right edge", {590, 0}, {30, 0}, {2000, 1500}, {800, 600}, {600, 0}},
        {"at the top edge", {0, -440}, {0, -30}, {2000, 1500}, {800, 600}, {0, -450}},
        {"back from the edge", {600, 450}, {-20, -20}, {2000, 1500}, {800, 600}, {580, 430}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const ImVec2 got = tools::clamped_pan(k.pan, k.delta, k.display, k.canvas);
        EXPECT_EQ(got.x, k.want.x);
        EXPECT_EQ(got.y, k.want.y);
    }
}

}  // namespace
}  // namespace vantorel::ui_test

namespace vantorel::ui_test {
namespace {

// ---- Decodes ----

TEST(CanvasDecodes, ALatePreviewNeverReplacesTheFullSizePicture) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CanvasApp c(harness);
    ui::App& app = *c.app;
    // Waits for the decode of the opening itself. Arriving later, it could change the picture
    // between two steps.
    ASSERT_TRUE(drain_until(app, harness.gui(), [&] { return app.source_photo == app.open_photo_id; }));
    // The width names the file and tells the pictures apart, so 48, 64 and 96 serve as their
    // identities in the checks.
    const auto picture = [&](std::uint32_t w, std::uint32_t h) {
        const auto path = c.lib.photos / fmt::format("p{}.jpg", w);
        testing::write_jpeg(path, w, h);
        auto decoded = codecs::decode_still(path);
        EXPECT_TRUE(decoded);
        return std::move(*decoded);
    };
    // Gives 0 when nothing is shown. No step expects 0, so a missing picture fails the comparison
    // instead of being dereferenced.
    const auto shown_width = [&] { return app.shown_picture ? app.shown_picture->second->width : 0u; };
    const std::int64_t open = c.open(), other = c.ids.at(0) == open ? c.ids.at(1) : c.ids.at(0);
    struct Step {
        std::int64_t photo;
        std::uint32_t width;
        bool full;
        std::uint32_t shown;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // A step gives the photo, width and kind of the decode sent, then the width expected on show
    // afterwards. In the last row neither kind of decode of the other photo changes the 48 of the
    // open one.
    const Case cases[] = {
        {"full size, then the preview", {{open, 96, true, 96}, {open, 48, false, 96}}},
        {"preview, then full size", {{open, 48, false, 48}, {open, 96, true, 96}}},
        {"another photo's decode", {{open, 48, false, 48}, {other, 96, true, 48}, {other, 64, false, 48}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Otherwise the full-size picture of the row before would have the app drop this row's
        // first preview. The old picture stays until that first step replaces it.
        app.source_full_size = false;
        for (const Step& s : k.steps) {
            // Goes through the app's job channel, the way a worker's result arrives.
            app.job_sender().send(ui::job::Loaded{s.photo, picture(s.width, s.width / 2), s.full});
            ASSERT_TRUE(drain_until(app, harness.gui(), [&] { return true; }));
            EXPECT_EQ(shown_width(), s.shown) << s.width;
            EXPECT_EQ(app.source_photo, open);
        }
    }
}

// An App in the edit view over one file of the test's, its frames rendering.
struct OneFile {
    // Declared before the app and so destroyed after it: the app is gone before the library it
    // works in.
    Library lib;
    std::unique_ptr<ui::App> app;
    std::filesystem::path path;
    std::int64_t photo = 0;

    // Writes the file, imports it and opens the app on it, in that order. The checks are EXPECTs
    // because ASSERT doesn't compile in a constructor; after a failed import `photo` stays 0.
    OneFile(testing::UiHarness& h, const std::string& name, const std::vector<std::uint8_t>& bytes) {
        // The directory is resolved first and the name added after, since canonical needs a path
        // that exists and the file doesn't yet.
        path = std::filesystem::canonical(lib.photos) / name;
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before the import reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        {
            // A scope of its own closes the catalog before the app opens the same one.
            auto cat = catalog::Catalog::open(lib.catalog);
            EXPECT_TRUE(cat);
            auto report = catalog::import::import_files(*cat, std::vector<std::filesystem::path>{path});
            EXPECT_TRUE(report && !report->added.empty());
            if (report && !report->added.empty()) photo = report->added.front();
        }
        ui::LaunchOptions o = lib.options();
        o.view = ui::ViewMode::Edit;
        auto made = make_app(h, o);
        EXPECT_TRUE(made);
        if (made) app = std::move(*made);
        // The body holds `this`, so the object must stay where it is and live until the harness's
        // last frame.
        h.set_body([this](ui::gui::Gui& gui) { app->ui_frame(gui, {true}); });
    }
    // Settled means a texture of the open photo and no render waiting. The texture alone could
    // date from before the latest change.
    bool shown() const {
        return app->display_texture && app->display_texture->photo == app->open_photo_id && !app->preview_dirty;
    }
    // Frames until `done` holds, at most ten seconds.
    template <class Done>
    bool frames_until(testing::UiHarness& h, Done done) {
        // A frame is drawn before `done` is asked for the first time, so even a condition that
        // holds already gives the app one frame to take in a message just sent. The steady clock
        // isn't moved by changes of the system time, and the pause leaves the workers time between
        // frames.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            h.frame();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

// Small enough to stay under the preview's cap at opening, yet wide enough for a cap of 48 to make
// a visible difference.
std::vector<std::uint8_t> dng_file() {
    codecs::dng_fixture::Dng d;
    d.width = 96;
    d.height = 64;
    return codecs::dng_fixture::dng_bytes(d);
}

// The decode worker's one message for the file, run on this thread.
ui::job::Loaded worker_decode(const OneFile& f, std::optional<std::uint32_t> side) {
    // The worker runs to its end before the channel is read, so its message is there already and
    // try_recv need not wait.
    auto [tx, rx] = ui::channel<ui::JobMsg>();
    ui::workers::decode_worker(tx, f.photo, f.path, side);
    auto msg = rx.try_recv();
    EXPECT_TRUE(msg && std::holds_alternative<ui::job::Loaded>(*msg));
    // An empty message lets the caller's checks fail instead of reading one that isn't there.
    if (!msg || !std::holds_alternative<ui::job::Loaded>(*msg)) return {};
    return std::move(std::get<ui::job::Loaded>(*msg));
}

// The decode worker on a DNG: capped it says so, uncapped it marks the picture full-size; a capped
// decode arriving after the full-size one is dropped, the other way round the full-size one wins.
TEST(CanvasDecodes, ADngsPreviewDecodeArrivingAfterItsFullSizeOneIsDropped) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    OneFile f(harness, "r.dng", dng_file());
    ui::App& app = *f.app;
    ASSERT_TRUE(f.frames_until(harness, [&] { return f.shown(); }));
    ASSERT_EQ(app.open_photo_id, f.photo);
    // The opening's own decode is the preview one: the file is smaller than its cap.
    EXPECT_FALSE(app.source_full_size);
    // The picture has all 96 pixels of the file and is still not marked full-size: the mark tells
    // how it was decoded, not how large it is.
    EXPECT_EQ(app.shown_picture->second->width, 96u);

    const ui::job::Loaded capped = worker_decode(f, 48), full = worker_decode(f, std::nullopt);
    EXPECT_FALSE(capped.full_size);
    EXPECT_EQ(capped.picture.width, 48u);
    EXPECT_TRUE(full.full_size);
    EXPECT_EQ(full.picture.width, 96u);

    struct Case {
        const char* name;
        std::vector<const ui::job::Loaded*> arrivals;
        std::uint32_t width;
        bool full_size;
    };
    const Case cases[] = {
        {"full size, then the preview", {&full, &capped}, 96, true},
        {"the preview, then full size", {&capped, &full}, 96, true},
        {"the preview alone", {&capped}, 48, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts as if no full-size decode had come; otherwise the third row's 48 would
        // be dropped.
        app.source_full_size = false;
        for (const ui::job::Loaded* m : c.arrivals) {
            // Builds a new message around a copy of the picture, so both decodes remain for the
            // rows that follow.
            app.job_sender().send(ui::job::Loaded{m->photo, m->picture, m->full_size});
            // `shown` may still hold from the message before. The frame that frames_until draws
            // ahead of its first check is what makes this wait count.
            ASSERT_TRUE(f.frames_until(harness, [&] { return f.shown(); }));
        }
        EXPECT_EQ(app.shown_picture->second->width, c.width);
        // Picture and source texture have to change together; either one keeping the old width
        // fails here.
        EXPECT_EQ(app.source_texture->width, c.width);
        EXPECT_EQ(app.source_full_size, c.full_size);
        EXPECT_EQ(app.source_photo, f.photo);
    }
}

// "100 %" on a DNG whose file went bad after its preview: the full-size decode fails, the preview
// stays on the canvas with the probe reading it, and no failure sentence is written.
TEST(CanvasDecodes, AFailedFullSizeDecodeOfADngKeepsItsPreviewShown) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    OneFile f(harness, "r.dng", dng_file());
    ui::App& app = *f.app;
    ASSERT_TRUE(f.frames_until(harness, [&] { return f.shown(); }));
    // Done once the preview is up. The stream closes with this statement, so the decode started
    // next finds the new bytes.
    std::ofstream(f.path, std::ios::binary | std::ios::trunc) << "II* no longer a raw file";
    app.start_full_res_render();
    ASSERT_EQ(app.full_res_photo, f.photo);
    // The failure is awaited first. `shown` can hold from before the decode began, so on its own
    // it would say nothing about what follows the failure.
    ASSERT_TRUE(f.frames_until(harness, [&] { return app.load_failed_photo == f.photo; }));
    ASSERT_TRUE(f.frames_until(harness, [&] { return f.shown(); }));
    harness.move_to(ImVec2(692, 430));
    harness.frame();
    EXPECT_EQ(app.display_texture->photo, f.photo);
    EXPECT_NE(app.display_texture->id, nullptr);
    EXPECT_EQ(app.shown_picture->second->width, 96u);
    EXPECT_FALSE(app.source_full_size);
    // At 100 % the 96-px picture covers the canvas's middle: no canvas colour, no sentence.
    const auto& p = ui::theme::dark_palette();
    EXPECT_NE(at(harness, 692, 430), pixel_of(p.canvas));
    EXPECT_TRUE(app.edit.pixel_probe.valid);
    EXPECT_TRUE(app.hover_color);
}

// A JPEG that does not decode: the failure sentence stands where the picture would, the probe and
// the hover colour stay off.
TEST(CanvasDecodes, ACorruptJpegShowsTheFailureSentenceAndNoProbe) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    // The space after the last escape also ends it; a hex digit there would be read as part of the
    // escape.
    const std::string bytes = "\xff\xd8\xff\xe0 not a picture after its first marker";
    OneFile f(harness, "broken.jpg", std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ui::App& app = *f.app;
    ASSERT_TRUE(f.frames_until(harness, [&] { return app.load_failed_photo == f.photo; }));
    harness.move_to(ImVec2(692, 434));
    harness.frame();
    // Holds with no texture at all as well as with another photo's; none may be put up for the
    // broken file.
    EXPECT_FALSE(app.display_texture && app.display_texture->photo == f.photo);
    EXPECT_FALSE(app.edit.pixel_probe.valid);
    EXPECT_FALSE(app.hover_color);
    const auto& p = ui::theme::dark_palette();
    const auto [ink, left] = centre_ink(harness, p);
    const std::string sentence = views::load_failed_text(app.load_failed_error);
    // rfind from position 0 can match only at the start, so this tests the prefix. The decoder's
    // own words after it are not fixed, only required not to be empty.
    EXPECT_EQ(sentence.rfind("The photo could not be opened: ", 0), 0u);
    EXPECT_GT(app.load_failed_error.size(), 0u);
    const float width = ui::theme::measure(ui::theme::TextStyle::Waiting, sentence).x;
    EXPECT_GT(ink, 60);
    EXPECT_NEAR(left, 692 - width / 2, 2);
}

TEST(CanvasDecodes, AFailedFullSizeDecodeKeepsThePreviewShown) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CanvasApp c(harness);
    ui::App& app = *c.app;
    c.show(600, 400);
    // The same failure that brings up the sentence when the open photo has no texture. Here it has
    // one, and the picture wins.
    app.job_sender().send(ui::job::LoadFailed{c.open(), "the raw decoder failed"});
    ASSERT_TRUE(drain_until(app, harness.gui(), [&] { return app.load_failed_photo == app.open_photo_id; }));
    harness.move_to(ImVec2(692, 434));
    // The picture stays: the quadrant colours around the middle, no failure sentence.
    EXPECT_EQ(at(harness, 600, 300), kQuadColours[0]);
    // The image spans x 276 to 1108 and y 157 to 711, so the two points lie well inside it, on
    // opposite sides of the seams at (692, 434).
    EXPECT_EQ(at(harness, 800, 600), kQuadColours[3]);
}

}  // namespace
}  // namespace vantorel::ui_test

namespace vantorel::ui_test {
namespace {

// ---- Rendered frames ----

// The quadrants photo rendered for real, Split and then Side clicked on the toolbar: the divider
// through the fitted photo, then both panes with their unedited and edited renders.
TEST(CanvasRendered, SplitAndSideClickedOnTheToolbar) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    Library lib;
    testing::write_quadrants(lib.photos / "q.jpg");
    {
        auto cat = catalog::Catalog::open(lib.catalog);
        ASSERT_TRUE(cat);
        ASSERT_TRUE(catalog::import::import_files(*cat, std::vector<std::filesystem::path>{std::filesystem::canonical(lib.photos / "q.jpg")}));
    }
    ui::LaunchOptions o = lib.options();
    o.view = ui::ViewMode::Edit;
    auto made = make_app(harness, o);
    ASSERT_TRUE(made);
    ui::App& app = **made;
    harness.set_body([&](ui::gui::Gui& gui) { app.ui_frame(gui, {true}); });
    // Draws until the open photo's texture is up and no render is waiting. Side needs the before
    // texture too, as its left pane is bare canvas until that comes. After ten seconds it gives up
    // with false, and the ASSERT around it ends the test.
    const auto settle = [&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            harness.frame();
            const bool shown = app.display_texture && app.display_texture->photo == app.open_photo_id;
            if (shown && !app.preview_dirty && (app.compare_mode != ui::CompareMode::Side || app.before_texture))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    ASSERT_TRUE(settle());
    // The sizes below are measured outside a frame, and ImGui works on whichever context is
    // current, so the harness's has to be set first.
    ImGui::SetCurrentContext(harness.gui().context());
    const float edit = ui::widgets::theme_button_size("Edit").x, split = ui::widgets::theme_button_size("Split").x;
    const float side = ui::widgets::theme_button_size("Side").x;
    const auto& p = ui::theme::dark_palette();
    const Rect image = views::canvas_geometry(kCanvas, 600, 400, 600, true, 1, {0, 0}).image;

    // The buttons begin at x 258 with 6 points between them, so this is the middle of the second
    // one. The widths are measured because they depend on the label and the font.
    harness.click(ImVec2(258 + edit + 6 + split / 2, 53));
    ASSERT_EQ(app.compare_mode, ui::CompareMode::Split);
    // Below the canvas, which ends at y 812, so no hovered button or photo changes the pixels read
    // next.
    harness.move_to(ImVec2(700, 860));
    ASSERT_TRUE(settle());
    // Nothing has dragged the divider, so it stands at its starting place in the middle: 276 + 416
    // = 692.
    const float x = image.min.x + 0.5f * (image.max.x - image.min.x);
    EXPECT_EQ(at(harness, x, image.min.y + 100), (Pixel{255, 255, 255, 255}));
    // A bound instead of an exact colour, since the pixel has been through a JPEG and a render. It
    // lies in the upper left, red quadrant.
    EXPECT_GT(at(harness, image.min.x + 100, image.min.y + 100).r, 150);
    testing::keep_shot(harness, "canvas_rendered_split");

    harness.click(ImVec2(258 + edit + 6 + split + 6 + side / 2, 53));
    ASSERT_EQ(app.compare_mode, ui::CompareMode::Side);
    harness.move_to(ImVec2(700, 860));
    ASSERT_TRUE(settle());
    // Takes the size of the texture really rendered, so the expected panes follow it.
    const auto [left, right] = views::side_panes(kCanvas, app.display_texture->width, app.display_texture->height);
    // No edit has been made, so both renders must show the same quadrants: red in the upper left
    // and green in the upper right.
    for (const Rect& pane : {left, right}) {
        const float w = pane.max.x - pane.min.x, h = pane.max.y - pane.min.y;
        EXPECT_GT(at(harness, pane.min.x + 0.25f * w, pane.min.y + 0.25f * h).r, 150);
        EXPECT_GT(at(harness, pane.min.x + 0.75f * w, pane.min.y + 0.25f * h).g, 150);
        EXPECT_EQ(at(harness, pane.min.x - 3, (pane.min.y + pane.max.y) / 2), pixel_of(p.canvas));
    }
    testing::keep_shot(harness, "canvas_rendered_side");
}

}  // namespace
}  // namespace vantorel::ui_test
