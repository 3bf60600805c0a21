/*
 * Checks the dramatic edit against a second implementation of its formulas on the processor. On a
 * flat patch there is no local detail, so dramatic_flat() can work out the expected colour from
 * the pixel alone; the test then compares each case's picture with it. Two further checks do
 * without the reference: the ratio of chroma between the ends of the saturation slider, and the
 * shoulder that holds white below 1.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"

namespace vantorel::engine {
namespace {

using test::V3;

// The pass on a flat patch, where both bases equal the encoded luma: stretch, shoulder,
// brightness and saturation.
V3 dramatic_flat(V3 s, float a, float brightness, float saturation) {
    float n = test::el(s);
    n = 0.42f + (n - 0.42f) * (1 + 0.18f * a);
    // The shoulder joins at 0.82 with slope 1 and nears 1 without reaching it. White at a = 1 is
    // stretched to 0.42 + 0.58 * 1.18 = 1.104 and lands at 0.963, which is why the last check can
    // ask for less than 0.97.
    if (n > 0.82f) n = 0.82f + 0.18f * (1 - std::exp(-(n - 0.82f) / 0.18f));
    // 4 n (1 - n) is 1 at mid grey and 0 at both ends, so brightness moves the middle most. The
    // stretch takes black to -0.076 at a = 1, hence the floor at 0.
    n = std::max(n + 0.12f * brightness * a * 4 * n * (1 - n), 0.0f);
    const V3 lab = test::to_lab(test::scale_luma(s, test::dec1(n)));
    const float c = std::hypot(lab[1], lab[2]);
    const float k = (1 + a * ((0.75f + 0.65f * saturation) - 1)) * (1 + 0.25f * a * (1 - test::smoothstep(0.03f, 0.15f, c)));
    return test::from_lab({lab[0], lab[1] * k, lab[2] * k});
}

TEST(DramaticTool, FlatPatchesFollowTheReference) {
    Engine engine = test::make_tool_engine();
    struct Case {
        V3 colour;
        float amount, brightness, saturation;
    };
    const Case cases[] = {{{0.6f, 0.1f, 0.05f}, 100, 0, 0},  {{0.6f, 0.1f, 0.05f}, 100, 0, 100},
                          {{0.3f, 0.25f, 0.2f}, 60, 50, 30}, {{0.05f, 0.04f, 0.03f}, 100, -80, 30},
                          {{1.0f, 1.0f, 1.0f}, 100, 100, 30}, {{0.9f, 0.85f, 0.8f}, 40, 0, 70}};
    for (const Case& c : cases) {
        const test::Picture p = test::flat(16, 16, c.colour);
        // Contrast is at its full 100 although dramatic_flat() takes no contrast: a flat patch
        // must come out the same whatever it is.
        const Edit edit = test::tool_edit("dramatic", json::Object::from_members({{"amount", c.amount},
                                                                                 {"brightness", c.brightness},
                                                                                 {"saturation", c.saturation},
                                                                                 {"contrast", 100}}));
        const test::Picture out = test::apply(engine, p, edit);
        test::expect_pixels(p, out, [&](V3 s) { return dramatic_flat(s, c.amount / 100, c.brightness / 100, c.saturation / 100); },
                            "dramatic " + std::to_string(c.amount));
    }
    // Vivid: chroma at saturation 0 and 100 in the ratio 0.75 : 1.4; white stays below 1.
    const auto chroma = [&](double saturation) {
        const test::Picture out = test::apply(engine, test::flat(8, 8, {0.6f, 0.1f, 0.05f}),
                                              test::tool_edit("dramatic", json::Object::from_members(
                                                                              {{"amount", 100}, {"saturation", saturation}})));
        const V3 lab = test::to_lab(out.rgb(4, 4));
        return std::hypot(lab[1], lab[2]);
    };
    // The extra boost for weak colours depends on the chroma before scaling, which is the same in
    // both runs, so it cancels out of the ratio.
    EXPECT_NEAR(chroma(0) / chroma(100), 0.75f / 1.4f, 4e-3f);
    const test::Picture white = test::apply(engine, test::flat(8, 8, {1, 1, 1}),
                                            test::tool_edit("dramatic", json::Object::from_members({{"amount", 100}})));
    EXPECT_LT(test::el(white.rgb(4, 4)), 0.97f);
}

}  // namespace
}  // namespace vantorel::engine
