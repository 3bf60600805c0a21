// The crop tool on the canvas: the shaded and outlined frame with its guides and suggestion, the
// nine drag regions and their handles, and the ruler.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "crop_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/engine/geometry.hpp"
#include "vantorel/ui/views/edit/canvas.hpp"
#include "vantorel/ui/views/edit/canvas_tools.hpp"
#include "vantorel/ui/views/edit/crop_math.hpp"
#include "vantorel/ui/views/edit/crop_panel.hpp"

namespace vantorel::ui_test {
namespace {

using namespace crop;
namespace tools = ui::views::canvas_tools;
namespace views = ui::views;
namespace cm = ui::views::crop_math;
using testing::Pixel;
using testing::over;
using testing::pixel_of;
using ui::CropGuides;

// The canvas of a 1440 x 900 window: between the side panels, the toolbar and the filmstrip.
const views::Rect kCanvas{{248, 68}, {1136, 812}};
// Crops are fractions of each side, so the 3 : 2 shape matters in the expected numbers: a crop of
// 0.4 by 0.4 covers 240 x 160 pixels, and a crop that is square in pixels is 1.5 times as tall as
// it is wide in crop units.
constexpr std::uint32_t kPhotoW = 600, kPhotoH = 400;
// Black at alpha 148 leaves 107/255, about 42 %, of the colour beneath it: a channel of 200 reads
// back as about 84.
constexpr ui::gui::Rgba kShade{0, 0, 0, 148};
constexpr Pixel kWhite{255, 255, 255, 255};

// The quadrants' colours as they read back.
constexpr std::array<Pixel, 4> kQuad = [] {
    // The order is top-left, top-right, bottom-left, bottom-right, which photo_at() relies on: the
    // fraction (0.9, 0.1) adds 0 for the upper half and 1 for the right half and picks the second
    // colour.
    std::array<Pixel, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& c = testing::kQuadrantColours[i];
        out[i] = Pixel{c[0], c[1], c[2], 255};
    }
    return out;
}();
// The photo's colour at a fraction away from the quadrants' borders.
Pixel photo_at(std::array<float, 2> f) { return kQuad[(f[1] < 0.5f ? 0 : 2) + (f[0] < 0.5f ? 0 : 1)]; }

// The crop tool over a 600 x 400 photo of quadrants whose frames never render: the canvas shows
// a texture of the same quadrants, so the colours under the frame are known exactly.
struct CropCanvas : PhotoCropApp {
    // Held by reference, so the harness has to outlive the fixture.
    testing::UiHarness& harness;
    // Callbacks the `after` hook runs in order, once a frame. A test that records frames clears
    // the list when it has seen enough, so that later frames aren't counted.
    std::vector<std::function<void()>> each_frame;

    // The hook captures `this`, so the fixture must stay where it was constructed. The pointer is
    // parked at (20, 880), left of the canvas that begins at x = 248, so that no handle starts out
    // hovered.
    explicit CropCanvas(testing::UiHarness& h) : PhotoCropApp(h, testing::write_quadrants, false), harness(h) {
        if (!app) return;
        const ImTextureID id = h.gui().textures().upload("crop-canvas-test", 256, 256, testing::quadrant_rgba(256, 256));
        // The 256 x 256 texture is declared as a 600 x 400 picture. The stretch is harmless: the
        // quadrants meet in the middle of each side, so their borders stay at the fraction 0.5.
        app->display_texture = ui::ShownTexture{{}, id, photo, kPhotoW, kPhotoH};
        after = [this] {
            for (auto& f : each_frame) f();
        };
        h.move_to(ImVec2(20, 880));
        h.frames(2);
    }
    // Computed with the view's own geometry function from the app's current fit, zoom and pan, so
    // the expected positions follow the canvas. The longer original side is passed as 0 when the
    // photo has no row.
    tools::PhotoRect rect() const {
        const catalog::PhotoRecord* row = app->photo_row(photo);
        const std::uint32_t orig = row ? std::max(row->width, row->height) : 0;
        const auto g = views::canvas_geometry(kCanvas, kPhotoW, kPhotoH, orig, app->fit, app->zoom, app->edit.pan);
        return {g.image.min, g.image.max};
    }
    ImVec2 at(std::array<float, 2> p) const { return rect().screen(p); }
    // Worked out from the recipe at each call, so a call after a drag gives the new frame. A test
    // that needs the old one has to keep a copy.
    tools::CropFrame frame() const { return tools::crop_frame(rect(), app->recipe.geometry.crop); }
    // The geometry as the start of a case, recorded as a step of its own.
    void set_geometry(Geometry g) {
        // Assigned into the same recipe object, so references to its geometry taken by a test stay
        // valid. The commit keeps the setup apart from the step the test looks for, which is why
        // the history size has to be read after this call. The frames bring the canvas up to date.
        app->recipe.geometry = std::move(g);
        app->commit_history("start");
        harness.frames(2);
    }
    // The conversion drops the fraction, so a point names the pixel it lies in. Coordinates must
    // not be negative and must lie in the window.
    Pixel pixel(ImVec2 p) { return harness.pixel(std::uint32_t(p.x), std::uint32_t(p.y)); }
    // Labels of the rows added since the history had `before` rows. New rows are expected at the
    // front: with 3 before and 4 now, only row 0 is read. Adding to `i` instead of subtracting
    // from the unsigned size keeps a shorter history from wrapping around; it gives an empty list.
    std::vector<std::string> labels(std::size_t before) const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i + before < app->history_rows.size(); ++i) out.push_back(app->history_rows[i].label);
        return out;
    }
};

