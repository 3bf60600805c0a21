/*
 * Checks the develop tools against CPU versions of their formulas, then checks how the engine runs
 * them in sequence. color_pixel() and hsl_pixel() predict single pixels, first for each tool alone
 * and later nested to predict a whole recipe. The other tests watch the engine's counters: neutral
 * edits must add no pipeline, repeated chains must reuse pooled textures, and neighbouring
 * per-pixel edits must merge into one pass. Each test makes its own engine, so pools and counters
 * don't carry over between them.
 */
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tool_helpers.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/render.hpp"
#include "vantorel/engine/wb.hpp"

namespace vantorel::engine {
namespace {

using test::V3;

using test::from_lch;
using test::kDegree;
using test::scene;

// Slider units. The tests fill this by position, so the order of the fields matters.
struct ColorParams {
    float vibrance = 0, saturation = 0, cast = 0;
};

// Expected output of the color tool for one pixel: the cast comes off first, then the remaining
// chroma is scaled while lightness and hue stay. A null mean leaves out the cast step.
V3 color_pixel(V3 s, const ColorParams& p, const V3* mean) {
    V3 lab = test::to_lab(test::max0(s));
    if (mean) {
        // Dark pixels lose less of the cast, so black is not tinted the opposite way. At lightness
        // 0.125 the ramp is 0.5, and a cast slider of 80 removes 0.4 of the mean.
        const float k = p.cast / 100 * test::smoothstep(0.0f, 0.25f, lab[0]);
        lab[1] -= (*mean)[1] * k;
        lab[2] -= (*mean)[2] * k;
    }
    const float c = std::hypot(lab[1], lab[2]);
    // Distance in radians from the hue at 0.95, in units of 0.45. An angle of 1.4 gives 1, and so
    // a skin weight of exp(-1), about 0.37.
    const float hq = c > 1e-6f ? (std::atan2(lab[2], lab[1]) - 0.95f) / 0.45f : 0.0f;
    const float skin = std::exp(-hq * hq);
    const float vib = p.vibrance / 100;
    // Vibrance acts most on dull colours and has no effect from a chroma of 0.24 up. A positive
    // slider is also held back to a fifth at the centre of the skin hues; a negative one is not.
    // Slider 60 at chroma 0.13 gives v = 0.3 far from skin and 0.06 at its centre.
    const float v = vib * (1 - test::smoothstep(0.02f, 0.24f, c)) * (1 - 0.8f * skin * (vib >= 0 ? 1.0f : 0.0f));
    // The two sliders multiply. Each factor stops at 0, because a negative one would flip the
    // colour to the opposite hue.
    float t = c * std::max(0.0f, 1 + p.saturation / 100) * std::max(0.0f, 1 + v);
    // Raised chroma bends over above 0.17 and approaches 0.30: a target of 0.30 becomes about
    // 0.252. Pixels that are not being raised skip this, and the outer max keeps a pixel that was
    // already stronger from losing chroma.
    if (t > 0.17f && t > c) t = std::max(c, 0.17f + 0.13f * (1 - std::exp(-(t - 0.17f) / 0.13f)));
    // One ratio for both axes keeps the hue. The guard avoids dividing by zero on a grey.
    if (c > 1e-6f) {
        lab[1] *= t / c;
        lab[2] *= t / c;
    }
    return test::max0(test::from_lab(lab));
}

TEST(ColorTool, VibranceSaturationAndCastFollowTheirFormulas) {
    Engine engine = test::make_tool_engine();
    const test::Picture p = scene();
    // Summed in double, so that adding thousands of small values loses no precision that matters
    // here.
    std::array<double, 3> sum{};
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const V3 lab = test::to_lab(test::max0(p.rgb(x, y)));
            for (int i = 0; i < 3; ++i) sum[i] += lab[i];
        }
    // The divisor must equal the scene's pixel count; a scene of another size needs another
    // number. The mean is rounded to half precision before the reference uses it.
    const V3 mean{test::half(static_cast<float>(sum[0] / 3072)), test::half(static_cast<float>(sum[1] / 3072)),
                  test::half(static_cast<float>(sum[2] / 3072))};
    struct Case {
        std::string name;
        ColorParams params;
    };
    // Values are in the order vibrance, saturation, cast, and those left out are 0. The strong
    // case drives chroma into the soft limit.
    const std::vector<Case> cases = {
        {"vibrance up", {60}},   {"vibrance down", {-50}},         {"saturation up", {0, 50}},
        {"grey", {0, -100}},     {"cast", {0, 0, 80}},             {"all", {40, -20, 100}},
        {"strong", {100, 100}},
    };
    for (const Case& c : cases) {
        const json::Object params = json::Object::from_members(
            {{"vibrance", c.params.vibrance}, {"saturation", c.params.saturation}, {"cast", c.params.cast}});
        const test::Picture out = test::apply(engine, p, test::tool_edit("color", params));
        for (std::uint32_t y = 0; y < p.height; y += 3)
            for (std::uint32_t x = 0; x < p.width; x += 3) {
                const V3 want = color_pixel(p.rgb(x, y), c.params, c.params.cast != 0 ? &mean : nullptr);
                for (int ch = 0; ch < 3; ++ch)
                    test::expect_near(out.at(x, y)[ch], want[ch], 1e-3f, 3e-3f,
                                      c.name + " at " + std::to_string(x) + "," + std::to_string(y));
            }
        // Depends on the case's name: if that is changed, this check no longer runs.
        if (c.name == "grey") {
            // Every pixel keeps its own Oklab lightness without chroma.
            const V3 lab = test::to_lab({out.at(40, 30)[0], out.at(40, 30)[1], out.at(40, 30)[2]});
            EXPECT_NEAR(std::hypot(lab[1], lab[2]), 0.0f, 2e-3f);
            EXPECT_NEAR(lab[0], test::to_lab(p.rgb(40, 30))[0], 2e-3f);
        }
    }
    // A grey picture has no cast and no chroma to change.
    test::Picture grey{4, 4, std::vector<float>(64, 0.4f)};
    const test::Picture same = test::apply(
        engine, grey, test::tool_edit("color", json::Object::from_members({{"vibrance", 80}, {"saturation", 50}, {"cast", 100}})));
    for (std::size_t i = 0; i < same.rgba.size(); ++i) EXPECT_NEAR(same.rgba[i], 0.4f, 1e-3f);

