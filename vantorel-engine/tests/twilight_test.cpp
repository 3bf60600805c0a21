#include <gtest/gtest.h>

#include "landscape_helpers.hpp"
#include "tools/tool.hpp"

namespace vantorel::engine {
namespace {

using namespace test;

// The horizon pass on a 1 x 1 target: 0.5 without the sky plane, else the row below which
// almost none of the plane's sky lies.
TEST(Twilight, HorizonIsHalfWithoutASkyPlane) {
    Engine engine = make_tool_engine();
    const std::string source = develop::pass_source("prelude/edge_row.glsl+landscape/ls_horizon.glsl", {});
    const RenderTarget quarter = plane_of(engine, 48, 64, [](auto, std::uint32_t y) { return y < 16 ? 1.0f : 0.0f; });
    const RenderTarget none = plane_of(engine, 48, 64, [](auto, auto) { return 0.0f; });
    PassUniforms with;
    with.flags[2] = 1;
    EXPECT_FLOAT_EQ(render(engine, "ls_horizon", source, quarter, 1, 1)[0], 0.5f) << "no plane bound";
    EXPECT_FLOAT_EQ(render(engine, "ls_horizon", source, quarter, 1, 1, with)[0], 16.0f / 64);
    EXPECT_FLOAT_EQ(render(engine, "ls_horizon", source, none, 1, 1, with)[0], 0.5f) << "no sky in the plane";
}

V3 mixv(V3 a, V3 b, float t) { return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t}; }

// The dusk colour at t (0 at the horizon, 1 at the top) for hue 0.
V3 dusk(float t) {
    const V3 glowc = warm({1.0f, 0.55f, 0.28f}, 0.2f);
    const V3 rose = mixv({0.85f, 0.45f, 0.6f}, {0.75f, 0.38f, 0.75f}, 0.5f);
    const V3 deep = mixv({0.16f, 0.24f, 0.62f}, {0.24f, 0.18f, 0.6f}, 0.5f);
    return mixv(mixv(glowc, rose, smoothstep(0, 0.35f, t)), deep, smoothstep(0.25f, 0.85f, t));
}

// Without a sky plane the top of the frame is sky: at dawn 0 it takes 0.55 of the dusk colour
// (times the amount's mix(1, 0.6, 0.3) dimming), lower suns darken it down to dawn -18.
TEST(Twilight, SunBelowTheHorizonDarkensTheSky) {
    Engine engine = make_tool_engine();
    const Picture p = flat_picture(16, 64, {0.3f, 0.4f, 0.6f});
    const auto top = [&](double dawn) {
        const EditRun r = run_edit(engine, p, landscape_edit("twilight", json::Object::from_members({{"amount", 100}, {"dawn", dawn}})), {});
        const float* c = r.out.at(8, 1);
        return V3{c[0], c[1], c[2]};
    };
    const float fy = 1.5f / 64;
    const float t = (0.5f - fy) / 0.5f;
    const V3 d = dusk(t);
    const V3 at0 = top(0);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(at0[ch], d[ch] * 0.55f * 0.88f, 3e-3f) << ch;
    const float l0 = luma(at0), l6 = luma(top(-6)), l18 = luma(top(-18));
    EXPECT_LT(l6, l0);
    EXPECT_LT(l18, l6);
    EXPECT_NEAR(luma(top(-40)), l18, 1e-4f) << "-18 is the darkest";
    EXPECT_NEAR(luma(top(5)), l0, 1e-4f);
}

// A small bright spot below the sky is a light and glows warm around it; inside the sky plane it
// is no light, so the glow slider changes nothing.
TEST(Twilight, LightsGlowWarmOnlyOutsideTheSky) {
    Engine engine = make_tool_engine();
    GpuAssetCache assets;
    add_plane(engine, assets, AiTarget::Sky, plane_of(engine, 32, 32, [](auto, std::uint32_t y) { return y < 16 ? 1.0f : 0.0f; }));
    const auto spot_at = [](std::uint32_t cy) {
        Picture p = flat_picture(128, 128, {0.03f, 0.03f, 0.03f});
        for (std::uint32_t y = cy - 1; y <= cy + 1; ++y)
            for (std::uint32_t x = 63; x <= 65; ++x) std::fill_n(p.rgba.begin() + (y * 128 + x) * 4, 3, 0.9f);
        return p;
    };
    const auto glow_gain = [&](const Picture& p, std::uint32_t x, std::uint32_t y) {
        const auto at = [&](double glow) {
            const EditRun r = run_edit(engine, p,
                                       landscape_edit("twilight", json::Object::from_members({{"amount", 100}, {"glow", glow}})), assets);
            const float* c = r.out.at(x, y);
            return V3{c[0], c[1], c[2]};
        };
        const V3 lit = at(100), dark = at(0);
        return V3{lit[0] - dark[0], lit[1] - dark[1], lit[2] - dark[2]};
    };
    const V3 below = glow_gain(spot_at(100), 64, 104);
    EXPECT_GT(below[0], 1e-3f);
    EXPECT_GT(below[0], below[1]);
    EXPECT_GT(below[1], below[2]) << "warm";
    const V3 inside = glow_gain(spot_at(30), 64, 34);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(inside[ch], 0.0f, 1e-5f);
}

}  // namespace
}  // namespace vantorel::engine