// The crop is x, y, width and height, not two corners, each as a fraction of the photo.
Geometry cropped(std::array<float, 4> crop, std::string aspect = "free", float angle = 0) {
    Geometry g;
    g.crop = crop;
    g.aspect = std::move(aspect);
    g.angle = angle;
    return g;
}

void expect_crop(const std::array<float, 4>& got, const std::array<float, 4>& want, float tolerance,
                 const std::string& what) {
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " [" << i << "]";
}

// ---- Without a window ----

TEST(CropRegions, NineRegionsAroundTheFrameInTheirOrder) {
    // Whole numbers keep the exact float comparisons below valid. An edge strip reaches 6 points
    // to each side of its edge (94 to 106 around x = 100) and stops 8 short of the corners; a
    // corner is a 16 point square around its point; the body starts 8 points in. That leaves a gap
    // of 2 points, x from 106 to 108, between the left strip and the body.
    const tools::CropFrame f{{100, 200}, {300, 350}};
    const auto regions = tools::crop_regions(f);
    struct Want {
        const char* name;
        cm::Direction direction;
        ImVec2 min, max;
    };
    const Want want[] = {
        {"move", {0, 0}, {108, 208}, {292, 342}}, {"l", {-1, 0}, {94, 208}, {106, 342}},
        {"r", {1, 0}, {294, 208}, {306, 342}},    {"t", {0, -1}, {108, 194}, {292, 206}},
        {"b", {0, 1}, {108, 344}, {292, 356}},    {"tl", {-1, -1}, {92, 192}, {108, 208}},
        {"tr", {1, -1}, {292, 192}, {308, 208}},  {"bl", {-1, 1}, {92, 342}, {108, 358}},
        {"br", {1, 1}, {292, 342}, {308, 358}},
    };
    for (std::size_t i = 0; i < regions.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(regions[i].name, want[i].name);
        EXPECT_EQ(regions[i].direction, want[i].direction);
        EXPECT_EQ(regions[i].min.x, want[i].min.x);
        EXPECT_EQ(regions[i].min.y, want[i].min.y);
        EXPECT_EQ(regions[i].max.x, want[i].max.x);
        EXPECT_EQ(regions[i].max.y, want[i].max.y);
    }
    // The frame maps the normalised crop linearly onto the photo's rectangle.
    const auto frame = tools::crop_frame({{100, 50}, {500, 250}}, {0.25f, 0.5f, 0.5f, 0.25f});
    // 100 + 0.25 * 400 = 200 and 100 + 0.75 * 400 = 400 across; 50 + 0.5 * 200 = 150 and 50 + 0.75
    // * 200 = 200 down. The fractions are exact in binary, so no tolerance is needed.
    EXPECT_EQ(frame.min.x, 200);
    EXPECT_EQ(frame.min.y, 150);
    EXPECT_EQ(frame.max.x, 400);
    EXPECT_EQ(frame.max.y, 200);
}

// The angle is measured to the nearer axis, with y pointing down, so a line falling to the right
// is positive. Drawing it the other way round gives the same angle. A line at 60 degrees is 30
// short of plumb and gives -30. Both diagonals give +45, so the tie never comes out as -45.
TEST(CropRuler, TheLinesDeviationFromLevelOrPlumb) {
    const float c30 = 100 * std::cos(30 / 57.29578f), s30 = 100 * std::sin(30 / 57.29578f);
    struct Case {
        ImVec2 d;
        float angle;
    };
    const Case cases[] = {
        {{100, 0}, 0},     {{-100, 0}, 0},    {{0, 100}, 0},    {{0, -100}, 0},     {{c30, s30}, 30},
        {{c30, -s30}, -30}, {{-c30, -s30}, 30}, {{s30, c30}, -30}, {{100, 100}, 45}, {{100, -100}, 45},
        {{100, 10}, 5.7106f},
    };
    for (const Case& c : cases) EXPECT_NEAR(tools::ruler_angle(c.d), c.angle, 1e-3f) << c.d.x << "," << c.d.y;
}

