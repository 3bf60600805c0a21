/*
 * Checks the placing of a picture layer on the edit canvas, first as plain geometry and then
 * through a running App. In the geometry tests placement turns the layer's fields into screen
 * points, hit_test names the handle under a point and apply_drag changes the fields for one
 * pointer step. The canvas tests build a PlaceApp, which shows a flat grey photo with one layer
 * selected for placing, send it pointer input and frames, and read back pixels, the layer and the
 * history. They find the handles by calling placement again on the App's current state, so the
 * expected points follow a drag or a turn.
 */
#include "vantorel/ui/views/masks/layer_place.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui_shots.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/views/edit/canvas.hpp"

namespace vantorel::ui_test {
namespace {

namespace place = ui::views::layer_place;
using place::PlaceHandle;
using ui::views::canvas_tools::PhotoRect;

// A 400 x 200 photo at (100, 50); a 2:1 picture fills it at scale 1.
const PhotoRect kRect{{100, 50}, {500, 250}};
// Its 2:1 ratio is what counts, since the picture is fitted to the photo before it is scaled. The
// 200 x 100 file PlaceApp writes therefore gives the same outline: fit 2 x 200 and fit 2.5 x 160
// are both 400 wide.
const ImVec2 kPicture(160, 80);

// Position is a fraction of the photo, so the defaults put the layer's centre at the photo's
// centre, at half the fitted size and not turned.
Layer picture_layer(float x = 0.5f, float y = 0.5f, float scale = 0.5f, float rotate = 0) {
    Layer l = Layer::new_(LayerKind::Image, "Logo", std::string("/p/logo.png"));
    l.x = x;
    l.y = y;
    l.scale = scale;
    l.rotate = rotate;
    return l;
}

// Compares each axis by itself, to a thousandth of a pixel.
void expect_near(ImVec2 got, ImVec2 want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-3) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3) << what;
}

TEST(LayerPlacement, OutlineCornersAndKnobFollowTheFields) {
    // Centre (300, 150); fit min(400/160, 200/80) = 2.5; half size 100 x 50 at scale 0.5.
    const place::Placement p = place::placement(picture_layer(), kPicture, kRect);
    expect_near(p.centre, {300, 150}, "centre");
    EXPECT_FLOAT_EQ(p.a, 100);
    EXPECT_FLOAT_EQ(p.b, 50);
    expect_near(p.corners[0], {200, 100}, "top-left");
    expect_near(p.corners[1], {400, 100}, "top-right");
    expect_near(p.corners[2], {400, 200}, "bottom-right");
    expect_near(p.corners[3], {200, 200}, "bottom-left");
    expect_near(p.top_middle, {300, 100}, "top middle");
    // The knob sits 26 px above the top edge, 100 - 26 = 74. That distance is in screen pixels and
    // does not shrink with the layer.
    expect_near(p.knob, {300, 74}, "knob");
}

TEST(LayerPlacement, TurnedAQuarterTheKnobSitsRightOfTheTurnedTopEdgeAndMirroringMovesNothing) {
    Layer l = picture_layer(0.5f, 0.5f, 0.5f, 90);
    const place::Placement p = place::placement(l, kPicture, kRect);
    // The top edge now faces right: its middle 50 px right of the centre, the knob 26 px further.
    expect_near(p.top_middle, {350, 150}, "top middle");
    expect_near(p.knob, {376, 150}, "knob");
    // The corner keeps its index as the layer turns: an offset of (-100, -50) from the centre
    // becomes (50, -100), so the picture's top-left is now at the upper right.
    expect_near(p.corners[0], {350, 50}, "top-left");
    l.flipX = true;
    const place::Placement mirrored = place::placement(l, kPicture, kRect);
    // Mirroring changes the picture inside the outline, not the order of the corners, so they are
    // compared index by index.
    for (std::size_t i = 0; i < 4; ++i) expect_near(mirrored.corners[i], p.corners[i], "mirrored corner");
    expect_near(mirrored.knob, p.knob, "mirrored knob");
}

