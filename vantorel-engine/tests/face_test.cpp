/*
 * Checks the face retouch in three layers: the face geometry worked out from landmarks on the
 * processor, the face pass on its own, and the edit inside a full render with crop, flip and
 * person plane. Made-up faces give both the landmarks and the painted portrait, so a test knows
 * which part of the face a pixel shows. Warps are measured on a ramp picture whose colours tell
 * where a pixel was sampled. Where the engine saves work by drawing less, the test redoes the work
 * in full and wants the same floats.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "portrait_helpers.hpp"
#include "blur_levels.hpp"
#include "shaders.hpp"
#include "vantorel/engine/face_pass.hpp"
#include "vantorel/engine/geometry.hpp"

namespace vantorel::engine {
namespace {

using test::Picture;
using testing::FaceShape;
namespace fp = face_pass;

using P2 = std::array<float, 2>;

float dist(P2 a, P2 b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// Landmarks for made-up faces in a picture of w by h. The list is set even when there are no
// shapes, which differs from a cache without a list, and its order is the order in which the faces
// are retouched. The size must be that of the picture the edit runs on, or the proportions of the
// face no longer fit.
GpuAssetCache with_faces(std::vector<FaceShape> shapes, std::uint32_t w, std::uint32_t h) {
    GpuAssetCache assets;
    assets.faces.emplace();
    for (const FaceShape& s : shapes) assets.faces->push_back(testing::face_landmarks(s, w, h));
    return assets;
}

Edit face_edit(std::vector<json::Object::Member> members) { return test::tool_edit("face", test::params(std::move(members))); }

// ---- geometry on the processor ----------------------------------------------------------------

TEST(FaceGeometry, MatchesTheLandmarkFormulas) {
    struct Case {
        const char* name;
        FaceShape face;
        std::uint32_t w, h;
    };
    const std::vector<Case> cases{
        {"tilted", {120, 90, 100, 0.2f}, 240, 200},
        {"wide picture", {300, 60, 70, -0.4f}, 640, 120},
        {"tiny: F and the iris radii at their floors", {20, 20, 3, 0}, 40, 40},
    };
    for (const Case& c : cases) {
        const auto points = testing::face_landmarks(c.face, c.w, c.h);
        ASSERT_EQ(points.size(), 478u) << c.name;
        // Landmarks are shares of the picture's width and height. They are turned into pixels
        // before distances are taken, because in a 640 by 120 picture a share across is not as
        // long as the same share down.
        const auto px = [&](std::size_t i) { return P2{points[i][0] * c.w, points[i][1] * c.h}; };
        const fp::FaceGeometry g = fp::face_geometry(points, c.w, c.h);
        ASSERT_TRUE(g.valid) << c.name;
        // A thousandth of the face's size plus a small fixed part: 0.1001 pixels for the face of
        // size 100, 0.0031 for the tiny one.
        const float tol = 1e-3f * c.face.size + 1e-4f;
        EXPECT_NEAR(g.centre[0], (px(234)[0] + px(454)[0] + px(10)[0] + px(152)[0]) / 4, tol) << c.name;
        EXPECT_NEAR(g.centre[1], (px(234)[1] + px(454)[1] + px(10)[1] + px(152)[1]) / 4, tol) << c.name;
        EXPECT_NEAR(g.centre[0], c.face.x, tol) << c.name << ": the maker's centre";
        const float eyes = dist(px(263), px(33));
        EXPECT_NEAR(g.axis[0], (px(263)[0] - px(33)[0]) / eyes, 1e-5f) << c.name;
        EXPECT_NEAR(g.axis[1], (px(263)[1] - px(33)[1]) / eyes, 1e-5f) << c.name;
        EXPECT_NEAR(g.axis[1], std::sin(c.face.tilt), 1e-4f) << c.name << ": the maker's tilt";
        EXPECT_NEAR(g.cheek_a[0], (px(50)[0] + px(101)[0]) / 2, tol) << c.name;
        EXPECT_NEAR(g.cheek_b[1], (px(280)[1] + px(330)[1]) / 2, tol) << c.name;
        const float height = dist(px(10), px(152));
        // F is the face's width, but at least 0.7 of its height and at least 4 pixels. Other
        // lengths are divided by F, so the floor also keeps a tiny face from dividing by almost
        // nothing.
        EXPECT_NEAR(g.F, std::max({dist(px(234), px(454)), 0.7f * height, 4.0f}), tol) << c.name;
        EXPECT_NEAR(g.H, std::max(height, 4.0f), tol) << c.name;
        // An iris radius is the mean distance from the centre point to the four points that follow
        // it, and at least one pixel. With centres 468 and 473 the last point read is 477, so a
        // list needs all 478 points.
        const auto iris = [&](std::size_t centre, std::size_t first) {
            float sum = 0;
            for (std::size_t i = first; i < first + 4; ++i) sum += dist(px(centre), px(i));
            return fp::Circle{px(centre)[0], px(centre)[1], std::max(sum / 4, 1.0f)};
        };
        // The eye circle is centred halfway between the iris centre and the middle of the two
        // corner points, so it follows the gaze by half. Corners 40 pixels apart give a radius of
        // 1.05 * 40 = 42.
        const auto eye = [&](const fp::Circle& i, std::size_t a, std::size_t b) {
            return fp::Circle{(i.x + (px(a)[0] + px(b)[0]) / 2) / 2, (i.y + (px(a)[1] + px(b)[1]) / 2) / 2,
                              1.05f * dist(px(a), px(b))};
        };
        const fp::Circle ia = iris(468, 469), ib = iris(473, 474);
        const std::array<std::pair<fp::Circle, fp::Circle>, 4> circles{
            {{g.iris_a, ia}, {g.iris_b, ib}, {g.eye_a, eye(ia, 33, 133)}, {g.eye_b, eye(ib, 362, 263)}}};
        for (const auto& [got, want] : circles) {
            EXPECT_NEAR(got.x, want.x, tol) << c.name;
            EXPECT_NEAR(got.y, want.y, tol) << c.name;
            EXPECT_NEAR(got.r, want.r, tol) << c.name;
        }
    }
    // The tiny face's floors.
    const auto tiny = fp::face_geometry(testing::face_landmarks({20, 20, 3, 0}, 40, 40), 40, 40);
    EXPECT_FLOAT_EQ(tiny.F, 4.0f);
    EXPECT_FLOAT_EQ(tiny.iris_a.r, 1.0f);
}

TEST(FaceGeometry, PointsBlockHoldsRingsThenCirclesRelativeToTheCentreThenRingBoxes) {
    const FaceShape shape{100, 80, 90, 0.1f};
    const auto points = testing::face_landmarks(shape, 200, 160);
    const fp::FaceGeometry g = fp::face_geometry(points, 200, 160);
    const std::vector<float> t = fp::points_texels(points, g, 200, 160);
    // 157 rows of four floats: 144 ring points, then 6 circles from row 144, then the ring boxes
    // in the 7 rows from 150 on. The row numbers used below follow from this order, so a change to
    // the layout has to be made here too.
    ASSERT_EQ(t.size(), 628u);
    for (std::size_t k = 0; k < 144; ++k) {
        const std::size_t i = fp::FACE_RINGS[k];
        EXPECT_NEAR(t[k * 4], (points[i][0] * 200 - g.centre[0]) / g.F, 1e-5f) << k;
        EXPECT_NEAR(t[k * 4 + 1], (points[i][1] * 160 - g.centre[1]) / g.F, 1e-5f) << k;
        EXPECT_EQ(t[k * 4 + 2], 0.0f);
        EXPECT_EQ(t[k * 4 + 3], 1.0f);
    }
    // The two cheek points travel as circles of radius 0, so the six rows can share one form.
    const std::array<fp::Circle, 6> circles{g.iris_a, g.iris_b, g.eye_a, g.eye_b, {g.cheek_a[0], g.cheek_a[1], 0},
                                            {g.cheek_b[0], g.cheek_b[1], 0}};
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_NEAR(t[(144 + k) * 4], (circles[k].x - g.centre[0]) / g.F, 1e-5f) << k;
        EXPECT_NEAR(t[(144 + k) * 4 + 1], (circles[k].y - g.centre[1]) / g.F, 1e-5f) << k;
        EXPECT_NEAR(t[(144 + k) * 4 + 2], circles[k].r / g.F, 1e-5f) << k;
    }
    // Each ring's bounding box holds its points and touches them on all four sides.
    for (std::size_t r = 0; r < fp::kRings.size(); ++r) {
        // A box that is too small fails the first check, one that is too large the second.
        // Comparing floats for equality works because each side of a box is the coordinate of one
        // of its own points. Every ring must touch all four sides, though one point may touch two
        // of them.
        const float* box = &t[(150 + r) * 4];
        std::array<bool, 4> touched{};
        for (std::size_t k = fp::kRings[r].first; k < std::size_t{fp::kRings[r].first} + fp::kRings[r].count; ++k) {
            const float x = t[k * 4], y = t[k * 4 + 1];
            EXPECT_TRUE(x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3]) << "ring " << r << " point " << k;
            touched = {touched[0] || x == box[0], touched[1] || y == box[1], touched[2] || x == box[2], touched[3] || y == box[3]};
        }
        EXPECT_EQ(touched, (std::array<bool, 4>{true, true, true, true})) << "ring " << r;
    }
}

TEST(FacePass, FacesOfFewerPointsAreSkippedAndAloneGiveNone) {
    Engine engine = test::make_tool_engine();
    const Picture p = test::ramp(64, 48);
    GpuAssetCache assets = with_faces({{32, 24, 30, 0}}, 64, 48);
    // One point short of the 478 that the geometry reads. Such a face must be passed over without
    // recording a pass, and without stopping the whole faces that stand beside it in the list.
    assets.faces->front().pop_back();  // 477 points
    const auto passes = engine.passes();
    EXPECT_FALSE(test::offer(engine, p, face_edit({{"light", 80}}), assets));
    EXPECT_EQ(engine.passes(), passes);
    // Beside a whole face it is skipped: one pass for the whole one.
    assets.faces->push_back(testing::face_landmarks({40, 24, 30, 0}, 64, 48));
    EXPECT_TRUE(test::offer(engine, p, face_edit({{"light", 80}}), assets));
    // The total is compared, not a difference: the first offer recorded nothing, so this one pass
    // belongs to the whole face.
    EXPECT_EQ(engine.passes("p_face"), 1u);
    // No list, an empty list, or every value 0: none, and nothing recorded.
    const auto before = engine.passes();
    EXPECT_FALSE(test::offer(engine, p, face_edit({{"light", 80}}), {}));
    GpuAssetCache empty;
    empty.faces.emplace();
    EXPECT_FALSE(test::offer(engine, p, face_edit({{"light", 80}}), empty));
    EXPECT_FALSE(test::offer(engine, p, face_edit({{"light", 0}, {"slim", "wide"}}), assets)) << "another kind reads 0";
    EXPECT_EQ(engine.passes(), before);
}

// ---- the warps --------------------------------------------------------------------------------

TEST(FacePass, SlimPullsTheContourFromFurtherOutAndLeavesCentreLineAndOutside) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 320, h = 200;
    // The ramp lets sampled_at() tell from an output pixel's colour which place of the source it
    // shows. moved() below is that place less the pixel's own centre, so a still picture gives 0.
    const Picture p = test::ramp(w, h);
    // F = 100, H = 130: the row y = 125 (centre 125.5) lies at v = 0.4, where the contour is at
    // |u| = 1 - 0.5 * 7 / 27 = 0.870, 43.5 px from the centre line.
    const auto out = test::offer(engine, p, face_edit({{"slim", 100}}), with_faces({{160, 99.5f, 100, 0}}, w, h));
    ASSERT_TRUE(out);
    const auto moved = [&](std::uint32_t x, std::uint32_t y) {
        const auto at = test::sampled_at(*out, x, y);
        return std::array<float, 2>{at[0] - (x + 0.5f), at[1] - (y + 0.5f)};
    };
    // Pixel centres 203.5 and 116.5 lie 43.5 on either side of the centre line at 160. Both sample
    // 5.5 pixels further out, +5.5 on the right and -5.5 on the left, so what was outside the
    // contour moves in and the face gets narrower.
    const auto right = moved(203, 125);
    EXPECT_NEAR(right[0], 5.5f, 0.12f) << "0.055 F further out";
    EXPECT_NEAR(right[1], 0.0f, 0.12f) << "along the eye line";
    const auto left = moved(116, 125);
    EXPECT_NEAR(left[0], -5.5f, 0.12f);
    for (std::uint32_t y = 60; y < 180; y += 10) EXPECT_NEAR(moved(159, y)[0], 0.0f, 0.1f) << "centre line, row " << y;
    // More than 1.25 F from the centre: the source pixel itself.
    for (const auto [x, y] : {std::array<std::uint32_t, 2>{10, 100}, {310, 20}, {300, 190}})
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out->at(x, y)[c], p.at(x, y)[c], 6e-4f) << x << "," << y;
}

TEST(FacePass, ShrinkingEyesShowsAWiderRegionAtTheEyeCentre) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 200, h = 160;
    const FaceShape shape{100, 80, 100, 0};
    const auto points = testing::face_landmarks(shape, w, h);
    const fp::FaceGeometry g = fp::face_geometry(points, w, h);
    const auto out = test::offer(engine, test::ramp(w, h), face_edit({{"eyeSize", -100}}), with_faces({shape}, w, h));
    ASSERT_TRUE(out);
    // q = p - d * eyeSize * 0.24 * (1 - t)^2 around the eye circle's centre, t = |d|^2 / R^2.
    const auto want = [&](float px, float py) {
        const float dx = px - g.eye_a.x, dy = py - g.eye_a.y;
        const float t = (dx * dx + dy * dy) / (g.eye_a.r * g.eye_a.r);
        // The slider at -100 counts as -1, so the minus in the formula becomes a plus and a pixel
        // shows a place further from the eye's centre. The share is 0.24 in the centre, 0.06 at t
        // = 0.5 and 0 from the circle's edge on, where the warp meets the still picture without a
        // seam.
        const float k = t < 1 ? 0.24f * (1 - t) * (1 - t) : 0.0f;
        return std::array<float, 2>{px + dx * k, py + dy * k};
    };
    const auto cx = static_cast<std::uint32_t>(g.eye_a.x), cy = static_cast<std::uint32_t>(g.eye_a.y);
    for (int dx = -12; dx <= 12; dx += 3)
        for (int dy = -6; dy <= 6; dy += 3) {
            // A negative offset wraps when it is added to an unsigned number, yet the sum is right
            // as long as the eye lies at least 12 pixels from the left edge and 6 from the top.
            const std::uint32_t x = cx + dx, y = cy + dy;
            const auto got = test::sampled_at(*out, x, y);
            const auto expect = want(x + 0.5f, y + 0.5f);
            EXPECT_NEAR(got[0], expect[0], 0.12f) << dx << "," << dy;
            EXPECT_NEAR(got[1], expect[1], 0.12f) << dx << "," << dy;
        }
    // Near the centre the region shown is 1 / (1 - 0.24 eyeSize) = 1.24 times as wide.
    const float span = test::sampled_at(*out, cx + 2, cy)[0] - test::sampled_at(*out, cx - 2, cy)[0];
    EXPECT_NEAR(span / 4.0f, 1.24f, 0.06f);
}

// ---- the colour work --------------------------------------------------------------------------

constexpr std::uint32_t kSide = 256;
const FaceShape kBig{128, 128, 160, 0};

// The pixel that holds a place given in the face's own frame. Cutting off the fraction can move
// the pixel's centre onto a neighbouring part, so the tests ask face_part() at that centre before
// they judge the colour.
std::array<std::uint32_t, 2> pixel_at(const FaceShape& f, float fx, float fy) {
    const auto p = testing::picture_point(f, fx, fy);
    return {static_cast<std::uint32_t>(p[0]), static_cast<std::uint32_t>(p[1])};
}

TEST(FacePass, RedEyeGreysARedPupilAndLeavesAHazelIris) {
    Engine engine = test::make_tool_engine();
    const Picture p = test::picture_of(testing::portrait(kSide, kSide, std::vector{kBig}));
    const auto out = test::offer(engine, p, face_edit({{"redEye", 100}}), with_faces({kBig}, kSide, kSide));
    ASSERT_TRUE(out);
    const auto& l = testing::face_layout::eye_a;
    const auto pupil = pixel_at(kBig, l[0], l[1]);
    ASSERT_EQ(testing::face_part(kBig, pupil[0] + 0.5f, pupil[1] + 0.5f), testing::FacePart::pupil);
    const float* c = out->at(pupil[0], pupil[1]);
    // Grey of min(g, b) * 0.7 + 0.004.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], 0.04f * 0.7f + 0.004f, 2e-3f) << k;
    // Places on both sides of the pupil, still within the iris. The iris is coloured as well, and
    // the red-eye step must tell it from a red pupil and leave it as it was.
    for (const float dx : {0.6f, -0.7f, 0.75f}) {
        const auto iris = pixel_at(kBig, l[0] + dx * testing::face_layout::iris, l[1]);
        ASSERT_EQ(testing::face_part(kBig, iris[0] + 0.5f, iris[1] + 0.5f), testing::FacePart::iris) << dx;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out->at(iris[0], iris[1])[k], p.at(iris[0], iris[1])[k], 1e-3f) << dx;
    }
}

TEST(FacePass, LipsAndTeethActOnlyInsideTheirRings) {
    Engine engine = test::make_tool_engine();
    const Picture p = test::picture_of(testing::portrait(kSide, kSide, std::vector{kBig}));
    const auto out = test::offer(engine, p, face_edit({{"lips", 100}, {"teeth", 100}}), with_faces({kBig}, kSide, kSide));
    ASSERT_TRUE(out);
    const auto& lips = testing::face_layout::lips;
    const auto& mouth = testing::face_layout::mouth;
    const float margin = 1.5f / kBig.size;  // beyond the soft edge of about one pixel
    std::size_t lip_pixels = 0, teeth_pixels = 0;
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x) {
            const auto f = testing::face_frame(kBig, x + 0.5f, y + 0.5f);
            // The ellipse equation with both half axes made longer by grow, or shorter when it is
            // negative: below 1 is inside, above 1 outside. The measures are shares of the face's
            // size, which is why the margin is 1.5 pixels divided by that size.
            const auto scaled = [&](const std::array<float, 4>& e, float grow) {
                const float dx = (f[0] - e[0]) / (e[2] + grow), dy = (f[1] - e[1]) / (e[3] + grow);
                return dx * dx + dy * dy;
            };
            const float d = test::pixel_difference(*out, p, x, y);
            // Pixels are sorted into three groups with gaps between them: 1.5 pixels or more
            // outside the lips, 3 pixels inside the mouth, and the lips kept 3 pixels clear of
            // both their edges. Pixels in the gaps may be part of a soft edge, where no fixed
            // answer holds, so they are not judged.
            if (scaled(lips, margin) > 1) {
                ASSERT_LT(d, 1e-3f) << "outside the lips at " << x << "," << y;
            } else if (scaled(mouth, -2 * margin) < 1) {
                ++teeth_pixels;
                const auto before = test::to_lab({p.at(x, y)[0], p.at(x, y)[1], p.at(x, y)[2]});
                const auto after = test::to_lab({out->at(x, y)[0], out->at(x, y)[1], out->at(x, y)[2]});
                EXPECT_GT(after[0], before[0] + 0.01f) << "teeth lighter at " << x << "," << y;
                EXPECT_LT(std::fabs(after[2]), std::fabs(before[2])) << "teeth less yellow at " << x << "," << y;
            } else if (scaled(lips, -2 * margin) < 1 && scaled(mouth, 2 * margin) > 1) {
                ++lip_pixels;
                const auto before = test::to_lab({p.at(x, y)[0], p.at(x, y)[1], p.at(x, y)[2]});
                const auto after = test::to_lab({out->at(x, y)[0], out->at(x, y)[1], out->at(x, y)[2]});
                EXPECT_GT(std::hypot(after[1], after[2]), std::hypot(before[1], before[2]) + 0.02f)
                    << "richer lips at " << x << "," << y;
                EXPECT_LT(after[0], before[0]) << "slightly darker lips at " << x << "," << y;
            }
        }
    // Without these counts the test would also pass if the sorting above found no lip or teeth
    // pixel at all.
    EXPECT_GT(lip_pixels, 100u);
    EXPECT_GT(teeth_pixels, 50u);
}

TEST(FacePass, NegativeChannelsSurviveTheColourWork) {
    Engine engine = test::make_tool_engine();
    testing::PortraitColours colours;
    // A skin colour with blue below 0, as a colour outside the working gamut has. Clipping it to 0
    // anywhere in the colour work would show in the last check, while the red channel proves that
    // the light step did run on the same pixel.
    colours.skin = {0.62f, 0.42f, -0.05f};
    const Picture p = test::picture_of(testing::portrait(kSide, kSide, std::vector{kBig}, {}, colours));
    const auto out = test::offer(engine, p, face_edit({{"light", 100}}), with_faces({kBig}, kSide, kSide));
    ASSERT_TRUE(out);
    for (const auto [fx, fy] : {std::array<float, 2>{0, 0.1f}, {-0.3f, 0.2f}, {0.25f, -0.3f}}) {
        const auto [x, y] = pixel_at(kBig, fx, fy);
        ASSERT_EQ(testing::face_part(kBig, x + 0.5f, y + 0.5f), testing::FacePart::skin);
        EXPECT_GT(out->at(x, y)[0], p.at(x, y)[0] + 0.01f) << "lit at " << fx << "," << fy;
        EXPECT_NEAR(out->at(x, y)[2], -0.05f, 1e-4f) << "negative part kept at " << fx << "," << fy;
    }
}

TEST(FacePass, OverlappingFacesAreRetouchedInListOrder) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 240, h = 160;
    const Picture p = test::ramp(w, h);
    const FaceShape a{100, 80, 90, 0}, b{150, 84, 90, 0.15f};
    const Edit e = face_edit({{"slim", 100}, {"eyeSize", 80}});
    const auto both = test::offer(engine, p, e, with_faces({a, b}, w, h));
    const auto first = test::offer(engine, p, e, with_faces({a}, w, h));
    ASSERT_TRUE(both && first);
    // The second face is run alone on the picture read back from the first. Its landmarks are the
    // same as in the joint run, because the list is not changed by the first face's warp; so only
    // the picture passed on decides whether the two results agree.
    const auto then = test::offer(engine, *first, e, with_faces({b}, w, h));
    const auto reversed = test::offer(engine, p, e, with_faces({b, a}, w, h));
    ASSERT_TRUE(then && reversed);
    float same = 0, order = 0;
    for (std::size_t i = 0; i < both->rgba.size(); ++i) {
        same = std::max(same, std::fabs(both->rgba[i] - then->rgba[i]));
        // The largest difference over the picture, as the faces overlap in just a part of it.
        order = std::max(order, std::fabs(both->rgba[i] - reversed->rgba[i]));
    }
    EXPECT_LT(same, 1e-4f) << "the second face's pass reads the first face's result";
    EXPECT_GT(order, 1e-3f) << "the order matters where the faces overlap";
}

// Each face is drawn over its circle's box alone and the rest of the picture copied once: the
// same floats as the face pass drawn over the whole picture face after face, on three faces (two
// overlapping, one cut by the picture's edge).
TEST(FacePass, EachFaceIsDrawnOverItsCircleAlone) {
    constexpr std::uint32_t w = 320, h = 200;
    const std::vector<FaceShape> faces{{100, 100, 100, 0.05f}, {180, 96, 90, -0.1f}, {300, 40, 70, 0.2f}};
    const Picture p = test::picture_of(testing::portrait(w, h, faces));
    const GpuAssetCache assets = with_faces(faces, w, h);
    // The slider values of the edit below divided by 100, in the slots the pass reads them from;
    // the fifth vector is set in the loop. Edit and vectors must be changed together, since the
    // comparison at the end allows no difference.
    const Vec4 p2{0.6f, 0, 0.7f, 0.4f}, p3{0.6f, 0, 0.7f, 0.6f};
    const Edit e = face_edit({{"light", 60}, {"eyeWhiten", 70}, {"eyeSize", 40}, {"iris", 60}, {"redEye", 70},
                              {"lips", 60}, {"teeth", 70}});
    Engine engine = test::make_tool_engine();
    const auto before = engine.passes("p_face");
    const auto chain = test::offer(engine, p, e, assets);
    ASSERT_TRUE(chain);
    EXPECT_EQ(engine.passes("p_face"), before + 3);

    RenderTarget input = test::float_texture(engine, w, h, p.rgba);
    std::optional<RenderTarget> current;
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    // Holds on to each face's buffer until the encoder is submitted, since the recorded passes
    // read from them only then.
    std::vector<gpu::Buffer> keep;
    for (const auto& face : *assets.faces) {
        const fp::FaceGeometry g = fp::face_geometry(face, w, h);
        std::vector<float> texels = fp::points_texels(face, g, w, h);
        // Rounded to half floats before the upload. The results are compared for equality, so the
        // points here have to carry the same rounding as those of the face chain.
        for (float& t : texels) t = test::half(t);
        keep.push_back(engine.device().create_buffer_init({"test", std::as_bytes(std::span(texels)), gpu::buffer_usage::uniform}));
        PassUniforms u;
        u.size = {float(w), float(h), 1.0f / w, 1.0f / h};
        u.p0 = {g.centre[0], g.centre[1], g.F, g.H};
        u.p1 = {g.axis[0], g.axis[1], 1.25f, 0};
        u.p2 = p2;
        u.p3 = p3;
        u.p4 = {0.7f, 0, 0, 0};
        RenderTarget out = engine.target(w, h, gpu::TextureFormat::Rgba16Float);
        const RectDraw whole{{0, 0, w, h}, u};
        engine.run_pass_rects(encoder, "p_face", embedded::engine_shaders::find("portrait/p_face.glsl"), out,
                              current ? *current : input, nullptr, std::span(&whole, 1), &keep.back(),
                              texels.size() * sizeof(float));
        // The last picture may be given back only after the pass that reads it has been recorded.
        // The first face reads the input, each later one the result of the face before it, as in
        // the chain.
        if (current) engine.recycle(std::move(*current));
        current = std::move(out);
    }
    engine.queue().submit(encoder.finish());
    const auto reference = engine.read_picture(*current);
    ASSERT_TRUE(reference);
    EXPECT_EQ(chain->rgba, *reference);
    // Two pictures are also equal when neither was changed, so the retouch must show somewhere.
    float changed = 0;
    for (std::size_t i = 0; i < p.rgba.size(); ++i) changed = std::max(changed, std::fabs(chain->rgba[i] - p.rgba[i]));
    EXPECT_GT(changed, 1e-2f) << "the faces were retouched";
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

// The rings' bounding boxes only skip distances that could not change a pixel: a pass that
// measures every ring everywhere (built first under the pass's label, so the face chain takes it)
// gives the same floats on a portrait of two overlapping faces with every slider on.
TEST(FacePass, RingBoxesChangeNoPixel) {
    constexpr std::uint32_t w = 320, h = 200;
    const std::vector<FaceShape> faces{{110, 100, 110, 0.05f}, {205, 96, 100, -0.1f}};
    const Picture p = test::picture_of(testing::portrait(w, h, faces));
    GpuAssetCache assets = with_faces(faces, w, h);
    const Edit e = face_edit({{"light", 60}, {"slim", 50}, {"eyeWhiten", 70}, {"eyeSize", 40}, {"iris", 60},
                              {"darkCircles", 80}, {"redEye", 70}, {"lips", 60}, {"teeth", 70}});
    Engine boxed = test::make_tool_engine();
    const auto fast = test::offer(boxed, p, e, assets);

    // Takes the shortcut out of the shader's text. The line has to be found word for word: if the
    // shader is rewritten, the test stops here and does not go on to compare the shader with
    // itself.
    std::string every(embedded::engine_shaders::find("portrait/p_face.glsl"));
    const std::string cut = "return outside > reach ? outside : ring(p, first, count);";
    const auto at = every.find(cut);
    ASSERT_NE(at, std::string::npos);
    every.replace(at, cut.size(), "return ring(p, first, count);");
    Engine full = test::make_tool_engine();
    {
        // A throwaway 4 by 4 pass whose picture is never looked at; it just gets the changed
        // shader built under the label. It has to run before the face chain uses this engine, and
        // in an engine of its own, or both runs would use the same shader. The buffer of zeros has
        // the full size, 16 bytes for each row of points.
        RenderTarget t = full.target(4, 4, gpu::TextureFormat::Rgba16Float);
        RenderTarget src = full.target(4, 4, gpu::TextureFormat::Rgba16Float);
        const std::vector<std::byte> zeros(fp::kPointRows * 16);
        const gpu::Buffer rows = full.device().create_buffer_init({"test", zeros, gpu::buffer_usage::uniform});
        gpu::CommandEncoder encoder = full.device().create_command_encoder("test");
        const RectDraw draw{{0, 0, 4, 4}, {}};
        full.run_pass_rects(encoder, "p_face", every, t, src, nullptr, std::span(&draw, 1), &rows, zeros.size());
        full.queue().submit(encoder.finish());
        full.recycle(std::move(t));
        full.recycle(std::move(src));
    }
    const auto reference = test::offer(full, p, e, assets);
    ASSERT_TRUE(fast && reference);
    EXPECT_EQ(fast->rgba, reference->rgba);
    EXPECT_EQ(full.device().stats().errors, 0u) << full.device().last_error();
}

// The dark-circle picture is encoded and blurred only around the rings under the eyes: the face
// pass over it gives the same floats as over the picture encoded and blurred whole.
TEST(FacePass, DarkCirclesReadTheirBlurOnlyWhereItWasDrawn) {
    constexpr std::uint32_t w = 320, h = 200;
    const std::vector<FaceShape> faces{{150, 100, 120, 0.1f}};
    const Picture p = test::picture_of(testing::portrait(w, h, faces));
    const GpuAssetCache assets = with_faces(faces, w, h);
    Engine e = test::make_tool_engine();
    const auto chain = test::offer(e, p, face_edit({{"darkCircles", 90}, {"light", 30}}), assets);
    ASSERT_TRUE(chain);

    const fp::FaceGeometry g = fp::face_geometry(assets.faces->front(), w, h);
    std::vector<float> texels = fp::points_texels(assets.faces->front(), g, w, h);
    for (float& t : texels) t = test::half(t);
    // The blur radius for this face is about 0.018 * 120 = 2.2 pixels, small enough to be blurred
    // at full size. A larger face could go through reduced levels and the test would then measure
    // something else.
    ASSERT_EQ(blur_levels::reduce_levels(0.018f * g.F), 0) << "the drawn rectangles are what this test measures";
    const gpu::Buffer rows =
        e.device().create_buffer_init({"test", std::as_bytes(std::span(texels)), gpu::buffer_usage::uniform});
    RenderTarget input = test::float_texture(e, w, h, p.rgba);
    PassUniforms u;
    u.size = {float(w), float(h), 1.0f / w, 1.0f / h};
    gpu::CommandEncoder encoder = e.device().create_command_encoder("test");
    RenderTarget enc = e.target(w, h, gpu::TextureFormat::Rgba16Float);
    // The reference encodes and blurs the whole picture, then hands the blur to the face pass as a
    // further texture. The uniforms are filled in two steps: the encoding needs the size, and the
    // face's own values are added for the pass after it.
    e.run_pass(encoder, "f_enc", embedded::engine_shaders::find("portrait/f_enc.glsl"), enc, input, nullptr, nullptr,
               nullptr, u);
    RenderTarget dark = e.blur_wide(encoder, enc, 0.018f * g.F);
    u.p0 = {g.centre[0], g.centre[1], g.F, g.H};
    u.p1 = {g.axis[0], g.axis[1], 1.25f, 0};
    u.p2 = {0.3f, 0, 0, 0};
    u.p3 = {0, 0.9f, 0, 0};
    RenderTarget out = e.target(w, h, gpu::TextureFormat::Rgba16Float);
    const RectDraw whole{{0, 0, w, h}, u};
    e.run_pass_rects(encoder, "p_face", embedded::engine_shaders::find("portrait/p_face.glsl"), out, input, nullptr,
                     std::span(&whole, 1), &rows, texels.size() * sizeof(float), &dark, nullptr);
    e.queue().submit(encoder.finish());
    const auto reference = e.read_picture(out);
    ASSERT_TRUE(reference);
    // Keeps the place of the largest difference as well, so a failure names the pixel: index / 4
    // is the pixel's number, and its remainder and quotient by the width are the column and row.
    float worst = 0;
    std::size_t where = 0;
    for (std::size_t i = 0; i < reference->size(); ++i)
        if (std::fabs(chain->rgba[i] - (*reference)[i]) > worst) worst = std::fabs(chain->rgba[i] - (*reference)[i]), where = i;
    EXPECT_EQ(worst, 0.0f) << "pixel " << (where / 4) % w << ", " << (where / 4) / w << " F " << g.F << " centre " << g.centre[0] << " " << g.centre[1];
    float changed = 0;
    for (std::size_t i = 0; i < p.rgba.size(); ++i) changed = std::max(changed, std::fabs(chain->rgba[i] - p.rgba[i]));
    EXPECT_GT(changed, 1e-3f) << "the dark circles were lifted";
    EXPECT_EQ(e.device().stats().errors, 0u) << e.device().last_error();
}

TEST(FacePass, OnlyTheStepsInUseRecordPassesOrLookUpPlanes) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t w = 96, h = 80;
    const Picture p = test::ramp(w, h);
    GpuAssetCache with_plane = with_faces({{48, 40, 50, 0}}, w, h);
    with_plane.planes.emplace(test::kPersonPlane, test::upload(engine, testing::flat_plane(w, h, 255)));
    const GpuAssetCache without_plane = with_faces({{48, 40, 50, 0}}, w, h);
    struct Case {
        const char* name;
        Edit edit;
        const GpuAssetCache* assets;
        std::uint64_t f_enc;
        bool blurs;
    };
    // The encoding pass is recorded for dark circles alone. A blur is recorded for them too, and
    // for slim when there is a person plane. A slider at 0 counts as unused, as the second case
    // shows.
    const std::vector<Case> cases{
        {"light only", face_edit({{"light", 60}}), &with_plane, 0, false},
        {"slim 0, dark circles 0", face_edit({{"slim", 0}, {"iris", 40}}), &with_plane, 0, false},
        {"dark circles", face_edit({{"darkCircles", 50}}), &with_plane, 1, true},
        {"slim with a plane", face_edit({{"slim", 50}}), &with_plane, 0, true},
        {"slim without planes", face_edit({{"slim", -50}}), &without_plane, 0, false},
    };
    for (const Case& c : cases) {
        const auto enc = engine.passes("f_enc");
        const auto gauss = engine.passes("gauss");
        ASSERT_TRUE(test::offer(engine, p, c.edit, *c.assets)) << c.name;
        EXPECT_EQ(engine.passes("f_enc") - enc, c.f_enc) << c.name;
        // Only whether a blur ran is checked, as the number of gauss passes is not fixed here.
        EXPECT_EQ(engine.passes("gauss") > gauss, c.blurs) << c.name;
    }
}

// ---- through the render -----------------------------------------------------------------------

TEST(FacePass, ACroppedFlippedPortraitIsRetouchedOnItsFaceAndHeldByThePersonPlane) {
    Engine engine = test::make_tool_engine();
    constexpr std::uint32_t sw = 320, sh = 240;
    const FaceShape face{110, 110, 100, 0};
    const Picture src = test::picture_of(testing::portrait(sw, sh, std::vector{face}));
    const RenderTarget source = test::float_texture(engine, sw, sh, src.rgba);
    Geometry g;
    g.crop = {0.1f, 0.05f, 0.7f, 0.8f};
    g.flipX = true;
    // 0.7 * 320 = 224 and 0.8 * 240 = 192, so one output pixel is as large as one source pixel and
    // the face keeps its size in pixels.
    constexpr std::uint32_t w = 224, h = 192;  // the crop at the source's scale
    GpuAssetCache assets = with_faces({face}, sw, sh);
    // The person plane holds the face's first side (left in the source, right once flipped).
    testing::GrayPlane held{sw, sh, {}};
    // 255 in columns 0 to 109, left of the face's centre line at 110, and 0 from there on. The
    // plane has the source's size and framing, so the render must crop and flip it like the
    // picture.
    for (std::uint32_t y = 0; y < sh; ++y)
        for (std::uint32_t x = 0; x < sw; ++x) held.bytes.push_back(x + 0.5f < face.x ? 255 : 0);
    assets.planes.emplace(test::kPersonPlane, test::upload(engine, held));

    const Picture plain = test::rendered(engine, source, test::linear_recipe_with({}, g), assets, w, h);
    const Picture lit = test::rendered(engine, source, test::linear_recipe_with({face_edit({{"light", 100}})}, g), assets, w, h);
    // The face's centre as a share of the output, found with the same geometry as the render. The
    // checks below first make sure that it landed right of the middle and on skin.
    const auto centre = geometry::to_output(g, sw, sh, {face.x / sw, face.y / sh});
    const float cx = centre[0] * w, cy = centre[1] * h;
    ASSERT_GT(cx, 0.6f * w) << "the flip moves the face to the right";
    const auto skin = testing::PortraitColours{}.skin;
    ASSERT_NEAR(plain.at(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy))[0], skin[0], 1e-3f);
    std::size_t lit_skin = 0;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // An ellipse a little larger than the face. Outside it nothing may change; within its
            // inner part only pixels with the plain skin's red are judged, which passes over eyes
            // and mouth. That inner part has about 0.4 * 3.14 * 60 * 76 = 5730 pixels, so the
            // count of 3000 asks for more than half of them.
            const float dx = (x + 0.5f - cx) / 60.0f, dy = (y + 0.5f - cy) / 76.0f;
            const float d = test::pixel_difference(lit, plain, x, y);
            if (dx * dx + dy * dy > 1) {
                ASSERT_LT(d, 1e-4f) << "off the face at " << x << "," << y;
            } else if (std::fabs(plain.at(x, y)[0] - skin[0]) < 1e-3f && dx * dx + dy * dy < 0.4f) {
                ++lit_skin;
                EXPECT_GT(lit.at(x, y)[0], plain.at(x, y)[0] + 0.01f) << x << "," << y;
            }
        }
    EXPECT_GT(lit_skin, 3000u);

    // Slim moves the contour only where the person plane, framed as the output, holds it.
    const Picture slim = test::rendered(engine, source, test::linear_recipe_with({face_edit({{"slim", 100}})}, g), assets, w, h);
    float held_side = 0, free_side = 0;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const float d = test::pixel_difference(slim, plain, x, y);
            // After the flip the held half of the face lies on the right. The 25 pixels on either
            // side of the centre line are left out, as the plane changes from 255 to 0 there.
            if (x + 0.5f > cx + 25) held_side = std::max(held_side, d);
            if (x + 0.5f < cx - 25) free_side = std::max(free_side, d);
        }
    EXPECT_GT(held_side, 0.05f);
    EXPECT_LT(free_side, 1e-3f) << "half-float rounding at most";
}

}  // namespace
}  // namespace vantorel::engine
