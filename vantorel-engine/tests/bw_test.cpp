/*
 * Compares the black-and-white tool's GPU output with the same formula worked out on the CPU. A
 * BwParams value feeds both sides: bw_pixel() computes the expected colour from it, and
 * bw_params() turns it into the JSON of the edit. The first test runs several slider sets over a
 * ring of hues and a scene. The second pins down single numbers, the wrap at hue 0 and the slots
 * of the uniforms.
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

// The index ties the tables together: entry k here, in kCentres and in BwParams::filters is the
// same zone, and the uniforms take the zones in this order.
constexpr std::array<std::string_view, 8> kZones{"red", "orange", "yellow", "green", "aqua", "blue", "purple", "magenta"};
// Degrees of Oklab hue, counted from 29 degrees so that red's centre is 0. The spacing is uneven.
constexpr std::array<float, 8> kCentres{0, 32, 65, 118, 175, 228, 278, 324};

// Every zone's distance wraps around 360 degrees.
float zone_weight(float h, float centre) {
    // Weights of neighbouring zones overlap and are not made to add up to 1. Hue 16 gets 0.68 from
    // red, 0.68 from orange and 0.02 from yellow.
    float d = std::fabs(h - centre);
    d = std::min(d, 360.0f - d);
    return std::max(0.0f, 1 - d / 50.0f);
}

struct BwParams {
    std::array<float, 8> filters{};  // slider units
    float tone_hue = 40, tone_amount = 0;
};

// Expected output for one pixel: the filters shift its lightness by hue, its own chroma is
// dropped, and the tone alone supplies the new a and b.
V3 bw_pixel(V3 s, const BwParams& p) {
    const V3 lab = test::to_lab(test::max0(s));
    const float chroma = std::hypot(lab[1], lab[2]);
    // Without chroma the angle means nothing, so hue 0 stands in. atan2 less 29 lies between -209
    // and 151 degrees, so adding 360 once is enough to bring it into range.
    float h = chroma > 1e-9f ? std::atan2(lab[2], lab[1]) / test::kDegree - 29.0f : 0.0f;
    if (h < 0) h += 360.0f;
    // Fades the filters out towards grey, where the hue is unreliable: a chroma of 0.065 lies
    // halfway and takes half their effect.
    const float c = test::smoothstep(0.01f, 0.12f, chroma);
    float sum = 0;
    for (int k = 0; k < 8; ++k) sum += zone_weight(h, kCentres[k]) * p.filters[k] / 100;
    const float l = test::sat(lab[0] + 0.35f * c * sum);
    const auto d = test::wheel_dir(p.tone_hue);
    // The tone is strongest at mid lightness and vanishes at black and white. At amount 100 a
    // lightness of 0.25 gets 0.08 x 0.5 = 0.04 of chroma.
    const float t = p.tone_amount / 100 * 0.08f * (1 - std::fabs(2 * l - 1));
    return test::max0(test::from_lab({l, d[0] * t, d[1] * t}));
}

json::Object bw_params(const BwParams& p) {
    std::vector<json::Object::Member> m;
    for (int k = 0; k < 8; ++k) m.push_back({std::string(kZones[k]), p.filters[k]});
    m.push_back({"toneHue", p.tone_hue});
    m.push_back({"toneAmount", p.tone_amount});
    return json::Object::from_members(std::move(m));
}

// One pixel per 10 degrees of hue, a grey, and the scene's colours.
test::Picture hue_ring() {
    test::Picture p{38, 1, {}};
    for (int i = 0; i < 36; ++i) {
        // The 29 cancels the offset bw_pixel() subtracts, so pixel i sits near hue 10 x i.
        // Clipping negative channels may shift it a little, which does no harm because the
        // reference reads the clipped pixel.
        const V3 c = test::max0(test::from_lch(0.62f, 0.1f, 29.0f + 10.0f * i));
        p.rgba.insert(p.rgba.end(), {c[0], c[1], c[2], 1});
    }
    p.rgba.insert(p.rgba.end(), {0.3f, 0.3f, 0.3f, 1});
    p.rgba.insert(p.rgba.end(), {2.5f, 1.8f, 1.2f, 1});
    return p;
}

TEST(BwTool, MixesGreyByHueZone) {
    Engine engine = test::make_tool_engine();
    const test::Picture ring = hue_ring();
    const test::Picture scene = test::scene();
    struct Case {
        std::string name;
        BwParams params;
    };
    // The filters follow the order of kZones and sliders left out stay 0. In the last case, 200
    // and 100 are the tone's hue and amount.
    const std::vector<Case> cases = {
        {"plain grey", {}},
        {"red up, blue down", {{100, 0, 0, 0, 0, -100}}},
        {"every zone", {{20, -40, 60, -80, 100, -20, 40, -60}}},
        {"magenta across 0 degrees", {{0, 0, 0, 0, 0, 0, 0, 100}}},
        {"tone", {{30, 0, 0, 0, 0, 0, 0, 0}, 200, 100}},
    };
    for (const Case& c : cases) {
        for (const test::Picture* p : {&ring, &scene}) {
            const test::Picture out = test::apply(engine, *p, test::tool_edit("bw", bw_params(c.params)));
            for (std::uint32_t y = 0; y < p->height; y += 3)
                for (std::uint32_t x = 0; x < p->width; ++x) {
                    const V3 want = bw_pixel(p->rgb(x, y), c.params);
                    for (int ch = 0; ch < 3; ++ch)
                        test::expect_near(out.at(x, y)[ch], want[ch], 1e-3f, 3e-3f,
                                          c.name + " at " + std::to_string(x) + "," + std::to_string(y));
                }
        }
    }
    // A grey is not touched by the filters; without tone every output is grey of the input's
    // Oklab lightness.
    const test::Picture out = test::apply(engine, ring, test::tool_edit("bw", bw_params({{100, 100, 100, 100, 100, 100, 100, 100}})));
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out.at(36, 0)[ch], 0.3f, 1e-3f);
    const test::Picture flat = test::apply(engine, ring, test::tool_edit("bw", bw_params({})));
    // Stops before the last two pixels. The bright one at index 37 is lighter than 1, and its
    // lightness would be clamped instead of kept.
    for (std::uint32_t x = 0; x < 36; ++x) {
        const V3 lab = test::to_lab(flat.rgb(x, 0));
        EXPECT_NEAR(std::hypot(lab[1], lab[2]), 0.0f, 1e-3f) << x;
        EXPECT_NEAR(lab[0], test::to_lab(ring.rgb(x, 0))[0], 2e-3f) << x;
    }
}

TEST(BwTool, ZonesWrapAroundZeroAndTheSwitchTurnsItOff) {
    Engine engine = test::make_tool_engine();
    // Hues 5 and 355 degrees either side of red's centre: red weight 0.9 both; magenta (centre
    // 324) 0.18 and 0.38, so magenta does not jump where the hue angle wraps.
    EXPECT_NEAR(zone_weight(5, 0), 0.9f, 1e-6f);
    EXPECT_NEAR(zone_weight(355, 0), 0.9f, 1e-6f);
    EXPECT_NEAR(zone_weight(5, 324), 0.18f, 1e-5f);
    EXPECT_NEAR(zone_weight(355, 324), 0.38f, 1e-5f);
    test::Picture p{4, 1, {}};
    for (const float hue : {355.0f, 359.9f, 0.1f, 5.0f}) {
        const V3 c = test::from_lch(0.6f, 0.15f, 29.0f + hue);
        p.rgba.insert(p.rgba.end(), {c[0], c[1], c[2], 1});
    }
    BwParams magenta;
    magenta.filters[7] = 100;
    const test::Picture out = test::apply(engine, p, test::tool_edit("bw", bw_params(magenta)));
    const auto l = [&](std::uint32_t x) { return test::to_lab(out.rgb(x, 0))[0]; };
    EXPECT_NEAR(l(1), l(2), 3e-3f);  // 359.9 and 0.1 degrees: no step
    // Magenta's weight falls steadily over the four pixels, 0.38, 0.282, 0.278 and 0.18, so the
    // lightness must fall with it on both sides of the wrap.
    EXPECT_GT(l(0), l(1));
    EXPECT_GT(l(2), l(3));
    // Saturated red of hue 0 with red 100: lightness up by 0.35 x colourfulness (1 at chroma 0.15).
    BwParams red;
    red.filters[0] = 100;
    const V3 r = test::from_lch(0.5f, 0.15f, 29.0f);
    const test::Picture one{1, 1, {r[0], r[1], r[2], 1}};
    EXPECT_NEAR(test::to_lab(test::apply(engine, one, test::tool_edit("bw", bw_params(red))).rgb(0, 0))[0], 0.85f, 3e-3f);
    // Tone 100: mid grey moves by 0.08 towards the tone hue; black stays neutral.
    const V3 mid = test::from_lab({0.5f, 0, 0});
    const test::Picture greys{2, 1, {mid[0], mid[1], mid[2], 1, 0, 0, 0, 1}};
    BwParams tone;
    tone.tone_hue = 100;
    tone.tone_amount = 100;
    const test::Picture toned = test::apply(engine, greys, test::tool_edit("bw", bw_params(tone)));
    const V3 lab = test::to_lab(toned.rgb(0, 0));
    const auto d = test::wheel_dir(100);
    EXPECT_NEAR(lab[1], 0.08f * d[0], 1e-3f);
    EXPECT_NEAR(lab[2], 0.08f * d[1], 1e-3f);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(toned.at(1, 0)[ch], 0.0f, 1e-4f);

    // "enabled": false is a neutral edit; the pass itself returns its input when its switch is
    // off. Any other value converts.
    const RenderTarget input = test::float_texture(engine, p.width, p.height, p.rgba);
    // The pass is rendered directly from here on, because applying the edit would skip a disabled
    // one and leave the switch in the shader untested.
    PassUniforms u = PassUniforms::for_tool("bw", json::Object::from_members({{"enabled", false}, {"red", 50}}), 4, 1);
    const ToolPass pass = tool_pass("bw");
    const std::vector<float> off = test::render(engine, pass.label, pass.source, input, 4, 1, u, gpu::TextureFormat::Rgba16Float);
    for (std::size_t i = 0; i < p.rgba.size(); ++i) EXPECT_NEAR(off[i], p.rgba[i], 1e-4f + 2e-3f * std::fabs(p.rgba[i])) << i;
    // The third slot of p2 is the switch. Setting it by hand leaves red at 50 as the only filter,
    // and the first pixel, at hue 355, must now change.
    u.p2[2] = 1;
    EXPECT_GT(std::fabs(test::render(engine, pass.label, pass.source, input, 4, 1, u, gpu::TextureFormat::Rgba16Float)[1] - p.rgba[1]), 0.01f);
    // Just the JSON value false clears the slot. The text "false" and the number 0 both leave the
    // tool on.
    const struct {
        json::Value enabled;
        float slot;
    } switches[] = {{json::Value(false), 0}, {json::Value(true), 1}, {json::Value("false"), 1}, {json::Value(0), 1}};
    for (const auto& s : switches)
        EXPECT_EQ(PassUniforms::for_tool("bw", json::Object::from_members({{"enabled", s.enabled}}), 2, 2).p2,
                  (Vec4{40, 0, s.slot, 0}));
    EXPECT_EQ(PassUniforms::for_tool("bw", json::Object{}, 2, 2).p2, (Vec4{40, 0, 1, 0}));
    // Aqua and magenta are zones 4 and 7, so they fill the first and last slots of p1, divided by
    // 100.
    EXPECT_EQ(PassUniforms::for_tool("bw", json::Object::from_members({{"aqua", 20}, {"magenta", -50}}), 2, 2).p1,
              (Vec4{0.2f, 0, 0, -0.5f}));
    EXPECT_EQ(tool_pass("bw").label, "t_bw");
}

}  // namespace
}  // namespace vantorel::engine