// Points are chosen on both sides of each limit. Knob and corners reach 9 px from their middle,
// that distance included, and the body counts its own edge as inside.
TEST(LayerPlacement, HitTestTakesTheKnobThenTheCornersThenTheBodyBoundsIncluded) {
    struct Case {
        Layer layer;
        ImVec2 point;
        PlaceHandle want;
        const char* what;
    };
    // A picture so small that its corners' reach covers its body: the corner wins.
    Layer tiny = picture_layer(0.5f, 0.5f, 0.05f);  // half size 10 x 5: knob at (300, 119)
    // On the tiny layer (292, 147) lies inside the body but under 3 px from the corner at (290,
    // 145), so the corner takes it. Its centre is about 11.2 px from the corners, out of their
    // reach, and still moves the layer. At (390, 150) the quarter-turned layer is missed, as it
    // now reaches 50 px sideways and its knob is 14 px away.
    const std::vector<Case> cases = {
        {picture_layer(), {300, 74}, PlaceHandle::Rotate, "knob centre"},
        {picture_layer(), {309, 74}, PlaceHandle::Rotate, "knob edge, 9 px"},
        {picture_layer(), {309.5f, 74}, PlaceHandle::None, "just past the knob"},
        {picture_layer(), {200, 100}, PlaceHandle::Corner, "top-left"},
        {picture_layer(), {409, 100}, PlaceHandle::Corner, "top-right, 9 px out"},
        {picture_layer(), {400, 209}, PlaceHandle::Corner, "bottom-right, 9 px below"},
        {picture_layer(), {194, 206}, PlaceHandle::Corner, "bottom-left, diagonal"},
        {picture_layer(), {300, 150}, PlaceHandle::Move, "centre"},
        {picture_layer(), {392, 100}, PlaceHandle::Corner, "on the top edge near a corner"},
        {picture_layer(), {390, 100}, PlaceHandle::Move, "on the top edge 10 px from the corner"},
        {picture_layer(), {350, 100}, PlaceHandle::Move, "top edge"},
        {picture_layer(), {350, 99.5f}, PlaceHandle::None, "just above the top edge"},
        {picture_layer(), {150, 150}, PlaceHandle::None, "left of it"},
        {picture_layer(0.5f, 0.5f, 0.5f, 90), {300, 199}, PlaceHandle::Move, "turned: tall now"},
        {picture_layer(0.5f, 0.5f, 0.5f, 90), {390, 150}, PlaceHandle::None, "turned: its old width"},
        {picture_layer(0.5f, 0.5f, 0.5f, 90), {376, 150}, PlaceHandle::Rotate, "turned knob"},
        {tiny, {300, 122}, PlaceHandle::Rotate, "small: knob"},
        {tiny, {292, 147}, PlaceHandle::Corner, "small: corner before body"},
        {tiny, {300, 150}, PlaceHandle::Move, "small: body"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(place::hit_test(c.layer, kPicture, kRect, c.point), c.want) << c.what;
}

// Feeds apply_drag one step at a time and compares the four fields, including those the handle
// must leave alone.
TEST(LayerPlacement, DragStepsMoveResizeAndTurn) {
    struct Case {
        Layer layer;
        PlaceHandle handle;
        ImVec2 from, to;
        float x, y, scale, rotate;
        const char* what;
    };
    // A move divides by the photo's size: 40 px of 400 is 0.1, and the centre stops at -0.5 and
    // 1.5. A corner multiplies the scale by the ratio of distances from the centre, so 100 px to
    // 200 px doubles 0.5, while 3 would become 6 and stops at 4. The knob adds the angle swept
    // about the centre and wraps: 170 + 90 = 260 becomes -100, yet exactly 180 stays 180. A step
    // starting under a pixel from the centre has no useful ratio or angle and changes nothing.
    const std::vector<Case> cases = {
        {picture_layer(), PlaceHandle::Move, {300, 150}, {340, 150}, 0.6f, 0.5f, 0.5f, 0, "a tenth of the width"},
        {picture_layer(), PlaceHandle::Move, {300, 150}, {300, 130}, 0.5f, 0.4f, 0.5f, 0, "a tenth of the height up"},
        {picture_layer(), PlaceHandle::Move, {300, 150}, {3000, -3000}, 1.5f, -0.5f, 0.5f, 0, "far past the edges"},
        {picture_layer(), PlaceHandle::Corner, {400, 150}, {500, 150}, 0.5f, 0.5f, 1.0f, 0, "100 px to 200 px"},
        {picture_layer(0.5f, 0.5f, 3), PlaceHandle::Corner, {400, 150}, {500, 150}, 0.5f, 0.5f, 4.0f, 0, "at most 4"},
        {picture_layer(), PlaceHandle::Corner, {500, 150}, {301, 150}, 0.5f, 0.5f, 0.02f, 0, "at least 0.02"},
        {picture_layer(), PlaceHandle::Corner, {300.5f, 150.5f}, {500, 150}, 0.5f, 0.5f, 0.5f, 0, "from the centre"},
        {picture_layer(), PlaceHandle::Rotate, {300, 50}, {400, 150}, 0.5f, 0.5f, 0.5f, 90, "a quarter turn"},
        {picture_layer(0.5f, 0.5f, 0.5f, 170), PlaceHandle::Rotate, {400, 150}, {300, 250}, 0.5f, 0.5f, 0.5f, -100,
         "past 180"},
        {picture_layer(0.5f, 0.5f, 0.5f, 90), PlaceHandle::Rotate, {400, 150}, {300, 250}, 0.5f, 0.5f, 0.5f, 180,
         "onto 180"},
        {picture_layer(), PlaceHandle::Rotate, {300, 150.5f}, {400, 150}, 0.5f, 0.5f, 0.5f, 0, "from the centre"},
        {picture_layer(), PlaceHandle::None, {300, 150}, {400, 150}, 0.5f, 0.5f, 0.5f, 0, "no handle"},
    };
    for (const Case& c : cases) {
        // apply_drag changes the layer in place, so it works on a copy of the constant case.
        Layer l = c.layer;
        // Needs no picture size, unlike placement and hit_test: distances, ratios and angles are
        // taken from the layer's centre in the photo.
        place::apply_drag(l, c.handle, kRect, c.from, c.to);
        EXPECT_NEAR(l.x, c.x, 1e-5) << c.what;
        EXPECT_NEAR(l.y, c.y, 1e-5) << c.what;
        EXPECT_NEAR(l.scale, c.scale, 1e-5) << c.what;
        EXPECT_NEAR(l.rotate, c.rotate, 1e-3) << c.what;
    }
}

// ---- On the canvas ----

constexpr std::uint32_t kW = 1440, kH = 900;
// The canvas of a 1440 x 900 window: between the side panels, the toolbar and the filmstrip.
const ui::views::Rect kCanvas{{248, 68}, {1136, 812}};
// The same value PlaceApp fills its photo with, so an exact match means that nothing was drawn on
// that pixel.
constexpr testing::Pixel kGrey{90, 90, 90, 255};

// An edit view App whose frames never render: the canvas shows a grey 600 x 400 photo, and a
// 2:1 orange picture layer is selected for placing.
struct PlaceApp : Framed {
    testing::UiHarness& harness;
    // lib comes from the Framed base, which is built before this initialiser runs.
    std::filesystem::path logo = lib.dir / "logo.png";
    explicit PlaceApp(testing::UiHarness& h, bool wait = true) : Framed(h, ui::ViewMode::Edit, false), harness(h) {
        h.frames(2);
        std::vector<std::uint8_t> grey(64 * 64 * 4);
        // Sets the three colour bytes to 90 and the alpha to opaque for each pixel.
        for (std::size_t i = 0; i < grey.size(); i += 4) grey[i] = grey[i + 1] = grey[i + 2] = 90, grey[i + 3] = 255;
        const ImTextureID id = h.gui().textures().upload("place-test", 64, 64, grey);
        // The texture is 64 x 64 but is declared as 600 x 400, which is the size the canvas lays
        // out; stretching a flat grey does not alter it.
        app->display_texture = ui::ShownTexture{{}, id, *app->open_photo_id, 600, 400};
        testing::write_solid_png(logo, 200, 100, {250, 140, 0});
        place(picture_layer());
        if (wait) {
            // Loading takes some rounds, so each try draws a frame and asks the cache again. Until
            // the picture is there the canvas shows no handles, and a drag sent too early would be
            // lost.
            EXPECT_TRUE(drain_until(*app, h.gui(), [&] {
                h.frame();
                return app->picture_cache.get_or_load(h.gui(), logo.string()).has_value();
            }));
        }
        h.frames(2);
    }
    // Makes the given layer the recipe's only one and selects it for placing. Without an asset it
    // uses the logo written by the constructor.
    void place(Layer l, std::optional<std::string> asset = {}) {
        l.asset = asset ? *asset : logo.string();
        app->recipe.layers = {l};
        app->edit.selected_layer = l.id;
        app->edit.placing = true;
        // Records the starting state as a row of its own, so tests must count the rows after this
        // call to see what a drag added.
        app->commit_history("start");
        harness.frames(2);
    }
    // Where the photo lies on screen now, worked out from the current fit, zoom and pan. It relies
    // on kCanvas matching the window's real layout; if the panels change size, the pixel checks
    // miss their targets.
    PhotoRect rect() const {
        const auto& t = *app->display_texture;
        const catalog::PhotoRecord* row = app->photo_row(*app->open_photo_id);
        // Stays 0 when the catalog has no row for the photo.
        const std::uint32_t orig = row ? std::max(row->width, row->height) : 0;
        const auto g = ui::views::canvas_geometry(kCanvas, t.width, t.height, orig, app->fit, app->zoom, app->edit.pan);
        return {g.image.min, g.image.max};
    }
    place::Placement where() const { return place::placement(app->recipe.layers.at(0), kPicture, rect()); }
    const Layer& layer() const { return app->recipe.layers.at(0); }
    // Labels of the rows added since the history held before rows, newest first. With 2 before and
    // 3 now, index 0 is returned. Adding before to i, rather than subtracting it from the size,
    // keeps the unsigned arithmetic from wrapping if the history is shorter.
    std::vector<std::string> labels(std::size_t before) const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i + before < app->history_rows.size(); ++i) out.push_back(app->history_rows[i].label);
        return out;
    }
    // Rounds to the nearest pixel, as handle positions are rarely whole numbers.
    testing::Pixel pixel(ImVec2 p) { return harness.pixel(std::uint32_t(std::lround(p.x)), std::uint32_t(std::lround(p.y))); }
};

