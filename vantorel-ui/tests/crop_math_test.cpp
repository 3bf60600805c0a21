/*
 * Exercises the crop geometry functions on plain values, without a window. Cases go in as a
 * Geometry plus a picture size, and the resulting crop comes back as fractions of the oriented
 * frame: left, top, width and height. The engine's own fit test then judges many of the results,
 * so the arithmetic is checked against the code that defines what fits. Table-driven cases give
 * exact expectations where the frame is straight. Under rotation or perspective the tests check
 * limits instead: the crop fits, and a slightly larger or further one does not.
 */
#include "vantorel/ui/views/edit/crop_math.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/engine/geometry.hpp"

namespace vantorel::ui_test {
namespace {

namespace cm = ui::views::crop_math;
using cm::Rect;

// A 3:2 picture. The expected fractions below follow from these numbers, so changing them means
// recomputing the tables: a square crop, for example, is 4000 / 6000 = 2/3 of the width at full
// height.
constexpr std::uint32_t kW = 6000, kH = 4000;
constexpr float kTol = 1e-4f;

// Tied to the 6000 x 4000 frame. A case with another upload size has to call crop_fits itself, as
// the swap test does.
bool fits(const Geometry& g, const Rect& r) { return engine::geometry::crop_fits(g, kW, kH, r); }

// Compares with a tolerance because crops come from float divisions and, in some functions, from a
// bisection that ends near the edge and not exactly on it. The component index in the message
// tells left, top, width and height apart.
void expect_rect(const Rect& got, const Rect& want, float tol = kTol) {
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tol) << "component " << i;
}

Geometry with_angle(float angle) {
    Geometry g;
    g.angle = angle;
    return g;
}

Geometry with_aspect(std::string aspect, float angle = 0) {
    Geometry g = with_angle(angle);
    g.aspect = std::move(aspect);
    return g;
}

// The crop's ratio in pixels of the oriented picture.
float pixel_ratio(const Geometry& g) {
    // Crop fractions refer to the picture after its quarter turns, so the sides must be the
    // oriented ones. With the raw 6000 x 4000 a turned picture would give the inverse weighting
    // and a wrong ratio.
    const auto [w, h] = cm::oriented(g, kW, kH);
    return g.crop[2] * float(w) / (g.crop[3] * float(h));
}

TEST(CropMath, AspectTextsReadAsPixelRatios) {
    Geometry turned;
    turned.quarter = 1;
    struct Case {
        const char* aspect;
        Geometry geometry;
        std::optional<float> ratio;
    };
    // "original" takes its ratio from the oriented picture, so a quarter turn makes it 4000 / 6000
    // = 0.6667, while a written ratio such as 16:9 ignores the turn. Zero, negative and non-finite
    // sides give no ratio, nor do stray spaces or a third part. "1e39:1" is well formed but
    // exceeds the float range, so it must be refused too.
    const Case cases[] = {
        {"3:2", {}, 1.5f},         {"1.5:1", {}, 1.5f},        {"1e1:5", {}, 2.0f},
        {"original", {}, 1.5f},    {"original", turned, 0.6667f}, {"16:9", turned, 16.0f / 9},
        {"free", {}, std::nullopt}, {"0:2", {}, std::nullopt},  {"3:0", {}, std::nullopt},
        {"-3:2", {}, std::nullopt}, {"3:", {}, std::nullopt},   {":2", {}, std::nullopt},
        {"3", {}, std::nullopt},    {"wide", {}, std::nullopt}, {"abc:2", {}, std::nullopt},
        {"inf:1", {}, std::nullopt}, {"1:inf", {}, std::nullopt}, {"nan:1", {}, std::nullopt},
        {" 3:2", {}, std::nullopt}, {"3:2 ", {}, std::nullopt}, {"3:2:1", {}, std::nullopt},
        {"", {}, std::nullopt},     {"1e39:1", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aspect);
        const auto got = cm::aspect_ratio(c.aspect, c.geometry, kW, kH);
        // Must be an ASSERT: the comparison below dereferences the result, which is undefined when
        // a ratio was expected and none came.
        ASSERT_EQ(got.has_value(), c.ratio.has_value());
        if (c.ratio) {
            EXPECT_NEAR(*got, *c.ratio, 1e-4f);
        }
    }
}

TEST(CropMath, SetAspectGivesTheLargestCentredCropThatFits) {
    struct Case {
        const char* aspect;
        float angle;
        std::optional<Rect> crop;  // none: only checked to fit with the ratio
    };
    // In pixels, 16:9 across the full 6000 is 3375 high, and 3375 / 4000 = 0.84375, with the rest
    // split evenly above and below. The 10 degree cases have no exact crop written down, since the
    // rotated border decides the size; they are held to the ratio, the fit and the centre.
    const Case cases[] = {
        {"1:1", 0, Rect{1.0f / 6, 0, 2.0f / 3, 1}},
        {"16:9", 0, Rect{0, (1 - 0.84375f) / 2, 1, 0.84375f}},
        {"original", 0, Rect{0, 0, 1, 1}},
        {"1:1", 10, std::nullopt},
        {"16:9", 10, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.aspect) + " at " + std::to_string(c.angle));
        const Geometry g = cm::set_aspect(with_angle(c.angle), kW, kH, c.aspect);
        EXPECT_EQ(g.aspect, c.aspect);
        EXPECT_TRUE(fits(g, g.crop));
        EXPECT_NEAR(pixel_ratio(g), *cm::aspect_ratio(c.aspect, g, kW, kH), 1e-3f);
        if (c.crop) expect_rect(g.crop, *c.crop);
        // Centred in the frame.
        EXPECT_NEAR(g.crop[0] + g.crop[2] / 2, 0.5f, kTol);
        EXPECT_NEAR(g.crop[1] + g.crop[3] / 2, 0.5f, kTol);
    }
    // No ratio: the text alone changes.
    Geometry free = with_aspect("3:2");
    // This crop is 1800 x 1600 pixels, a ratio of 1.125 and not the 3:2 its text names. Any
    // refitting by set_aspect would therefore show in the exact comparison below.
    free.crop = {0.1f, 0.2f, 0.3f, 0.4f};
    const Geometry g = cm::set_aspect(free, kW, kH, "free");
    EXPECT_EQ(g.aspect, "free");
    EXPECT_EQ(g.crop, free.crop);
}

