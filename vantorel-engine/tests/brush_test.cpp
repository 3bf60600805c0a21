#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_helpers.hpp"
#include "siphash.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/engine/assets_gpu.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {
namespace {

using assets_gpu::plane_size;
using assets_gpu::rasterize_strokes;

using test::stroke;

std::uint8_t to_byte(float q) { return static_cast<std::uint8_t>(std::min(std::trunc(q * 255.0f + 0.5f), 255.0f)); }

TEST(BrushPlane, SizeIsCappedAt2048AndAtLeast32) {
    struct Case {
        std::uint32_t w, h, pw, ph;
    };
    const Case cases[] = {{4000, 3000, 2048, 1536}, {1000, 500, 1000, 500}, {20, 10, 32, 32}, {0, 0, 32, 32},
                          {3000, 4000, 1536, 2048}, {10000, 40, 2048, 32},  {2048, 2048, 2048, 2048},
                          {4097, 1, 2048, 32}};
    for (const Case& c : cases) {
        EXPECT_EQ(plane_size(c.w, c.h), (std::pair{c.pw, c.ph})) << c.w << " x " << c.h;
    }
}

TEST(BrushPlane, DabsFollowTheirStrengthCurve) {
    constexpr std::uint32_t w = 64, h = 64;
    // One point: two dabs on one spot; a pixel-centred dab at (32, 32) of radius 0.25 x 64 = 16.
    const auto single = rasterize_strokes(std::vector{stroke({{0.5f, 0.5f}}, 0.5f, 0.5f, 0.5f)}, w, h);
    ASSERT_EQ(single.size(), w * h);
    EXPECT_EQ(single[32 * w + 32], to_byte(1 - 0.5f * 0.5f));
    // d = 12 / 16 = 0.75 lies in the soft rim: a = f u^2 (3 - 2u) with u = 0.25 / 0.5.
    const float u = 0.5f;
    const float a = 0.5f * u * u * (3 - 2 * u);
    EXPECT_EQ(single[32 * w + 44], to_byte(1 - (1 - a) * (1 - a)));
    EXPECT_EQ(single[32 * w + 48], 0);  // d = 1
    EXPECT_EQ(single[0], 0);

    // Size 0 paints with a radius of 1.5 pixels.
    const auto tiny = rasterize_strokes(std::vector{stroke({{0.5f, 0.5f}}, 0.0f, 0.05f, 1.0f)}, w, h);
    EXPECT_EQ(tiny[32 * w + 32], 255);
    EXPECT_EQ(tiny[32 * w + 33], 255);  // d = 1 / 1.5
    EXPECT_EQ(tiny[33 * w + 33], 255);  // d = 1.41 / 1.5, within 95 %
    EXPECT_EQ(tiny[32 * w + 34], 0);    // d = 2 / 1.5
    EXPECT_EQ(std::count_if(tiny.begin(), tiny.end(), [](std::uint8_t v) { return v > 0; }), 9);

    // Softness 0.05, flow 1: opaque out to 95 % of the radius (r = 20), fading beyond.
    const auto hard = rasterize_strokes(std::vector{stroke({{0.5f, 0.5f}}, 40.0f / 64, 0.05f, 1.0f)}, w, h);
    EXPECT_EQ(hard[32 * w + 32 + 18], 255);  // d = 0.9
    EXPECT_EQ(hard[(32 + 6) * w + 32 + 18], 255);  // d = 0.949: just inside
    EXPECT_LT(hard[(32 + 3) * w + 32 + 19], 255);  // d = 0.962: in the rim
    EXPECT_GT(hard[(32 + 3) * w + 32 + 19], 240);
    EXPECT_EQ(hard[32 * w + 32 + 20], 0);
}

TEST(BrushPlane, StrokesPaintAndEraseInOrder) {
    constexpr std::uint32_t w = 80, h = 40;
    const Stroke paint = stroke({{0.1f, 0.5f}, {0.9f, 0.5f}}, 0.1f, 0.2f, 1.0f);
    const Stroke wipe = stroke({{0.5f, 0.0f}, {0.5f, 1.0f}}, 0.1f, 0.2f, 1.0f, true);
    const Stroke keep = stroke({{0.5f, 0.0f}, {0.5f, 1.0f}}, 0.1f, 0.2f, 1.0f, false);

    const auto painted = rasterize_strokes(std::vector{paint}, w, h);
    EXPECT_EQ(painted[20 * w + 20], 255);
    EXPECT_EQ(painted[20 * w + 40], 255);
    EXPECT_EQ(painted[2 * w + 40], 0);

    const auto erased = rasterize_strokes(std::vector{paint, wipe}, w, h);
    EXPECT_EQ(erased[20 * w + 40], 0);
    EXPECT_EQ(erased[20 * w + 20], 255);

    const auto repainted = rasterize_strokes(std::vector{paint, wipe, paint}, w, h);
    EXPECT_EQ(repainted[20 * w + 40], 255);

    // An erase stroke on an empty plane leaves it empty; erase false paints.
    const auto nothing = rasterize_strokes(std::vector{wipe}, w, h);
    EXPECT_TRUE(std::all_of(nothing.begin(), nothing.end(), [](std::uint8_t v) { return v == 0; }));
    EXPECT_EQ(rasterize_strokes(std::vector{keep}, w, h)[5 * w + 40], 255);
}

TEST(BrushPlane, SegmentsWithUnusablePointsOrFarCoordinatesAreSafe) {
    constexpr std::uint32_t w = 48, h = 32;
    // A point with one number is skipped with both segments that touch it.
    const auto partial = rasterize_strokes(std::vector{stroke({{0.2f, 0.5f}, {0.5f}, {0.8f, 0.5f}}, 0.1f, 0.5f, 1.0f)}, w, h);
    EXPECT_EQ(partial[16 * w + 24], 0);  // between the two ends
    EXPECT_EQ(partial[16 * w + 10], 0);  // the first point's segment is skipped
    EXPECT_GT(partial[16 * w + static_cast<std::uint32_t>(0.8f * w)], 0);  // the last point's own dab

    // Coordinates far outside the picture and non-finite numbers finish and touch nothing wrongly.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto far = rasterize_strokes(
        std::vector{stroke({{-1e30f, 0.5f}, {1e30f, 0.5f}}, 0.1f, 0.5f, 1.0f), stroke({{nan, 0.5f}, {inf, 0.2f}}, nan, nan, nan),
                    stroke({{0.5f, 0.5f}}, inf, 0.5f, 1.0f)},
        w, h);
    EXPECT_EQ(far.size(), w * h);
    // The far segment crosses the middle row; the infinite size leaves its stroke at 1.5 pixels.
    EXPECT_EQ(far[16 * w + 2], 255);
    EXPECT_EQ(far[2 * w + 2], 0);
}