TEST(PlaceLayer, DrawsTheOutlineCornersKnobAndHint) {
    for (const bool dark : {true, false}) {
        VANTOREL_UI_HARNESS(harness, kW, kH);
        PlaceApp h(harness);
        h.app->dark = dark;
        // The theme was changed after PlaceApp had already drawn frames, so new ones are needed
        // before pixels are read.
        harness.frames(3);
        const ui::theme::Palette& p = dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        const place::Placement at = h.where();
        const testing::Pixel white{255, 255, 255, 255};
        for (const ImVec2& c : at.corners) {
            EXPECT_EQ(h.pixel(ImVec2(c.x, c.y)), white) << "corner square";
            // A second point off the middle shows that the corner is a filled square and not a
            // single dot.
            EXPECT_EQ(h.pixel(ImVec2(c.x + 1, c.y - 1)), white) << "corner square";
        }
        EXPECT_EQ(h.pixel(at.knob), white) << "knob";
        // 5 px out from the white middle lies the ring in the accent colour; the wide tolerance
        // allows for its edge blending with what is around it.
        EXPECT_TRUE(h.pixel(ImVec2(at.knob.x + 5, at.knob.y)).near(testing::pixel_of(p.accent), 90)) << "knob ring";
        // The outline on the left edge's middle and the line up to the knob.
        const float left = at.corners[0].x, mid_y = (at.corners[0].y + at.corners[3].y) / 2;
        EXPECT_TRUE(h.pixel(ImVec2(left, mid_y)).near(testing::pixel_of(p.accent), 60)) << "outline";
        // 13 px up is halfway along the 26 px between the top edge and the knob.
        EXPECT_TRUE(h.pixel(ImVec2(at.top_middle.x, at.top_middle.y - 13)).near(testing::pixel_of(p.accent), 60))
            << "knob line";
        // The frames do not render the recipe, so the orange picture is absent and the inside of
        // the outline must still be the bare photo.
        EXPECT_EQ(h.pixel(ImVec2(left + 20, mid_y)), kGrey) << "no fill";
        // The hint's pill: black at 160 of 255 over the photo.
        const PhotoRect r = h.rect();
        const ImVec2 hint = ui::theme::measure(ui::theme::TextStyle::Label, "Drag to move \u00b7 corners resize \u00b7 knob turns");
        // The pill is centred on the photo and 14 px wider than its text. Reading 3 px to either
        // side of this edge, below, pins its place as well as its colour.
        const float pill_left = (r.min.x + r.max.x) / 2 - (hint.x + 14) / 2;
        EXPECT_TRUE(h.pixel(ImVec2(pill_left + 3, r.min.y + 14)).near(testing::over(ui::gui::Rgba{0, 0, 0, 160}, kGrey), 2))
            << "hint pill";
        EXPECT_EQ(h.pixel(ImVec2(pill_left - 3, r.min.y + 14)), kGrey) << "beside the pill";
        testing::keep_shot(harness, dark ? "place-layer-dark" : "place-layer-light");
        // Turned by 45 degrees: the squares follow the turned corners.
        h.app->recipe.layers[0].rotate = 45;
        // The layer was turned directly, with no input or history, so the canvas has to draw again
        // before the corners are read.
        harness.frames(2);
        for (const ImVec2& c : h.where().corners) EXPECT_EQ(h.pixel(ImVec2(c.x, c.y)), white) << "a turned corner";
    }
}

