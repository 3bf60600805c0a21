// The mask tools on the canvas: the shared photo mapping, the gradient handles and the colour pick.
#include "vantorel/ui/views/edit/canvas_tools.hpp"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "mask_parts.hpp"
#include "rendered_photo.hpp"
#include "ui_shots.hpp"
#include "vantorel/codecs/color/color.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/views/edit/canvas.hpp"
#include "vantorel/ui/views/masks/masks_ui.hpp"

namespace vantorel::ui_test {
namespace {

namespace tools = ui::views::canvas_tools;
namespace views = ui::views;
using testing::Pixel;
using testing::over;
using testing::pixel_of;
using tools::GradientHandle;
using tools::PhotoRect;
using K = MaskTarget::Kind;
using Point = std::array<float, 2>;

// The window size of each harness below. Tests that read pixels park the pointer at (20, 880),
// near the lower left corner, so that no hover changes what they compare.
constexpr std::uint32_t kW = 1440, kH = 900;
const views::Rect kCanvas = kEditCanvas;

MaskNode part(std::string id, std::string name, MaskShape shape) { return mask_part(std::move(id), std::move(name), std::move(shape)); }

MaskShape linear(Point from, Point to) { return MaskShape{MaskShape::Linear{from, to}}; }
// Centre and radii are fractions of the photo, the angle is in degrees and turns from right
// towards down because y grows downwards, and the feather runs from 0 to 100.
MaskShape radial(Point c, Point r, float angle, float feather) {
    return MaskShape{MaskShape::Radial{c, r, angle, feather}};
}

// A tolerance of 0 asks for the exact value, since EXPECT_NEAR accepts a difference up to and
// including its bound.
void expect_point(Point got, Point want, float tolerance, const std::string& what) {
    EXPECT_NEAR(got[0], want[0], tolerance) << what;
    EXPECT_NEAR(got[1], want[1], tolerance) << what;
}

// ---- Shared helpers ----

TEST(PhotoRect, FractionsOfTheRectangleEachSideAtLeastOnePixel) {
    struct Case {
        PhotoRect rect;
        ImVec2 q, d;
        Point fraction, movement;
    };
    // The first rectangle is 400 x 200, so (300, 100) gives 200 / 400 = 0.5 and 50 / 200 = 0.25,
    // and the movement (40, -20) gives 0.1 and -0.1. Points outside are not clamped: (50, 300)
    // becomes -0.125 and 1.25.
    const Case cases[] = {
        {{{100, 50}, {500, 250}}, {300, 100}, {40, -20}, {0.5f, 0.25f}, {0.1f, -0.1f}},
        {{{100, 50}, {500, 250}}, {50, 300}, {0, 0}, {-0.125f, 1.25f}, {0, 0}},
        // Under 1 px wide or high: divided by 1.
        {{{10, 10}, {10.25f, 410}}, {12, 210}, {3, 40}, {2, 0.5f}, {3, 0.1f}},
        {{{10, 10}, {10, 10}}, {11, 9}, {-2, 5}, {1, -1}, {-2, 5}},
    };
    for (const Case& c : cases) {
        expect_point(c.rect.fraction(c.q), c.fraction, 1e-6f, "fraction");
        expect_point(c.rect.movement(c.d), c.movement, 1e-6f, "movement");
    }
    const PhotoRect r{{100, 50}, {500, 250}};
    // The way back from fraction to screen: 100 + 0.25 * 400 = 200 and 50 + 0.5 * 200 = 150.
    EXPECT_EQ(r.screen({0.25f, 0.5f}).x, 200);
    EXPECT_EQ(r.screen({0.25f, 0.5f}).y, 150);
    // The edges belong to the rectangle on all sides, the right and bottom ones included.
    for (const ImVec2 in : {ImVec2(100, 50), ImVec2(500, 250), ImVec2(100, 250), ImVec2(300, 150)})
        EXPECT_TRUE(r.contains(in)) << in.x << "," << in.y;
    for (const ImVec2 out : {ImVec2(99.9f, 50), ImVec2(500.1f, 250), ImVec2(300, 49.9f), ImVec2(300, 250.1f)})
        EXPECT_FALSE(r.contains(out)) << out.x << "," << out.y;
}

TEST(CanvasColours, EachByteScaledRoundedAndClamped) {
    // Alpha is scaled like the colours: 255 * 0.75 = 191.25 becomes 191, and 58 * 0.75 = 43.5
    // becomes 44.
    EXPECT_EQ(tools::scaled({58, 181, 168, 255}, 0.75f), (ui::gui::Rgba{44, 136, 126, 191}));
    // This row depends on float arithmetic: 255 * 0.7f is 178.5 there and becomes 179, while in
    // double it stays just below and would give 178.
    EXPECT_EQ(tools::scaled({58, 181, 168, 255}, 0.7f), (ui::gui::Rgba{41, 127, 118, 179}));
    EXPECT_EQ(tools::scaled({58, 181, 168, 255}, 1.0f), (ui::gui::Rgba{58, 181, 168, 255}));
    // 200 * 1.5 = 300 stops at 255, and 1.5 rounds up to 2. A negative factor, two rows down,
    // stops at 0 instead of wrapping round.
    EXPECT_EQ(tools::scaled({200, 1, 0, 255}, 1.5f), (ui::gui::Rgba{255, 2, 0, 255}));
    EXPECT_EQ(tools::scaled({1, 1, 1, 1}, 0.4f), (ui::gui::Rgba{0, 0, 0, 0}));
    EXPECT_EQ(tools::scaled({200, 100, 50, 255}, -1.0f), (ui::gui::Rgba{0, 0, 0, 0}));
}

// ---- Gradient handles ----

TEST(GradientHandles, PositionsByKind) {
    // Sine and cosine of 45 degrees, the share of a radius that falls on each axis.
    const float s45 = std::sqrt(0.5f);
    struct Case {
        std::string what;
        MaskShape shape;
        std::vector<GradientHandle> want;
    };
    // Kinds 0 to 2 are the two ends and the middle of a linear gradient. Kinds 3 to 7 are a radial
    // one's centre, first radius, second radius, rotation and feather. The rotation handle stands
    // at 1.3 times the first radius (0.5 + 0.26 = 0.76). The feather handle lies opposite the
    // second radius at its unfeathered share: 0.4 - 0.1 * 0.5 = 0.35 for feather 50. At 90 degrees
    // the first radius points down and the second one left. Positions are worked out in fractions,
    // without the photo's aspect.
    const std::vector<Case> cases = {
        {"linear", linear({0.2f, 0.1f}, {0.6f, 0.9f}), {{0, {0.2f, 0.1f}}, {1, {0.6f, 0.9f}}, {2, {0.4f, 0.5f}}}},
        {"radial at 0", radial({0.5f, 0.4f}, {0.2f, 0.1f}, 0, 50),
         {{3, {0.5f, 0.4f}}, {4, {0.7f, 0.4f}}, {5, {0.5f, 0.5f}}, {6, {0.76f, 0.4f}}, {7, {0.5f, 0.35f}}}},
        {"radial at 90", radial({0.5f, 0.4f}, {0.2f, 0.1f}, 90, 50),
         {{3, {0.5f, 0.4f}}, {4, {0.5f, 0.6f}}, {5, {0.4f, 0.4f}}, {6, {0.5f, 0.66f}}, {7, {0.55f, 0.4f}}}},
        {"radial at 45", radial({0.5f, 0.5f}, {0.2f, 0.2f}, 45, 0),
         {{3, {0.5f, 0.5f}},
          {4, {0.5f + 0.2f * s45, 0.5f + 0.2f * s45}},
          {5, {0.5f - 0.2f * s45, 0.5f + 0.2f * s45}},
          {6, {0.5f + 0.26f * s45, 0.5f + 0.26f * s45}},
          {7, {0.5f + 0.2f * s45, 0.5f - 0.2f * s45}}}},
        // Feather 100 puts the feather handle on the centre, after it.
        {"feather 100", radial({0.3f, 0.6f}, {0.2f, 0.1f}, 0, 100),
         {{3, {0.3f, 0.6f}}, {4, {0.5f, 0.6f}}, {5, {0.3f, 0.7f}}, {6, {0.56f, 0.6f}}, {7, {0.3f, 0.6f}}}},
        {"feather past 100", radial({0.3f, 0.6f}, {0.2f, 0.1f}, 0, 140),
         {{3, {0.3f, 0.6f}}, {4, {0.5f, 0.6f}}, {5, {0.3f, 0.7f}}, {6, {0.56f, 0.6f}}, {7, {0.3f, 0.6f}}}},
        {"brush", MaskShape{MaskShape::Brush{}}, {}},
        {"colour", MaskShape{MaskShape::Color{{0.1f, 0.2f, 0.3f}, 30, 40}}, {}},
        {"object", MaskShape{MaskShape::Object{}}, {}},
    };
    for (const Case& c : cases) {
        const std::vector<GradientHandle> got = tools::gradient_handles(c.shape);
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        // Compared index by index, so the order of the handles is fixed here along with their
        // positions.
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, c.want[i].kind) << c.what << " " << i;
            expect_point(got[i].pos, c.want[i].pos, 1e-5f, c.what + " kind " + std::to_string(c.want[i].kind));
        }
    }
}

