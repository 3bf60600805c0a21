/*
 * Checks the vignette tool against a CPU model of its formula: each case renders a varied picture
 * through the engine and compares every pixel with the input times the modelled factor. Worked
 * values on a square frame then pin the strength at the corners and the centre independently of
 * the model. Last come the uniforms packed from absent, partial or mistyped parameters.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"
#include "vantorel/engine/render.hpp"

namespace vantorel::engine {
namespace {

// The cases fill this by position, so the field order matters: {-100, 0, 0, 0} sets amount, size,
// roundness and feather and leaves the rest at their defaults.
struct VignetteParams {
    float amount = 0, size = 50, roundness = 0, feather = 50, inner = 0;
    float cx = 0.5f, cy = 0.5f;
};

// The exposure factor at texture coordinate (u, v) of a w x h frame.
float vignette_factor(float u, float v, float w, float h, const VignetteParams& p) {
    const float asp = w / std::max(h, 1.0f);
    float dx = u - p.cx;
    const float dy = v - p.cy;
    // Roundness blends the horizontal scale between the aspect ratio (100, a circle in pixels) and
    // 1 (-100, an ellipse shaped like the frame). At 64 x 32, roundness 0 gives 2 + (1 - 2) * 0.5
    // = 1.5.
    dx *= asp + (1 - asp) * test::sat(0.5f - 0.5f * p.roundness / 100);
    // The factor 1.414 puts the corners of a centred square frame at r = 1.
    const float r = 1.414f * std::hypot(dx, dy);
    const float inner = 0.85f * p.size / 100;
    // The floor keeps the two smoothstep edges apart when feather is 0.
    const float f = std::max(0.05f, 0.75f * p.feather / 100);
    const float k = test::smoothstep(inner, inner + f, r);
    // Both terms are in EV; k runs from 0 inside to 1 outside, so the inner light fades out as the
    // amount fades in.
    return std::exp2(2.2f * p.amount / 100 * k + 0.5f * p.inner / 100 * (1 - k));
}

json::Object vignette_params(const VignetteParams& p) {
    return json::Object::from_members({{"amount", p.amount}, {"size", p.size}, {"roundness", p.roundness},
                                       {"feather", p.feather}, {"innerLight", p.inner},
                                       {"center", json::Array{p.cx, p.cy}}});
}

TEST(VignetteTool, FallsOffFromTheCentreAsAnExposure) {
    Engine engine = test::make_tool_engine();
    struct Case {
        std::string name;
        std::uint32_t w, h;
        VignetteParams params;
    };
    const std::vector<Case> cases = {
        {"dark, square", 40, 40, {-100}},
        {"bright, wide", 64, 32, {100, 30, 0, 20}},
        {"round", 64, 32, {-60, 40, 100, 50}},
        {"frame-shaped", 64, 32, {-60, 40, -100, 50}},
        {"moved centre, inner light", 48, 36, {-80, 20, 30, 80, 100, 0.3f, 0.7f}},
        {"size 0, feather 0", 32, 32, {-100, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        test::Picture p{c.w, c.h, {}};
        // Blue at 1.5 would expose a clamp to 1, and 7 divides none of the widths, so neighbouring
        // rows differ in green.
        for (std::uint32_t i = 0; i < c.w * c.h; ++i) p.rgba.insert(p.rgba.end(), {0.4f, 0.2f + (i % 7) * 0.1f, 1.5f, 1});
        const test::Picture out = test::apply(engine, p, test::tool_edit("vignette", vignette_params(c.params)));
        for (std::uint32_t y = 0; y < c.h; ++y)
            for (std::uint32_t x = 0; x < c.w; ++x) {
                const float k = vignette_factor((x + 0.5f) / c.w, (y + 0.5f) / c.h, static_cast<float>(c.w),
                                                static_cast<float>(c.h), c.params);
                for (int ch = 0; ch < 3; ++ch)
                    test::expect_near(out.at(x, y)[ch], p.at(x, y)[ch] * k, 1e-4f, 2e-3f,
                                      c.name + " at " + std::to_string(x) + "," + std::to_string(y));
                EXPECT_EQ(out.at(x, y)[3], 1.0f);
            }
    }

    // A square frame with the defaults: inner radius 0.425, outer edge 0.8; amount -100 takes
    // 2.2 EV from the corners and leaves the centre.
    test::Picture square{40, 40, std::vector<float>(40 * 40 * 4, 0.5f)};
    const test::Picture dark = test::apply(engine, square, test::tool_edit("vignette", json::Object::from_members({{"amount", -100}})));
    // The corner pixel's centre is at 0.0125 on both axes, so r is about 0.975, past the outer
    // edge, and k is 1.
    EXPECT_NEAR(dark.at(0, 0)[0], 0.5f * std::exp2(-2.2f), 1e-3f);
    EXPECT_NEAR(dark.at(39, 39)[1], 0.5f * 0.2176f, 1e-3f);
    EXPECT_NEAR(dark.at(20, 20)[0], 0.5f, 1e-3f);
    // Further from the centre is never brighter.
    for (std::uint32_t x = 21; x < 40; ++x) EXPECT_LE(dark.at(x, x)[0], dark.at(x - 1, x - 1)[0] + 1e-4f) << x;
    // innerLight alone: the inside gains 0.5 EV, the corners stay.
    const test::Picture lit = test::apply(engine, square, test::tool_edit("vignette", json::Object::from_members({{"innerLight", 100}})));
    EXPECT_NEAR(lit.at(20, 20)[0], 0.5f * std::sqrt(2.0f), 1e-3f);
    EXPECT_NEAR(lit.at(0, 0)[0], 0.5f, 2e-3f);

    const PassUniforms u = PassUniforms::for_tool("vignette", json::Object{}, 4, 4);
    EXPECT_EQ(u.p0, (Vec4{0, 0.5f, 0, 0.5f}));
    EXPECT_EQ(u.p1, (Vec4{0, 0.5f, 0.5f, 0}));
    // A one-element centre sets x and leaves y at 0.5.
    EXPECT_EQ(PassUniforms::for_tool("vignette", json::Object::from_members({{"center", json::Array{0.3}}}), 4, 4).p1,
              (Vec4{0, 0.3f, 0.5f, 0}));
    // A centre that is not an array leaves both coordinates at 0.5.
    EXPECT_EQ(PassUniforms::for_tool("vignette", json::Object::from_members({{"center", "middle"}}), 4, 4).p1,
              (Vec4{0, 0.5f, 0.5f, 0}));
    EXPECT_EQ(tool_pass("vignette").label, "t_vignette");
}

}  // namespace
}  // namespace vantorel::engine
