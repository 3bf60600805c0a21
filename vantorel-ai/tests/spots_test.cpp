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
#include "vantorel/testing/temp_dir.hpp"

namespace ai = vantorel::ai;
namespace spots = vantorel::ai::spots;

namespace {

constexpr std::size_t kW = 2000, kH = 1333;  // Y = 1

struct Sky {
    std::vector<float> rgb;
    std::vector<float> sky;  // 1 over the upper 70 %
};

// Darkens a disc (or an ellipse) by the factors per channel, softly at its rim.
void darken(Sky& s, float cx, float cy, float rx, float ry, float fr, float fg, float fb) {
    for (std::size_t y = 0; y < kH; ++y)
        for (std::size_t x = 0; x < kW; ++x) {
            const float d = std::hypot((x - cx) / rx, (y - cy) / ry);
            if (d >= 1.3f) continue;
            const float t = std::clamp((1.3f - d) / 0.6f, 0.0f, 1.0f);
            float* p = &s.rgb[(y * kW + x) * 3];
            p[0] *= 1 - t * (1 - fr), p[1] *= 1 - t * (1 - fg), p[2] *= 1 - t * (1 - fb);
        }
}

// A clear, slightly grainy sky with a soft gradient over darker ground, four dust spots of radius 3 to 8 px, a
// thin dark wire across the sky, and marks that are not dust.
Sky photograph() {
    Sky s{std::vector<float>(kW * kH * 3), std::vector<float>(kW * kH, 0)};
    for (std::size_t y = 0; y < kH; ++y)
        for (std::size_t x = 0; x < kW; ++x) {
            const bool up = y < kH * 7 / 10;
            const float g = static_cast<float>(y) / kH * 0.1f;
            float* p = &s.rgb[(y * kW + x) * 3];
            if (up) p[0] = 0.55f + g, p[1] = 0.68f + g, p[2] = 0.88f;
            else p[0] = 0.35f, p[1] = 0.42f, p[2] = 0.25f;
            s.sky[y * kW + x] = up ? 1.0f : 0.0f;
            // Neutral grain of +-0.01, the same in every channel.
            const std::uint32_t hsh = static_cast<std::uint32_t>(y * kW + x) * 2654435761u;
            const float n = (static_cast<float>(hsh >> 8) / 16777216.0f - 0.5f) * 0.02f;
            for (int c = 0; c < 3; ++c) p[c] += n;
        }
    for (const auto& [x, y, r] : {std::tuple{300.f, 200.f, 3.f}, {900.f, 300.f, 5.f}, {1500.f, 250.f, 8.f},
                                  {1200.f, 700.f, 4.f}})
        darken(s, x, y, r, r, 0.8f, 0.8f, 0.8f);
    darken(s, 2.5f, 500, 4, 4, 0.8f, 0.8f, 0.8f);         // at the border
    darken(s, 600, 600, 5, 5, 0.5f, 1.0f, 1.0f);           // red channel only
    darken(s, 1700, 600, 40, 2, 0.8f, 0.8f, 0.8f);         // elongated
    darken(s, 500, 450, 30, 30, 0.8f, 0.8f, 0.8f);         // too large
    for (std::size_t x = 0; x < kW; ++x) {                 // the wire, sagging a little
        const float yc = 120 + 40 * std::sin(x / 2000.0f * 3.14159f);
        for (int dy = -1; dy <= 1; ++dy) {
            const auto y = static_cast<std::size_t>(yc + dy);
            float* p = &s.rgb[(y * kW + x) * 3];
            for (int c = 0; c < 3; ++c) p[c] *= dy == 0 ? 0.45f : 0.75f;
        }
    }
    return s;
}

// The photograph as an 8-bit picture, as the decoder hands it over.
vantorel::codecs::Picture as_picture(const Sky& s) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < kW * kH; ++i) {
        for (int c = 0; c < 3; ++c)
            bytes.push_back(static_cast<std::uint8_t>(std::lround(std::clamp(s.rgb[i * 3 + c], 0.0f, 1.0f) * 255)));
        bytes.push_back(255);
    }
    return *vantorel::codecs::Picture::from_srgb8(kW, kH, bytes);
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
    vantorel::testing::copy_stand_in("scene_blue_sky.onnx", models.path(), ai::scene::kSceneModel);
    const Sky s = photograph();
    spots::SpotTrace trace;
    const ai::SpotFinding found = spots::find_spots(ai::AiContext{models.path(), true, {}}, as_picture(s), &trace);
    ASSERT_TRUE(trace.sky_plane);
    EXPECT_EQ(found.line_count, 1u);
    EXPECT_EQ(found.spot_count, 4u);
    ASSERT_EQ(found.lines.width, kW);
    ASSERT_EQ(found.lines.height, kH);
    EXPECT_EQ(at(found.lines, 1000, 160), 255);
    EXPECT_EQ(at(found.lines, 1000, 400), 0);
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
    for (std::size_t i = 0; i < 100; ++i) v[i] = static_cast<float>(99 - i);
    EXPECT_EQ(spots::percentile(v, 0.5), 50);
    EXPECT_EQ(spots::percentile(v, 1.0), 99);
    EXPECT_EQ(spots::percentile({}, 0.5), 0);
    // 100,000 values: stride 2, samples 0, 2, 4, ...
    std::vector<float> big(100000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<float>(i % 2);
    EXPECT_EQ(spots::percentile(big, 0.99), 0);

    std::vector<std::uint8_t> m(9 * 9, 0);
    m[4 * 9 + 4] = 255;
    spots::grow_mask(m, 9, 9, 2);
    for (std::size_t y = 0; y < 9; ++y)
        for (std::size_t x = 0; x < 9; ++x)
            EXPECT_EQ(m[y * 9 + x], (x >= 2 && x <= 6 && y >= 2 && y <= 6) ? 255 : 0) << x << ", " << y;
    // Smaller than 3 px: no line response.
    const std::vector<float> tiny(2 * 5 * 3, 0.5f), sky(2 * 5, 1.0f);
    EXPECT_EQ(spots::find_lines(tiny, 2, 5, sky).second, 0u);
}