TEST(GradientHandles, DragRulesByKind) {
    struct Case {
        std::string what;
        MaskShape shape;
        std::uint8_t kind;
        // pos is the pointer and delta its movement, both in fractions. The ends and the centre go
        // to pos, clamped to 0..1, and ignore delta. The middle handle uses delta alone and is not
        // clamped: 0.2 + 0.5 = 0.7 and 0.3 - 0.4 = -0.1.
        Point pos, delta;
        MaskShape want;
    };
    const MaskShape lin = linear({0.2f, 0.3f}, {0.6f, 0.7f});
    // A radius becomes the pointer's distance from the centre along that radius's own axis,
    // whichever side it is on, kept within 0.01 to 2. Here x = 0.3 gives |0.3 - 0.5| = 0.2, and
    // the y of 0.9 plays no part; x = -3 gives 3.5 and stops at 2.
    const MaskShape rad = radial({0.5f, 0.5f}, {0.2f, 0.1f}, 0, 50);
    // Turned by 90 degrees, the first radius is measured down the photo and the second across it.
    // The pointer at (0.25, 0.9) therefore gives 0.4 for the first and 0.25 for the second.
    const MaskShape turned = radial({0.5f, 0.5f}, {0.2f, 0.1f}, 90, 50);
    // The angle is the pointer's direction from the centre: (0.2, 0.2) lies 0.3 to the left and
    // 0.3 up, which is -135. The feather is 100 * (1 - distance / second radius), kept within 0 to
    // 100: 0.025 from the centre gives 75, on either side of it, and 0.3 stops at 0. A kind that
    // does not belong to the shape leaves it as it was.
    const std::vector<Case> cases = {
        {"from clamps", lin, 0, {-0.5f, 0.4f}, {0, 0}, linear({0, 0.4f}, {0.6f, 0.7f})},
        {"to clamps", lin, 1, {0.9f, 1.7f}, {0, 0}, linear({0.2f, 0.3f}, {0.9f, 1})},
        {"middle moves both past 0..1", lin, 2, {0, 0}, {0.5f, -0.4f}, linear({0.7f, -0.1f}, {1.1f, 0.3f})},
        {"centre under the pointer, clamped", rad, 3, {1.2f, 0.3f}, {0.1f, 0.1f},
         radial({1, 0.3f}, {0.2f, 0.1f}, 0, 50)},
        {"rx across the centre", rad, 4, {0.3f, 0.9f}, {0, 0}, radial({0.5f, 0.5f}, {0.2f, 0.1f}, 0, 50)},
        {"rx the distance", rad, 4, {0.8f, 0.9f}, {0, 0}, radial({0.5f, 0.5f}, {0.3f, 0.1f}, 0, 50)},
        {"rx at most 2", rad, 4, {-3, 0.5f}, {0, 0}, radial({0.5f, 0.5f}, {2, 0.1f}, 0, 50)},
        {"rx at least 0.01", rad, 4, {0.5f, 0.1f}, {0, 0}, radial({0.5f, 0.5f}, {0.01f, 0.1f}, 0, 50)},
        {"ry across the centre", rad, 5, {0.9f, 0.2f}, {0, 0}, radial({0.5f, 0.5f}, {0.2f, 0.3f}, 0, 50)},
        {"ry in the turned frame", turned, 5, {0.25f, 0.9f}, {0, 0}, radial({0.5f, 0.5f}, {0.2f, 0.25f}, 90, 50)},
        {"rx in the turned frame", turned, 4, {0.25f, 0.9f}, {0, 0}, radial({0.5f, 0.5f}, {0.4f, 0.1f}, 90, 50)},
        {"angle down", rad, 6, {0.5f, 0.8f}, {0, 0}, radial({0.5f, 0.5f}, {0.2f, 0.1f}, 90, 50)},
        {"angle left", rad, 6, {0.1f, 0.5f}, {0, 0}, radial({0.5f, 0.5f}, {0.2f, 0.1f}, 180, 50)},
        {"angle up left", rad, 6, {0.2f, 0.2f}, {0, 0}, radial({0.5f, 0.5f}, {0.2f, 0.1f}, -135, 50)},
        {"feather half", rad, 7, {0.5f, 0.45f}, {0, 0}, radial({0.5f, 0.5f}, {0.2f, 0.1f}, 0, 50)},
        {"feather at the centre", rad, 7, {0.5f, 0.5f}, {0, 0}, radial({0.5f, 0.5f}, {0.2f, 0.1f}, 0, 100)},
        {"feather beyond the radius", rad, 7, {0.5f, 0.2f}, {0, 0}, radial({0.5f, 0.5f}, {0.2f, 0.1f}, 0, 0)},
        {"feather below the centre", rad, 7, {0.5f, 0.525f}, {0, 0}, radial({0.5f, 0.5f}, {0.2f, 0.1f}, 0, 75)},
        {"radial kind on a linear shape", lin, 3, {0.9f, 0.9f}, {0.1f, 0.1f}, lin},
        {"linear kind on a radial shape", rad, 1, {0.9f, 0.9f}, {0.1f, 0.1f}, rad},
        {"middle kind on a radial shape", rad, 2, {0.9f, 0.9f}, {0.1f, 0.1f}, rad},
        {"no such kind", rad, 8, {0.9f, 0.9f}, {0.1f, 0.1f}, rad},
    };
    for (const Case& c : cases) {
        MaskShape s = c.shape;
        // Edits the shape in place, hence the copy; the base shapes serve several rows.
        tools::drag_gradient_handle(s, c.kind, c.pos, c.delta);
        if (const auto* got = std::get_if<MaskShape::Linear>(&s.shape)) {
            // Also guards the shape's type: had a drag turned one type into the other, std::get
            // would throw here or in the branch below.
            const auto& want = std::get<MaskShape::Linear>(c.want.shape);
            expect_point(got->from, want.from, 1e-5f, c.what + " from");
            expect_point(got->to, want.to, 1e-5f, c.what + " to");
        } else {
            const auto& g = std::get<MaskShape::Radial>(s.shape);
            const auto& want = std::get<MaskShape::Radial>(c.want.shape);
            expect_point(g.center, want.center, 1e-5f, c.what + " center");
            expect_point(g.radius, want.radius, 1e-5f, c.what + " radius");
            EXPECT_NEAR(g.angle, want.angle, 1e-3f) << c.what;
            EXPECT_NEAR(g.feather, want.feather, 1e-3f) << c.what;
        }
    }
    // Dragged anywhere, a radial shape keeps its radii and feather in range.
    for (float x = -2; x <= 3; x += 0.37f)
        for (float y = -2; y <= 3; y += 0.41f)
            for (std::uint8_t kind : {4, 5, 7}) {
                // Each drag starts afresh from the same shape, so the ranges have to hold after a
                // single step and not only after a series.
                MaskShape s = rad;
                tools::drag_gradient_handle(s, kind, {x, y}, {0, 0});
                const auto& r = std::get<MaskShape::Radial>(s.shape);
                EXPECT_TRUE(r.radius[0] >= 0.01f && r.radius[0] <= 2 && r.radius[1] >= 0.01f && r.radius[1] <= 2);
                EXPECT_TRUE(r.feather >= 0 && r.feather <= 100);
            }
}