    const PassUniforms u = PassUniforms::for_tool(
        "color", json::Object::from_members({{"vibrance", 30}, {"saturation", -40}, {"cast", 25}}), 4, 4);
    EXPECT_EQ(u.p0, (Vec4{0.3f, -0.4f, 0.25f, 0}));
    EXPECT_EQ(tool_pass("color").label, "t_color");
}

// The eight zone centres and the HSL shift of one pixel, with p the 24 slider values / 100 in
// uniform order.
constexpr std::array<float, 8> kCentres{0, 32, 65, 118, 175, 228, 278, 324};

// The first eight values of p shift hue, the next eight scale chroma and the last eight shift
// lightness, each group in zone order.
V3 hsl_pixel(V3 s, const std::array<float, 24>& p) {
    const V3 lab = test::to_lab(test::max0(s));
    const float ch = std::hypot(lab[1], lab[2]);
    // Returned before any clamping, since a pixel this close to grey has no usable hue.
    if (ch < 1e-4f) return s;
    const float angle = std::atan2(lab[2], lab[1]);
    // h is in degrees from red's centre and is used only for the weights. The angle in radians is
    // kept for rebuilding the colour.
    float h = angle / kDegree - 29.0f;
    if (h < 0) h += 360.0f;
    float dh = 0, ds = 0, dl = 0;
    for (int k = 0; k < 8; ++k) {
        float d = std::fabs(h - kCentres[k]);
        d = std::min(d, 360.0f - d);
        // A zone reaches 48 degrees to either side and its weight adds to its neighbours'. Hue 110
        // gets 0.833 from green and 0.0625 from yellow.
        const float w = std::max(0.0f, 1 - d / 48.0f);
        dh += w * p[k];
        ds += w * p[8 + k];
        dl += w * p[16 + k];
    }
    const float a = angle + 0.55f * dh;
    // Overlapping zones can push ds below -1. The floor keeps chroma from turning negative and
    // flipping the hue.
    const float chroma = std::max(0.0f, ch * (1 + ds));
    // The ceiling is 1 for ordinary pixels, so 0.9 + 0.25 ends at 1. A pixel already at 1.25 has
    // that as its ceiling: it can be darkened but not raised or cut down to white. The ramp fades
    // the shift out for weak chroma.
    const float l = std::clamp(lab[0] + 0.25f * dl * test::smoothstep(0.01f, 0.08f, ch), 0.0f, std::max(lab[0], 1.0f));
    return test::max0(test::from_lab({l, chroma * std::cos(a), chroma * std::sin(a)}));
}

TEST(HslTool, EachZoneMovesOnlyItsHues) {
    Engine engine = test::make_tool_engine();
    // One pixel per 10 degrees of hue, a grey one and a coloured one above white.
    test::Picture p{38, 1, {}};
    for (int i = 0; i < 36; ++i) {
        const V3 c = test::max0(from_lch(0.62f, 0.09f, 29.0f + 10.0f * i));
        p.rgba.insert(p.rgba.end(), {c[0], c[1], c[2], 1});
    }
    p.rgba.insert(p.rgba.end(), {0.3f, 0.3f, 0.3f, 1});
    // Lightness 1.25 near blue's centre exercises the raised ceiling in hsl_pixel(), and lies far
    // outside red's reach.
    const V3 hdr = test::max0(from_lch(1.25f, 0.08f, 29.0f + 230.0f));
    p.rgba.insert(p.rgba.end(), {hdr[0], hdr[1], hdr[2], 1});

    static constexpr std::array<std::string_view, 8> kZones{"red", "orange", "yellow", "green", "aqua", "blue", "purple", "magenta"};
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, float>> sliders;
    };
    const std::vector<Case> cases = {
        {"red hue", {{"redH", 100}}},
        {"red off", {{"redS", -100}}},
        {"red up", {{"redL", 100}}},
        {"green and blue", {{"greenH", -60}, {"blueS", 50}, {"blueL", -40}}},
        {"all zones", {{"orangeH", 30}, {"yellowS", -30}, {"aquaL", 50}, {"purpleH", -80}, {"magentaS", 70}, {"redL", -20}}},
    };
    for (const Case& c : cases) {
        std::vector<json::Object::Member> members;
        std::array<float, 24> slots{};
        for (const auto& [key, value] : c.sliders) {
            members.push_back({key, value});
            const std::string zone = key.substr(0, key.size() - 1);
            // The last letter of the key picks the group and the rest names the zone: blueS is
            // group 1, zone 5, so its value lands in slot 13.
            const int kind = key.back() == 'H' ? 0 : key.back() == 'S' ? 1 : 2;
            for (int k = 0; k < 8; ++k)
                if (kZones[k] == zone) slots[kind * 8 + k] = value / 100;
        }
        const json::Object params = json::Object::from_members(members);
        const test::Picture out = test::apply(engine, p, test::tool_edit("hsl", params));
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const V3 want = hsl_pixel(p.rgb(x, 0), slots);
            for (int ch = 0; ch < 3; ++ch)
                test::expect_near(out.at(x, 0)[ch], want[ch], 1e-3f, 3e-3f, c.name + " at " + std::to_string(x));
        }
        // A pure grey is returned as it came; light above white of an untouched hue keeps its level.
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out.at(36, 0)[ch], 0.3f, 3e-4f) << c.name;
        // Relies on the case names: those starting with "red" move red sliders only. The "all
        // zones" case also has redL but must stay out of these checks.
        if (c.name.starts_with("red")) {
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(out.at(37, 0)[ch], hdr[ch], 2e-3f * std::max(hdr[ch], 1.0f)) << c.name;
            // Hues 60 degrees or more from red do not move.
            for (int i = 6; i <= 30; ++i)
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(out.at(i, 0)[ch], p.at(i, 0)[ch], 1e-3f) << c.name << " hue " << 10 * i;
        }
    }
    // redH 100 turns a pixel of red's centre by 0.55 rad; redS -100 takes its chroma; redL 100
    // raises its lightness by 0.25.
    const V3 red = from_lch(0.55f, 0.1f, 29.0f);
    const test::Picture one{1, 1, {red[0], red[1], red[2], 1}};
    const V3 turned = test::to_lab(test::apply(engine, one, test::tool_edit("hsl", json::Object::from_members({{"redH", 100}}))).rgb(0, 0));
    EXPECT_NEAR(std::atan2(turned[2], turned[1]), 29.0f * kDegree + 0.55f, 0.01f);
    const V3 grey = test::to_lab(test::apply(engine, one, test::tool_edit("hsl", json::Object::from_members({{"redS", -100}}))).rgb(0, 0));
    EXPECT_NEAR(std::hypot(grey[1], grey[2]), 0.0f, 2e-3f);
    const V3 lifted = test::to_lab(test::apply(engine, one, test::tool_edit("hsl", json::Object::from_members({{"redL", 100}}))).rgb(0, 0));
    // The chroma of 0.1 is past the 0.08 ramp, so the full shift applies: 0.55 + 0.25 = 0.80.
    EXPECT_NEAR(lifted[0], 0.80f, 3e-3f);

    // Slot n sits in vector n / 4 at position n % 4. greenL is slot 16 + 3 = 19, which makes it
    // the last value of p4, and aquaS is slot 12, the first of p3.
    const PassUniforms u =
        PassUniforms::for_tool("hsl", json::Object::from_members({{"redH", 10}, {"magentaH", 20}, {"aquaS", -30}, {"greenL", 40}}), 4, 4);
    EXPECT_EQ(u.p0, (Vec4{0.1f, 0, 0, 0}));
    EXPECT_EQ(u.p1, (Vec4{0, 0, 0, 0.2f}));
    EXPECT_EQ(u.p3, (Vec4{-0.3f, 0, 0, 0}));
    EXPECT_EQ(u.p4, (Vec4{0, 0, 0, 0.4f}));
    EXPECT_EQ(tool_pass("hsl").label, "t_hsl");
}

