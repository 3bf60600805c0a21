#include "vantorel/ui/app/strokes.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel::ui {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Stroke stroke_of(std::vector<std::vector<float>> points, float size) {
    Stroke s;
    s.points = std::move(points);
    s.size = size;
    s.softness = 0.4f;
    s.flow = 0.7f;
    s.erase = true;
    return s;
}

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
        const Stroke drawn = stroke_of({{0.5f, 0.5f, 0.9f}, {0.0f, 0.0f}, {0.3f}, {}}, 0.1f);
        const Stroke stored = stroke_to_image_space(drawn, c.geometry, c.w, c.h, c.screen);
        EXPECT_NEAR(stored.size, 0.1f * c.size_factor, 1e-6f);
        EXPECT_EQ(stored.softness, drawn.softness);
        EXPECT_EQ(stored.flow, drawn.flow);
        EXPECT_EQ(stored.erase, drawn.erase);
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

TEST(StrokeConversions, ImageSpaceAndBackMeetOnScreen) {
    Geometry g;
    g.crop = {0.1f, 0.2f, 0.6f, 0.5f};
    g.angle = 7;
    g.quarter = 1;
    const ScreenRect screen{30, 40, 300, 360};
    const Stroke stored = stroke_to_image_space(stroke_of({{0.2f, 0.3f}, {0.7f, 0.6f}}, 0.1f), g, 600, 400, screen);
    const auto lines = stroke_points_to_image({stored}, g, 600, 400, screen, 1);
    ASSERT_EQ(lines[0].points.size(), 2u);
    EXPECT_NEAR(lines[0].points[0][0], 30 + 0.2f * 300, 0.05f);
    EXPECT_NEAR(lines[0].points[0][1], 40 + 0.3f * 360, 0.05f);
    EXPECT_NEAR(lines[0].points[1][0], 30 + 0.7f * 300, 0.05f);
    EXPECT_NEAR(lines[0].points[1][1], 40 + 0.6f * 360, 0.05f);
}

}  // namespace
}  // namespace vantorel::ui