TEST(GradientHandles, EllipseOutlineClosedWithThePhotosAspect) {
    // A 400 x 200 photo: a circle in fractions is an ellipse twice as wide as high on screen.
    const PhotoRect rect{{100, 100}, {500, 300}};
    // This angle is in radians, unlike the degrees in a MaskShape, and the argument after it
    // scales both radii.
    const auto points = tools::ellipse_outline({0.5f, 0.5f}, {0.25f, 0.25f}, 0, 1, rect);
    // 64 segments and the first point once more to close the line, so indices 16, 32 and 48 lie a
    // quarter, a half and three quarters of the way round.
    ASSERT_EQ(points.size(), 65u);
    EXPECT_EQ(points.front().x, points.back().x);
    EXPECT_EQ(points.front().y, points.back().y);
    // 300 + 0.25 * 400 = 400. A quarter further on, the same radius measures only 0.25 * 200 = 50
    // px downwards.
    EXPECT_NEAR(points[0].x, 400, 1e-3f);
    EXPECT_NEAR(points[0].y, 200, 1e-3f);
    EXPECT_NEAR(points[16].x, 300, 1e-3f);
    EXPECT_NEAR(points[16].y, 250, 1e-3f);
    EXPECT_NEAR(points[32].x, 200, 1e-3f);
    EXPECT_NEAR(points[48].y, 150, 1e-3f);
    for (const ImVec2& p : points) {
        // The half axes on screen are 100 and 50 px, so on the ellipse the two squares add up to
        // 1.
        const float ex = (p.x - 300) / 100, ey = (p.y - 200) / 50;
        EXPECT_NEAR(ex * ex + ey * ey, 1, 1e-4f);
    }
    // Turned a quarter and halved: across becomes down.
    const auto turned = tools::ellipse_outline({0.5f, 0.5f}, {0.2f, 0.1f}, std::numbers::pi_v<float> / 2, 0.5f, rect);
    // The first radius, halved to 0.1, now points down: 0.1 * 200 = 20 px below the centre. The
    // second, halved to 0.05, points left: 0.05 * 400 = 20 px. The turn is made in fractions,
    // before the scaling to the screen.
    EXPECT_NEAR(turned[0].x, 300, 1e-3f);
    EXPECT_NEAR(turned[0].y, 220, 1e-3f);
    EXPECT_NEAR(turned[16].x, 280, 1e-3f);
    EXPECT_NEAR(turned[16].y, 200, 1e-3f);
}