// Default parameters must hand back the very texture that went in, with no pipeline built for it.
TEST(DevelopTools, NeutralEditsAreSkippedWithoutAPass) {
    Engine engine = test::make_tool_engine();
    GpuAssetCache assets;
    for (const std::string_view tool : {"light", "balance", "curves", "color", "hsl"}) {
        const Edit edit = test::tool_edit(tool, tools::default_params(tool));
        RenderTarget input = engine.target(4, 4, gpu::TextureFormat::Rgba16Float);
        // The handle is copied first because the target itself is moved into apply_edit.
        const gpu::Texture texture = input.texture;
        const std::size_t pipelines = engine.pipeline_count();
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
        RenderTarget out = engine.apply_edit(encoder, std::move(input), edit, assets);
        engine.queue().submit(encoder.finish());
        EXPECT_TRUE(out.texture == texture) << tool;
        EXPECT_EQ(engine.pipeline_count(), pipelines) << tool;
    }
}


TEST(DevelopTools, ChainsGiveTheirTargetsBackToThePool) {
    Engine engine = test::make_tool_engine();
    GpuAssetCache assets;
    // The engine and its pool are shared by the cases, so each case first runs once unmeasured.
    struct Case {
        std::string_view tool;
        json::Object params;
        std::uint64_t new_textures;  // per run once the pool is warm
    };
    const std::vector<Case> cases = {
        // The pool keeps four targets of a size: the base's chain holds four at once (input,
        // prepared picture and the blur's two halves; the output is taken after them), the wide
        // colours five with the base.
        {"light", json::Object::from_members({{"highlights", -50}, {"shadows", 30}}), 1},
        {"light", json::Object::from_members({{"shadows", 30}}), 0},
        {"light", json::Object::from_members({{"exposure", 1}, {"contrast", 30}}), 0},
        {"balance", json::Object::from_members({{"temp", 20}}), 0},
        // The curve table of an unchanged curve is kept, not uploaded again.
        {"curves", json::Object::from_members({{"zones", json::Object::from_members({{"rgb", json::Array{10, 0, 0, 0}}})}}), 0},
        {"color", json::Object::from_members({{"cast", 50}}), 0},
        {"hsl", json::Object::from_members({{"blueH", 50}}), 0},
    };
    const std::vector<float> pixels(12 * 10 * 4, 0.5f);
    for (const Case& c : cases) {
        const Edit edit = test::tool_edit(c.tool, c.params);
        // One full cycle: take a target, apply the edit, submit, and give the result back. Without
        // the recycle at the end the pool would be one target short on the next run, and the count
        // would rise.
        const auto run = [&] {
            RenderTarget input = engine.target(12, 10, gpu::TextureFormat::Rgba16Float);
            gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
            RenderTarget out = engine.apply_edit(encoder, std::move(input), edit, assets);
            engine.queue().submit(encoder.finish());
            engine.recycle(std::move(out));
        };
        run();
        // Read after the warm-up run, so that textures made on first use don't count.
        const auto before = engine.device().stats().textures_created;
        run();
        EXPECT_EQ(engine.device().stats().textures_created - before, c.new_textures) << c.tool;
    }
}

