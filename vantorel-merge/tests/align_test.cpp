/*
 * Checks frame alignment on synthetic pictures whose motion is known beforehand, so an estimate
 * can be compared with the number that drew the scene. The first tests run the whole estimator,
 * the next ones its parts: the pyramid of equalised levels, the error of one transform on one
 * level, and the choice among candidates. The last ones cover applying a transform to a picture
 * and measuring how far it moves one. A transform maps a position in the first picture to the
 * matching position in the second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "scenes.hpp"
#include "vantorel/merge/align.hpp"

namespace {

using namespace vantorel;
using merge::FrameTransform;
using merge::PyramidLevel;
using merge_test::grey_picture;
using merge_test::Texture;

const Texture kTexture(7);

// Subtracting dx and dy moves the content right and down: what an unshifted picture shows at x =
// 10 appears at x = 17 with dx = 7. The estimate from the unshifted picture to this one is
// therefore +7, not −7.
codecs::Picture textured(std::uint32_t w, std::uint32_t h, float dx = 0, float dy = 0) {
    return grey_picture(w, h, [=](float x, float y) { return 0.05f + 0.8f * kTexture(x - dx, y - dy); });
}

TEST(Align, RecoversAShiftOfSevenPixelsWithinTheQuarterPixelSteps) {
    const auto a = textured(320, 240);
    const auto b = textured(320, 240, 7, 0);
    for (bool with_scale : {false, true}) {
        const FrameTransform t = merge::align::estimate_transform(a, b, with_scale);
        // Without scale search the tolerance is 0, so the scale must come back as exactly 1.
        EXPECT_NEAR(t.scale, 1.0f, with_scale ? 0.005f : 0.0f);
        EXPECT_NEAR(t.dx, 7.0f, 0.25f);
        EXPECT_NEAR(t.dy, 0.0f, 0.25f);
    }
}

TEST(Align, FindsAThreePercentEnlargementWithScaleSearch) {
    const float cx = 160, cy = 120;
    const auto a = textured(320, 240);
    // Dividing the distance from the centre enlarges the picture: the scene point at x = 260 shows
    // up at 160 + 100 × 1.03 = 263. The centre stays put, so the expected shift is 0.
    const auto b = grey_picture(320, 240, [&](float x, float y) {
        return 0.05f + 0.8f * kTexture(cx + (x - cx) / 1.03f, cy + (y - cy) / 1.03f);
    });
    const FrameTransform t = merge::align::estimate_transform(a, b, true);
    EXPECT_NEAR(t.scale, 1.03f, 0.005f);
    EXPECT_NEAR(t.dx, 0.0f, 1.0f);
    EXPECT_NEAR(t.dy, 0.0f, 1.0f);
}

TEST(Align, IdentityForIdenticalUnequalAndEmptyPictures) {
    const auto a = textured(200, 150);
    codecs::Picture no_width = a;
    no_width.width = 0;
    codecs::Picture short_list = a;
    // Width and height still claim 200 × 150 while the list holds 10 floats, so the estimator has
    // to compare the list's length with the size before it reads pixels.
    short_list.pixels.resize(10);
    const codecs::Picture* others[] = {&a, nullptr, &no_width, &short_list};
    const auto smaller = textured(199, 150, 3, 0);
    // Fills the slot left null above, which must happen before the loop dereferences the entries.
    others[1] = &smaller;
    for (const codecs::Picture* other : others) {
        EXPECT_EQ(merge::align::estimate_transform(a, *other, true), FrameTransform{});
        EXPECT_EQ(merge::align::estimate_transform(*other, a, false), FrameTransform{});
    }
    EXPECT_EQ(FrameTransform{}.displacement(200, 150), 0.0f);
}

TEST(Align, PyramidOfALargePictureHalvesDownToTheCoarsestLevel) {
    codecs::Picture big;
    big.width = 6000;
    big.height = 4000;
    big.pixels.assign(std::size_t{6000} * 4000 * 4, 0.25f);
    const auto levels = merge::align::build_pyramid(big);
    // The long side is first brought to 1024 and the other rounded, 4000 × 1024 / 6000 = 682.7 to
    // 683. Each later level halves with the remainder dropped: 683, 341, 170, 85, 42.
    const std::pair<std::uint32_t, std::uint32_t> expected[] = {{1024, 683}, {512, 341}, {256, 170}, {128, 85}, {64, 42}};
    ASSERT_EQ(levels.size(), std::size(expected));
    for (std::size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(levels[i].width, expected[i].first) << i;
        EXPECT_EQ(levels[i].height, expected[i].second) << i;
        EXPECT_EQ(levels[i].values.size(), std::size_t{levels[i].width} * levels[i].height);
    }
    // One value everywhere: one bin, whose cumulative share is 1.
    EXPECT_EQ(levels[0].values.front(), 1.0f);
    EXPECT_EQ(levels.back().values.back(), 1.0f);

    // The threshold for one more level lies between these widths: 96 still halves to 48, 95 stays
    // a single level.
    EXPECT_EQ(merge::align::build_pyramid(textured(95, 40)).size(), 1u);
    EXPECT_EQ(merge::align::build_pyramid(textured(96, 40)).size(), 2u);
    EXPECT_TRUE(merge::align::build_pyramid(codecs::Picture{}).empty());
}

TEST(Align, PyramidValuesAreEqualisedSharesOfLogLuminance) {
    // Four blocks of 0.01, 0.1, 1 and 10: equal counts, so shares 1/4, 2/4, 3/4 and 1 in that order.
    const auto p = grey_picture(4, 1, [](float x, float) { return std::pow(10.0f, x - 2); });
    const auto levels = merge::align::build_pyramid(p);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].values, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
}

TEST(Align, LevelErrorIsInfiniteWhenLessThanHalfTheSamplesOverlap) {
    // The other level is one pixel larger, so that every sample of the 8 × 8 reference falls inside
    // it unshifted (inside means X < width − 1).
    auto ramp = [](std::uint32_t w, std::uint32_t h) {
        PyramidLevel level{std::vector<float>(std::size_t{w} * h), w, h};
        // The divisor is 8 for both widths, so equal columns hold equal values. A shift by dx then
        // changes each sample inside by dx / 8, and the expected error follows directly.
        for (std::size_t i = 0; i < level.values.size(); ++i) level.values[i] = static_cast<float>(i % w) / 8;
        return level;
    };
    const PyramidLevel reference = ramp(8, 8), other = ramp(9, 9);
    // k is the step between the reference samples, across and down.
    struct Case {
        FrameTransform t;
        std::uint32_t k;
        float error;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {{1, 0, 0}, 1, 0.0f},
        {{1, 0.5f, 0}, 1, 0.5f / 8},
        {{1, 4, 0}, 1, 4.0f / 8},  // x < 4 inside: exactly half, still measured
        {{1, 5, 0}, 1, inf},
        {{1, 0, 5}, 1, inf},
        {{1, 4, 0}, 2, 4.0f / 8},  // samples at x = 0, 2, 4, 6: two of four columns
        {{1, 6, 0}, 2, inf},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(merge::align::level_error(reference, other, c.t, c.k), c.error) << c.t.dx << " " << c.t.dy;
}

TEST(Align, BestCandidateKeepsTheFirstOfEqualErrors) {
    PyramidLevel level{std::vector<float>(64), 8, 8};
    for (std::size_t i = 0; i < 64; ++i) level.values[i] = static_cast<float>(i / 8) / 8;  // varies along y only
    // The shift by 5 leaves only columns 0 and 1 inside (x + 5 < 7), under half, so its error is
    // infinite. The last candidate moves along the ramp and costs 1/8.
    const FrameTransform list[] = {{1, 5, 0}, {1, 1, 0}, {1, -1, 0}, {1, 0, 1}};
    const auto [best, error] = merge::align::best_candidate(level, level, list, 1);
    EXPECT_EQ(best, (FrameTransform{1, 1, 0}));  // x shifts cost nothing here; the first finite one wins
    EXPECT_EQ(error, 0.0f);
    // With no candidates the result is the identity, and the infinite error tells the caller that
    // nothing was measured.
    const auto [none, none_error] = merge::align::best_candidate(level, level, {}, 1);
    EXPECT_EQ(none, FrameTransform{});
    EXPECT_EQ(none_error, std::numeric_limits<float>::infinity());
}

TEST(Warp, IdentityReturnsThePictureBitForBit) {
    auto p = textured(31, 17);
    // Negative zero and NaN are why the bytes are compared below: −0 equals 0 and NaN differs from
    // itself under ==, and interpolation could alter either unnoticed.
    p.pixels[5] = -0.0f;
    p.pixels[9] = std::numeric_limits<float>::quiet_NaN();
    p.camera = "Cam";
    p.hdr = true;
    p.as_shot_kelvin = 5100;
    p.source_width = 3100;
    const auto out = merge::align::warp(p, FrameTransform{});
    ASSERT_EQ(out.pixels.size(), p.pixels.size());
    EXPECT_EQ(std::memcmp(out.pixels.data(), p.pixels.data(), p.pixels.size() * sizeof(float)), 0);
    EXPECT_EQ(out.camera, "Cam");
    EXPECT_TRUE(out.hdr);
    EXPECT_EQ(out.as_shot_kelvin, 5100.0f);
    EXPECT_EQ(out.source_width, 3100u);
}

TEST(Warp, WholePixelShiftCopiesWithTheEdgesRepeated) {
    // The value spells out its own position, 10 per row and 1 per column, so an output pixel tells
    // where it was read from.
    const auto p = grey_picture(6, 5, [](float x, float y) { return 10 * y + x; });
    const auto out = merge::align::warp(p, {1, 2, -1});
    for (std::uint32_t y = 0; y < 5; ++y)
        for (std::uint32_t x = 0; x < 6; ++x) {
            // Output (x, y) reads the source at (x + 2, y − 1), clamped to the picture: (1, 2)
            // reads (3, 1) and gives 13, while (5, 0) stays at the corner and gives 5.
            const float sx = std::min(x + 2.0f, 5.0f), sy = std::max(y - 1.0f, 0.0f);
            EXPECT_FLOAT_EQ(out.pixels[(y * 6 + x) * 4], 10 * sy + sx) << x << "," << y;
        }
    // Half a pixel mixes two neighbours, 21 and 22 into 21.5. In the last column the position 5.5
    // is clamped to 5, hence 25.
    const auto half = merge::align::warp(p, {1, 0.5f, 0});
    EXPECT_FLOAT_EQ(half.pixels[(2 * 6 + 1) * 4], 21.5f);
    EXPECT_FLOAT_EQ(half.pixels[(2 * 6 + 5) * 4], 25.0f);
}

TEST(Transform, DisplacementAddsTheShiftAndTheCornerTravel) {
    EXPECT_FLOAT_EQ((FrameTransform{1, 3, 4}).displacement(100, 50), 5.0f);
    // Half the diagonal of 300 × 400 is 250, and 2 % of that is 5 px.
    EXPECT_NEAR((FrameTransform{1.02f, 0, 0}).displacement(300, 400), 5.0f, 1e-5f);
}

}  // namespace