// ---- On the canvas ----

// Four quadrants of 128 x 128 texels: red, green / blue, grey.
constexpr std::array<Pixel, 4> kQuad{Pixel{200, 40, 40, 255}, {40, 180, 60, 255}, {40, 60, 200, 255},
                                     {220, 220, 220, 255}};
std::vector<std::uint8_t> quadrant_texels() {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // The index counts by rows: y = 200, x = 10 gives 2 + 0, the blue quadrant.
            const Pixel& c = kQuad[(y < 128 ? 0 : 2) + (x < 128 ? 0 : 1)];
            out.insert(out.end(), {c.r, c.g, c.b, c.a});
        }
    return out;
}

// An edit view App whose frames never render: the canvas shows a quadrant texture of 600 x 400.
struct HandleApp : Framed {
    testing::UiHarness& harness;
    // Callbacks run once a frame through the `after` hook, which lets a test watch what happens
    // inside harness.drag.
    std::vector<std::function<void()>> each_frame;
    explicit HandleApp(testing::UiHarness& h) : Framed(h, ui::ViewMode::Edit, false), harness(h) {
        h.frames(2);
        const ImTextureID id = h.gui().textures().upload("handles-test", 256, 256, quadrant_texels());
        // The picture counts as 600 x 400 although it has 256 x 256 texels, so each quadrant
        // covers half of each side. A point such as (0.3, 0.3) lies in the red one.
        app->display_texture = ui::ShownTexture{{}, id, *app->open_photo_id, 600, 400};
        // The hook holds this object's address, so a HandleApp must not be copied or moved once it
        // is built.
        after = [this] {
            for (auto& f : each_frame) f();
        };
        h.frames(2);
    }
    // Worked out anew on each call from the present fit, zoom and pan. A rectangle or point kept
    // from before a change of view no longer matches the canvas.
    PhotoRect rect() const {
        const auto& t = *app->display_texture;
        const catalog::PhotoRecord* row = app->photo_row(*app->open_photo_id);
        const std::uint32_t orig = row ? std::max(row->width, row->height) : 0;
        const auto g = views::canvas_geometry(kCanvas, t.width, t.height, orig, app->fit, app->zoom, app->edit.pan);
        return {g.image.min, g.image.max};
    }
    ImVec2 at(Point p) const { return rect().screen(p); }
    // The recipe of one masked edit with that part selected.
    void select(Recipe r, std::string selected) {
        // The recipe goes in first, because the target below takes its edit id from app->recipe.
        set_recipe(std::move(r));
        app->mask_target = MaskTarget{K::Edit, app->recipe.edits[0].id};
        app->mask_part = std::move(selected);
        harness.frames(2);
    }
    void set_recipe(Recipe r) {
        app->recipe = std::move(r);
        // Gives the history a starting step, so that rows added later come from what the test
        // does.
        app->commit_history("start");
        harness.frames(2);
    }
    // The labels of the rows added since there were `before` of them, newest first: with 5 before
    // and 7 now, rows 0 and 1. Adding in the condition avoids a subtraction that would wrap round
    // if the history had become shorter.
    std::vector<std::string> labels(std::size_t before) const {
        std::vector<std::string> out;
        for (std::size_t i = 0; i + before < app->history_rows.size(); ++i) out.push_back(app->history_rows[i].label);
        return out;
    }
    Pixel pixel(ImVec2 p) { return harness.pixel(std::uint32_t(p.x), std::uint32_t(p.y)); }
};

// Refers into the recipe, so a value that has to outlast a change must be copied, as the drag test
// does with old_to.
const MaskShape::Linear& linear_of(const ui::App& app) {
    return std::get<MaskShape::Linear>(app.recipe.edits.at(0).mask->nodes.at(0).shape.shape);
}

TEST(GradientDrag, AnEndDraggedOverThirtyFramesChangesTheRecipeEachFrameAndRecordsOneStep) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    HandleApp h(harness);
    h.select(masked_light({part("g1", "Linear", linear({0.5f, 0.15f}, {0.5f, 0.55f}))}), "g1");
    harness.frames(2);
    const std::size_t before = h.app->history_rows.size();

    std::vector<Point> seen;
    std::vector<bool> dirty;
    h.each_frame.push_back([&] {
        seen.push_back(linear_of(*h.app).to);
        dirty.push_back(h.app->preview_dirty);
        // Cleared after each frame, so a true in the next entry was set by that frame and is not
        // left over.
        h.app->preview_dirty = false;
    });
    const ImVec2 from = h.at({0.5f, 0.55f}), to = h.at({0.75f, 0.9f});
    harness.drag(from, to, 30);
    // The callback writes to this test's local vectors and would go on counting in the second
    // drag.
    h.each_frame.clear();
    // Frames: the move there, the press, 30 moves and the release.
    ASSERT_EQ(seen.size(), 33u);
    // Entry 0 is the move to the handle and entry 1 the press; entries 2 to 31 are the moves, each
    // of which must differ from the one before. Entry 32, the release, is left out.
    for (std::size_t i = 2; i < 32; ++i) {
        EXPECT_NE(seen[i], seen[i - 1]) << "frame " << i;
        EXPECT_TRUE(dirty[i]) << "frame " << i;
    }
    // The pointer lies on whole pixels.
    expect_point(linear_of(*h.app).to, h.rect().fraction(to), 1.5f / h.rect().size().y, "the end under the pointer");
    // Exact, since dragging one end must not touch the other even by rounding.
    expect_point(linear_of(*h.app).from, {0.5f, 0.15f}, 0, "the other end");
    // Thirty changed frames leave one row: the step is recorded for the drag as a whole.
    EXPECT_EQ(h.labels(before), std::vector<std::string>{"Mask: linear gradient"});

    // The middle handle moves both ends by the pointer's movement.
    const Point middle{(0.5f + linear_of(*h.app).to[0]) / 2, (0.15f + linear_of(*h.app).to[1]) / 2};
    const Point old_to = linear_of(*h.app).to;
    const ImVec2 m = h.at(middle);
    harness.drag(m, ImVec2(m.x - 60, m.y + 30), 6);
    // The expected shift in fractions of the photo, added to both ends below.
    const Point moved = h.rect().movement(ImVec2(-60, 30));
    expect_point(linear_of(*h.app).from, {0.5f + moved[0], 0.15f + moved[1]}, 1e-4f, "from moved");
    expect_point(linear_of(*h.app).to, {old_to[0] + moved[0], old_to[1] + moved[1]}, 1e-4f, "to moved");
    EXPECT_EQ(h.labels(before), (std::vector<std::string>{"Mask: linear gradient", "Mask: linear gradient"}));
}