TEST(DevelopTools, HighlightRecoveryOnClippedGreyStaysFinite) {
    Engine engine = test::make_tool_engine();
    // A clipped grey disc (no chroma to scale) in a blue sky, pulled down hard.
    test::Picture p{24, 24, {}};
    for (std::uint32_t y = 0; y < 24; ++y)
        for (std::uint32_t x = 0; x < 24; ++x) {
            // A radius of about 5.5 pixels, so pixel (12, 12) is well inside the disc. The float
            // constants keep the subtraction from wrapping, as it would between unsigned integers.
            const bool disc = (x - 12.0f) * (x - 12.0f) + (y - 12.0f) * (y - 12.0f) < 30.0f;
            const V3 c = disc ? V3{1.5f, 1.5f, 1.5f} : V3{0.2f, 0.3f, 0.5f};
            p.rgba.insert(p.rgba.end(), {c[0], c[1], c[2], 1});
        }
    const test::Picture out =
        test::apply(engine, p, test::tool_edit("light", json::Object::from_members({{"highlights", -100}, {"shadows", 100}})));
    // An empty result would pass the loop below without testing anything.
    ASSERT_EQ(out.rgba.size(), p.rgba.size());
    for (const float v : out.rgba) EXPECT_TRUE(std::isfinite(v));
    // The disc is darkened and stays grey.
    EXPECT_LT(out.at(12, 12)[0], 1.5f);
    // Comparing red with blue shows whether the surrounding sky's colour has leaked into the grey.
    EXPECT_NEAR(out.at(12, 12)[0], out.at(12, 12)[2], 2e-3f);
}