// The values are compared exactly, so the table has to hold the same rounded floats as these
// expressions. Diagonals has no fractions of its own; its two lines are checked by pixels in the
// drawing test.
TEST(CropGuidesTable, FractionsOfEachOverlay) {
    const auto list = [](CropGuides g) {
        const auto f = tools::guide_fractions(g);
        return std::vector<float>(f.begin(), f.end());
    };
    EXPECT_EQ(list(CropGuides::Thirds), (std::vector<float>{1.0f / 3, 2.0f / 3}));
    EXPECT_EQ(list(CropGuides::GoldenRatio), (std::vector<float>{0.382f, 0.618f}));
    EXPECT_EQ(list(CropGuides::Grid), (std::vector<float>{1.0f / 6, 1.0f / 3, 0.5f, 2.0f / 3, 5.0f / 6}));
    EXPECT_TRUE(list(CropGuides::Diagonals).empty());
    EXPECT_TRUE(list(CropGuides::None).empty());
}

// ---- Handles ----

TEST(CropHandles, EachRegionDragsItsEdgesAndTheLaterRegionWins) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CropCanvas c(harness);
    ASSERT_TRUE(c.shown);
    const cm::Rect start{0.25f, 0.25f, 0.5f, 0.5f};
    struct Case {
        std::string what;
        cm::Rect crop;
        // The press point from the frame's corners: left or right (0, 1) plus points, top or bottom.
        float fx, dx, fy, dy;
        const char* region;  // nullptr: the press falls between regions and nothing changes
    };
    const std::vector<Case> cases = {
        {"body", start, 0.5f, 0, 0.5f, 0, "move"},
        {"left edge", start, 0, 0, 0.5f, 0, "l"},
        {"left edge inside", start, 0, 5, 0.5f, 0, "l"},
        {"right edge outside", start, 1, 5, 0.5f, 0, "r"},
        {"top edge", start, 0.5f, 0, 0, -5, "t"},
        {"bottom edge", start, 0.5f, 0, 1, 5, "b"},
        {"top-left corner", start, 0, -7, 0, -7, "tl"},
        {"top-right corner", start, 1, 7, 0, 0, "tr"},
        {"bottom-left corner", start, 0, 0, 1, 7, "bl"},
        {"bottom-right corner", start, 1, 0, 1, 0, "br"},
        {"corner beside the left edge", start, 0, 2, 0, 7, "tl"},
        {"between the left edge and the body", start, 0, 7, 0.5f, 0, nullptr},
        {"outside every region", start, 0, -12, 0.5f, 0, nullptr},
        // A frame 12 points wide: the top corners overlap and the right one, made later, wins.
        {"overlapping corners", {0.25f, 0.25f, 12.0f / c.rect().size().x, 0.3f}, 0, 6, 0, 0, "tr"},
    };
    // The picture's pixel size goes into the expected crops below, together with the geometry.
    const auto picture = c.app->crop_picture();
    ASSERT_TRUE(picture);
    const ImVec2 move(18, 12);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c.set_geometry(cropped(k.crop));
        const tools::CropFrame f = c.frame();
        // `fx` and `fy` choose a corner or a point between, `dx` and `dy` add points. The press at
        // (2, 7) from the top-left corner is within its 8 points, while the left strip only begins
        // 8 below it. The press 7 points inside the left edge lies past the strip's 6 and before
        // the body's 8.
        const ImVec2 from(f.min.x + k.fx * (f.max.x - f.min.x) + k.dx, f.min.y + k.fy * (f.max.y - f.min.y) + k.dy);
        // Read after set_geometry(), so its "start" step isn't counted as one of the drag's.
        const std::size_t before = c.app->history_rows.size();
        harness.drag(from, ImVec2(from.x + move.x, from.y + move.y), 6);
        const Geometry g = c.app->recipe.geometry;
        if (!k.region) {
            EXPECT_EQ(g.crop, k.crop);
            EXPECT_TRUE(c.labels(before).empty());
            continue;
        }
        const auto regions = tools::crop_regions(f);
        const auto region = std::ranges::find(regions, std::string_view(k.region), &tools::CropRegion::name);
        ASSERT_NE(region, regions.end());
        const auto delta = c.rect().movement(move);
        // The expected crop comes from crop_math directly, with the whole movement applied once to
        // the starting crop. `k.crop` is passed separately because `g` already holds the dragged
        // crop.
        const cm::Rect want = region->direction == cm::Direction{0, 0}
                                  ? cm::move_crop(g, picture->width, picture->height, k.crop, delta)
                                  : cm::resize_crop(g, picture->width, picture->height, k.crop, region->direction, delta);
        // Exact equality over a drag of 6 steps: each step has to start again from the crop at the
        // press, since adding up small steps could round differently.
        EXPECT_EQ(g.crop, want);
        // Without this the case would also pass if neither the tool nor crop_math moved anything.
        EXPECT_NE(g.crop, k.crop);
        EXPECT_EQ(c.labels(before), std::vector<std::string>{"Crop"});
        EXPECT_FALSE(c.app->crop_state.drag_start);
    }
}

