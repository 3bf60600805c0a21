/*
 * Checks the highkey, foliage and depthlight tools by applying each to small pictures and
 * comparing the pixels read back with expected values. Highkey is held against a full per-pixel
 * function, foliage against a table of hue turns, and depthlight against a gain curve over frame
 * height or depth.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"

namespace vantorel::engine {
namespace {

using test::V3;

V3 highkey(V3 s, float a, float k, float saturation) {
    const float l = test::el(s);
    // Up to 1 the curve lifts and leaves 1 in place; above 1 the value passes through, so
    // highlights keep their luma. With a 1, l 0.5 gives 1 - 0.5^1.9, about 0.73.
    float n = l > 1 ? l : 1 - std::pow(1 - test::sat(l), 1 + 0.9f * a);
    // Contrast pivots on 0.6 and fades out between 0.75 and 1, so it cannot move white or anything
    // above.
    n = n + a * (0.5f * k * (n - 0.6f) * (1 - test::smoothstep(0.75f, 1, n)));
    const float l0 = test::to_lab(test::max0(s))[0];
    V3 lab = test::to_lab(test::max0(test::scale_luma(s, test::dec1(n))));
    // Chroma follows the lightness gain to the power 0.8; the floor under l0 keeps black from
    // dividing by zero. At a 1 and saturation 0.2 the second factor is 0.67.
    const float f = std::pow(lab[0] / std::max(l0, 0.001f), 0.8f) * (1 + a * ((0.55f + 0.6f * saturation) - 1));
    lab[1] *= f;
    lab[2] *= f;
    return test::max0(test::from_lab(lab));
}

TEST(HighKeyTool, LiftsTowardWhiteAndKeepsLumaAboveIt) {
    Engine engine = test::make_tool_engine();
    const test::Picture p = test::scene();
    for (const float amount : {40.0f, 100.0f}) {
        const Edit edit = test::tool_edit("highkey", json::Object::from_members(
                                                         {{"amount", amount}, {"glow", 0}, {"contrast", 60}, {"saturation", 20}}));
        const test::Picture out = test::apply(engine, p, edit);
        test::expect_pixels(p, out, [&](V3 s) { return highkey(s, amount / 100, 0.6f, 0.2f); },
                            "highkey " + std::to_string(amount), 2e-3f, 8e-3f);
    }
    // An above-white grey keeps its luma; so does the luma of an above-white colour's curve.
    const test::Picture hot = test::apply(engine, test::flat(8, 8, {1.5f, 1.5f, 1.5f}),
                                          test::tool_edit("highkey", json::Object::from_members({{"amount", 100}, {"glow", 0}})));
    EXPECT_NEAR(test::luma(hot.rgb(4, 4)), 1.5f, 3e-3f);
}

TEST(FoliageTool, TurnsGreensInItsHueWindowOnly) {
    Engine engine = test::make_tool_engine();
    struct Case {
        float hue, chroma, turn;  // degrees of the a-b plane
    };
    // The full 45 degree turn sits at hue 125; 42 degrees to either side it is 45 / e = 16.55. Hue
    // 305 lies opposite, and chroma 0.01 is too grey to turn.
    const Case cases[] = {{125, 0.1f, 45}, {167, 0.1f, 16.55f}, {83, 0.08f, 16.55f}, {305, 0.1f, 0}, {125, 0.01f, 0}};
    test::Picture p{static_cast<std::uint32_t>(std::size(cases)), 1, {}};
    for (const Case& c : cases) {
        const V3 rgb = test::from_lch(0.6f, c.chroma, c.hue);
        p.rgba.insert(p.rgba.end(), {rgb[0], rgb[1], rgb[2], 1});
    }
    const test::Picture out = test::apply(engine, p, test::tool_edit("foliage", json::Object::from_members({{"hue", 100}})));
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        const V3 lab = test::to_lab(out.rgb(i, 0));
        EXPECT_NEAR(lab[0], 0.6f, 1e-3f) << i;
        EXPECT_NEAR(std::hypot(lab[1], lab[2]), cases[i].chroma, 1e-3f) << i;
        if (cases[i].chroma < 0.015f) {
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out.at(i, 0)[ch], p.at(i, 0)[ch], 1e-3f) << "near-grey " << i;
            continue;
        }
        const float turned = std::atan2(lab[2], lab[1]) / test::kDegree;
        // The remainder folds the difference into -180 to 180: an untouched 305 reads back as -55,
        // and -360 folds to 0.
        EXPECT_NEAR(std::remainder(turned - cases[i].hue, 360.0f), cases[i].turn, 0.3f) << i;
    }
}

TEST(DepthLightTool, LightsABandOfTheFrameHeightOrOfTheDepthPlane) {
    Engine engine = test::make_tool_engine();
    // Gain runs from +1.4 stops at d 0.2 down to -0.7 far from it, over a bell of width 0.236.
    const auto gain = [](float d) {
        const float t = (d - 0.2f) / (0.06f + 0.44f * 0.4f);
        const float k = std::exp(-t * t);
        return std::exp2(1.4f * k - 0.7f * (1 - k));
    };
    const test::Picture p = test::flat(16, 40, {0.1f, 0.1f, 0.1f});
    const Edit edit = test::tool_edit("depthlight", json::Object::from_members({{"amount", 100}}));
    const test::Picture height = test::apply(engine, p, edit);
    for (std::uint32_t y = 0; y < 40; ++y) {
        const float want = 0.1f * gain(1 - (y + 0.5f) / 40);
        ASSERT_NEAR(height.at(3, y)[1], want, 3e-3f * want) << y;
    }
    EXPECT_NEAR(height.at(3, 0)[0], 0.1f * std::exp2(-0.7f), 2e-4f);
    EXPECT_NEAR(height.at(3, 31)[0], 0.1f * std::exp2(1.4f), 4e-3f) << "20 % from the bottom";

    // A depth plane growing across the frame moves the band to the columns of depth 0.2.
    std::vector<std::uint8_t> depth;
    for (std::uint32_t y = 0; y < 40; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) depth.push_back(static_cast<std::uint8_t>(x * 17));
    GpuAssetCache assets;
    assets.planes.emplace(0, engine.upload_gray8(16, 40, depth));
    const test::Picture planed = test::apply(engine, p, edit, assets);
    for (std::uint32_t x = 0; x < 16; ++x) {
        // Column 3 holds 51 / 255 = 0.2 and gets the full gain, though row 5 would be dark by
        // frame height (d 0.8625).
        const float want = 0.1f * gain(x * 17 / 255.0f);
        ASSERT_NEAR(planed.at(x, 5)[2], want, 3e-3f * want) << x;
    }
}

}  // namespace
}  // namespace vantorel::engine