// Renders four different edits through the whole chain and compares the pixels with the CPU
// formulas nested in the same order.
TEST(DevelopTools, RecipeRendersItsEditsInOrder) {
    Engine engine = test::make_tool_engine();
    const std::vector<V3> colours = {{0.5f, 0.4f, 0.3f}, {0.9f, 0.1f, 0.05f}, {0.05f, 0.35f, 0.7f}, {1.6f, 1.1f, 0.5f},
                                     {0.2f, 0.6f, 0.25f}, {0.3f, 0.3f, 0.3f}, {0.02f, 0.03f, 0.05f}, {0.7f, 0.5f, 0.6f}};
    std::vector<float> px;
    for (const V3& c : colours) px.insert(px.end(), {c[0], c[1], c[2], 1});
    const RenderTarget source = Engine::upload_rgba16f(engine.device(), engine.queue(), 4, 2, px);
    Recipe recipe;
    recipe.profile = Profile::Linear;
    recipe.edits.push_back(test::tool_edit("light", json::Object::from_members({{"exposure", 0.5}})));
    recipe.edits.push_back(test::tool_edit("balance", json::Object::from_members({{"temp", 30}, {"tint", 10}})));
    recipe.edits.push_back(test::tool_edit("color", json::Object::from_members({{"saturation", 30}, {"vibrance", -20}})));
    recipe.edits.push_back(test::tool_edit("hsl", json::Object::from_members({{"redH", 40}, {"blueS", -50}})));
    RenderOptions o;
    o.width = 4;
    o.height = 2;
    o.color_space = 4;  // linear Rec.2020: the working values themselves
    GpuAssetCache assets;
    // A 32-bit float display format keeps the values unquantised and lets them exceed 1.
    RenderTarget display = engine.render(source, false, recipe, assets, o, gpu::TextureFormat::Rgba32Float, true);
    const auto got = engine.read_picture(display);
    ASSERT_TRUE(got.has_value());
    // Nine values, row by row, applied to the exposed colour below. The first two arguments must
    // match the balance edit above.
    const wb::Matrix m = wb::balance_matrix(30, 10, 5500);
    std::array<float, 24> hsl{};
    // The same settings as redH 40 and blueS -50 in the recipe: hue group slot 0, and chroma group
    // zone 5.
    hsl[0] = 0.4f;
    hsl[8 + 5] = -0.5f;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        V3 c{};
        // The source was uploaded as half floats, so the reference starts from the rounded value.
        // Exposure 0.5 then multiplies it by about 1.414.
        for (int ch = 0; ch < 3; ++ch) c[ch] = test::half(colours[i][ch]) * std::exp2(0.5f);
        const V3 b{m[0] * c[0] + m[1] * c[1] + m[2] * c[2], m[3] * c[0] + m[4] * c[1] + m[5] * c[2],
                   m[6] * c[0] + m[7] * c[1] + m[8] * c[2]};
        // The inner call runs first, giving light, balance, color, hsl. The braces list vibrance
        // before saturation, the reverse of the JSON above.
        const V3 want = hsl_pixel(color_pixel(b, {-20, 30, 0}, nullptr), hsl);
        for (int ch = 0; ch < 3; ++ch)
            test::expect_near((*got)[i * 4 + ch], want[ch], 2e-3f, 6e-3f, "pixel " + std::to_string(i));
    }
}

