/*
 * Runs the denoise edit on small grey pictures with made-up noise and judges the result in Lab.
 * The noise comes from a hash of the pixel's place, so the limits can be fixed numbers. spread()
 * measures the noise in one Lab lane before and after the edit, and the tests want it at less than
 * half; where a slider at 0 must change nothing, single pixels are compared instead. The engine's
 * pass counter shows how many rounds a pixel scale gives.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"

namespace vantorel::engine {
namespace {

using test::Picture;

// Grey with lightness and colour noise from the prelude's hash; a hard step at x = 24 when asked.
Picture noisy(bool step) {
    Picture p{48, 32, {}};
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const float base = step && x >= 24 ? 0.6f : 0.2f;
            const float n = 0.03f * (test::hash2(x, y) - 0.5f);
            // Added to red and taken from blue, so the mean of the three channels stays base + n.
            // The shifted x gives the hash other inputs than n has, so the two noises differ.
            const float c = 0.02f * (test::hash2(x + 97.0f, y) - 0.5f);
            p.rgba.insert(p.rgba.end(), {base + n + c, base + n, base + n - c, 1});
        }
    return p;
}

// Standard deviation of one Lab lane: the root of the mean square less the squared mean. Four rows
// at the top and bottom are left out, and x1 itself is not read. Rounding can push a variance near
// zero below 0, so it is held at 0 before the root.
float spread(const Picture& p, std::size_t lane, std::uint32_t x0, std::uint32_t x1) {
    float sum = 0, sq = 0, count = 0;
    for (std::uint32_t y = 4; y + 4 < p.height; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) {
            const float v = test::to_lab(p.rgb(x, y))[lane];
            sum += v;
            sq += v * v;
            ++count;
        }
    return std::sqrt(std::max(sq / count - (sum / count) * (sum / count), 0.0f));
}

Edit denoise(double luma, double chroma, double detail) {
    return test::tool_edit("denoise", json::Object::from_members({{"luma", luma}, {"chroma", chroma}, {"detail", detail}}));
}

TEST(DenoiseTool, RoundsFollowThePixelScale) {
    Engine engine = test::make_tool_engine();
    const Picture p = noisy(false);
    const std::pair<float, std::uint64_t> cases[] = {{1.0f, 3}, {0.3f, 2}, {0.2f, 1}, {0.1f, 0}};
    for (const auto& [scale, rounds] : cases) {
        RenderFrame frame;
        frame.pixel_scale = scale;
        // One engine serves the four cases and its counter runs on, so the difference is what
        // counts.
        const auto before = engine.passes("dn_round");
        test::apply(engine, p, denoise(50, 50, 50), {}, frame);
        EXPECT_EQ(engine.passes("dn_round") - before, rounds) << scale;
    }
}

TEST(DenoiseTool, SmoothsNoiseAndKeepsWhatItIsNotAskedFor) {
    Engine engine = test::make_tool_engine();
    const Picture p = noisy(false);
    const Picture lightness = test::apply(engine, p, denoise(80, 0, 50));
    EXPECT_LT(spread(lightness, 0, 4, 44), 0.5f * spread(p, 0, 4, 44));
    // Chroma 0: every colour passes through.
    for (std::uint32_t y = 0; y < p.height; y += 3)
        for (std::uint32_t x = 0; x < p.width; x += 3) {
            const test::V3 a = test::to_lab(p.rgb(x, y));
            const test::V3 b = test::to_lab(lightness.rgb(x, y));
            ASSERT_NEAR(b[1], a[1], 1e-3f) << x << "," << y;
            ASSERT_NEAR(b[2], a[2], 1e-3f) << x << "," << y;
        }
    const Picture colour = test::apply(engine, p, denoise(0, 100, 50));
    EXPECT_LT(spread(colour, 1, 4, 44), 0.5f * spread(p, 1, 4, 44));
    for (std::uint32_t x = 0; x < p.width; x += 5)
        ASSERT_NEAR(test::to_lab(colour.rgb(x, 9))[0], test::to_lab(p.rgb(x, 9))[0], 1e-3f) << "luma 0 keeps lightness";
}

TEST(DenoiseTool, AClearEdgeStaysSharp) {
    Engine engine = test::make_tool_engine();
    const Picture p = noisy(true);
    const Picture out = test::apply(engine, p, denoise(100, 50, 100));
    // The step between the noise-free levels, as lightness.
    const float clean = test::to_lab({0.6f, 0.6f, 0.6f})[0] - test::to_lab({0.2f, 0.2f, 0.2f})[0];
    for (std::uint32_t y = 4; y + 4 < p.height; ++y) {
        const float after = test::to_lab(out.rgb(24, y))[0] - test::to_lab(out.rgb(23, y))[0];
        ASSERT_GT(after, clean - 0.02f) << y;
    }
    // Columns 2 to 17 keep six columns away from the step at 24, which would otherwise swamp the
    // noise in the deviation.
    EXPECT_LT(spread(out, 0, 2, 18), 0.5f * spread(p, 0, 2, 18)) << "the flat side is smoothed";
}

}  // namespace
}  // namespace vantorel::engine