// The reference `g` follows the live recipe through each set_geometry() and drag, so values from
// before a drag must be copied first.
TEST(CropHandles, DragsKeepThePictureEdgeTheRatioAndTheAnchors) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CropCanvas c(harness);
    ASSERT_TRUE(c.shown);
    const auto picture = c.app->crop_picture();
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width, kPhotoW);
    const Geometry& g = c.app->recipe.geometry;
    const float sx = c.rect().size().x, sy = c.rect().size().y;

    // The toolkit puts the pointer on whole points: the drags start on one and move by whole points.
    const auto whole = [](ImVec2 q) { return ImVec2(std::floor(q.x), std::floor(q.y)); };
    // "br" of the full frame outwards: the frame stays the whole picture.
    c.set_geometry(cropped({0, 0, 1, 1}, "original"));
    // Rounding down moves the press by less than a point, well inside the corner's 8 points, and
    // the travelled distance stays exactly the one written.
    const ImVec2 br = whole(c.frame().max);
    harness.drag(br, ImVec2(br.x + 60, br.y + 45), 5);
    // Within the engine's fit tolerance of the frame.
    expect_crop(g.crop, {0, 0, 1, 1}, 1.01e-4f, "outwards");
    // Inwards with "original": the photo's proportions, anchored at the top-left; the axis that
    // changed more leads.
    c.set_geometry(cropped({0, 0, 1, 1}, "original"));
    // With the photo about 1.5 times as wide as tall on screen, 40 points down are worth about as
    // much as 60 across, so the 250 across lead and set both sides.
    harness.drag(br, ImVec2(br.x - 250, br.y - 40), 5);
    EXPECT_EQ(g.crop[0], 0);
    EXPECT_EQ(g.crop[1], 0);
    EXPECT_NEAR(g.crop[2], 1 - 250 / sx, 1e-5f);
    EXPECT_NEAR(g.crop[3], 1 - 250 / sx, 1e-5f) << "600 : 400 in pixels is 1 : 1 in crop units";

    // "l" with "free": only the left edge moves.
    const cm::Rect mid{0.3f, 0.3f, 0.4f, 0.4f};
    c.set_geometry(cropped(mid, "free"));
    const ImVec2 l = whole(ImVec2(c.frame().min.x, (c.frame().min.y + c.frame().max.y) / 2));
    // The 30 points downwards must have no effect on an edge handle. The right edge stays at 0.3 +
    // 0.4 = 0.7, so the width grows by what the left edge moved.
    harness.drag(l, ImVec2(l.x - 60, l.y + 30), 5);
    expect_crop(g.crop, {0.3f - 60 / sx, 0.3f, 0.4f + 60 / sx, 0.4f}, 1e-5f, "free");
    // With "1:1" the height follows the width (600 : 400 of it in crop units), centred.
    c.set_geometry(cropped(mid, "1:1"));
    // The starting crop isn't square in pixels (240 x 160); the drag brings the ratio in. The
    // height grows to both sides of the crop's vertical middle, 0.3 + 0.4 / 2 = 0.5.
    harness.drag(l, ImVec2(l.x - 60, l.y + 30), 5);
    const float w = 0.4f + 60 / sx, h = w * 1.5f;
    expect_crop(g.crop, {0.3f - 60 / sx, 0.5f - h / 2, w, h}, 1e-5f, "1:1");
    EXPECT_GT(sy, 0);

    // "move" against the edge of a picture turned by 10 degrees slides along it.
    Geometry turned = cropped({0.3f, 0.3f, 0.3f, 0.3f}, "free", 10);
    // The starting crop is first fitted into the turned picture, so the drag begins from a valid
    // one.
    turned.crop = engine::geometry::fit_crop(turned, kPhotoW, kPhotoH, turned.crop);
    c.set_geometry(turned);
    // A copy: `g` changes during the drag, and the expected move needs the crop from before it.
    const cm::Rect before = g.crop;
    const ImVec2 body((c.frame().min.x + c.frame().max.x) / 2, (c.frame().min.y + c.frame().max.y) / 2);
    harness.drag(body, ImVec2(body.x + 400, body.y + 300), 8);
    const auto want = cm::move_crop(g, kPhotoW, kPhotoH, before, c.rect().movement(ImVec2(400, 300)));
    EXPECT_EQ(g.crop, want);
    EXPECT_TRUE(engine::geometry::crop_fits(g, kPhotoW, kPhotoH, g.crop));
    EXPECT_GT(g.crop[0], before[0]);
    EXPECT_GT(g.crop[1], before[1]);
    EXPECT_LT(g.crop[0] + g.crop[2], 1.0f) << "stopped by the turned edge, not the frame";
    // A move that is stopped must not shrink the crop.
    EXPECT_EQ(g.crop[2], before[2]);
}

