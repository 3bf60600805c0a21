/*
 * Checks the shader prelude and the engine's pass runner by drawing small probe shaders headlessly
 * and comparing the pixels read back. For the prelude, a table ties a function number to inputs, a
 * C++ reference and a tolerance; evaluate lays the inputs out as a one-row float texture, sends
 * the number in flags.x and gets one output per column. The remaining tests draw tiny targets and
 * look at uv direction, uniform order, default textures, pooling, pipeline sharing and shader
 * failure, partly through the device's running counters. Every test makes its own engine, so
 * counters, pipelines and pooled targets do not carry over between tests.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu_helpers.hpp"
#include "tool_helpers.hpp"
#include "tools/tool.hpp"
#include "shaders.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/engine/render.hpp"

namespace vantorel::engine {
namespace {

using V4 = std::array<float, 4>;

// Evaluates one prelude function, chosen by flags.x, on the input texel of the same column.
constexpr std::string_view kProbe = R"(
vec4 fs_main(VsOut v) {
    vec4 x = texelFetch(t_src, ivec2(gl_FragCoord.xy), 0);
    switch (int(u.flags.x)) {
        case 0: return vec4(sat(x.x), sat3(x.yzw));
        case 1: return vec4(luma(x.xyz), 0.0, 0.0, 0.0);
        case 2: return vec4(enc1(x.x), enc1(x.y), enc1(x.z), enc1(x.w));
        case 3: return vec4(dec1(x.x), dec1(x.y), dec1(x.z), dec1(x.w));
        case 4: return vec4(enc3(x.xyz), 0.0);
        case 5: return vec4(dec3(x.xyz), 0.0);
        case 6: return vec4(cbrt1(x.x), cbrt1(x.y), cbrt1(x.z), cbrt1(x.w));
        case 7: return vec4(to_lab(x.xyz), 0.0);
        case 8: return vec4(from_lab(x.xyz), 0.0);
        case 9: return vec4(wheel_dir(x.x), 0.0, 0.0);
        case 10: return vec4(scale_luma(x.xyz, x.w), 0.0);
        case 11: return vec4(warm(x.xyz, x.w), 0.0);
        case 12: return vec4(hash2(x.xy), vt_noise2(x.xy), fbm2(x.xy), 0.0);
        case 13: return vec4(to_lch(x.xyz), 0.0);
        case 14: return vec4(from_lch(x.xyz), 0.0);
        case 15: return vec4(geo_map(x.xy, u.p0, u.p1, u.p2, u.p3), 0.0, 0.0);
        case 16: return vec4(dec1(enc1(x.x)), dec1(enc1(x.y)), dec1(enc1(x.z)), dec1(enc1(x.w)));
        case 17: return vec4(from_lab(to_lab(x.xyz)), 0.0);
    }
    return vec4(-1.0);
}
)";

// C++ references of the prelude's maths.
float sat(float x) { return std::clamp(x, 0.0f, 1.0f); }
// The weights add up to 1, so a grey (v, v, v) has luma v.
float luma(float r, float g, float b) { return 0.2627f * r + 0.6780f * g + 0.0593f * b; }
// The curve works on the magnitude and puts the sign back afterwards, because pow of a negative
// base with a fractional exponent is NaN. So 0.5 gives about 0.7354 and -0.5 gives about -0.7354.
float enc1(float x) {
    const float a = std::fabs(x);
    const float v = a <= 0.0031308f ? 12.92f * a : 1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f;
    return x >= 0 ? v : -v;
}
float dec1(float x) {
    const float a = std::fabs(x);
    const float v = a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
    return x >= 0 ? v : -v;
}
// Oklab of the shared reference, for four-lane values.
V4 to_lab(V4 c) {
    // Only the first three lanes are converted; the fourth is set to 0 because the probe returns
    // 0.0 there and all four components are compared.
    const auto r = test::to_lab({c[0], c[1], c[2]});
    return {r[0], r[1], r[2], 0.0f};
}
V4 from_lab(V4 lab) {
    const auto r = test::from_lab({lab[0], lab[1], lab[2]});
    return {r[0], r[1], r[2], 0.0f};
}
// Brings the colour to luma y. Above 1e-5 it multiplies, which keeps the channel ratios; at or
// below that, negative luma included, the division would blow up, so it adds the missing amount to
// each channel instead. Black with y = 0.3 becomes (0.3, 0.3, 0.3).
V4 scale_luma(V4 c, float y) {
    const float l = luma(c[0], c[1], c[2]);
    if (l > 1e-5f) return {c[0] * (y / l), c[1] * (y / l), c[2] * (y / l), 0.0f};
    return {c[0] + (y - l), c[1] + (y - l), c[2] + (y - l), 0.0f};
}
V4 warm(V4 c, float a) {
    const float l = luma(c[0], c[1], c[2]);
    return scale_luma({c[0] * (1 + 0.28f * a), c[1], c[2] * (1 - 0.42f * a), 0}, l);
}
using test::hash2;
using test::noise2;

using test::fbm2;
// Hue is an angle in radians. For a near-grey, a and b are only rounding residue and atan2 would
// return an arbitrary angle, so chroma under 1e-6 gets hue 0; the shader has to apply the same
// rule for the grey inputs to match.
V4 to_lch(V4 c) {
    const V4 lab = to_lab(c);
    const float chroma = std::hypot(lab[1], lab[2]);
    return {lab[0], chroma, chroma < 1e-6f ? 0.0f : std::atan2(lab[2], lab[1]), 0.0f};
}
// With chroma 0 both products vanish, so the hue then has no effect.
V4 from_lch(V4 lch) { return from_lab({lch[0], lch[1] * std::cos(lch[2]), lch[1] * std::sin(lch[2]), 0}); }

// One row of the comparison table. The function number must be the matching case label in kProbe;
// an unknown number makes the probe return -1 in all lanes. The tolerance is absolute for expected
// values up to 1 in magnitude and relative above that.
struct Case {
    const char* name;
    int function;
    std::vector<V4> inputs;
    std::function<V4(V4)> reference;
    float tolerance;
};

std::vector<Case> cases() {
    // The fourth lane is a second argument: the target luma for scale_luma and the amount for
    // warm. The set covers black, a neutral grey and channels above 1, so the additive branch and
    // unclamped values are exercised.
    const std::vector<V4> colours = {{0.0f, 0.0f, 0.0f, 0.3f},  {0.18f, 0.18f, 0.18f, -0.5f},
                                     {1.0f, 0.5f, 0.25f, 0.8f}, {0.9f, 0.05f, 0.4f, 1.0f},
                                     {2.5f, 1.2f, 0.7f, -1.0f}, {0.02f, 0.3f, 0.9f, 0.1f}};
    // Holds both branch thresholds, 0.0031308 and 0.04045, along with negatives and values above
    // 1, so enc1 and dec1 are tested on both sides of their joins and outside 0 to 1.
    const std::vector<V4> scalars = {{-0.5f, 0.5f, 0.0031308f, 0.04045f}, {1.0f, -1.0f, 2.0f, 0.0001f},
                                     {-0.0031308f, 0.25f, 8.0f, -3.0f}};
    // Number 15, geo_map, has no row here because it also reads p0 to p3; the properties test
    // supplies those through evaluate's last argument.
    return {
        {"sat", 0, {{-0.5f, 0.5f, 1.5f, 1.0f}, {2.0f, -1.0f, 0.0f, 0.3f}},
         [](V4 x) { return V4{sat(x[0]), sat(x[1]), sat(x[2]), sat(x[3])}; }, 0.0f},
        {"luma", 1, colours, [](V4 x) { return V4{luma(x[0], x[1], x[2]), 0, 0, 0}; }, 1e-6f},
        {"enc1", 2, scalars, [](V4 x) { return V4{enc1(x[0]), enc1(x[1]), enc1(x[2]), enc1(x[3])}; }, 2e-6f},
        {"dec1", 3, scalars, [](V4 x) { return V4{dec1(x[0]), dec1(x[1]), dec1(x[2]), dec1(x[3])}; }, 2e-5f},
        {"enc3", 4, colours, [](V4 x) { return V4{enc1(x[0]), enc1(x[1]), enc1(x[2]), 0}; }, 2e-6f},
        {"dec3", 5, colours, [](V4 x) { return V4{dec1(x[0]), dec1(x[1]), dec1(x[2]), 0}; }, 2e-5f},
        {"cbrt1", 6, scalars, [](V4 x) { return V4{test::cbrt1(x[0]), test::cbrt1(x[1]), test::cbrt1(x[2]), test::cbrt1(x[3])}; }, 2e-6f},
        {"to_lab", 7, colours, [](V4 x) { return to_lab(x); }, 2e-6f},
        {"from_lab", 8, {{0.5f, 0.1f, -0.05f, 0}, {0.9f, -0.2f, 0.1f, 0}, {0.2f, 0.0f, 0.0f, 0}},
         [](V4 x) { return from_lab(x); }, 2e-6f},
        {"wheel_dir", 9, {{0, 0, 0, 0}, {90, 0, 0, 0}, {-29, 0, 0, 0}, {331, 0, 0, 0}},
         [](V4 x) {
             // The wheel is offset by 29 degrees: input -29 gives angle 0 and the direction (1,
             // 0), and 331 gives 360 degrees, the same direction again. Working in double keeps
             // the reference's own rounding well below the tolerance.
             const double r = (x[0] + 29.0) * 3.14159265359 / 180.0;
             return V4{static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r)), 0, 0};
         },
         2e-6f},
        {"scale_luma", 10, colours, [](V4 x) { return scale_luma(x, x[3]); }, 2e-6f},
        {"warm", 11, colours, [](V4 x) { return warm(x, x[3]); }, 2e-6f},
        {"hash2, noise2, fbm2", 12, {{0.1f, 0.2f, 0, 0}, {3.7f, -2.2f, 0, 0}, {-15.5f, 8.25f, 0, 0}, {123.4f, 56.7f, 0, 0}},
         [](V4 x) { return V4{hash2(x[0], x[1]), noise2(x[0], x[1]), fbm2(x[0], x[1]), 0}; }, 2e-6f},
        {"to_lch", 13, colours, [](V4 x) { return to_lch(x); }, 4e-6f},
        {"from_lch", 14, {{0.5f, 0.1f, 1.0f, 0}, {0.8f, 0.05f, -2.5f, 0}}, [](V4 x) { return from_lch(x); }, 2e-6f},
        {"dec1 of enc1 returns its input", 16, scalars, [](V4 x) { return x; }, 1e-5f},
        {"from_lab of to_lab returns its input", 17, colours, [](V4 x) { return V4{x[0], x[1], x[2], 0}; }, 2e-5f},
    };
}

// One pass per function over a row of inputs; returns the outputs per input.
std::vector<V4> evaluate(Engine& engine, int function, const std::vector<V4>& inputs, PassUniforms u = {}) {
    // Input i ends up in texel i of a single row, and the target has the same width, so the
    // probe's texelFetch at its own pixel reads the input belonging to that output.
    std::vector<float> flat;
    for (const auto& v : inputs) flat.insert(flat.end(), v.begin(), v.end());
    const auto n = static_cast<std::uint32_t>(inputs.size());
    RenderTarget input = test::float_texture(engine, n, 1, flat);
    // Replaces whatever flags the caller passed; the other uniforms reach the shader as given.
    u.flags = {static_cast<float>(function), 0, 0, 0};
    const auto out = test::render(engine, "prelude_probe", kProbe, input, n, 1, u);
    std::vector<V4> result(n);
    // The size check keeps a short or empty read-back from being indexed out of range. The results
    // then stay zero, and comparisons that want other values fail.
    for (std::uint32_t i = 0; i < n && out.size() >= 4 * n; ++i)
        result[i] = {out[4 * i], out[4 * i + 1], out[4 * i + 2], out[4 * i + 3]};
    return result;
}

TEST(Prelude, FunctionsOnTheGpuMatchTheirCppReference) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    for (const auto& c : cases()) {
        const auto got = evaluate(*engine, c.function, c.inputs);
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            const V4 want = c.reference(c.inputs[i]);
            for (int k = 0; k < 4; ++k) {
                // Float error grows with magnitude, so the tolerance does too. dec1 of 8 is about
                // 131, which turns 2e-5 into roughly 2.6e-3. The sat row has tolerance 0 and must
                // match exactly.
                const float scale = std::max(1.0f, std::fabs(want[k]));
                EXPECT_NEAR(got[i][k], want[k], c.tolerance * scale)
                    << c.name << " of input " << i << ", component " << k;
            }
        }
    }
    // A pass whose shader failed reads back as zeros, which could agree with a reference that is
    // zero, so the error counter is checked as well.
    EXPECT_EQ(engine->device().stats().errors, 0u) << engine->device().last_error();
}

TEST(Prelude, FunctionsKeepTheirStatedProperties) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;

    // The inputs come in pairs of opposite sign, and the results are compared exactly: negating
    // the input may change nothing but the sign.
    const auto enc = evaluate(e, 2, {{0.5f, -0.5f, 0.0031308f, -0.0031308f}})[0];
    EXPECT_EQ(enc[1], -enc[0]) << "enc1 is odd";
    EXPECT_EQ(enc[3], -enc[2]);
    EXPECT_NEAR(enc[2], 0.04044994f, 1e-7f) << "linear branch at 0.0031308";

    // Only lane 0, hash2, is looked at. Inputs 0 to 2 share the cell (3, 7), inputs 3 and 4 share
    // the cell (-3, -1) on the negative side, and the last three lie in the cell (0, 0), whose
    // hash is exactly 0.
    const auto hashes = evaluate(e, 12, {{3.1f, 7.2f, 0, 0}, {3.9f, 7.99f, 0, 0}, {3.0f, 7.0f, 0, 0},
                                         {-2.3f, -0.5f, 0, 0}, {-2.9f, -0.01f, 0, 0},
                                         {0.1f, 0.2f, 0, 0}, {0.99f, 0.5f, 0, 0}, {0.0f, 0.0f, 0, 0}});
    EXPECT_EQ(hashes[0][0], hashes[1][0]) << "hash2 is constant inside a cell";
    EXPECT_EQ(hashes[0][0], hashes[2][0]);
    EXPECT_EQ(hashes[3][0], hashes[4][0]);
    EXPECT_NE(hashes[0][0], hashes[3][0]);
    for (int i = 5; i < 8; ++i) EXPECT_EQ(hashes[i][0], 0.0f) << "hash2 of the cell (0, 0)";

    // Covers mid grey, black and a grey above 1. The hue comparison is exact because it comes from
    // the near-grey rule, not from atan2.
    for (const auto& lch : evaluate(e, 13, {{0.5f, 0.5f, 0.5f, 0}, {0.0f, 0.0f, 0.0f, 0}, {3.0f, 3.0f, 3.0f, 0}})) {
        EXPECT_LT(lch[1], 1e-6f) << "grey has no chroma";
        EXPECT_EQ(lch[2], 0.0f) << "grey has hue 0";
    }

    // Parameters for which geo_map must return its input. They are also the base of the quarter
    // turn below, which changes a single component of them.
    PassUniforms identity;
    identity.p0 = {0, 0, 1, 1};
    identity.p1 = {1, 0, 0, 1};
    identity.p2 = {1, 1, 0, 0};
    identity.p3 = {1, 0, 0, 0};
    // The last point lies outside 0 to 1 on both axes and must come back unchanged, so geo_map may
    // not clamp.
    const std::vector<V4> points = {{0, 0, 0, 0}, {1, 1, 0, 0}, {0.25f, 0.75f, 0, 0}, {0.6f, 0.1f, 0, 0}, {-0.2f, 1.3f, 0, 0}};
    const auto mapped = evaluate(e, 15, points, identity);
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(mapped[i][0], points[i][0], 1e-6f) << "geo_map identity, point " << i;
        EXPECT_NEAR(mapped[i][1], points[i][1], 1e-6f) << "geo_map identity, point " << i;
    }

    // A quarter turn (g1.z = 1) takes (x, y) to (y, 1 - x).
    PassUniforms quarter = identity;
    quarter.p1 = {1, 0, 1, 1};
    // The point is chosen so that the direction shows: (0.2, 0.7) must become (0.7, 0.8), while a
    // turn the other way would give (0.3, 0.2).
    const auto turned = evaluate(e, 15, {{0.2f, 0.7f, 0, 0}}, quarter)[0];
    EXPECT_NEAR(turned[0], 0.7f, 1e-6f);
    EXPECT_NEAR(turned[1], 0.8f, 1e-6f);
}

// cubic of t_aux1 at the uv in p0.xy; TO2020 and TO709 of p1.rgb.
constexpr std::string_view kCubicProbe = R"(
vec4 fs_main(VsOut v) {
    return int(u.flags.x) == 0 ? cubic(t_aux1, u.p0.xy) : vec4(TO2020 * u.p1.rgb, (TO709 * (TO2020 * u.p1.rgb)).r);
}
)";

// Catmull-Rom of four samples at fraction f between the middle two.
float catmull_rom(float a, float b, float c, float d, float f) {
    // Nested form of the cubic: f = 0 gives b and f = 1 gives c, so neighbouring spans join. At f
    // = 0.5 it equals (9 * (b + c) - a - d) / 16; for 0.1, 0.3, 0.4, 0.45 that is 0.359375.
    return b + 0.5f * f * (c - a + f * (2 * a - 5 * b + 4 * c - d + f * (3 * (b - c) + d - a)));
}

TEST(Prelude, CubicReadsCatmullRomWithoutRinging) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    // A row pattern varying along x only, 8 x 4: a smooth part, then a hard step.
    constexpr std::array<float, 8> row{0.1f, 0.3f, 0.4f, 0.45f, 0.45f, 0.45f, 1.0f, 1.0f};
    std::vector<float> px;
    // All four rows are identical, so whatever the filter does along y cannot change the result.
    for (int y = 0; y < 4; ++y)
        for (float v : row) px.insert(px.end(), {v, v, v, 1.0f});
    const RenderTarget tex = test::float_texture(e, 8, 4, px);
    const auto at = [&](float x) {
        PassUniforms u;
        u.p0 = {x / 8.0f, 1.5f / 4.0f, 0, 0};  // on a row of texel centres: the x read alone
        // The pattern is bound as the first auxiliary texture, which is the one cubic reads; the
        // source slot only gets the default texture.
        const auto out = test::render(e, "cubic_probe", kCubicProbe, e.default_texture(), 1, 1, u,
                                      gpu::TextureFormat::Rgba32Float, &tex);
        // No expected value is negative, so a failed read-back shows up as a mismatch.
        return out.empty() ? -1.0f : out[0];
    };
    struct Case {
        const char* name;
        float x;  // in texels; texel k has its centre at k + 0.5
        float want;
        float tolerance;
    };
    // A position x lies between the centres of texels x - 0.5 and x + 0.5 when x is whole. So 2.0
    // is halfway between texels 1 and 2 and uses texels 0 to 3, and 6.0 uses texels 4 to 7, giving
    // 0.725, which already lies between 0.45 and 1 and needs no limiting.
    const std::array<Case, 5> cases{{
        {"texel centre", 2.5f, 0.4f, 1e-6f},
        {"between texels 1 and 2", 2.0f, catmull_rom(0.1f, 0.3f, 0.4f, 0.45f, 0.5f), 1e-4f},
        {"a quarter past texel 1", 1.75f, catmull_rom(0.1f, 0.3f, 0.4f, 0.45f, 0.25f), 1e-4f},
        // Catmull-Rom dips to 0.45 - 0.0625 * 0.55 here; the four nearest texels are all 0.45.
        {"flat beside the step", 5.0f, 0.45f, 1e-6f},
        {"on the step", 6.0f, catmull_rom(0.45f, 0.45f, 1.0f, 1.0f, 0.5f), 1e-4f},
    }};
    for (const Case& c : cases) EXPECT_NEAR(at(c.x), c.want, c.tolerance) << c.name;
    EXPECT_EQ(e.device().stats().errors, 0u) << e.device().last_error();
}

TEST(Prelude, ColourMatricesKeepWhiteAndInvertEachOther) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    for (const std::array<float, 3> c : {std::array<float, 3>{1, 1, 1}, {0.8f, 0.2f, 0.05f}}) {
        PassUniforms u;
        // A nonzero flags.x makes the probe take its matrix branch instead of the cubic read.
        u.flags = {1, 0, 0, 0};
        u.p1 = {c[0], c[1], c[2], 0};
        const auto out = test::render(*engine, "cubic_probe", kCubicProbe, engine->default_texture(), 1, 1, u);
        ASSERT_EQ(out.size(), 4u);
        // White must stay 1 in all three channels. For the other colour only red is compared,
        // against the first row of TO2020 written out; those three weights add up to 1, in keeping
        // with the white check.
        if (c[1] == 1.0f)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], 1.0f, 2e-6f) << "white stays white, channel " << k;
        else
            EXPECT_NEAR(out[0], 0.6274039f * 0.8f + 0.329283f * 0.2f + 0.0433131f * 0.05f, 1e-6f);
        // The probe puts the red of the round trip through both matrices into alpha, so it is
        // compared with the input red.
        EXPECT_NEAR(out[3], c[0], 2e-5f) << "TO709 undoes TO2020";
    }
}

constexpr std::string_view kUv = "vec4 fs_main(VsOut v) { return vec4(v.uv, 0.0, 1.0); }";
// Each colour lane reads a different auxiliary slot, so one picture covers all three; alpha comes
// from the first slot.
constexpr std::string_view kAux = R"(
vec4 fs_main(VsOut v) {
    return vec4(texture(t_aux1, v.uv).r, texture(t_aux2, v.uv).g, texture(t_aux3, v.uv).b, texture(t_aux1, v.uv).a);
}
)";
constexpr std::string_view kAlphaZero = "vec4 fs_main(VsOut v) { return vec4(0.3, 0.5, 0.7, 0.0); }";
constexpr std::string_view kOpaque = "vec4 fs_main(VsOut v) { return vec4(0.9, 0.9, 0.9, 1.0); }";

TEST(PassRunner, UvRunsFromTopLeftToBottomRight) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    const auto px = test::render(*engine, "test_uv", kUv, engine->default_texture(), 8, 4);
    ASSERT_EQ(px.size(), 8u * 4 * 4);
    // Uv is taken at pixel centres: the first pixel of an 8 x 4 target has 0.5 / 8 = 1/16 and 0.5
    // / 4 = 1/8.
    EXPECT_NEAR(px[0], 1.0f / 16, 1e-6f) << "top-left texel";
    EXPECT_NEAR(px[1], 1.0f / 8, 1e-6f);
    // Row 3, column 7, four floats per pixel. Its centre is at 7.5 / 8 = 15/16 and 3.5 / 4 = 7/8.
    const std::size_t last = (3 * 8 + 7) * 4;
    EXPECT_NEAR(px[last], 15.0f / 16, 1e-6f) << "bottom-right texel";
    EXPECT_NEAR(px[last + 1], 7.0f / 8, 1e-6f);
}

TEST(PassRunner, UniformsReachThePassInTheirOrder) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    constexpr std::string_view kBlock = R"(
vec4 fs_main(VsOut v) {
    vec4 block[9] = vec4[9](u.size, u.p0, u.p1, u.p2, u.p3, u.p4, u.p5, u.p6, u.flags);
    return block[int(v.position.x)];
}
)";
    PassUniforms u;
    // Must list the members in the order of the shader's block array, since column i of the output
    // is compared with slot i.
    Vec4* slots[] = {&u.size, &u.p0, &u.p1, &u.p2, &u.p3, &u.p4, &u.p5, &u.p6, &u.flags};
    // Gives each vector its own values, so swapped vectors or components show up. Vector 2, for
    // instance, is (2.25, -2, 200, 1/3).
    for (int i = 0; i < 9; ++i) *slots[i] = {i + 0.25f, -float(i), i * 100.0f, 1.0f / (i + 1)};
    const auto px = test::render(*engine, "test_block", kBlock, engine->default_texture(), 9, 1, u);
    ASSERT_EQ(px.size(), 36u);
    for (int i = 0; i < 9; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(px[i * 4 + k], (*slots[i])[k]) << "vector " << i << ", component " << k;
}

TEST(PassRunner, AbsentAuxTexturesSampleOpaqueWhite) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    const auto px = test::render(*engine, "test_aux", kAux, engine->default_texture(), 3, 2);
    ASSERT_EQ(px.size(), 3u * 2 * 4);
    for (float v : px) EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(engine->default_texture().width, 1u);
    EXPECT_EQ(engine->default_texture().format, gpu::TextureFormat::Rgba16Float);
}

TEST(PassRunner, PassReplacesTargetIncludingZeroAlpha) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    // Both passes draw into the one pooled target of this size: the second finds the first's pixels.
    e.recycle(e.target(2, 2, gpu::TextureFormat::Rgba32Float));
    // Leaves opaque 0.9 in the pooled target. If the next pass blended by alpha instead of
    // overwriting, its zero alpha would let these values show through.
    test::render(e, "test_opaque", kOpaque, e.default_texture(), 2, 2);
    const auto px = test::render(e, "test_alpha_zero", kAlphaZero, e.default_texture(), 2, 2);
    ASSERT_EQ(px.size(), 16u);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        EXPECT_NEAR(px[i], 0.3f, 1e-6f);
        EXPECT_NEAR(px[i + 1], 0.5f, 1e-6f);
        EXPECT_NEAR(px[i + 2], 0.7f, 1e-6f);
        EXPECT_EQ(px[i + 3], 0.0f);
    }
    // A single pooled target means both passes really used the same one; with two, the second pass
    // might never have met the old pixels.
    EXPECT_EQ(e.pooled(2, 2, gpu::TextureFormat::Rgba32Float), 1u);
}

TEST(PassRunner, PipelinesAreSharedPerLabelAndFormat) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    // The device counters are compared as differences from here, so anything created while the
    // engine started up does not matter.
    const auto pipelines = e.device().stats().pipelines_created;
    const auto compiles = e.device().stats().shader_compiles;
    RenderTarget a = e.target(4, 4, gpu::TextureFormat::Rgba16Float);
    RenderTarget b = e.target(4, 4, gpu::TextureFormat::Rgba16Float);
    RenderTarget c = e.target(4, 4, gpu::TextureFormat::Rgba8Unorm);
    gpu::CommandEncoder encoder = e.device().create_command_encoder();
    // The three passes form a chain from the white default texture through a and b to c. The first
    // two share label and format and so one pipeline; the third writes another format and needs a
    // second.
    e.run_pass(encoder, "copy", shaders::copy(), a, e.default_texture(), nullptr, nullptr, nullptr, {});
    e.run_pass(encoder, "copy", shaders::copy(), b, a, nullptr, nullptr, nullptr, {});
    EXPECT_EQ(e.pipeline_count(), 1u);
    e.run_pass(encoder, "copy", shaders::copy(), c, b, nullptr, nullptr, nullptr, {});
    EXPECT_EQ(e.pipeline_count(), 2u);
    e.queue().submit(encoder.finish());
    EXPECT_EQ(e.device().stats().pipelines_created, pipelines + 2);
    EXPECT_EQ(e.device().stats().shader_compiles, compiles + 1) << "both pipelines use one compiled text";
    auto px = e.read_picture(c);
    ASSERT_TRUE(px);
    // White passes through all three copies unchanged, and 1.0 is exactly representable in the
    // 8-bit target as well.
    for (float v : *px) EXPECT_EQ(v, 1.0f);
}

TEST(PassRunner, FailedShaderIsLoggedOnceAndItsPassStillClears) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    // Puts one target of this size into the pool and fills it with 0.9, so a broken pass that was
    // merely skipped would hand back those old pixels instead of zeros.
    e.recycle(e.target(2, 2, gpu::TextureFormat::Rgba32Float));
    test::render(e, "test_opaque", kOpaque, e.default_texture(), 2, 2);
    const auto errors = e.device().stats().errors;
    const std::string_view broken = "vec4 fs_main(VsOut v) { return no_such_function(v.uv); }";
    // Repeating the draw shows that the failure is remembered: three frames must raise the error
    // count by one.
    for (int frame = 0; frame < 3; ++frame) {
        const auto px = test::render(e, "test_broken", broken, e.default_texture(), 2, 2);
        ASSERT_EQ(px.size(), 16u);
        for (float v : px) EXPECT_EQ(v, 0.0f) << "no stale pixels in frame " << frame;
    }
    EXPECT_EQ(e.device().stats().errors, errors + 1) << "logged once, not every frame";
    EXPECT_NE(e.device().last_error().find("test_broken"), std::string::npos) << e.device().last_error();
}

// A tool's pass compiles as the tool runs it, with the names of its slots in front.
TEST(PassRunner, EveryEmbeddedPassCompiles) {
    auto engine = Engine::new_headless();
    ASSERT_TRUE(engine) << engine.error().message();
    auto& e = *engine;
    std::vector<ToolPass> tool_passes;
    // Passes labelled "copy" are left out.
    for (const ToolSpec& tool : tools::table())
        if (const ToolPass pass = tool_pass(tool.id); pass.label != "copy") tool_passes.push_back(pass);
    EXPECT_GE(tool_passes.size(), 14u);
    // Inner passes of the chains with their tool's names in front, labelled by their file.
    std::vector<std::string> inner_sources;
    for (const develop::Tool* tool : develop::all())
        for (const std::string_view file : tool->inner) inner_sources.push_back(develop::pass_source(file, tool->slots));
    // A separate loop, run once inner_sources has its final size, so that a view into one of its
    // strings cannot be invalidated by the vector growing. The empty label means that the file's
    // own name is kept.
    for (std::size_t i = 0; i < inner_sources.size(); ++i) tool_passes.push_back({"", inner_sources[i]});
    RenderTarget out = e.target(1, 1, gpu::TextureFormat::Rgba16Float);
    gpu::CommandEncoder encoder = e.device().create_command_encoder();
    std::size_t passes = 0;
    for (std::size_t i = 0; i < embedded::engine_shaders::count(); ++i) {
        std::string_view name = embedded::engine_shaders::name_at(i);
        // Files in the prelude folder are not drawn as passes of their own.
        if (name.starts_with(shaders::prelude_folder)) continue;
        std::string_view source = embedded::engine_shaders::data_at(i);
        for (const ToolPass& pass : tool_passes)
            if (pass.source.ends_with(source)) {
                // A tool's text is its slot names followed by the file's text, hence the match on
                // the end. After a match source is the longer text, so a later entry replaces it
                // only if it ends with all of that.
                if (!pass.label.empty()) name = pass.label;
                source = pass.source;
            }
        // Read anew for each file, so that a failure is reported under the name of the pass that
        // caused it.
        const auto errors = e.device().stats().errors;
        // A pass with a vertex stage of its own is drawn with it.
        if (const std::string_view vertex = shaders::vertex_of(embedded::engine_shaders::name_at(i));
            vertex != shaders::vertex()) {
            // One rectangle covering the whole target, the least that such a pass needs to be
            // drawn.
            const RectDraw whole{{0, 0, 1, 1}, {}};
            e.run_pass_rects(encoder, name, source, out, e.default_texture(), nullptr, {&whole, 1}, nullptr, 0, nullptr,
                             nullptr, false, vertex);
        } else {
            e.run_pass(encoder, name, source, out, e.default_texture(), nullptr, nullptr, nullptr, {});
        }
        EXPECT_EQ(e.device().stats().errors, errors) << name << ": " << e.device().last_error();
        ++passes;
    }
    e.queue().submit(encoder.finish());
    // Keeps the test from succeeding without having drawn anything.
    EXPECT_GE(passes, 2u);
    // All passes write the same format, so the counts agree only if no two of them share a label
    // and with it a pipeline.
    EXPECT_EQ(e.pipeline_count(), passes);
}

}  // namespace
}  // namespace vantorel::engine