TEST(PlaceLayer, DraggingTheBodyMovesItAndRecordsOneStep) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PlaceApp h(harness);
    const std::size_t before = h.app->history_rows.size();
    const PhotoRect r = h.rect();
    const ImVec2 c = h.where().centre;
    // Grabs the layer 10 px right of and 5 px below its centre. The layer moves by the pointer's
    // travel, a tenth of the photo's width, and must not jump to put its centre under the pointer.
    harness.drag(ImVec2(c.x + 10, c.y + 5), ImVec2(c.x + 10 + (r.max.x - r.min.x) / 10, c.y + 5), 6);
    harness.frames(2);
    // The toolkit floors the pointer to whole pixels: within a pixel of a tenth.
    EXPECT_NEAR(h.layer().x, 0.6f, 1.0f / (r.max.x - r.min.x));
    EXPECT_NEAR(h.layer().y, 0.5f, 1e-6);
    // Six pointer steps, one row: a drag is recorded once and not per step.
    EXPECT_EQ(h.labels(before), std::vector<std::string>{"Logo: placed"});
}

TEST(PlaceLayer, CornersResizeAboutTheCentreAndTheKnobKeepsTurningOverACorner) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PlaceApp h(harness);
    const std::size_t before = h.app->history_rows.size();
    const place::Placement at = h.where();
    const ImVec2 c = at.centre, corner = at.corners[2];
    // From the bottom-right corner to twice as far from the centre.
    harness.drag(corner, ImVec2(c.x + 2 * (corner.x - c.x), c.y + 2 * (corner.y - c.y)), 5);
    harness.frames(2);
    EXPECT_NEAR(h.layer().scale, 1.0f, 1e-3);
    // From the knob over the top-right corner on to the right of the centre: a quarter turn.
    const place::Placement big = h.where();
    // Taken from a fresh placement, because the resize has moved both the knob and the corners.
    const ImVec2 knob = big.knob, over = big.corners[1];
    harness.move_to(knob);
    // The handle is chosen at the press. From here until the release the pointer keeps turning the
    // layer, whatever it passes over.
    harness.press(knob);
    for (int i = 1; i <= 4; ++i) {
        const float t = i / 4.0f;
        harness.move_to(ImVec2(knob.x + (over.x - knob.x) * t, knob.y + (over.y - knob.y) * t));
    }
    // Level with the centre, so the pointer's direction goes from straight up to straight right,
    // 90 degrees, whatever path it took between.
    const ImVec2 right(c.x + 300, c.y);
    for (int i = 1; i <= 4; ++i) {
        const float t = i / 4.0f;
        harness.move_to(ImVec2(over.x + (right.x - over.x) * t, over.y + (right.y - over.y) * t));
    }
    harness.release(right);
    harness.frames(2);
    EXPECT_NEAR(h.layer().rotate, 90, 0.05);
    // Had the corner taken over on the way, the scale would have changed.
    EXPECT_NEAR(h.layer().scale, 1.0f, 1e-3);
    // One row for the resize and one for the turn, both under the same label.
    EXPECT_EQ(h.labels(before), (std::vector<std::string>{"Logo: placed", "Logo: placed"}));
}

