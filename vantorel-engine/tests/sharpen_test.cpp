/*
 * Checks the sharpen tool on grey pictures for three properties: how far an edge may overshoot,
 * that masking leaves smooth areas alone, and that the blur radius follows the frame's pixel
 * scale. The pictures are described in encoded values and stored linear, and the first two tests
 * encode the results again before comparing, so their limits are in encoded units. Where a test
 * expects no change or equal results, it also checks that another setting does make a difference.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"

namespace vantorel::engine {
namespace {

using test::Picture;

// Takes a plain function pointer, so only lambdas without captures fit. The encoded grey is
// decoded to linear for all three channels, with alpha 1.
Picture of_encoded(std::uint32_t w, std::uint32_t h, float (*e)(std::uint32_t, std::uint32_t)) {
    Picture p{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const float v = test::dec1(e(x, y));
            p.rgba.insert(p.rgba.end(), {v, v, v, 1});
        }
    return p;
}

// A gentle ramp with a faint two-pixel ripple, which the edge mask's light blur all but removes.
Picture rippled_ramp() {
    return of_encoded(64, 16, [](std::uint32_t x, std::uint32_t) { return 0.3f + 0.003f * x + (x % 2 ? 0.012f : -0.012f); });
}

Edit sharpen(double amount, double detail, double masking, double radius) {
    return test::tool_edit("sharpen", json::Object::from_members(
                                          {{"amount", amount}, {"detail", detail}, {"masking", masking}, {"radius", radius}}));
}

TEST(SharpenTool, AStepEdgeStopsAtTheMarginBeyondItsNeighbours) {
    Engine engine = test::make_tool_engine();
    const Picture step = of_encoded(48, 16, [](std::uint32_t x, std::uint32_t) { return x < 24 ? 0.2f : 0.7f; });
    for (const double detail : {0.0, 25.0, 100.0}) {
        // The allowed overshoot grows with "detail": 0.008 at 0, 0.013 at 25 and 0.028 at 100, so
        // at 100 the result stays within 0.172 to 0.728.
        const float m = 0.008f + 0.02f * static_cast<float>(detail) / 100;
        const Picture out = test::apply(engine, step, sharpen(100, detail, 0, 2));
        for (std::uint32_t x = 0; x < 48; ++x) {
            const float got = test::el(out.rgb(x, 8));
            ASSERT_GE(got, 0.2f - m - 2e-3f) << detail << " at " << x;
            ASSERT_LE(got, 0.7f + m + 2e-3f) << detail << " at " << x;
        }
        // Either side of the step is pushed out to the margin.
        EXPECT_NEAR(test::el(out.rgb(24, 8)), 0.7f + m, 2e-3f) << detail;
        EXPECT_NEAR(test::el(out.rgb(23, 8)), 0.2f - m, 2e-3f) << detail;
    }
}

TEST(SharpenTool, MaskingSparesSmoothAreas) {
    Engine engine = test::make_tool_engine();
    const Picture p = rippled_ramp();
    const Picture masked = test::apply(engine, p, sharpen(100, 25, 100, 1));
    const Picture open = test::apply(engine, p, sharpen(100, 25, 0, 1));
    float moved = 0;
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 2; x + 2 < p.width; ++x) {
            ASSERT_NEAR(test::el(masked.rgb(x, y)), test::el(p.rgb(x, y)), 1e-3f) << x << "," << y;
            // The same ripple without masking; if it did not move either, the check on the masked
            // picture would prove nothing.
            moved = std::max(moved, std::fabs(test::el(open.rgb(x, y)) - test::el(p.rgb(x, y))));
        }
    EXPECT_GT(moved, 0.005f) << "without masking the ripple is sharpened";
}

TEST(SharpenTool, RadiusFollowsThePixelScaleDownToTheBlursFloor) {
    Engine engine = test::make_tool_engine();
    const Picture p = rippled_ramp();
    const auto at_scale = [&](float scale) {
        RenderFrame frame;
        // The scale multiplies the radius of 1: full size gives sigma 1, half size 0.5, and a
        // quarter would give 0.25 but is held at 0.5.
        frame.pixel_scale = scale;
        return test::apply(engine, p, sharpen(100, 25, 0, 1), {}, frame);
    };
    // A quarter-size preview blurs with sigma 0.5 like a half-size one, not 0.25.
    const Picture quarter = at_scale(0.25f);
    const Picture half = at_scale(0.5f);
    const Picture full = at_scale(1.0f);
    float apart = 0;
    for (std::size_t i = 0; i < quarter.rgba.size(); ++i) {
        ASSERT_EQ(quarter.rgba[i], half.rgba[i]) << i;
        apart = std::max(apart, std::fabs(full.rgba[i] - half.rgba[i]));
    }
    EXPECT_GT(apart, 1e-3f) << "sigma 1 at full size differs";
}

}  // namespace
}  // namespace vantorel::engine