TEST(GradientDrag, APartRemovedDuringTheDragChangesNothing) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    HandleApp h(harness);
    h.select(masked_light({part("g1", "Radial", radial({0.3f, 0.3f}, {0.1f, 0.1f}, 0, 50)),
                               part("k1", "Range", MaskShape{MaskShape::Luma{60, 100, 30}})}), "g1");
    harness.frames(2);
    const ImVec2 c = h.at({0.3f, 0.3f});
    harness.move_to(c);
    harness.press(c);
    for (int i = 1; i <= 5; ++i) harness.move_to(ImVec2(c.x + 8 * i, c.y));
    // Makes sure that the drag had hold of the part; otherwise the rest of the test would pass
    // without showing anything.
    ASSERT_NE(std::get<MaskShape::Radial>(h.app->recipe.edits[0].mask->nodes[0].shape.shape).center[0], 0.3f);
    // The part goes (as an undo would take it) while the button is still held.
    Recipe without = masked_light({part("k1", "Range", MaskShape{MaskShape::Luma{60, 100, 30}})});
    // The edit keeps its id, so the mask target still fits and only the selected part is gone. The
    // range part now stands first, where the gradient was, and a drag that went by position would
    // hit it.
    without.edits[0].id = h.app->recipe.edits[0].id;
    h.app->recipe = without;
    const std::size_t before = h.app->history_rows.size();
    for (int i = 6; i <= 10; ++i) harness.move_to(ImVec2(c.x + 8 * i, c.y));
    harness.release(ImVec2(c.x + 80, c.y));
    harness.frames(2);
    // Neither the later moves nor the release may write to the recipe or bring the old part back.
    EXPECT_EQ(h.app->recipe, without);
    for (const std::string& l : h.labels(before)) EXPECT_NE(l, "Mask: radial gradient");
}

TEST(GradientDrag, NothingDrawnNorTakenWithoutAGradientPartSelected) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    HandleApp h(harness);
    const Recipe r = masked_light({part("g1", "Linear", linear({0.5f, 0.15f}, {0.5f, 0.55f})),
                                   part("k1", "Range", MaskShape{MaskShape::Luma{60, 100, 30}})});
    h.set_recipe(r);
    const MaskTarget target{K::Edit, r.edits[0].id};
    // Copies the four channels of each pixel in the canvas, after two frames that let a changed
    // selection show.
    const auto canvas_pixels = [&] {
        harness.frames(2);
        const auto& shot = harness.pixels();
        std::vector<std::uint8_t> out;
        for (auto y = std::uint32_t(kCanvas.min.y); y < std::uint32_t(kCanvas.max.y); ++y)
            for (auto x = std::uint32_t(kCanvas.min.x); x < std::uint32_t(kCanvas.max.x); ++x)
                for (int c = 0; c < 4; ++c) out.push_back(shot.pixels[(std::size_t{y} * shot.width + x) * 4 + c]);
        return out;
    };
    harness.move_to(ImVec2(20, 880));
    h.app->mask_target.reset();
    h.app->mask_part.reset();
    // The canvas with nothing selected, which the cases below must match byte for byte.
    const auto without = canvas_pixels();
    h.app->mask_target = target;
    h.app->mask_part = "g1";
    // Shows that the comparison can see handles at all; without this the equal pictures below
    // would prove little.
    EXPECT_NE(canvas_pixels(), without) << "the handles of the selected gradient show";
    struct Case {
        std::string what;
        std::optional<MaskTarget> target;
        std::optional<std::string> part;
    };
    const Case cases[] = {{"a range part", target, "k1"},
                          {"no part", target, std::nullopt},
                          {"no target", std::nullopt, "g1"},
                          {"a part the mask lacks", target, "gone"}};
    // Each case changes only the target or the part, while the linear gradient stays in the mask
    // throughout.
    for (const Case& c : cases) {
        h.app->mask_target = c.target;
        h.app->mask_part = c.part;
        EXPECT_EQ(canvas_pixels(), without) << c.what;
        // A drag from where the end handle would be pans the enlarged photo, changing no mask.
        h.app->fit = false;
        h.app->zoom = 40;
        h.app->edit.pan = ImVec2(0, 0);
        harness.frames(1);
        // Taken after the zoom is set, as the place of the handle depends on the view.
        const ImVec2 end = h.at({0.5f, 0.55f});
        harness.drag(end, ImVec2(end.x + 40, end.y + 40), 4);
        EXPECT_EQ(h.app->recipe, r) << c.what;
        // The pan shows that the drag did arrive, so the unchanged recipe is not due to a press
        // that went nowhere.
        EXPECT_NE(h.app->edit.pan.x, 0) << c.what << ": the canvas took the drag";
        // Back to the view the baseline was taken in, or the next case would differ for that
        // reason alone.
        h.app->fit = true;
        h.app->edit.pan = ImVec2(0, 0);
        harness.move_to(ImVec2(20, 880));
    }
}