TEST(CropMath, SwapSidesOfARatioOfOriginalAndOfAFreeCrop) {
    Geometry free = with_aspect("free");
    free.crop = {0.25f, 0, 0.5f, 1};
    Geometry turned_original;
    turned_original.quarter = 1;
    struct Case {
        const char* name;
        Geometry geometry;
        std::uint32_t width, height;  // as uploaded
        std::string aspect;
        Rect crop;
    };
    // Swapping 3:2 gives 2:3 at full height: 4000 * 2/3 = 2666.7 pixels, which is 4/9 of 6000. The
    // free crop is 3000 x 4000 pixels around the centre; swapped it is 4000 x 3000, so 2/3 by 0.75
    // around the same centre. "original" has no sides to exchange in its text, so it becomes the
    // photo's sides in reverse order.
    const Case cases[] = {
        {"3:2", with_aspect("3:2"), kW, kH, "2:3", {(1 - 4.0f / 9) / 2, 0, 4.0f / 9, 1}},
        {"2:3 back", with_aspect("2:3"), kW, kH, "3:2", {0, 0, 1, 1}},
        {"original", {}, kW, kH, "4000:6000", {(1 - 4.0f / 9) / 2, 0, 4.0f / 9, 1}},
        // The text names the photo's pixels even when a reduced copy was uploaded.
        {"original, preview upload", {}, 2560, 1707, "4000:6000", {(1 - 4.0f / 9) / 2, 0, 4.0f / 9, 1}},
        {"original, turned", turned_original, kW, kH, "6000:4000", {0, (1 - 4.0f / 9) / 2, 1, 4.0f / 9}},
        {"free 0.5 x 1", free, kW, kH, "free", {(1 - 2.0f / 3) / 2, 0.125f, 2.0f / 3, 0.75f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Geometry g = cm::swap_sides(c.geometry, c.width, c.height, kW, kH);
        EXPECT_EQ(g.aspect, c.aspect);
        // Looser than elsewhere because 2560 x 1707 is not exactly 3:2. There the width comes to
        // about 1138 / 2560 = 0.4445 against the 4/9 in the table.
        expect_rect(g.crop, c.crop, 2e-3f);
        EXPECT_TRUE(engine::geometry::crop_fits(g, c.width, c.height, g.crop));
    }
    // Straightened, the swapped crop is fitted.
    Geometry tilted = free;
    tilted.angle = 30;
    // Establishes that the plain swap does not fit at 30 degrees. Without it the checks below
    // could pass on a swap that never fitted anything.
    ASSERT_FALSE(fits(tilted, {(1 - 2.0f / 3) / 2, 0.125f, 2.0f / 3, 0.75f}));
    const Geometry g = cm::swap_sides(tilted, kW, kH, kW, kH);
    EXPECT_TRUE(fits(g, g.crop));
    EXPECT_LT(g.crop[2], 2.0f / 3);
    EXPECT_NEAR(g.crop[2] / g.crop[3], (2.0f / 3) / 0.75f, 1e-3f) << "shrunk about its centre";
}

// Each pair that a turn or flip exchanges holds different values, such as vertical 10 against
// horizontal -20 and a left margin of 0.1 against a right one of 0.4. A missed exchange or a wrong
// sign then changes a result instead of cancelling out.
Geometry varied() {
    Geometry g;
    g.crop = {0.1f, 0.2f, 0.5f, 0.6f};
    g.aspect = "3:2";
    g.angle = 3;
    g.vertical = 10;
    g.horizontal = -20;
    g.scaleX = 5;
    g.flipX = true;
    return g;
}

TEST(CropMath, TurnsCarryTheCropRatioPerspectiveStretchAndFlips) {
    const Geometry start = varied();
    // A right turn makes the old bottom margin the new left one: 1 - 0.2 - 0.6 = 0.2, and the old
    // left 0.1 becomes the top. Vertical takes the old horizontal, horizontal takes the old
    // vertical negated, and the stretch changes sign because it now acts on the other axis.
    const Geometry right = cm::turn(start, 1);
    EXPECT_EQ(right.quarter, 1);
    EXPECT_EQ(right.aspect, "2:3");
    expect_rect(right.crop, {0.2f, 0.1f, 0.6f, 0.5f});
    EXPECT_EQ(right.vertical, -20);
    EXPECT_EQ(right.horizontal, -10);
    EXPECT_EQ(right.scaleX, -5);
    EXPECT_FALSE(right.flipX);
    EXPECT_TRUE(right.flipY) << "flipX before a right turn is flipY after it";
    EXPECT_EQ(right.angle, 3);
    const Geometry left = cm::turn(start, -1);
    EXPECT_EQ(left.quarter, 3);
    expect_rect(left.crop, {0.2f, 0.4f, 0.6f, 0.5f});
    EXPECT_EQ(left.vertical, 20);
    EXPECT_EQ(left.horizontal, 10);

    struct Case {
        const char* name;
        std::vector<int> turns;
    };
    const Case cases[] = {{"right then left", {1, -1}}, {"left then right", {-1, 1}}, {"four lefts", {-1, -1, -1, -1}},
                          {"four rights", {1, 1, 1, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Geometry g = start;
        for (int d : c.turns) g = cm::turn(g, d);
        // 1 - y - h leaves rounding errors after several turns, so the crop is compared loosely
        // and then overwritten. The equality below can then hold the remaining fields to exact
        // values.
        expect_rect(g.crop, start.crop, 1e-6f);
        g.crop = start.crop;
        EXPECT_EQ(g, start);
    }
    Geometry stored = start;
    stored.quarter = 7;  // beyond 0..3 in a stored recipe
    // 7 + 1 wraps to 0 and 7 - 1 = 6 wraps to 2, so a turn also brings an out-of-range count back
    // into 0..3.
    EXPECT_EQ(cm::turn(stored, 1).quarter, 0);
    EXPECT_EQ(cm::turn(stored, -1).quarter, 2);
}

TEST(CropMath, FlipsMirrorTheCropAndThePerspectiveWithoutFitting) {
    const Geometry start = varied();
    const Geometry h = cm::flip_horizontal(start);
    EXPECT_FALSE(h.flipX);
    // The new left is 1 - 0.1 - 0.5 = 0.4. For the vertical flip the same formula gives 1 - 0.2 -
    // 0.6 = 0.2, so that expected crop equals the starting one.
    expect_rect(h.crop, {0.4f, 0.2f, 0.5f, 0.6f});
    EXPECT_EQ(h.horizontal, 20);
    EXPECT_EQ(h.vertical, 10);
    const Geometry v = cm::flip_vertical(start);
    EXPECT_TRUE(v.flipY);
    expect_rect(v.crop, {0.1f, 0.2f, 0.5f, 0.6f});
    EXPECT_EQ(v.vertical, -10);
    EXPECT_EQ(v.angle, 3);
    Geometry back = cm::flip_vertical(v);
    expect_rect(back.crop, start.crop, 1e-6f);
    back.crop = start.crop;
    EXPECT_EQ(back, start);
    // A flip carried through a turn: a horizontal flip then a right turn mirrors top to bottom.
    const Geometry through = cm::turn(cm::flip_horizontal(Geometry{}), 1);
    EXPECT_FALSE(through.flipX);
    EXPECT_TRUE(through.flipY);
}

TEST(CropMath, CropAngleIsClampedRoundedToHundredthsAndFitted) {
    struct Case {
        float value, angle;
    };
    // Covers rounding (10.456 to 10.46), clamping at 45 either way, and 0.004, which rounds to
    // zero and must leave the full crop exactly as it was.
    const Case cases[] = {{10.456f, 10.46f}, {-3.004f, -3.0f}, {0.004f, 0.0f}, {50, 45}, {-47.5f, -45}, {7.5f, 7.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const Geometry g = cm::set_crop_angle(Geometry{}, kW, kH, c.value);
        EXPECT_FLOAT_EQ(g.angle, c.angle);
        EXPECT_TRUE(fits(g, g.crop));
        if (c.angle != 0) {
            EXPECT_LT(g.crop[2], 1.0f);
            EXPECT_NEAR(g.crop[2], g.crop[3], kTol) << "the full crop shrinks about its centre";
            EXPECT_NEAR(g.crop[0] + g.crop[2] / 2, 0.5f, kTol);
        } else {
            EXPECT_EQ(g.crop, (Rect{0, 0, 1, 1}));
        }
    }
}

TEST(CropMath, PerspectiveAndStretchAreTheEnginesRefit) {
    Geometry start = with_angle(7.5f);
    // The full crop does not fit at 7.5 degrees, so it is fitted first. The later comparison of
    // widths then measures the shrinking due to perspective and not that due to the angle.
    start.crop = engine::geometry::fit_crop(start, kW, kH, start.crop);
    using engine::geometry::Perspective;
    const Geometry v = cm::set_perspective_vertical(start, kW, kH, 30);
    EXPECT_EQ(v, engine::geometry::with_perspective_value(start, Perspective::Vertical, 30, kW, kH));
    EXPECT_EQ(v.vertical, 30);
    EXPECT_TRUE(fits(v, v.crop));
    EXPECT_LT(v.crop[2], start.crop[2]);
    const Geometry h = cm::set_perspective_horizontal(start, kW, kH, -40);
    EXPECT_EQ(h.horizontal, -40);
    EXPECT_TRUE(fits(h, h.crop));
    const Geometry s = cm::set_stretch(start, kW, kH, 60);
    EXPECT_EQ(s.scaleX, 60);
    EXPECT_TRUE(fits(s, s.crop));
}

TEST(CropMath, ShrinkTowardsBisectsTheMotionTo24Steps) {
    const Geometry g;
    const Rect fallback{0.4f, 0.4f, 0.2f, 0.2f};
    // Fitting: the proposal as it is.
    EXPECT_EQ(cm::shrink_towards(g, kW, kH, fallback, Rect{0.3f, 0.3f, 0.5f, 0.5f}), (Rect{0.3f, 0.3f, 0.5f, 0.5f}));
    // Past the right edge: stops where the right edge meets the frame, within 24 halvings.
    const Rect got = cm::shrink_towards(g, kW, kH, fallback, Rect{0.4f, 0.4f, 0.8f, 0.2f});
    // The width may grow from 0.2 towards 0.8 but meets the frame at 0.6, two thirds of the way.
    // The left edge is the same in both crops, so it must come back bit for bit.
    EXPECT_TRUE(fits(g, got));
    // The fit test's own tolerance lets the edge reach 1 + 1e-4.
    EXPECT_NEAR(got[2], 0.6f, 2e-4f);
    EXPECT_LE(got[0] + got[2], 1.0f + 1e-4f);
    EXPECT_EQ(got[0], fallback[0]);
    // Moving right: stops where the crop meets the frame's right edge.
    expect_rect(cm::shrink_towards(g, kW, kH, fallback, Rect{2, 0.4f, 0.2f, 0.2f}), {0.8f, 0.4f, 0.2f, 0.2f}, 2e-4f);
    // No part of the way fits: the fallback as it was.
    const Geometry tilted = with_angle(10);
    // The full frame does not fit at 10 degrees either, so the result is not guaranteed to fit: a
    // caller gets back whatever fallback it passed.
    EXPECT_EQ(cm::shrink_towards(tilted, kW, kH, {0, 0, 1, 1}, Rect{0, 0, 1.2f, 1.2f}), (Rect{0, 0, 1, 1}));
}

TEST(CropMath, MovesStayInTheFrameAndSlideAlongRotatedEdges) {
    // A full crop has nowhere to go.
    EXPECT_EQ(cm::move_crop(Geometry{}, kW, kH, {0, 0, 1, 1}, {0.1f, 0.1f}), (Rect{0, 0, 1, 1}));
    EXPECT_EQ(cm::move_crop(Geometry{}, kW, kH, {0, 0, 1, 1}, {-0.3f, 0.2f}), (Rect{0, 0, 1, 1}));
    // Straight: the frame's edges clamp each axis.
    expect_rect(cm::move_crop(Geometry{}, kW, kH, {0.2f, 0.2f, 0.3f, 0.3f}, {0.9f, -0.1f}), {0.7f, 0.1f, 0.3f, 0.3f});

    struct Case {
        const char* name;
        Geometry geometry;
    };
    Geometry perspective = with_angle(7.5f);
    perspective.vertical = 30;
    const Case cases[] = {{"10 degrees", with_angle(10)}, {"7.5 degrees, perspective 30", perspective}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Geometry& g = c.geometry;
        const Rect start{0.35f, 0.35f, 0.3f, 0.3f};
        ASSERT_TRUE(fits(g, start));
        // Right and down into the rotated border: x stops at the edge, y then still moves.
        const Rect got = cm::move_crop(g, kW, kH, start, {0.5f, 0.05f});
        EXPECT_TRUE(fits(g, got));
        EXPECT_GT(got[0], start[0] + 0.01f);
        EXPECT_LT(got[0] + got[2], 1.0f) << "the rotated edge stops it before the frame's";
        // Tested at the starting top edge because x is moved first, before y. At the final top
        // edge the limit along x would be a different one.
        EXPECT_FALSE(fits(g, {got[0] + 0.002f, start[1], got[2], got[3]})) << "as far as it fits";
        EXPECT_NEAR(got[1], start[1] + 0.05f, kTol) << "the other axis slides on";
        EXPECT_EQ(got[2], start[2]);
        EXPECT_EQ(got[3], start[3]);
    }
}

TEST(CropMath, ResizesFollowTheHandleWithFloorLockAndAnchors) {
    const Geometry free = with_aspect("free");
    const Geometry square = cm::set_aspect(Geometry{}, kW, kH, "1:1");  // (1/6, 0, 2/3, 1)
    const float k = 4000.0f / 6000;  // 1:1 as a crop's width over its height
    Geometry original;
    struct Case {
        const char* name;
        Geometry geometry;
        Rect start;
        cm::Direction direction;
        cm::Vec delta;
        Rect want;
    };
    // The floor is 0.03 of the frame: a left edge dragged from 0.5 by 0.1 would pass the right
    // edge at 0.55, so it stops at 0.52. With a ratio locked, an edge handle centres the side that
    // follows, while a corner keeps the opposite corner. At a corner the side with the larger
    // relative change leads: -0.3 of height 1 outweighs -0.1 of width 2/3, giving 0.7 high and 0.7
    // * k wide.
    const Case cases[] = {
        {"left past the floor keeps the right edge", free, {0.5f, 0.2f, 0.05f, 0.3f}, {-1, 0}, {0.1f, 0}, {0.52f, 0.2f, 0.03f, 0.3f}},
        {"right keeps the left edge", free, {0.2f, 0.2f, 0.3f, 0.3f}, {1, 0}, {0.1f, 0.4f}, {0.2f, 0.2f, 0.4f, 0.3f}},
        {"bottom floor keeps the top", free, {0.2f, 0.2f, 0.3f, 0.3f}, {0, 1}, {0, -0.5f}, {0.2f, 0.2f, 0.3f, 0.03f}},
        {"top keeps the bottom", free, {0.2f, 0.2f, 0.3f, 0.3f}, {0, -1}, {0, -0.1f}, {0.2f, 0.1f, 0.3f, 0.4f}},
        {"1:1 left edge: height follows, centred", square, square.crop, {-1, 0}, {0.2f, 0},
         {1.0f / 6 + 2.0f / 3 - (2.0f / 3 - 0.2f), 0.5f - (2.0f / 3 - 0.2f) / k / 2, 2.0f / 3 - 0.2f, (2.0f / 3 - 0.2f) / k}},
        {"1:1 top edge: width follows, centred", square, square.crop, {0, -1}, {0, 0.3f},
         {0.5f - 0.7f * k / 2, 0.3f, 0.7f * k, 0.7f}},
        {"1:1 corner, height leads", square, square.crop, {1, 1}, {-0.1f, -0.3f}, {1.0f / 6, 0, 0.7f * k, 0.7f}},
        {"1:1 corner, width leads", square, square.crop, {-1, -1}, {0.3f, 0.05f},
         {1.0f / 6 + 0.3f, 1 - (2.0f / 3 - 0.3f) / k, 2.0f / 3 - 0.3f, (2.0f / 3 - 0.3f) / k}},
        {"original corner inwards keeps the proportions at the top-left", original, {0, 0, 1, 1}, {1, 1}, {-0.2f, -0.2f},
         {0, 0, 0.8f, 0.8f}},
        {"corner outwards of a full crop stops at the edge", free, {0, 0, 1, 1}, {1, 1}, {0.2f, 0.2f}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect got = cm::resize_crop(c.geometry, kW, kH, c.start, c.direction, c.delta);
        expect_rect(got, c.want, 2e-4f);
        EXPECT_TRUE(fits(c.geometry, got));
    }

    // Into a rotated (and corrected) border: as far as it still fits, the left edge in place.
    Geometry perspective = with_aspect("free", 7.5f);
    perspective.vertical = 30;
    for (const Geometry& g : {with_aspect("free", 10), perspective}) {
        const Rect start{0.3f, 0.35f, 0.2f, 0.3f};
        ASSERT_TRUE(fits(g, start));
        const Rect got = cm::resize_crop(g, kW, kH, start, {1, 0}, {0.6f, 0});
        EXPECT_TRUE(fits(g, got));
        EXPECT_GT(got[2], start[2] + 0.05f);
        EXPECT_NEAR(got[0], start[0], 1e-6f);
        // A further 0.002 of width must fail, which proves that the resize went to the border and
        // did not stop early.
        EXPECT_FALSE(fits(g, {got[0], got[1], got[2] + 0.002f, got[3]}));
    }
}

}  // namespace
}  // namespace vantorel::ui_test