TEST(StrokesParam, ReadsArraysAndObjectsOrNothing) {
    const auto read = [](std::string_view text) {
        auto value = json::parse(text);
        EXPECT_TRUE(value) << text;
        json::Object params;
        if (value) params = json::Object::from_members({{"light", *value}});
        return strokes_param(params, "light");
    };
    struct Case {
        std::string text;
        std::size_t strokes;
        std::optional<bool> erase;
    };
    const Case cases[] = {
        {R"([[[[0.5, 0.5]], 0.1, 0.5, 1.0]])", 1, std::nullopt},
        {R"([[[[0.5, 0.5]], 0.1, 0.5, 1.0, true]])", 1, true},
        {R"([[[[0.5, 0.5]], 0.1, 0.5, 1.0, null]])", 1, std::nullopt},
        {R"([{"points": [[0.5, 0.5, 3]], "size": 1, "softness": 0, "flow": 1, "erase": false, "extra": 2}])", 1, false},
        {R"([{"points": [[0.5, 0.5]], "size": 0.1, "softness": 0.5}])", 0, std::nullopt},  // no flow
        {R"([[[[0.5, 0.5]], 0.1, 0.5, 1.0], [[[0.5, 0.5]], 0.1, 0.5]])", 0, std::nullopt},
        {R"({"points": []})", 0, std::nullopt},
        {R"("strokes")", 0, std::nullopt},
        {R"([[[], 0.1, 0.5, 1.0], [[[0.1, 0.2]], 0.1, 0.5, 1.0, true]])", 1, true},  // the empty stroke goes
    };
    for (const Case& c : cases) {
        const auto strokes = read(c.text);
        ASSERT_EQ(strokes.size(), c.strokes) << c.text;
        if (!strokes.empty()) {
            EXPECT_EQ(strokes.back().erase, c.erase) << c.text;
        }
    }
    EXPECT_TRUE(strokes_param(json::Object{}, "dark").empty());

    // The array form with erase true erases what the same stroke without it paints.
    const auto paint = read(R"([[[[0.5, 0.5]], 0.1, 0.5, 1.0]])");
    const auto both = read(R"([[[[0.5, 0.5]], 0.1, 0.5, 1.0], [[[0.5, 0.5]], 0.1, 0.5, 1.0, true]])");
    EXPECT_EQ(rasterize_strokes(paint, 32, 32)[16 * 32 + 16], 255);
    EXPECT_EQ(rasterize_strokes(both, 32, 32)[16 * 32 + 16], 0);
}