// The distance from `c` along the row to the right at which the photo's colour shows again.
int extent(HandleApp& h, ImVec2 c, Pixel photo) {
    // Starts at the centre itself and gives 20 if the photo's colour does not return within that
    // distance. The tolerance of 3 allows for small differences in blending.
    for (int d = 0; d < 20; ++d)
        if (h.pixel(ImVec2(c.x + float(d), c.y)).near(photo, 3)) return d;
    return 20;
}

TEST(GradientDrag, HandleFillsOutlinesAndSizes) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    HandleApp h(harness);
    h.select(masked_light({part("g1", "Radial", radial({0.3f, 0.3f}, {0.1f, 0.1f}, 0, 50))}), "g1");
    harness.move_to(ImVec2(20, 880));
    harness.frames(2);
    const auto& p = ui::theme::dark_palette();
    const Pixel red = kQuad[0];
    // With a radius of 0.1 the rotation handle stands at 0.3 + 1.3 * 0.1 = 0.43.
    const ImVec2 centre = h.at({0.3f, 0.3f}), across = h.at({0.4f, 0.3f}), rotate = h.at({0.43f, 0.3f});
    // The centre: the accent at 0.75 over the photo; the rotate handle white.
    EXPECT_TRUE(h.pixel(centre).near(over(tools::scaled(p.accent, 0.75f), red), 2)) << h.pixel(centre);
    EXPECT_TRUE(h.pixel(rotate).near(Pixel{255, 255, 255, 255}, 2)) << h.pixel(rotate);
    // Radii: the move handle 7 px and the others 5 px, each inside a white ring of 1.5 px.
    const int centre_extent = extent(h, centre, red);
    // 7 px of fill and 1.5 px of ring end at 8.5, so the photo shows again at 8 or 9. The smaller
    // handles end at 5 + 1.5 = 6.5, hence 6 or 7 below.
    EXPECT_GE(centre_extent, 8);
    EXPECT_LE(centre_extent, 9);
    int brightest = 0;
    for (int d = 5; d <= 8; ++d) {
        const Pixel q = h.pixel(ImVec2(centre.x + float(d), centre.y));
        // The smallest of the three channels is high only for a pixel close to white; the red
        // photo has 40 there. The largest such value is the best view of the narrow ring.
        brightest = std::max(brightest, int(std::min({q.r, q.g, q.b})));
    }
    EXPECT_GE(brightest, 220) << "the white ring";
    const int small_extent = extent(h, across, red);
    EXPECT_GE(small_extent, 6);
    EXPECT_LE(small_extent, 7);

    // Hovered: the full accent.
    harness.move_to(centre);
    EXPECT_TRUE(h.pixel(centre).near(pixel_of(p.accent), 2)) << h.pixel(centre);
    testing::keep_shot(harness, "gradient_handles_hovered");
}

// Whether a pixel around `c` shows the accent-made inner outline over the red photo (green above
// red; the grey outer outline over red keeps red the largest).
bool inner_outline_near(HandleApp& h, ImVec2 c) {
    // Looks at 5 x 5 pixels, because rounding decides which of them a thin line falls on.
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const Pixel q = h.pixel(ImVec2(c.x + float(dx), c.y + float(dy)));
            if (q.g > q.r + 20) return true;
        }
    return false;
}

TEST(GradientDrag, TheInnerOutlineLiesAtTheFeathersShareOfTheRadius) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    HandleApp h(harness);
    harness.move_to(ImVec2(20, 880));
    // Each coordinate of the point at 45 degrees on the outer outline, about 0.071. No handle of
    // this shape lies there, so the pixels show outlines only.
    const float d = 0.1f * std::sqrt(0.5f);
    // Feather 50: the inner outline at half the radius.
    h.select(masked_light({part("g1", "Radial", radial({0.3f, 0.3f}, {0.1f, 0.1f}, 0, 50))}), "g1");
    // The inner outline crosses the row at 0.3 + 0.1 * (1 - 0.5) = 0.35, between the centre and
    // the radius handle.
    EXPECT_TRUE(inner_outline_near(h, h.at({0.35f, 0.3f})));
    EXPECT_FALSE(inner_outline_near(h, h.at({0.3f + d, 0.3f + d})));
    // Feather 0: on the outer one.
    h.select(masked_light({part("g1", "Radial", radial({0.3f, 0.3f}, {0.1f, 0.1f}, 0, 0))}), "g1");
    // The same two places with the answers exchanged, so the line has moved and not just appeared.
    EXPECT_FALSE(inner_outline_near(h, h.at({0.35f, 0.3f})));
    EXPECT_TRUE(inner_outline_near(h, h.at({0.3f + d, 0.3f + d})));
}

TEST(GradientDrag, TheFeatherHandleOnTheCentreLiesOnTopAndRadiiStayInRange) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    HandleApp h(harness);
    h.select(masked_light({part("g1", "Radial", radial({0.3f, 0.3f}, {0.1f, 0.1f}, 0, 100))}), "g1");
    harness.frames(2);
    const std::size_t before = h.app->history_rows.size();
    // From the centre (where the feather handle lies too) upwards: the feather changes, the centre stays.
    const ImVec2 c = h.at({0.3f, 0.3f});
    // Ends 0.05 above the centre, half of the 0.1 radius, which makes the feather 50.
    harness.drag(c, h.at({0.3f, 0.25f}), 6);
    const auto& r = std::get<MaskShape::Radial>(h.app->recipe.edits[0].mask->nodes[0].shape.shape);
    // Exact, because the centre handle lies at the same spot and would have moved the centre had
    // it been taken.
    expect_point(r.center, {0.3f, 0.3f}, 0, "centre");
    EXPECT_NEAR(r.feather, 50, 2) << "within a pixel of halfway";
    EXPECT_EQ(h.labels(before), std::vector<std::string>{"Mask: radial gradient"});
    // The across handle dragged through the centre to the far side: a positive radius.
    const ImVec2 a = h.at({0.4f, 0.3f});
    harness.drag(a, h.at({0.15f, 0.3f}), 10);
    const auto& r2 = std::get<MaskShape::Radial>(h.app->recipe.edits[0].mask->nodes[0].shape.shape);
    // The pointer ends 0.15 to the left of the centre, and that distance is the new radius. The
    // tolerance is one and a half pixels as a fraction of the photo's width.
    EXPECT_NEAR(r2.radius[0], 0.15f, 1.5f / h.rect().size().x);
    EXPECT_EQ(r2.radius[1], 0.1f);
}

