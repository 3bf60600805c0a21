/*
 * Looks for dust spots and a thin line in a generated sky photograph, first with the sky plane
 * that comes with it, then without one, and finally through find_spots, which gets the plane from
 * the scene model if it can. Known positions are probed in the resulting masks, some that must be
 * marked and some that must stay clear. A trace object reports which sky plane and which scales
 * and radii were used. The last test covers the small helpers on their own.
 */
#include "vantorel/ai/spots.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <tuple>
#include <vector>

#include "runtime_required.hpp"
#include "vantorel/ai/scene.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/sky_photo.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace ai = vantorel::ai;
namespace spots = vantorel::ai::spots;

namespace {

constexpr std::size_t kW = 2000, kH = 1333;  // Y = 1
// The probe coordinates and expected radii below hold for this size alone, so a change to the
// photograph's size stops the build here.
static_assert(kW == vantorel::testing::SkyPhotograph::kWidth && kH == vantorel::testing::SkyPhotograph::kHeight);

using Sky = vantorel::testing::SkyPhotograph;
Sky photograph() { return vantorel::testing::sky_photograph(); }

// The photograph as an 8-bit picture, as the decoder hands it over.
vantorel::codecs::Picture as_picture(const Sky& s) {
    return *vantorel::codecs::Picture::from_srgb8(kW, kH, vantorel::testing::sky_rgba8(s));
}

std::uint8_t at(const ai::GrayMask& m, std::size_t x, std::size_t y) { return m.pixels[y * m.width + x]; }

}  // namespace

TEST(Spots, DustAndALineInASkyPhotograph) {
    const Sky s = photograph();
    const ai::SpotFinding with_sky = spots::detect_marks(s.rgb, kW, kH, s.sky);
    EXPECT_EQ(with_sky.line_count, 1u);
    EXPECT_EQ(with_sky.spot_count, 4u);
    EXPECT_EQ(at(with_sky.spots, 900, 300), 255);
    EXPECT_EQ(at(with_sky.spots, 1200, 700), 255);
    for (const auto& [x, y] : {std::pair{2, 500}, {600, 600}, {1700, 600}, {500, 450}})
        EXPECT_EQ(at(with_sky.spots, x, y), 0) << x << ", " << y;
    EXPECT_EQ(at(with_sky.lines, 1000, 160), 255);
    EXPECT_EQ(at(with_sky.lines, 1000, 400), 0);

    // Without a sky plane: no line, the spots still found.
    const ai::SpotFinding no_sky = spots::detect_marks(s.rgb, kW, kH, std::nullopt);
    EXPECT_EQ(no_sky.line_count, 0u);
    EXPECT_TRUE(std::ranges::all_of(no_sky.lines.pixels, [](auto v) { return v == 0; }));
    EXPECT_GE(no_sky.spot_count, 3u);
    EXPECT_EQ(at(no_sky.spots, 900, 300), 255);

    // End to end without a scene model: never fails, finds what the no-sky search finds.
    spots::SpotTrace trace;
    // The context names a folder without models, so no sky plane can be made. The search must go
    // on without it and still return masks of the photo's size.
    const ai::SpotFinding end_to_end = spots::find_spots(
        ai::AiContext{std::filesystem::temp_directory_path() / "no-models", true, {}}, as_picture(s), &trace);
    EXPECT_FALSE(trace.sky_plane);
    EXPECT_EQ(end_to_end.spots.width, kW);
    EXPECT_EQ(end_to_end.line_count, 0u);
    EXPECT_GE(end_to_end.spot_count, 3u);
}

TEST(Spots, EndToEndTheSceneModelsSkyPlaneFindsTheWireAndTheDust) {
    REQUIRE_RUNTIME();
    // The stand-in scene model calls sky wherever blue dominates: the sky above the ground.
    vantorel::testing::TempDir models;
    // The copy takes its name from kSceneModel, the constant for the scene model's file, so the
    // lookup in the context's folder finds it.
    vantorel::testing::copy_stand_in("scene_blue_sky.onnx", models.path(), ai::scene::kSceneModel);
    const Sky s = photograph();
    spots::SpotTrace trace;
    const ai::SpotFinding found = spots::find_spots(ai::AiContext{models.path(), true, {}}, as_picture(s), &trace);
    ASSERT_TRUE(trace.sky_plane);
    EXPECT_EQ(found.line_count, 1u);
    // The same counts as with the photograph's own sky plane, which shows that the model's plane
    // is good enough to replace it.
    EXPECT_EQ(found.spot_count, 4u);
    ASSERT_EQ(found.lines.width, kW);
    ASSERT_EQ(found.lines.height, kH);
    EXPECT_EQ(at(found.lines, 1000, 160), 255);
    EXPECT_EQ(at(found.lines, 1000, 400), 0);
    // One probe for each of the four spots counted above.
    for (const auto& [x, y] : {std::pair{300, 200}, {900, 300}, {1500, 250}, {1200, 700}})
        EXPECT_EQ(at(found.spots, x, y), 255) << x << ", " << y;
    for (const auto& [x, y] : {std::pair{2, 500}, {600, 600}, {1700, 600}, {500, 450}})
        EXPECT_EQ(at(found.spots, x, y), 0) << x << ", " << y;

    // A 2000 x 1333 working copy has Y = 1: these scales, smallest region and growing radii.
    EXPECT_EQ(trace.scales, (std::vector<float>{1.2f, 2.4f, 4.8f, 9.0f}));
    EXPECT_EQ(trace.smallest_region, 7);
    EXPECT_EQ(trace.dust_growth, 4u);
    EXPECT_EQ(trace.line_growth, 3u);
}

TEST(Spots, PercentileAndGrowing) {
    std::vector<float> v(100);
    // The values run downwards, so percentile has to order them itself: unsorted, index 50 would
    // give 49 and the last index 0.
    for (std::size_t i = 0; i < 100; ++i) v[i] = static_cast<float>(99 - i);
    EXPECT_EQ(spots::percentile(v, 0.5), 50);
    EXPECT_EQ(spots::percentile(v, 1.0), 99);
    EXPECT_EQ(spots::percentile({}, 0.5), 0);
    // 100,000 values: stride 2, samples 0, 2, 4, ...
    std::vector<float> big(100000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<float>(i % 2);
    // The values alternate between 0 and 1, so the even positions sampled with stride 2 are all 0.
    // Without the stride, half the values would be 1 and so would this percentile.
    EXPECT_EQ(spots::percentile(big, 0.99), 0);

    std::vector<std::uint8_t> m(9 * 9, 0);
    m[4 * 9 + 4] = 255;
    // A radius of 2 turns the single pixel at (4, 4) into the full square from 2 to 6 on both
    // axes, corners included.
    spots::grow_mask(m, 9, 9, 2);
    for (std::size_t y = 0; y < 9; ++y)
        for (std::size_t x = 0; x < 9; ++x)
            EXPECT_EQ(m[y * 9 + x], (x >= 2 && x <= 6 && y >= 2 && y <= 6) ? 255 : 0) << x << ", " << y;
    // Smaller than 3 px: no line response.
    const std::vector<float> tiny(2 * 5 * 3, 0.5f), sky(2 * 5, 1.0f);
    // The sky plane is 1 everywhere here, so the missing sky cannot be the reason for the zero
    // count; the width of 2 is.
    EXPECT_EQ(spots::find_lines(tiny, 2, 5, sky).second, 0u);
}