TEST(CropHandles, ADragChangesTheCropLiveAndRecordsOneStepAtRelease) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CropCanvas c(harness);
    ASSERT_TRUE(c.shown);
    c.set_geometry(cropped({0.25f, 0.25f, 0.5f, 0.5f}, "free"));
    const std::size_t before = c.app->history_rows.size();
    std::vector<cm::Rect> seen;
    std::vector<bool> dirty, started;
    // Runs for each frame of the drag. `preview_dirty` is cleared at the end, so a true value in
    // the next frame was set by that frame and isn't left over.
    c.each_frame.push_back([&] {
        seen.push_back(c.app->recipe.geometry.crop);
        dirty.push_back(c.app->preview_dirty);
        started.push_back(c.app->crop_state.drag_start.has_value());
        c.app->preview_dirty = false;
    });
    const ImVec2 from = c.frame().max;
    harness.drag(from, ImVec2(from.x - 90, from.y - 60), 30);
    c.each_frame.clear();
    // Frames: the move there, the press, 30 moves and the release.
    ASSERT_EQ(seen.size(), 33u);
    // Index 0 is the move to the handle, 1 the press, 2 to 31 the moves and 32 the release. The
    // drag counts as started from the press on, before the pointer has moved.
    EXPECT_FALSE(started[0]);
    for (std::size_t i = 1; i < 32; ++i) {
        EXPECT_TRUE(dirty[i]) << "frame " << i;
        EXPECT_TRUE(started[i]) << "frame " << i;
    }
    // Each move is 3 points left and 2 up (90 / 30 and 60 / 30), so no two successive crops may be
    // equal. The comparison starts at 2, whose predecessor is the crop at the press.
    for (std::size_t i = 2; i < 32; ++i) EXPECT_NE(seen[i], seen[i - 1]) << "frame " << i;
    EXPECT_FALSE(started[32]);
    EXPECT_EQ(c.labels(before), std::vector<std::string>{"Crop"});
    EXPECT_LT(c.app->recipe.geometry.crop[2], 0.5f);
    EXPECT_EQ(c.app->recipe.geometry.crop[0], 0.25f) << "the top-left corner stays";
}

TEST(CropHandles, AHandleIsAccentWhileHoveredOrDraggedAndWhiteOtherwise) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CropCanvas c(harness);
    ASSERT_TRUE(c.shown);
    // The handles lie inside the photo here, clear of the canvas border. Each probe is a point or
    // so from the handle's centre.
    c.set_geometry(cropped({0.25f, 0.25f, 0.5f, 0.5f}, "free"));
    const Pixel accent = pixel_of(ui::theme::dark_palette().accent);
    const tools::CropFrame f = c.frame();
    // Inside each handle, clear of its soft rim (the edge handles are 4 points thick).
    const ImVec2 br(f.max.x + 1.5f, f.max.y + 1.5f), r(f.max.x + 0.5f, (f.min.y + f.max.y) / 2),
        b((f.min.x + f.max.x) / 2, f.max.y + 0.5f), tl(f.min.x - 1.5f, f.min.y - 1.5f);
    for (const ImVec2 q : {br, r, b, tl}) EXPECT_EQ(c.pixel(q), kWhite) << q.x << "," << q.y;
    harness.move_to(ImVec2(f.max.x + 1, f.max.y + 1));
    harness.frame();
    EXPECT_EQ(c.pixel(br), accent);
    // The neighbouring edge handle shows that hovering colours one handle, not the whole frame.
    EXPECT_EQ(c.pixel(r), kWhite);
    testing::keep_shot(harness, "crop_handle_hovered");
    // Held and dragged away from the handle: it follows the pointer and stays accent.
    harness.press(ImVec2(f.max.x + 1, f.max.y + 1));
    harness.move_to(ImVec2(f.max.x - 40, f.max.y - 30));
    // Read again because the corner has followed the pointer: 41 points left and 31 up from the
    // press.
    const tools::CropFrame moved = c.frame();
    EXPECT_EQ(c.pixel(ImVec2(moved.max.x + 1.5f, moved.max.y + 1.5f)), accent);
    harness.release(ImVec2(f.max.x - 40, f.max.y - 30));
    harness.move_to(ImVec2(20, 880));
    harness.frame();
    const tools::CropFrame after = c.frame();
    EXPECT_EQ(c.pixel(ImVec2(after.max.x + 1.5f, after.max.y + 1.5f)), kWhite);
}