// ---- Colour pick ----

// Five vertical bands of 32 columns across a 160 x 64 JPEG (whole coding blocks, so each band is flat).
constexpr std::array<std::array<std::uint8_t, 3>, 5> kBands{
    {{200, 40, 40}, {40, 180, 60}, {40, 60, 200}, {220, 220, 60}, {160, 60, 200}}};

void write_bands(const std::filesystem::path& path) {
    constexpr std::uint32_t w = 160, h = 64;
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Columns 0 to 31 give band 0, and column 70 gives 70 / 32 = 2, the third colour.
            const auto& c = kBands[x / 32];
            rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
        }
    // An ASSERT needs a function that returns void, and it leaves only this one when it fails.
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(path, w, h, rgba, ExportOptions()));
}

// The bands photo open in the edit view, rendered by the frames.
struct PickApp : RenderedPhoto {
    explicit PickApp(testing::UiHarness& h) : RenderedPhoto(h, "bands.jpg", write_bands) {}
    void select_colour_part() {
        // The starting grey is none of the band colours, so a pick shows as a change. The brush
        // part is there for the test that selects a part without a colour.
        Recipe r = masked_light({part("c1", "Color range", MaskShape{MaskShape::Color{{0.18f, 0.18f, 0.18f}, 30, 40}}),
                                 part("b1", "Brush", MaskShape{MaskShape::Brush{}})});
        // The new recipe would otherwise drop the crop or turn that a test sets before this call.
        r.geometry = app->recipe.geometry;
        app->recipe = r;
        app->commit_history("start");
        app->mask_target = MaskTarget{K::Edit, r.edits[0].id};
        app->mask_part = "c1";
        // The overlay would tint the pixels that the tests compare with the photo.
        app->mask_overlay = false;
        settle();
    }
    const std::array<float, 3>& picked() const {
        // Relies on the colour part being the first node, as select_colour_part puts it.
        return std::get<MaskShape::Color>(app->recipe.edits.at(0).mask->nodes.at(0).shape.shape).color;
    }
    std::size_t rows() const { return app->history_rows.size(); }
};

// The mean of a band as the bands photo decodes.
std::array<float, 3> band_mean(const ui::App& app, int band) {
    // Needs a shown picture and does not check for one, so it can be called only while the App has
    // it.
    const auto& picture = *app.shown_picture->second;
    // The middle of the band at half height: band 3 gives (96 + 16) / 160 = 0.7.
    return *ui::views::masks_ui::sample_color(picture, (float(band) * 32 + 16) / 160, 0.5f);
}

void expect_colour(const std::array<float, 3>& got, const std::array<float, 3>& want, float tolerance,
                   const std::string& what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << what << " channel " << c;
}

TEST(MaskColorPick, ACroppedPhotoPicksTheSourcePlaceTheUserClicked) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PickApp m(harness);
    // Leaves the right half of the photo, so a fraction f across the view is 0.5 + 0.5 * f in the
    // source.
    m.app->recipe.geometry.crop = {0.5f, 0, 0.5f, 1};
    m.select_colour_part();
    m.app->edit.picking_mask_color = true;
    const PhotoRect rect = m.rect();
    const std::size_t before = m.rows();
    // A quarter of the way across the right half: source x = 0.625, the fourth band.
    harness.click(rect.screen({0.25f, 0.5f}));
    harness.frames(2);
    EXPECT_FALSE(m.app->edit.picking_mask_color);
    // Column 100 of 160 was clicked and the mean is taken at column 112. Both lie in the flat band
    // of columns 96 to 127, so they agree closely.
    expect_colour(m.picked(), band_mean(*m.app, 3), 1e-5f, "the band at 0.625");
    ASSERT_EQ(m.rows(), before + 1);
    EXPECT_EQ(m.app->history_rows[0].label, "Mask: color picked");
}

TEST(MaskColorPick, AQuarterTurnedPhotoPicksTheBandTheUserSees) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PickApp m(harness);
    m.app->recipe.geometry.quarter = 1;
    m.select_colour_part();
    const PhotoRect rect = m.rect();
    // The 160 x 64 photo must now be higher than wide; otherwise the places below would not run
    // along the bands.
    ASSERT_GT(rect.max.y - rect.min.y, rect.max.x - rect.min.x) << "shown upright on its side";
    // Two places near the ends and one in the middle. Comparing with the pixel on screen spares
    // the test from knowing which way the quarter turn goes.
    for (const float v : {0.1f, 0.5f, 0.9f}) {
        const ImVec2 q = rect.screen({0.5f, v});
        // Moved away and read before the pick mode is on, so that the marker does not cover the
        // pixel.
        harness.move_to(ImVec2(20, 880));
        const Pixel seen = harness.pixel(std::uint32_t(q.x), std::uint32_t(q.y));
        // Set in each round, since a pick ends the mode.
        m.app->edit.picking_mask_color = true;
        harness.click(q);
        harness.frames(2);
        // The picked colour as a swatch shows what the photo showed there.
        const ui::gui::Rgba shown = ui::views::masks_ui::swatch_color(m.picked());
        EXPECT_TRUE((Pixel{shown.r, shown.g, shown.b, 255}.near(seen, 6)))
            << "at " << v << ": picked " << Pixel{shown.r, shown.g, shown.b, 255} << " seen " << seen;
    }
}

