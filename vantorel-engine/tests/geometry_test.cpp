/*
 * Checks the mapping between output and source coordinates, the crop rules built on it and the
 * uniforms that carry the same geometry to the shader. Fixed points pin down out_to_source first;
 * to_output is then tested as its inverse, so an error in the first mapping would not be hidden by
 * the round trip. The crop tests build on each other too: crop_fits judges a rectangle, fit_crop
 * shrinks one until it fits, and with_perspective_value changes a number and refits. Points and
 * crops are fractions of the picture, with a crop given as x, y, width and height.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "vantorel/engine/geometry.hpp"

namespace vantorel::engine {
namespace {

using geometry::Point;
using geometry::Rect;

// The defaults describe the identity: no turn, flip or perspective, and the full frame as crop. A
// case therefore names the arguments up to the one it tests.
Geometry make(float angle = 0, std::uint8_t quarter = 0, bool fx = false, bool fy = false, float vertical = 0,
              float horizontal = 0, float scale_x = 0, std::array<float, 4> crop = {0, 0, 1, 1}) {
    Geometry g;
    g.angle = angle;
    g.quarter = quarter;
    g.flipX = fx;
    g.flipY = fy;
    g.vertical = vertical;
    g.horizontal = horizontal;
    g.scaleX = scale_x;
    g.crop = crop;
    return g;
}

TEST(Geometry, KnownPointsMapWhereTheGeometryPassSamples) {
    struct Case {
        Geometry g;
        Point out;
        Point source;
    };
    // Quarter 5 gives the same point as quarter 1, so whole turns drop out. In the crop case the
    // output centre lands at 0.25 + 0.5 x 0.5 = 0.5 across and 0.5 + 0.5 x 0.25 = 0.625 down.
    const Case cases[] = {
        {make(), {0.3f, 0.7f}, {0.3f, 0.7f}},
        {make(0, 1), {0, 0}, {0, 1}},
        {make(0, 5), {0, 0}, {0, 1}},
        {make(0, 2), {0.2f, 0.3f}, {0.8f, 0.7f}},
        {make(0, 3), {0, 0}, {1, 0}},
        {make(0, 0, true), {0.2f, 0.3f}, {0.8f, 0.3f}},
        {make(0, 0, false, true), {0.2f, 0.3f}, {0.2f, 0.7f}},
        {make(0, 0, false, false, 0, 0, 0, {0.25f, 0.5f, 0.5f, 0.25f}), {0.5f, 0.5f}, {0.5f, 0.625f}},
        // Scale 50: q.x divided by 1.1.
        {make(0, 0, false, false, 0, 0, 50), {1.0f, 0.5f}, {0.5f + 0.5f / 1.1f, 0.5f}},
        // Vertical 40 at the bottom edge: d = 1 + 0.5 x 0.1.
        {make(0, 0, false, false, 40), {0.5f, 1.0f}, {0.5f, 0.5f + 0.5f / 1.05f}},
        // A square source turned by 90 degrees.
        {make(90), {1.0f, 0.5f}, {0.5f, 1.0f}},
    };
    for (const auto& c : cases) {
        const Point s = geometry::out_to_source(c.g, 400, 400, c.out);
        EXPECT_NEAR(s[0], c.source[0], 1e-5f);
        EXPECT_NEAR(s[1], c.source[1], 1e-5f);
    }
}

TEST(Geometry, ToOutputInvertsOutToSource) {
    // The four geometries cover all quarter turns, 0 to 3, with both signs of angle and
    // perspective, so the order in which the inverse undoes the steps matters.
    const Geometry geometries[] = {
        make(),
        make(7.5f, 1, true, false, 20, -10, 30, {0.1f, 0.05f, 0.7f, 0.8f}),
        make(-12, 2, false, true, -30, 25, -40, {0.2f, 0.2f, 0.5f, 0.6f}),
        make(3, 3, true, true, 10, 10, 10),
    };
    for (const Geometry& g : geometries)
        for (float x = 0.05f; x < 1.0f; x += 0.15f)
            for (float y = 0.05f; y < 1.0f; y += 0.15f) {
                // The 300 x 200 picture is not square, so a turn that ignored the aspect ratio in
                // one direction only would fail to come back to x and y.
                const Point s = geometry::out_to_source(g, 300, 200, {x, y});
                const Point back = geometry::to_output(g, 300, 200, s);
                EXPECT_NEAR(back[0], x, 2e-5f);
                EXPECT_NEAR(back[1], y, 2e-5f);
            }
}

TEST(Geometry, CropFitsOnlyInsideTheTransformedPicture) {
    struct Case {
        Geometry g;
        Rect crop;
        bool fits;
    };
    // The right edge may pass 1 by a rounding error: 0.5 + 0.50005 = 1.00005 still fits, while 0.5
    // + 0.51 = 1.01 does not. The full frame fails under a 10 degree turn because its corners
    // sample outside the source.
    const Case cases[] = {
        {make(), {0, 0, 1, 1}, true},
        {make(), {0.2f, 0.1f, 0.5f, 0.3f}, true},
        {make(), {0.5f, 0, 0.50005f, 1}, true},
        {make(), {0.5f, 0, 0.51f, 1}, false},
        {make(), {-0.01f, 0, 0.5f, 0.5f}, false},
        {make(10), {0, 0, 1, 1}, false},
        {make(10), {0.3f, 0.3f, 0.4f, 0.4f}, true},
        {make(0, 0, false, false, 40), {0, 0, 1, 1}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(geometry::crop_fits(c.g, 300, 200, c.crop), c.fits);
}

TEST(Geometry, FitCropShrinksAboutTheCentreKeepingTheAspect) {
    const Geometry g = make(10);
    const Rect full{0, 0, 1, 1};
    const Rect fitted = geometry::fit_crop(g, 300, 200, full);
    EXPECT_TRUE(geometry::crop_fits(g, 300, 200, fitted));
    EXPECT_LT(fitted[2], 1.0f);
    // The crop started with equal width and height fractions, so keeping the aspect means that
    // they stay equal.
    EXPECT_NEAR(fitted[2], fitted[3], 1e-6f);
    EXPECT_NEAR(fitted[0] + fitted[2] / 2, 0.5f, 1e-6f);
    EXPECT_NEAR(fitted[1] + fitted[3] / 2, 0.5f, 1e-6f);
    // A little larger no longer fits: the corners touch the turned picture's edges.
    const float m = fitted[2] * 1.0005f;
    EXPECT_FALSE(geometry::crop_fits(g, 300, 200, {(1 - m) / 2, (1 - m) / 2, m, m}));
    // A fitting crop is returned as it is.
    const Rect inner{0.3f, 0.3f, 0.2f, 0.3f};
    // Compared exactly, not within a tolerance: a crop that already fits must not drift by
    // rounding when it is fitted again.
    EXPECT_EQ(geometry::fit_crop(g, 300, 200, inner), inner);
    // An off-centre crop shrinks about its own centre, clamped into the frame.
    const Rect corner = geometry::fit_crop(g, 300, 200, {0, 0, 0.5f, 0.4f});
    EXPECT_TRUE(geometry::crop_fits(g, 300, 200, corner));
    EXPECT_NEAR(corner[2] / corner[3], 0.5f / 0.4f, 1e-4f);
}

TEST(Geometry, WithPerspectiveValueSetsOneNumberAndRefitsTheCrop) {
    Geometry g;
    g.crop = {0.0f, 0.0f, 1.0f, 1.0f};
    g.angle = 3;
    g.vertical = 10;
    g.horizontal = -5;
    g.scaleX = 4;
    using geometry::Perspective;
    // The member pointer ties each Perspective value to the field it must change, so one loop can
    // both check that field and set it in the expected geometry.
    struct Case {
        Perspective which;
        float Geometry::*field;
    };
    const Case cases[] = {{Perspective::Vertical, &Geometry::vertical},
                          {Perspective::Horizontal, &Geometry::horizontal},
                          {Perspective::Stretch, &Geometry::scaleX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.which));
        const Geometry out = geometry::with_perspective_value(g, c.which, 60, 600, 400);
        EXPECT_EQ(out.*c.field, 60.0f);
        Geometry expected = g;
        expected.*c.field = 60;
        // Every other number is kept; the full-frame crop no longer fits and is refitted.
        EXPECT_EQ(out.crop, geometry::fit_crop(expected, 600, 400, g.crop));
        EXPECT_LT(out.crop[2], 1.0f);
        EXPECT_TRUE(geometry::crop_fits(out, 600, 400, out.crop));
        // The crop has been checked by now, so it is copied over; the comparison of the whole
        // struct then shows that no other field changed.
        expected.crop = out.crop;
        EXPECT_EQ(out, expected);
    }
    // A crop that still fits is kept.
    Geometry small = g;
    small.crop = {0.4f, 0.4f, 0.2f, 0.2f};
    EXPECT_EQ(geometry::with_perspective_value(small, Perspective::Vertical, 5, 600, 400).crop, small.crop);
}

TEST(Geometry, PackedUniformsHoldTheGeometryBlocks) {
    const Geometry g = make(30, 1, true, false, 40, -20, 50, {0.1f, 0.2f, 0.5f, 0.6f});
    // The geometry applies to a 300 x 200 source, while 64 x 32 is the size of the target being
    // drawn. Only the latter goes into size, along with its reciprocals.
    const PassUniforms u = uniforms::pack_geometry(g, 300, 200, 64, 32);
    EXPECT_EQ(u.size, (Vec4{64, 32, 1.0f / 64, 1.0f / 32}));
    EXPECT_EQ(u.p0, (Vec4{0.1f, 0.2f, 0.5f, 0.6f}));
    EXPECT_NEAR(u.p1[0], std::cos(30 * 0.017453292f), 1e-7f);
    EXPECT_NEAR(u.p1[1], std::sin(30 * 0.017453292f), 1e-7f);
    EXPECT_EQ(u.p1[2], 1.0f);
    // Height over width of the source, not swapped although the geometry has a quarter turn.
    EXPECT_FLOAT_EQ(u.p1[3], 200.0f / 300.0f);
    // A flip becomes a sign, -1 for flipped and 1 for not. The perspective sliders are divided by
    // 400: 40 gives 0.1 and -20 gives -0.05.
    EXPECT_EQ(u.p2, (Vec4{-1, 1, 0.1f, -0.05f}));
    EXPECT_EQ(u.p3, (Vec4{1.1f, 0, 0, 0}));
    EXPECT_EQ(u.flags, (Vec4{}));
}

}  // namespace
}  // namespace vantorel::engine