TEST(CropHandles, NothingDrawnOrDraggedWithoutTheOpenPhotosPicture) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CropCanvas c(harness);
    ASSERT_TRUE(c.shown);
    c.set_geometry(cropped({0.25f, 0.25f, 0.5f, 0.5f}, "free"));
    const ImVec2 above = c.at({0.1f, 0.1f});
    // Shows first that the tool does draw at this point, or the unshaded colour below would prove
    // nothing.
    ASSERT_NE(c.pixel(above), photo_at({0.1f, 0.1f})) << "shaded while the picture is the open photo's";
    // The picture shown is another photo's: the canvas keeps the texture, the tool does nothing.
    c.app->shown_picture->first = c.photo + 1000;
    ASSERT_FALSE(c.app->crop_picture());
    harness.frames(2);
    EXPECT_EQ(c.pixel(above), photo_at({0.1f, 0.1f}));
    const Geometry before = c.app->recipe.geometry;
    // Pressing the corner where the handle would be must leave the whole geometry alone, not only
    // the crop.
    harness.drag(c.frame().max, ImVec2(c.frame().max.x - 50, c.frame().max.y - 50), 4);
    EXPECT_EQ(c.app->recipe.geometry, before);
}

// ---- Drawing ----

TEST(CropDrawing, ShadingAroundTheCropAndItsWhiteOutline) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CropCanvas c(harness);
    ASSERT_TRUE(c.shown);
    c.set_geometry(cropped({0.25f, 0.25f, 0.5f, 0.5f}, "free"));
    // With no guides, a pixel inside the crop can be compared exactly with the photo.
    c.app->crop_state.guides = CropGuides::None;
    harness.frames(2);
    testing::keep_shot(harness, "crop_frame");
    // Above, below, left and right of the crop: the shade over the photo; inside: the photo.
    for (const std::array<float, 2> f : {std::array<float, 2>{0.1f, 0.1f}, {0.9f, 0.1f}, {0.6f, 0.9f}, {0.1f, 0.4f},
                                         {0.1f, 0.6f}, {0.9f, 0.6f}, {0.9f, 0.4f}, {0.02f, 0.98f}})
        EXPECT_TRUE(c.pixel(c.at(f)).near(over(kShade, photo_at(f)), 1)) << f[0] << "," << f[1] << " " << c.pixel(c.at(f));
    // One point in each quadrant, so a tint anywhere in the crop's interior would show in at least
    // one colour.
    for (const std::array<float, 2> f : {std::array<float, 2>{0.3f, 0.3f}, {0.7f, 0.3f}, {0.3f, 0.7f}, {0.7f, 0.7f}})
        EXPECT_EQ(c.pixel(c.at(f)), photo_at(f)) << f[0] << "," << f[1];
    // The outline: 1.5 points of white across each edge.
    const tools::CropFrame fr = c.frame();
    // 40 points off the middle of each side, where the edge handles sit; they would add white
    // pixels to the count.
    const float mx = (fr.min.x + fr.max.x) / 2 - 40, my = (fr.min.y + fr.max.y) / 2 - 40;
    const auto white_across = [&](ImVec2 edge, ImVec2 step) {
        int n = 0;
        for (int i = -3; i <= 3; ++i) n += c.pixel(ImVec2(edge.x + step.x * float(i), edge.y + step.y * float(i))) == kWhite;
        return n;
    };
    for (const ImVec2 e : {ImVec2(fr.min.x, my), ImVec2(fr.max.x, my)}) {
        EXPECT_GE(white_across(e, ImVec2(1, 0)), 1);
        EXPECT_LE(white_across(e, ImVec2(1, 0)), 2);
    }
    for (const ImVec2 e : {ImVec2(mx, fr.min.y), ImVec2(mx, fr.max.y)}) {
        EXPECT_GE(white_across(e, ImVec2(0, 1)), 1);
        EXPECT_LE(white_across(e, ImVec2(0, 1)), 2);
    }
}