// Runs of unmasked per-pixel edits are one pass; a mask, a cast removal (a statistic of the
// picture) or a tool that reads its neighbours ends the run, and light, whose blurred maps are
// made of the run's input, starts a new one. Either way the pixels are those of
// the edits applied one by one, within the half-float rounding the one-by-one targets add.
TEST(DevelopTools, ConsecutivePixelEditsAreOnePassAndMatchTheEditsOneByOne) {
    Engine engine = test::make_tool_engine();
    const test::Picture picture = scene();
    const Edit balance = test::tool_edit("balance", json::Object::from_members({{"temp", 25}, {"tint", -15}}));
    const Edit color = test::tool_edit("color", json::Object::from_members({{"vibrance", 35}, {"saturation", -10}}));
    const Edit hsl = test::tool_edit("hsl", json::Object::from_members({{"redH", 30}, {"blueS", -40}, {"greenL", 20}}));
    Edit masked = balance;
    test::add_linear_mask(masked);
    const Edit cast = test::tool_edit("color", json::Object::from_members({{"cast", 60}}));
    const Edit light = test::tool_edit("light", json::Object::from_members({{"exposure", 0.4}}));
    // A switched-off copy of hsl. Placed between two edits it must neither break their run nor add
    // a pass.
    const Edit off = [&] {
        Edit e = hsl;
        e.enabled = false;
        return e;
    }();
    struct Case {
        std::string name;
        std::vector<Edit> edits;
        std::uint64_t passes;  // of the run, mask passes included
    };
    // Expected passes follow from where runs break. With balance, color, hsl, balance, hsl the
    // second balance opens a new run, giving 2. With a cast removal in the middle there is one
    // pass before it, two for itself and one after, giving 4.
    std::vector<Case> cases = {
        {"three in one", {balance, color, hsl}, 1},
        {"a disabled edit between", {balance, off, color, off, hsl}, 1},
        {"a tool again starts a run", {balance, color, hsl, balance, hsl}, 2},
        {"light leads a new run", {balance, color, light, hsl, balance}, 2},
        {"a cast removal runs alone", {balance, cast, hsl}, 4},  // its mean, then its pass
    };
    // Light with its base and wide maps leading balance and hsl: its passes alone, and no more.
    const Edit shaded = test::tool_edit("light", json::Object::from_members({{"highlights", -40}, {"shadows", 30}}));
    // Measured instead of written as a number, so the expectation keeps up with however many map
    // passes light needs. The edits after it must merge into its last pass and add none.
    const std::uint64_t alone = [&] {
        const std::uint64_t before = engine.passes();
        (void)test::apply(engine, picture, shaded);
        return engine.passes() - before;
    }();
    cases.push_back({"light with its maps leads", {shaded, balance, hsl}, alone});
    for (const Case& c : cases) {
        // A new input for each case, because apply_edits takes it over by move.
        RenderTarget input = test::float_texture(engine, picture.width, picture.height, picture.rgba);
        gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
        // Read just before the call, so the difference holds only what apply_edits recorded.
        const std::uint64_t before = engine.passes();
        RenderTarget fused = engine.apply_edits(encoder, std::move(input), c.edits, {});
        EXPECT_EQ(engine.passes() - before, c.passes) << c.name;
        engine.queue().submit(encoder.finish());
        const auto got = engine.read_picture(fused);
        ASSERT_TRUE(got.has_value()) << c.name;
        engine.recycle(std::move(fused));

        // The reference also runs on the GPU, each edit's output becoming the next one's input.
        // What is tested here is the merging, not the formulas.
        test::Picture want = picture;
        for (const Edit& e : c.edits)
            if (e.enabled) want = test::apply(engine, want, e);  // a disabled edit hands back its input
        ASSERT_EQ(got->size(), want.rgba.size()) << c.name;
        for (std::size_t i = 0; i < got->size(); ++i)
            test::expect_near((*got)[i], want.rgba[i], 1e-3f, 3e-3f, c.name + " at " + std::to_string(i / 4));
    }
    // A masked edit is mixed through its mask by itself: two passes (the tool's and the mix) plus the
    // mask's, between two runs.
    RenderTarget input = test::float_texture(engine, picture.width, picture.height, picture.rgba);
    gpu::CommandEncoder encoder = engine.device().create_command_encoder("test");
    // Should split into balance with color, the masked balance by itself, then hsl with color.
    const std::vector<Edit> around = {balance, color, masked, hsl, color};
    // Passes are counted per label, and the cases above have already used these two, so the checks
    // compare with a starting value. None of them has color directly after hsl, which is why that
    // count can be tested as exactly 1.
    const std::uint64_t fused_before = engine.passes("fused:t_balance+t_color");
    const std::uint64_t alone_before = engine.passes("t_balance");
    RenderTarget out = engine.apply_edits(encoder, std::move(input), around, {});
    engine.queue().submit(encoder.finish());
    EXPECT_EQ(engine.passes("fused:t_balance+t_color"), fused_before + 1);
    EXPECT_EQ(engine.passes("t_balance"), alone_before + 1);
    EXPECT_EQ(engine.passes("fused:t_hsl+t_color"), 1u);
    engine.recycle(std::move(out));
    // The count covers the whole test, the cases in the loop included.
    EXPECT_EQ(engine.device().stats().errors, 0u) << engine.device().last_error();
}

}  // namespace
}  // namespace vantorel::engine
