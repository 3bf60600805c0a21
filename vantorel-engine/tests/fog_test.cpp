#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "landscape_helpers.hpp"

namespace vantorel::engine {
namespace {

using namespace test;

constexpr V3 kGrey{0.2f, 0.2f, 0.2f};

// On a flat grey picture the haze colour is 0.75 + (0.8 - 0.75) / 2 grey; without a depth plane
// the fog is that colour mixed in by 1 - exp(-1.7 amt^1.4 (1 - y)^1.35) at depth 50.
TEST(Fog, WithoutDepthGrowsFromTheClearBottomToTheTop) {
    Engine engine = make_tool_engine();
    const Picture p = flat_picture(16, 64, kGrey);
    const EditRun run = run_edit(engine, p, landscape_edit("fog", json::Object::from_members({{"amount", 60}})), {});
    ASSERT_FALSE(run.same_texture);
    const float air = 0.775f;
    float last = 2;
    for (std::uint32_t y = 0; y < p.height; ++y) {
        const float far = 1 - (y + 0.5f) / p.height;
        const float t = std::min(1 - std::exp(-1.7f * std::pow(0.6f, 1.4f) * std::pow(far, 1.35f)), 0.97f);
        const float got = run.out.at(8, y)[0];
        EXPECT_NEAR(got, kGrey[0] + (air - kGrey[0]) * t, 2e-3f) << "row " << y;
        EXPECT_LE(got, last + 1e-3f) << "thinner downwards, row " << y;
        last = got;
    }
    EXPECT_NEAR(run.out.at(8, p.height - 1)[0], kGrey[0], 1e-3f) << "the bottom row stays clear";
    EXPECT_GT(run.out.at(8, 0)[0], 0.45f);
}

// With a depth plane the nearest quarter of the depth range stays clear in every type.
TEST(Fog, NearQuarterOfTheDepthStaysClearInEveryType) {
    Engine engine = make_tool_engine();
    const Picture p = flat_picture(64, 16, kGrey);
    GpuAssetCache assets;
    add_plane(engine, assets, AiTarget::Depth, plane_of(engine, 64, 16, [](std::uint32_t x, auto) { return x / 63.0f; }));
    for (const std::string type : {"fog", "mist", "haze", "layered"}) {
        const EditRun run = run_edit(
            engine, p, landscape_edit("fog", json::Object::from_members({{"amount", 100}, {"type", type}, {"depth", 100}})),
            assets);
        for (std::uint32_t y = 0; y < p.height; ++y)
            for (std::uint32_t x = 0; x < 12; ++x)  // depth up to 0.19, refined over a flat guide
                EXPECT_NEAR(run.out.at(x, y)[0], kGrey[0], 1e-3f) << type << " at " << x << "," << y;
        EXPECT_GT(run.out.at(63, 14)[0], 0.3f) << type << ": the far side is fogged";
    }
}

// The type text is compared exactly: a capitalised or padded "mist" is plain fog.
TEST(Fog, TypeTextIsComparedExactly) {
    Engine engine = make_tool_engine();
    const Picture p = flat_picture(32, 48, kGrey);
    const auto fog_of = [&](json::Value type) {
        return run_edit(engine, p, landscape_edit("fog", json::Object::from_members({{"amount", 80}, {"type", type}})), {})
            .out;
    };
    const Picture plain = fog_of("fog");
    EXPECT_EQ(fog_of("Mist").rgba, plain.rgba);
    EXPECT_EQ(fog_of("mist ").rgba, plain.rgba);
    EXPECT_EQ(fog_of(json::Value(1)).rgba, plain.rgba);
    EXPECT_GT(max_diff(fog_of("mist"), plain), 0.01f);
    EXPECT_GT(max_diff(fog_of("haze"), plain), 0.01f);
}

// Near 100 is two stops where the frame is near (its bottom without a depth plane), less in the
// highlights; the far top stays; lifts roll off below encoded white.
TEST(Relight, NearLiftIsTwoStopsAndNeverReachesWhite) {
    Engine engine = make_tool_engine();
    Picture p{4, 64, {}};
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const float v = x == 0 ? 0.05f : x == 1 ? 0.5f : x == 2 ? 1.0f : 3.0f;
            p.rgba.insert(p.rgba.end(), {v, v, v, 1});
        }
    const EditRun near = run_edit(engine, p, landscape_edit("relight", json::Object::from_members({{"near", 100}})), {});
    EXPECT_NEAR(near.out.at(0, 63)[0], 0.2f, 2e-3f) << "x4 in the shadows";
    EXPECT_NEAR(near.out.at(0, 0)[0], 0.05f, 1e-4f) << "the far top stays";
    const EditRun both =
        run_edit(engine, p, landscape_edit("relight", json::Object::from_members({{"near", 100}, {"far", 100}})), {});
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const float* c = both.out.at(x, y);
            const float e = enc1(luma({c[0], c[1], c[2]}));
            EXPECT_LT(e, 1.0f) << x << "," << y;
        }
    // Warmth alone: the near part warms, keeping its luma.
    const EditRun warmed =
        run_edit(engine, p, landscape_edit("relight", json::Object::from_members({{"nearWarmth", 100}})), {});
    const V3 want = warm({0.5f, 0.5f, 0.5f}, 0.6f);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(warmed.out.at(1, 63)[ch], want[ch], 2e-3f);
}

}  // namespace
}  // namespace vantorel::engine