// Whether a guide line lightens the red photo within a point of `q` (the lines are 0.8 points of
// translucent white, so partly covered pixels).
bool guide_near(CropCanvas& c, ImVec2 q) {
    // The 3 x 3 pixels around `q` allow for the line's position between pixels. Green is the
    // channel to watch, as translucent white raises it over red; a rise of 12 or less counts as no
    // line.
    for (int d = -1; d <= 1; ++d)
        for (int e = -1; e <= 1; ++e) {
            const Pixel p = c.pixel(ImVec2(q.x + float(d), q.y + float(e)));
            if (p.g > kQuad[0].g + 12) return true;
        }
    return false;
}

TEST(CropDrawing, GuidesOfEachOverlayAtTheirFractions) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CropCanvas c(harness);
    ASSERT_TRUE(c.shown);
    // Inside the red quadrant, so everything the guides leave alone is red.
    c.set_geometry(cropped({0.04f, 0.04f, 0.42f, 0.42f}, "free"));
    // Holds each fraction the overlays use, plus 0.25, 0.45 and 0.75, where none has a straight
    // line. Each overlay is thus also checked for the lines it must not draw.
    const std::vector<float> probes{1.0f / 6, 0.25f, 1.0f / 3, 0.382f, 0.45f, 0.5f, 0.618f, 2.0f / 3, 0.75f, 5.0f / 6};
    struct Case {
        CropGuides guides;
        std::vector<float> lines;
        bool diagonals;
    };
    const Case cases[] = {
        {CropGuides::Thirds, {1.0f / 3, 2.0f / 3}, false},
        {CropGuides::GoldenRatio, {0.382f, 0.618f}, false},
        {CropGuides::Grid, {1.0f / 6, 1.0f / 3, 0.5f, 2.0f / 3, 5.0f / 6}, false},
        {CropGuides::Diagonals, {}, true},
        {CropGuides::None, {}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(ui::views::crop_panel::guides_name(k.guides)));
        c.app->crop_state.guides = k.guides;
        harness.frames(2);
        const tools::CropFrame f = c.frame();
        const float w = f.max.x - f.min.x, h = f.max.y - f.min.y;
        // Down each vertical line and along each horizontal one, at 0.09 of the other side (off
        // every other line and the diagonals).
        for (const float t : probes) {
            // Finding a float by equality works because both lists are written with the same
            // expressions.
            const bool line = std::ranges::find(k.lines, t) != k.lines.end();
            EXPECT_EQ(guide_near(c, ImVec2(f.min.x + t * w, f.min.y + 0.09f * h)), line) << "x at " << t;
            EXPECT_EQ(guide_near(c, ImVec2(f.min.x + 0.09f * w, f.min.y + t * h)), line) << "y at " << t;
        }
        // (t, t) lies on the falling diagonal and (1 - t, t) on the rising one. These fractions
        // miss the grid lines, so only diagonals can lighten them.
        for (const float t : {0.25f, 0.45f, 0.75f}) {
            EXPECT_EQ(guide_near(c, ImVec2(f.min.x + t * w, f.min.y + t * h)), k.diagonals) << "falling at " << t;
            EXPECT_EQ(guide_near(c, ImVec2(f.max.x - t * w, f.min.y + t * h)), k.diagonals) << "rising at " << t;
        }
        if (k.guides == CropGuides::Diagonals) testing::keep_shot(harness, "crop_guides_diagonals");
        if (k.guides == CropGuides::Grid) testing::keep_shot(harness, "crop_guides_grid");
    }
}

// The crop covers the full photo, so no shade lies over the suggestions and the accent can be
// matched exactly.
TEST(CropDrawing, TheHighlightedSuggestionIsOutlinedInTheAccentWhileItIsInTheList) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CropCanvas c(harness);
    ASSERT_TRUE(c.shown);
    c.set_geometry(cropped({0, 0, 1, 1}, "original"));
    ui::CropState& state = c.app->crop_state;
    state.guides = CropGuides::None;
    state.suggestions = {{"1:1", "Centers the main detail", {0.1f, 0.2f, 0.3f, 0.45f}},
                         {"16:9", "Places the main detail on a third", {0.55f, 0.1f, 0.4f, 0.35f}}};
    const Pixel accent = pixel_of(ui::theme::dark_palette().accent);
    const tools::PhotoRect r = c.rect();
    // Across each suggestion's left edge: 2 points of the accent.
    const auto accent_across = [&](const std::array<float, 4>& s) {
        // The middle of the suggestion's left edge, away from its corners.
        const ImVec2 e = r.screen({s[0], s[1] + s[3] / 2});
        int n = 0;
        for (int i = -3; i <= 3; ++i) n += c.pixel(ImVec2(e.x + float(i), e.y)) == accent;
        return n;
    };
    struct Case {
        std::optional<std::size_t> highlighted;
        int first, second;  // accent pixels across each
    };
    // With two suggestions the valid indices are 0 and 1. The index 2, just past the end, and 7
    // must outline nothing and must not read outside the list.
    const Case cases[] = {{0, 2, 0}, {1, 0, 2}, {std::nullopt, 0, 0}, {2, 0, 0}, {7, 0, 0}};
    for (const Case& k : cases) {
        state.highlighted = k.highlighted;
        harness.frames(2);
        EXPECT_EQ(accent_across(state.suggestions[0].crop), k.first) << k.highlighted.value_or(99);
        EXPECT_EQ(accent_across(state.suggestions[1].crop), k.second) << k.highlighted.value_or(99);
        if (k.highlighted == 1u) testing::keep_shot(harness, "crop_suggestion_outlined");
    }
}