TEST(PlaneKey, SipHashAndWhatTheKeyCovers) {
    // The reference vectors of SipHash-2-4 with the key 00 01 .. 0f check the rounds and padding.
    const std::uint64_t k0 = 0x0706050403020100ULL;
    const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ULL;
    std::vector<std::uint8_t> message;
    EXPECT_EQ((siphash<2, 4>(k0, k1, message)), 0x726fdb47dd0e0e31ULL);
    for (std::uint8_t i = 0; i < 15; ++i) message.push_back(i);
    EXPECT_EQ((siphash<2, 4>(k0, k1, message)), 0xa129ca6149be45e5ULL);
    message.push_back(15);
    EXPECT_EQ((siphash<2, 4>(k0, k1, message)), 0x3f2acc7f57c29bdbULL);

    const std::vector<Stroke> base{stroke({{0.1f, 0.2f}, {0.3f}}, 0.1f, 0.5f, 1.0f)};
    const std::uint64_t key = assets_gpu::plane_key(base, 100, 50);
    EXPECT_EQ(assets_gpu::plane_key(base, 100, 50), key);
    std::vector<std::vector<Stroke>> others(6, base);
    others[0][0].size = 0.2f;
    others[1][0].erase = false;
    others[2][0].erase = true;
    others[3][0].points = {{0.1f}, {0.2f, 0.3f}};  // the same numbers split otherwise
    others[4][0].flow = 0.9f;
    others[5].push_back(base[0]);
    for (const auto& o : others) EXPECT_NE(assets_gpu::plane_key(o, 100, 50), key);
    EXPECT_NE(assets_gpu::plane_key(base, 50, 100), key);
    EXPECT_NE(assets_gpu::plane_key(others[1], 100, 50), assets_gpu::plane_key(others[2], 100, 50));
}

// A list painted stroke by stroke and point by point, with an earlier stroke changed between, gives
// the bytes of the whole list rasterised afresh at every step, and so does the uploaded plane.
TEST(PlaneTexture, AGrowingStrokeGivesTheBytesOfTheWholeList) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    constexpr std::uint32_t w = 96, h = 64;
    std::vector<Stroke> strokes;
    std::vector<std::vector<Stroke>> steps;
    strokes.push_back(stroke({{0.1f, 0.2f}}, 0.2f, 0.5f, 0.6f));
    steps.push_back(strokes);
    strokes.back().points.push_back({0.6f, 0.5f});
    steps.push_back(strokes);
    strokes.push_back(stroke({{0.5f, 0.1f}}, 0.15f, 0.3f, 0.8f, true));
    steps.push_back(strokes);
    strokes.back().points.push_back({0.4f, 0.9f});
    steps.push_back(strokes);
    strokes.front().flow = 1.0f;  // an earlier stroke changed
    steps.push_back(strokes);
    strokes.back().points.push_back({0.9f, 0.9f});
    steps.push_back(strokes);
    strokes.push_back(stroke({{0.2f, 0.8f}, {0.8f, 0.2f}}, 0.1f, 0.9f, 0.4f));
    steps.push_back(strokes);
    steps.push_back(steps[3]);  // back to an older list
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto want = rasterize_strokes(steps[i], w, h);
        EXPECT_EQ(assets_gpu::rasterize_growing(steps[i], w, h), want) << "step " << i;
        // Through the engine's plane (its own cache and kept strengths) as well.
        const RenderTarget plane = engine->plane_texture(steps[i], w, h);
        const auto read = test::render(*engine, "fetch", test::kFetch, plane, w, h);
        ASSERT_EQ(read.size(), std::size_t{w} * h * 4);
        for (std::size_t k = 0; k < want.size(); ++k) ASSERT_NEAR(read[k * 4], want[k] / 255.0f, 1e-6f) << i << ", " << k;
    }
    EXPECT_EQ(engine->device().stats().errors, 0u) << engine->device().last_error();
}

