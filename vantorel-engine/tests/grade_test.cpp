/*
 * Checks the "grade" and "toning" tools against CPU versions of their formulas, pixel by pixel,
 * and then against shifts worked out by hand. Both formulas go to Oklab, weight the tints by
 * lightness, add them to a and b and convert back; grade can also move the lightness, toning keeps
 * it. The parameter structs feed both sides of a comparison, as JSON for the tool and directly for
 * the formula, so their slider units must agree. The packed uniforms are tested separately for
 * defaults and scaling.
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

struct Wheel {
    float hue = 0, sat = 0, lum = 0;  // slider units
};
// The fields are filled by position in the cases below: shadow, mid, high, global, blend, balance.
// An empty {} leaves a wheel at zero, where it has no effect.
struct GradeParams {
    Wheel shadow{}, mid{}, high{}, global{};
    float blend = 50, balance = 0;
};

json::Object grade_params(const GradeParams& p) {
    return json::Object::from_members({
        {"shadowHue", p.shadow.hue}, {"shadowSat", p.shadow.sat}, {"shadowLum", p.shadow.lum},
        {"midHue", p.mid.hue},       {"midSat", p.mid.sat},       {"midLum", p.mid.lum},
        {"highHue", p.high.hue},     {"highSat", p.high.sat},     {"highLum", p.high.lum},
        {"globalHue", p.global.hue}, {"globalSat", p.global.sat}, {"globalLum", p.global.lum},
        {"blend", p.blend},          {"balance", p.balance},
    });
}

// Shares of the shadow, midtone and highlight wheels at one lightness. The midtones take what the
// other two leave, so the three add up to 1 unless that rest would be negative.
struct Weights {
    float ws, wm, wh;
};
// Balance moves the pivot and blend sets the width of the transitions. The floor of 0.12 keeps
// them soft at blend 0. For example, blend 0 and balance 0.6 give a pivot of 0.65; shadows then
// fade out from 0.53 to 0.674 and highlights fade in from 0.626 to 0.77.
Weights range_weights(float l, float blend, float balance) {
    const float piv = 0.5f + 0.25f * balance;
    const float span = std::max(0.12f, 0.45f * blend);
    const float ws = 1 - test::smoothstep(piv - span, piv + 0.2f * span, l);
    const float wh = test::smoothstep(piv - 0.2f * span, piv + span, l);
    return {ws, std::max(0.0f, 1 - ws - wh), wh};
}

V3 grade_pixel(V3 s, const GradeParams& p) {
    V3 lab = test::to_lab(test::max0(s));
    // The weights come from the lightness before any shift, so moving the lightness does not
    // change which wheels apply.
    const auto [ws, wm, wh] = range_weights(lab[0], p.blend / 100, p.balance / 100);
    float tint[2] = {0, 0};
    const auto add = [&](const Wheel& w, float weight) {
        const auto d = test::wheel_dir(w.hue);
        tint[0] += d[0] * w.sat / 100 * weight;
        tint[1] += d[1] * w.sat / 100 * weight;
    };
    add(p.shadow, ws);
    add(p.mid, wm);
    add(p.high, wh);
    // The global wheel has weight 1 at any lightness and adds to the range wheels instead of
    // sharing with them.
    add(p.global, 1);
    // A lightness slider at 100 with full weight adds 0.18 to the Oklab lightness.
    const float lum = 0.18f * (p.shadow.lum * ws + p.mid.lum * wm + p.high.lum * wh + p.global.lum) / 100;
    // Lightness is held to its range before converting back; max0 then removes negative channels,
    // which a strong tint can produce.
    return test::max0(test::from_lab({test::sat(lab[0] + lum), lab[1] + 0.12f * tint[0], lab[2] + 0.12f * tint[1]}));
}

TEST(GradeTool, MatchesTheWheelsOnEveryPixel) {
    Engine engine = test::make_tool_engine();
    const test::Picture p = test::scene();
    struct Case {
        std::string name;
        GradeParams params;
    };
    const std::vector<Case> cases = {
        {"shadows", {{200, 60, 20}}},
        {"midtones", {{}, {40, 80, -30}}},
        {"highlights", {{}, {}, {60, 70, 40}}},
        {"global", {{}, {}, {}, {120, 50, -20}}},
        {"all with blend 0 and balance", {{220, 40, 10}, {90, 30}, {30, 50, -10}, {300, 10, 5}, 0, 60}},
        {"wide blend, low balance", {{180, 100, -50}, {}, {45, 100, 50}, {}, 100, -100}},
    };
    for (const Case& c : cases) {
        const test::Picture out = test::apply(engine, p, test::tool_edit("grade", grade_params(c.params)));
        test::expect_pixels(p, out, [&](V3 s) { return grade_pixel(s, c.params); }, c.name, 1e-3f, 3e-3f);
    }
    const PassUniforms u = PassUniforms::for_tool("grade", json::Object{}, 4, 4);
    EXPECT_EQ(u.p0, (Vec4{0, 0, 0, 0}));
    // With no parameters given, blend still arrives as 0.5, matching the default of 50 in
    // GradeParams.
    EXPECT_EQ(u.p4, (Vec4{0.5f, 0, 0, 0}));
    // The hue is passed on as it is, while saturation and lightness are divided by 100.
    EXPECT_EQ(PassUniforms::for_tool("grade", json::Object::from_members({{"highHue", 30}, {"highSat", 25}, {"highLum", -40}}), 4, 4).p2,
              (Vec4{30, 0.25f, -0.4f, 0}));
    EXPECT_EQ(tool_pass("grade").label, "t_grade");
}

TEST(GradeTool, EachWheelMovesItsRangeInItsDirection) {
    Engine engine = test::make_tool_engine();
    // Greys of Oklab lightness 0.25, 0.5 and 0.9.
    test::Picture p{3, 1, {}};
    for (const float l : {0.25f, 0.5f, 0.9f}) {
        const V3 c = test::from_lab({l, 0, 0});
        p.rgba.insert(p.rgba.end(), {c[0], c[1], c[2], 1});
    }
    // The (a, b) shift of each grey along wheel_dir(hue).
    const auto shifts = [&](const GradeParams& params, float hue) {
        const test::Picture out = test::apply(engine, p, test::tool_edit("grade", grade_params(params)));
        const auto d = test::wheel_dir(hue);
        std::array<float, 3> along{};
        for (std::uint32_t x = 0; x < 3; ++x) {
            const V3 lab = test::to_lab(out.rgb(x, 0));
            // Projects the shift onto the wheel's direction. The inputs are greys with a and b
            // near 0, so the output's a and b are the shift itself.
            along[x] = lab[1] * d[0] + lab[2] * d[1];
            // Nothing moves across the wheel's direction.
            EXPECT_NEAR(-lab[1] * d[1] + lab[2] * d[0], 0.0f, 2e-3f) << hue << " at " << x;
        }
        return along;
    };
    const auto shadow = shifts({{250, 40}}, 250);
    // A saturation of 40 gives 0.12 x 0.4 = 0.048. Lightness 0.25 lies below 0.275, where the
    // shadow weight starts to fall, so the dark grey takes all of it.
    EXPECT_NEAR(shadow[0], 0.048f, 2e-3f);
    EXPECT_NEAR(shadow[2], 0.0f, 2e-3f);
    const auto high = shifts({{}, {}, {70, 40}}, 70);
    EXPECT_NEAR(high[0], 0.0f, 2e-3f);
    EXPECT_NEAR(high[2], 0.048f * range_weights(0.9f, 0.5f, 0.0f).wh, 2e-3f);
    // At lightness 0.5 with the default blend and balance: ws = wh = 0.074, wm = 0.852.
    const Weights w = range_weights(0.5f, 0.5f, 0.0f);
    EXPECT_NEAR(w.ws, 0.074f, 5e-4f);
    EXPECT_NEAR(w.wh, 0.074f, 5e-4f);
    EXPECT_NEAR(w.wm, 0.852f, 1e-3f);
    const auto mid = shifts({{}, {130, 40}}, 130);
    EXPECT_NEAR(mid[1], 0.048f * 0.852f, 2e-3f);
    // The dark grey belongs wholly to the shadows, which leaves no midtone weight.
    EXPECT_NEAR(mid[0], 0.0f, 2e-3f);
    // The global wheel moves every grey by the same 0.12 x strength.
    const auto global = shifts({{}, {}, {}, {300, 40}}, 300);
    for (const float v : global) EXPECT_NEAR(v, 0.048f, 2e-3f);
    // Lightness: the midtone wheel lifts the middle grey by 0.18 x 0.852 x lum.
    const test::Picture lifted = test::apply(engine, p, test::tool_edit("grade", grade_params({{}, {0, 0, 100}})));
    EXPECT_NEAR(test::to_lab(lifted.rgb(1, 0))[0], 0.5f + 0.18f * 0.852f, 2e-3f);
}

struct ToningParams {
    float amount = 0, high_hue = 45, high_sat = 30, low_hue = 220, low_sat = 30, balance = 0;
};

// Blends two colours by one weight: the highlight colour gets hi and the shadow colour 1 - hi, so
// there is no separate midtone range as in grade_pixel.
V3 toning_pixel(V3 s, const ToningParams& p) {
    const V3 lab = test::to_lab(test::max0(s));
    const float piv = 0.5f + 0.25f * p.balance / 100;
    // The transition is wider above the pivot than below. It runs from 0.3 to 0.75 at balance 0,
    // and from 0.55 to 1 at balance 100.
    const float hi = test::smoothstep(piv - 0.2f, piv + 0.25f, lab[0]);
    const auto dl = test::wheel_dir(p.low_hue);
    const auto dh = test::wheel_dir(p.high_hue);
    const float k = p.amount / 100 * 0.12f;
    const float ta = (dl[0] * p.low_sat / 100 * (1 - hi) + dh[0] * p.high_sat / 100 * hi) * k;
    const float tb = (dl[1] * p.low_sat / 100 * (1 - hi) + dh[1] * p.high_sat / 100 * hi) * k;
    return test::max0(test::from_lab({lab[0], lab[1] + ta, lab[2] + tb}));
}

TEST(ToningTool, TintsShadowsAndHighlightsByTheirHues) {
    Engine engine = test::make_tool_engine();
    const test::Picture p = test::scene();
    struct Case {
        std::string name;
        ToningParams params;
    };
    // The first case sets the amount alone, so the rest comes from the defaults in ToningParams;
    // they are still sent to the tool explicitly.
    const std::vector<Case> cases = {
        {"defaults at full amount", {100}},
        {"half, own hues", {50, 80, 60, 250, 90}},
        {"balance up", {100, 30, 100, 200, 100, 100}},
        {"balance down", {70, 60, 40, 180, 20, -100}},
        {"amount 0", {0, 10, 100, 300, 100}},
    };
    for (const Case& c : cases) {
        const json::Object params = json::Object::from_members(
            {{"amount", c.params.amount}, {"highHue", c.params.high_hue}, {"highSat", c.params.high_sat},
             {"lowHue", c.params.low_hue}, {"lowSat", c.params.low_sat}, {"balance", c.params.balance}});
        const test::Picture out = test::apply(engine, p, test::tool_edit("toning", params));
        test::expect_pixels(p, out, [&](V3 s) { return toning_pixel(s, c.params); }, c.name, 1e-3f, 3e-3f);
        // Lightness is kept.
        for (std::uint32_t x = 0; x < p.width; x += 5) {
            // Walks diagonally through the scene, wrapping the row at the picture's height, so the
            // samples come from different rows.
            const V3 lab_in = test::to_lab(p.rgb(x, x % p.height));
            EXPECT_NEAR(test::to_lab(out.rgb(x, x % p.height))[0], lab_in[0], 3e-3f) << c.name << " at " << x;
        }
    }
    // At balance 0 a pixel of lightness 0.5 takes hi = 0.417 of the highlight colour.
    EXPECT_NEAR(test::smoothstep(0.3f, 0.75f, 0.5f), 0.417f, 1e-3f);
    const V3 grey = test::from_lab({0.5f, 0, 0});
    const test::Picture one{1, 1, {grey[0], grey[1], grey[2], 1}};
    // With lowSat 0 the shadow colour drops out and the shift is purely that of the highlights.
    // The hue is left unset, which is why 45 is used below.
    const V3 lab = test::to_lab(test::apply(engine, one, test::tool_edit("toning", json::Object::from_members(
                                                           {{"amount", 100}, {"highSat", 100}, {"lowSat", 0}})))
                                    .rgb(0, 0));
    const auto d = test::wheel_dir(45);
    // Full amount and full saturation give 0.12, of which hi = 0.417 is applied: a shift of about
    // 0.05 along the hue.
    EXPECT_NEAR(lab[1], 0.12f * 0.417f * d[0], 1e-3f);
    EXPECT_NEAR(lab[2], 0.12f * 0.417f * d[1], 1e-3f);

    EXPECT_EQ(PassUniforms::for_tool("toning", json::Object{}, 2, 2).p0, (Vec4{0, 45, 0.3f, 220}));
    EXPECT_EQ(PassUniforms::for_tool("toning", json::Object{}, 2, 2).p1, (Vec4{0.3f, 0, 0, 0}));
    EXPECT_EQ(tool_pass("toning").label, "t_toning");
}

}  // namespace
}  // namespace vantorel::engine