// ---- Ruler ----

TEST(CropRuler, AStrokeBecomesLevelOnceLongerThanTenPoints) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    CropCanvas c(harness);
    ASSERT_TRUE(c.shown);
    const auto picture = c.app->crop_picture();
    ASSERT_TRUE(picture);
    // Strokes of whole points, as the toolkit places the pointer.
    struct Case {
        std::string what;
        float angle;       // before
        ImVec2 stroke;     // from the photo's centre
        bool ruler_after;  // the ruler still on
        float want;        // the angle after
    };
    // A level or plumb stroke deviates by 0 and leaves 3. (173, 100) falls by about 30 degrees,
    // and 20 + 30 stops at the limit of 45. (300, 21) is about 4.004 degrees and rounds to 4. (6,
    // 8) is exactly 10 points long, which isn't enough; the ruler then stays on for another try.
    const std::vector<Case> cases = {
        {"horizontal", 3, {200, 0}, false, 3},
        {"vertical", 3, {0, -150}, false, 3},
        {"30 degrees at 20", 20, {173, 100}, false, 45},
        {"falling by 4", 0, {300, 21}, false, 4},
        {"ten points", 0, {6, 8}, true, 0},
        {"under ten points", 0, {3, -4}, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Geometry g = cropped({0, 0, 1, 1}, "original");
        g = cm::set_crop_angle(g, picture->width, picture->height, k.angle);
        c.set_geometry(g);
        // Switched on for each case, as a completed stroke turns it off.
        c.app->crop_state.ruler = true;
        harness.frame();
        const std::size_t before = c.app->history_rows.size();
        const ImVec2 at = c.at({0.4f, 0.5f}), from(std::floor(at.x), std::floor(at.y));
        const ImVec2 to(from.x + k.stroke.x, from.y + k.stroke.y);
        harness.move_to(from);
        harness.press(from);
        // The fifth move ends on the release point, so the release itself adds no distance.
        for (int i = 1; i <= 5; ++i)
            harness.move_to(ImVec2(from.x + k.stroke.x * float(i) / 5, from.y + k.stroke.y * float(i) / 5));
        if (k.stroke.x > 100) {
            // The line from the press to the pointer, in the accent.
            const Pixel mid = c.pixel(ImVec2(from.x + k.stroke.x / 2, from.y + k.stroke.y / 2));
            // The tolerance is wide because the thin line is smoothed and its pixels mix with the
            // photo.
            EXPECT_TRUE(mid.near(pixel_of(ui::theme::dark_palette().accent), 60)) << mid;
            if (k.want == 45) testing::keep_shot(harness, "crop_ruler_line");
        }
        EXPECT_EQ(c.app->recipe.geometry.angle, cm::set_crop_angle(g, picture->width, picture->height, k.angle).angle)
            << "nothing changes while drawing";
        harness.release(to);
        harness.frame();
        EXPECT_EQ(c.app->crop_state.ruler, k.ruler_after);
        EXPECT_NEAR(c.app->recipe.geometry.angle, k.want, 0.011f);
        // The stored angle is a whole number of hundredths, so recomputing the rounding changes
        // nothing.
        EXPECT_EQ(c.app->recipe.geometry.angle, std::round(c.app->recipe.geometry.angle * 100) / 100);
        const bool changed = k.want != k.angle;
        EXPECT_EQ(c.labels(before), changed ? std::vector<std::string>{"Straighten"} : std::vector<std::string>{});
        if (changed) {
            EXPECT_TRUE(engine::geometry::crop_fits(c.app->recipe.geometry, picture->width, picture->height,
                                                    c.app->recipe.geometry.crop));
            EXPECT_LT(c.app->recipe.geometry.crop[2], 1.0f) << "the crop shrank to fit";
        }
        // The stroke starts inside the crop, where a press without the ruler would begin to move
        // it.
        EXPECT_FALSE(c.app->crop_state.drag_start) << "no handle took the stroke";
    }
}

}  // namespace
}  // namespace vantorel::ui_test