// An engine hands its recent uploads of a plane out again: no texture is made while the strokes
// and the size stay; four other planes send the oldest out, and one handed out before keeps its
// texture and pixels.
TEST(PlaneTexture, AnEngineUploadsAPlaneOnceWhileItsStrokesStay) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    const auto line_at = [](float y) { return std::vector<Stroke>{stroke({{0.2f, y}, {0.8f, y}}, 0.1f, 0.5f, 1.0f)}; };
    const auto made = [&] { return engine->device().stats().textures_created; };
    const RenderTarget first = engine->plane_texture(line_at(0.5f), 64, 48);
    const std::uint64_t before = made();
    const RenderTarget again = engine->plane_texture(line_at(0.5f), 64, 48);
    EXPECT_EQ(made(), before);
    EXPECT_EQ(again.texture.serial(), first.texture.serial());
    EXPECT_NE(engine->plane_texture(line_at(0.5f), 64, 64).texture.serial(), first.texture.serial()) << "another size";
    for (int i = 1; i <= 3; ++i) engine->plane_texture(line_at(0.1f * static_cast<float>(i)), 64, 48);
    EXPECT_EQ(made(), before + 4);
    const RenderTarget back = engine->plane_texture(line_at(0.5f), 64, 48);
    EXPECT_EQ(made(), before + 5) << "the oldest had left";
    EXPECT_NE(back.texture.serial(), first.texture.serial());
    const auto want = rasterize_strokes(line_at(0.5f), 64, 48);
    for (const RenderTarget* plane : {&first, &back}) {
        const auto read = test::render(*engine, "fetch", test::kFetch, *plane, 64, 48);
        ASSERT_EQ(read.size(), want.size() * 4);
        for (std::size_t k = 0; k < want.size(); ++k) ASSERT_NEAR(read[k * 4], want[k] / 255.0f, 1e-6f) << k;
    }
}

TEST(PlaneTexture, CachedByKeyAndTheOldestLeavesFirst) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    const std::vector<Stroke> strokes{stroke({{0.25f, 0.5f}, {0.75f, 0.5f}}, 0.1f, 0.5f, 1.0f)};

    const std::uint64_t before = assets_gpu::planes_rasterized();
    RenderTarget first = engine->plane_texture(strokes, 4000, 3000);
    EXPECT_EQ(first.width, 2048u);
    EXPECT_EQ(first.height, 1536u);
    EXPECT_EQ(first.format, gpu::TextureFormat::Rgba8Unorm);
    RenderTarget again = engine->plane_texture(strokes, 4000, 3000);
    EXPECT_EQ(assets_gpu::planes_rasterized(), before + 1);
    // Another target with the same plane size hits too; another plane size does not.
    RenderTarget same_plane = engine->plane_texture(strokes, 8000, 6000);
    EXPECT_EQ(assets_gpu::planes_rasterized(), before + 1);
    RenderTarget small = engine->plane_texture(strokes, 20, 10);
    EXPECT_EQ(small.width, 32u);
    EXPECT_EQ(small.height, 32u);
    EXPECT_EQ(assets_gpu::planes_rasterized(), before + 2);

    // The uploaded plane holds the rasterised bytes in red, opaque.
    const auto read = test::render(*engine, "fetch", test::kFetch, small, 32, 32);
    ASSERT_EQ(read.size(), 32u * 32 * 4);
    const auto bytes = rasterize_strokes(strokes, 32, 32);
    EXPECT_GT(*std::max_element(bytes.begin(), bytes.end()), 200);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        ASSERT_NEAR(read[i * 4], bytes[i] / 255.0f, 1e-6f) << i;
        ASSERT_EQ(read[i * 4 + 3], 1.0f);
    }

    // Nine distinct planes: the first one made is evicted, the rest kept in the order made.
    std::vector<std::uint64_t> made;
    for (std::uint32_t i = 0; i < 9; ++i) {
        const auto [pw, ph] = plane_size(100 + i, 60);
        made.push_back(assets_gpu::plane_key(strokes, pw, ph));
        engine->plane_texture(strokes, 100 + i, 60);
    }
    EXPECT_EQ(assets_gpu::plane_cache_keys(), std::vector<std::uint64_t>(made.begin() + 1, made.end()));
    const std::uint64_t count = assets_gpu::planes_rasterized();
    engine->plane_texture(strokes, 101, 60);  // still cached
    EXPECT_EQ(assets_gpu::planes_rasterized(), count);
    engine->plane_texture(strokes, 100, 60);  // evicted: made again, evicting the next oldest
    EXPECT_EQ(assets_gpu::planes_rasterized(), count + 1);
    EXPECT_EQ(assets_gpu::plane_cache_keys().front(), made[2]);
    EXPECT_EQ(assets_gpu::plane_cache_keys().size(), assets_gpu::kPlaneCacheSize);
    EXPECT_EQ(engine->device().stats().errors, 0u) << engine->device().last_error();
}

}  // namespace
}  // namespace vantorel::engine