TEST(PlaceLayer, ADragFromOutsideAndAPictureNotLoadedChangeNothing) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PlaceApp h(harness);
    const std::size_t before = h.app->history_rows.size();
    const Layer start = h.layer();
    const PhotoRect r = h.rect();
    // Pressed near the photo's left edge, clear of the half-size layer in the middle, so no handle
    // is caught.
    harness.drag(ImVec2(r.min.x + 10, r.min.y + 60), ImVec2(r.min.x + 200, r.min.y + 200), 5);
    harness.frames(2);
    EXPECT_EQ(h.layer(), start);
    EXPECT_EQ(h.app->history_rows.size(), before);
    EXPECT_EQ(h.app->edit.pan.x, 0);  // the canvas does not pan either

    // A picture that never loads shows no handles and takes no drag.
    h.place(picture_layer(), (h.lib.dir / "missing.png").string());
    harness.frames(4);
    // where() works from kPicture and not from the file, so it still tells where the handles would
    // be if the picture had loaded.
    const place::Placement at = h.where();
    EXPECT_EQ(h.pixel(at.corners[0]), kGrey);
    EXPECT_EQ(h.pixel(at.knob), kGrey);
    // Counted again, because place() has added its own row since before was taken.
    const std::size_t rows = h.app->history_rows.size();
    // Starts on the centre, where a loaded picture would be caught and moved.
    harness.drag(at.centre, ImVec2(at.centre.x + 80, at.centre.y), 4);
    harness.frames(2);
    // Compared exactly: the value must not have been written at all.
    EXPECT_EQ(h.layer().x, 0.5f);
    EXPECT_EQ(h.app->history_rows.size(), rows);
}

}  // namespace
}  // namespace vantorel::ui_test
