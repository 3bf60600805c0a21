/*
 * Checks the harmony tool against a second, per-pixel computation of the same steps on the CPU.
 * One array of fifteen slider values feeds both sides: harmony_pixel reads it by index, and
 * harmony_params turns it into the named settings of the edit. The test compares whole pictures
 * first, then results that can be worked out by hand, and last how the settings are packed into
 * the pass uniforms.
 */
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"
#include "vantorel/engine/render.hpp"

namespace vantorel::engine {
namespace {

using test::V3;

// The order is a contract: harmony_pixel reads slots by number and takes each colour wheel as
// three in a row from 6, 9 and 12, so moving a name here changes what the test compares.
constexpr std::array<std::string_view, 15> kKeys{
    "brilliance", "warmth",   "contrast",  "contrastHue", "splitWarm", "splitCool", "shadowRed", "shadowGreen",
    "shadowBlue", "midRed",   "midGreen",  "midBlue",     "highRed",   "highGreen", "highBlue"};
using HarmonyParams = std::array<float, 15>;  // slider units, in kKeys order

V3 harmony_pixel(V3 s, const HarmonyParams& p) {
    const auto pct = [&](std::size_t i) { return p[i] / 100; };
    // Warmth, keeping luma.
    const float k = 0.35f * pct(1);
    V3 c = test::scale_luma({s[0] * (1 + 0.28f * k), s[1], s[2] * (1 - 0.42f * k)}, test::luma(s));
    const V3 lab = test::to_lab(c);
    float L = lab[0], a = lab[1], b = lab[2];
    const float C = std::hypot(a, b);
    const float hq = C > 1e-9f ? (std::atan2(b, a) - 0.85f) / 0.5f : 0.0f;
    const float skin = C > 1e-9f ? std::exp(-hq * hq) * test::smoothstep(0.015f, 0.04f, C) : 0.0f;
    float cf = 1 + 0.6f * pct(0) * (1 - test::smoothstep(0.05f, 0.28f, C)) * (1 - 0.75f * skin);
    const float wm = test::smoothstep(-0.02f, 0.06f, b + 0.5f * a);
    const float ss = test::smoothstep(0.02f, 0.08f, C);
    // C is still the chroma from before this shift, here and in the steps below, while the hue
    // direction further down is taken from the shifted a and b.
    b += (0.05f * pct(4) * wm - 0.05f * pct(5) * (1 - wm)) * ss;
    a += 0.02f * pct(4) * wm * ss;
    const float qa = a + 1e-6f, qb = b + 1e-6f;
    const float n = std::hypot(qa, qb);
    const auto dir = test::wheel_dir(p[3]);
    const float d = n > 1e-9f ? (qa * dir[0] + qb * dir[1]) / std::max(n, 1e-9f) : 0.0f;
    L *= 1 + 0.22f * pct(2) * d * test::smoothstep(0.02f, 0.15f, C);
    cf *= 1 + 0.3f * pct(2) * std::fabs(d) * (1 - 0.6f * skin);
    float t = C * cf;
    // Chroma raised above 0.17 is eased toward a limit of 0.30 but never ends below where it
    // started: C 0.2 with cf 1.5 gives t 0.3, which becomes about 0.252, while C 0.32 stays at
    // 0.32 under a boost.
    if (t > 0.17f && t > C) t = std::max(C, 0.17f + 0.13f * (1 - std::exp(-(t - 0.17f) / 0.13f)));
    if (C > 1e-6f) {
        a *= t / C;
        b *= t / C;
    }
    c = test::from_lab({L, a, b});
    const float y = test::luma(c);
    const float e = test::enc1(std::max(y, 0.0f));
    const float zq = (e - 0.5f) / 0.24f;
    V3 v{};
    for (int ch = 0; ch < 3; ++ch)
        v[ch] = (1 - test::smoothstep(0.04f, 0.5f, e)) * pct(6 + ch) + std::exp(-zq * zq) * pct(9 + ch) +
                test::smoothstep(0.5f, 0.96f, e) * pct(12 + ch);
    // Taking out the mean leaves only a tint: (0.7, 0, 0) becomes about (0.467, -0.233, -0.233),
    // and three equal values become zero, which skips the block below.
    const float mean = (v[0] + v[1] + v[2]) / 3;
    for (float& x : v) x -= mean;
    if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 1e-12f && y > 1e-5f) {
        V3 o;
        for (int ch = 0; ch < 3; ++ch) o[ch] = std::max(test::dec1(test::enc1(std::max(c[ch], 0.0f)) + 0.13f * v[ch]), 0.0f);
        c = test::scale_luma(o, y);
    }
    return c;
}

json::Object harmony_params(const HarmonyParams& p) {
    std::vector<json::Object::Member> m;
    for (std::size_t i = 0; i < kKeys.size(); ++i) m.push_back({std::string(kKeys[i]), p[i]});
    return json::Object::from_members(std::move(m));
}

TEST(HarmonyTool, MatchesItsStepsOnEveryPixel) {
    Engine engine = test::make_tool_engine();
    const test::Picture p = test::scene();
    struct Case {
        std::string name;
        HarmonyParams params;
    };
    const std::vector<Case> cases = {
        {"brilliance", {100}},
        {"warmth", {0, 80}},
        {"colour contrast", {0, 0, 100, 200}},
        {"split", {0, 0, 0, 0, 100, -60}},
        {"balance wheels", {0, 0, 0, 0, 0, 0, 60, -20, 10, -30, 40, 0, 20, 0, -50}},
        {"everything", {-50, -40, 60, 30, -30, 80, -20, 40, 0, 10, -10, 50, 0, 30, 20}},
    };
    for (const Case& c : cases) {
        const test::Picture out = test::apply(engine, p, test::tool_edit("harmony", harmony_params(c.params)));
        test::expect_pixels(p, out, [&](V3 s) { return harmony_pixel(s, c.params); }, c.name, 1e-3f, 3e-3f);
    }
    // A neutral offset (equal red, green and blue) and a black pixel change nothing.
    HarmonyParams neutral{};
    neutral[6] = neutral[7] = neutral[8] = 70;
    const test::Picture same = test::apply(engine, p, test::tool_edit("harmony", harmony_params(neutral)));
    // Steps of 5 over four-channel data reach red, green, blue and alpha in turn, on successive
    // pixels.
    for (std::size_t i = 0; i < p.rgba.size(); i += 5) EXPECT_NEAR(same.rgba[i], p.rgba[i], 2e-3f * std::max(1.0f, std::fabs(p.rgba[i])));
    const test::Picture black{1, 1, {0, 0, 0, 1}};
    HarmonyParams shadows{};
    shadows[6] = 100;
    EXPECT_NEAR(test::apply(engine, black, test::tool_edit("harmony", harmony_params(shadows))).rgba[0], 0.0f, 1e-6f);

    // Colour contrast 100 along the pixel's own hue lifts its lightness by 22 %.
    const V3 blue = test::from_lch(0.5f, 0.16f, 29.0f + 240.0f);
    const test::Picture one{1, 1, {blue[0], blue[1], blue[2], 1}};
    HarmonyParams along{};
    along[2] = 100;
    along[3] = 240;
    const V3 lab = test::to_lab(test::apply(engine, one, test::tool_edit("harmony", harmony_params(along))).rgb(0, 0));
    // C 0.16 is past the 0.15 where the hue weight is full, and d is 1, so L becomes 0.5 x 1.22 =
    // 0.61.
    EXPECT_NEAR(lab[0], 0.5f * 1.22f, 3e-3f);

    // Fifteen different values make a swapped slot show; the hue alone stays in degrees, the rest
    // is divided by 100.
    const PassUniforms u = PassUniforms::for_tool("harmony", harmony_params({10, 20, 30, 40, 50, 60, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 2, 2);
    EXPECT_EQ(u.p0, (Vec4{0.1f, 0.2f, 0.3f, 40}));
    EXPECT_EQ(u.p1, (Vec4{0.5f, 0.6f, 0, 0}));
    EXPECT_EQ(u.p2, (Vec4{0.01f, 0.02f, 0.03f, 0}));
    EXPECT_EQ(u.p3, (Vec4{0.04f, 0.05f, 0.06f, 0}));
    EXPECT_EQ(u.p4, (Vec4{0.07f, 0.08f, 0.09f, 0}));
    EXPECT_EQ(tool_pass("harmony").label, "t_harmony");
}

}  // namespace
}  // namespace vantorel::engine