TEST(MaskColorPick, FallbacksAndThePartsThatTakeNoColour) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PickApp m(harness);
    m.select_colour_part();
    const PhotoRect rect = m.rect();
    const ImVec2 inside = rect.screen({0.5f, 0.5f});

    // No picture: the hover colour, sRGB red, decoded and taken to BT.2020.
    m.app->shown_picture.reset();
    auto& copy = m.app->preview_copies;
    std::fill(copy.preview_pixels.begin(), copy.preview_pixels.end(), 0);
    // Four bytes a pixel: the buffer is already zeroed, so setting the first and the last gives
    // opaque red.
    for (std::size_t i = 0; i < copy.preview_pixels.size(); i += 4) {
        copy.preview_pixels[i] = 255;
        copy.preview_pixels[i + 3] = 255;
    }
    // The hover colour counts only while the copy has a width; setting it to 0 further down takes
    // this fallback away.
    ASSERT_GT(copy.preview_width, 0u);
    m.app->edit.picking_mask_color = true;
    harness.click(inside);
    // Linear sRGB red is (1, 0, 0), so the result is the red column of the matrix from BT.709 to
    // BT.2020 primaries.
    expect_colour(m.picked(), {0.6274039f, 0.0690973f, 0.0163914f}, 1e-4f, "hover red");
    EXPECT_FALSE(m.app->edit.picking_mask_color);
    m.settle();

    // Neither a picture nor a hover colour: nothing changes, the mode ends.
    copy.preview_width = 0;
    // Holds the red just picked, which the three clicks that follow must leave alone.
    const Recipe kept = m.app->recipe;
    const std::size_t before = m.rows();
    m.app->edit.picking_mask_color = true;
    harness.click(inside);
    EXPECT_EQ(m.app->recipe, kept);
    EXPECT_EQ(m.rows(), before);
    EXPECT_FALSE(m.app->edit.picking_mask_color);

    // A brush part selected: the mode ends, the mask stays.
    copy.preview_width = 4;
    // The hover colour is available again by now, so it is the kind of part that stops the pick.
    m.app->mask_part = "b1";
    m.app->edit.picking_mask_color = true;
    harness.click(inside);
    EXPECT_EQ(m.app->recipe, kept);
    EXPECT_FALSE(m.app->edit.picking_mask_color);
    // A click beside the photo only ends the mode.
    m.app->mask_part = "c1";
    m.app->edit.picking_mask_color = true;
    // 10 px to the left of the photo, at the same height as the other clicks.
    harness.click(ImVec2(rect.min.x - 10, inside.y));
    EXPECT_EQ(m.app->recipe, kept);
    EXPECT_FALSE(m.app->edit.picking_mask_color);
    // Counted over all three clicks: none of them may add a step.
    EXPECT_EQ(m.rows(), before);
}

TEST(MaskColorPick, TheHoverMarkerFollowsThePointerOverThePhoto) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    PickApp m(harness);
    m.select_colour_part();
    m.app->edit.picking_mask_color = true;
    const PhotoRect rect = m.rect();
    // The middle of a whole pixel, so the marker lies evenly around it and the offsets below reach
    // the intended pixels. Across, 0.1 is column 16, the middle of the first band.
    const ImVec2 q(std::floor(rect.screen({0.1f, 0.5f}).x) + 0.5f, std::floor(rect.screen({0.1f, 0.5f}).y) + 0.5f);
    harness.move_to(ImVec2(20, 880));
    // Read before the pointer arrives, as the marker would cover this place. The band is flat, so
    // the colour also serves for the pixel 5 px further right.
    const Pixel photo = harness.pixel(std::uint32_t(q.x), std::uint32_t(q.y - 5));
    harness.move_to(q);
    const auto& p = ui::theme::dark_palette();
    // The white cross 13 px each way, the accent ring of 9 px, the photo between.
    EXPECT_TRUE(harness.pixel(std::uint32_t(q.x + 12), std::uint32_t(q.y)).near(Pixel{255, 255, 255, 255}, 40));
    // 12 px out is still within the arm's 13 px and already beyond the ring's 9 px, so the white
    // can only be the cross.
    EXPECT_TRUE(harness.pixel(std::uint32_t(q.x), std::uint32_t(q.y - 12)).near(Pixel{255, 255, 255, 255}, 40));
    EXPECT_TRUE(harness.pixel(std::uint32_t(q.x + 5), std::uint32_t(q.y - 5)).near(photo, 3));
    // The cross lies over the ring's top; the ring shows at 45 degrees.
    bool ring = false;
    // At 45 degrees a radius of 9 px is about 6.4 px along each axis, so offsets of 5 to 8 px
    // cover the ring's width and rounding.
    for (int d = 5; d <= 8; ++d)
        ring = ring || harness.pixel(std::uint32_t(q.x + float(d)), std::uint32_t(q.y - float(d))).near(pixel_of(p.accent), 40);
    EXPECT_TRUE(ring) << "the accent ring";
    EXPECT_TRUE(m.app->edit.picking_mask_color) << "a hover picks nothing";
}

// ---- Looked at ----

TEST(MaskCanvasShots, ARadialPartsHandlesAndOutlinesInBothThemes) {
    for (const bool dark : {true, false}) {
        // A new harness for each theme, so nothing drawn or cached in the dark round reaches the
        // light one.
        VANTOREL_UI_HARNESS(harness, kW, kH);
        PickApp m(harness);
        m.app->dark = dark;
        // Feather 40 puts the inner outline at 0.6 of the radii, 0.18 against 0.3, clear of the
        // outer one. The turn of 20 degrees takes the handles off the axes.
        Recipe r = masked_light({part("g1", "Radial gradient", radial({0.5f, 0.5f}, {0.3f, 0.3f}, 20, 40))});
        m.app->recipe = r;
        m.app->commit_history("start");
        m.app->mask_target = MaskTarget{K::Edit, r.edits[0].id};
        m.app->mask_part = "g1";
        // On here, unlike in the pick tests, so that the picture shows the mask together with its
        // handles.
        m.app->mask_overlay = true;
        m.settle();
        harness.move_to(ImVec2(20, 880));
        testing::keep_shot(harness, dark ? "mask_radial_handles_dark" : "mask_radial_handles_light");
    }
}

}  // namespace
}  // namespace vantorel::ui_test
