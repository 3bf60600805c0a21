/*
 * Pins down how blend_tool_params mixes a preset into a tool's current parameters at a given
 * strength. Most tests are tables of cases: each row gives the base and the expected outcome as
 * small JSON overlays on the tool's defaults, and expect_blend builds both sides and compares them
 * as text. The remaining tests spell out their objects to cover what the overlays cannot express,
 * such as missing members, keys the tool does not have and unknown tools.
 */
#include "vantorel/contract/blend.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json_helpers.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel {
namespace {

using test::obj;
using test::text;

// The tool's defaults with the given members laid over them.
json::Object defaults_with(std::string_view tool, std::string_view overrides) {
    // Starting from the full defaults lets a row name only the members it cares about, while the
    // comparison still covers all the others.
    json::Object out = tools::default_params(tool);
    for (const auto& [key, value] : obj(overrides)) out.insert_or_assign(key, value);
    return out;
}

// One row of a table. Since `base` and `changes` are laid over the same defaults, a member set in
// `base` that should survive has to be repeated in `changes`, as the toning rows do with "amount".
struct Case {
    std::string_view name;
    std::string_view tool;
    std::string_view base;    // laid over the tool's defaults
    std::string_view preset;
    double strength;
    std::string_view changes;  // expected, laid over the same defaults
};

void expect_blend(const Case& c) {
    SCOPED_TRACE(std::string(c.name));
    json::Object out = blend_tool_params(c.tool, defaults_with(c.tool, c.base), obj(c.preset), c.strength);
    // Comparing the JSON text also catches a change of number kind, such as 20 turning into 20.0.
    EXPECT_EQ(text(out), text(defaults_with(c.tool, c.changes)));
}

// The blend is base + (preset - base) * strength, then rounded to the parameter's step and limited
// to its range. Contrast from 10 to 80 gives 45 at 0.5; at 1.5 it would be 115 and stops at 100.
// Halves round away from zero, so 7.5 becomes 8 and -7.5 becomes -8. Exposure 0.333 at 1.5 is
// 0.4995 and lands on 0.5.
TEST(BlendToolParams, PlainNumbersAtEachStrength) {
    const Case cases[] = {
        {"contrast 0%", "light", R"({"contrast":10.0})", R"({"contrast":80})", 0.0, R"({"contrast":10.0})"},
        {"contrast 50%", "light", R"({"contrast":10.0})", R"({"contrast":80})", 0.5, R"({"contrast":45.0})"},
        {"contrast 100%", "light", R"({"contrast":10.0})", R"({"contrast":80})", 1.0, R"({"contrast":80.0})"},
        {"contrast 150% limited", "light", R"({"contrast":10.0})", R"({"contrast":80})", 1.5, R"({"contrast":100.0})"},
        {"exposure 0%", "light", R"({"exposure":1.0})", R"({"exposure":2.0})", 0.0, R"({"exposure":1.0})"},
        {"exposure 50%", "light", R"({"exposure":1.0})", R"({"exposure":2.0})", 0.5, R"({"exposure":1.5})"},
        {"exposure 100%", "light", R"({"exposure":1.0})", R"({"exposure":2.0})", 1.0, R"({"exposure":2.0})"},
        {"exposure 150%", "light", R"({"exposure":1.0})", R"({"exposure":2.0})", 1.5, R"({"exposure":2.5})"},
        {"halves away from zero", "light", "{}", R"({"contrast":20,"shadows":15,"blacks":-15})", 0.5,
         R"({"contrast":10.0,"shadows":8.0,"blacks":-8.0})"},
        {"exposure onto the step", "light", "{}", R"({"exposure":0.333})", 1.0, R"({"exposure":0.33})"},
        {"exposure onto the step at 150%", "light", "{}", R"({"exposure":0.333})", 1.5, R"({"exposure":0.5})"},
        {"contrast from 0 at 150%", "light", "{}", R"({"contrast":80})", 1.5, R"({"contrast":100.0})"},
        {"starlight beams on steps of 2", "starlight", R"({"amount":50.0})", R"({"beams":14})", 0.5,
         R"({"amount":50.0,"beams":12.0})"},
        {"NaN strength keeps the base", "light", R"({"contrast":10.0})", R"({"contrast":80})", std::nan(""),
         R"({"contrast":10.0})"},
    };
    for (const Case& c : cases) expect_blend(c);
}

// The whole result is written out here, so the light tool's default values and the order of its
// keys are checked too, which the tables cannot do because they take the defaults on both sides.
TEST(BlendToolParams, SpelledOutResultForLight) {
    json::Object out =
        blend_tool_params("light", tools::default_params("light"), obj(R"({"contrast":20,"shadows":15})"), 0.5);
    EXPECT_EQ(text(out),
              R"({"blacks":0.0,"contrast":10.0,"exposure":0.0,"highlights":0.0,"shadows":8.0,"whites":0.0})");
}

// Hues blend along the shorter arc: from 350 to 10 is +20, so a quarter of the way is 355 and half
// is 360, written as 0. Strength above 1 moves a hue no further than 1 does. A hue still at its
// default takes the preset's value whole, even when "amount" is set. The studio angle blends as a
// plain number, so 170 and -170 meet at 0 and not at 180.
TEST(BlendToolParams, HuesTurnTheShorterWay) {
    const Case cases[] = {
        {"base at its default takes the preset", "toning", "{}", R"({"highHue":200})", 0.5, R"({"highHue":200.0})"},
        {"default with amount set, 50%", "toning", R"({"amount":50.0})", R"({"highHue":200})", 0.5,
         R"({"amount":50.0,"highHue":200.0})"},
        {"default with amount set, 150%", "toning", R"({"amount":50.0})", R"({"highHue":200})", 1.5,
         R"({"amount":50.0,"highHue":200.0})"},
        {"off the default blends", "toning", R"({"amount":50.0,"highHue":40.0})", R"({"highHue":60})", 0.5,
         R"({"amount":50.0,"highHue":50.0})"},
        {"across 360 upward", "grade", R"({"shadowHue":350.0})", R"({"shadowHue":10})", 0.5, R"({"shadowHue":0.0})"},
        {"across 360 downward", "grade", R"({"shadowHue":10.0})", R"({"shadowHue":350})", 0.5, R"({"shadowHue":0.0})"},
        {"quarter way", "grade", R"({"midHue":350.0})", R"({"midHue":10})", 0.25, R"({"midHue":355.0})"},
        {"150% moves as 100%", "grade", R"({"shadowHue":350.0})", R"({"shadowHue":10})", 1.5, R"({"shadowHue":10.0})"},
        {"100%", "grade", R"({"shadowHue":350.0})", R"({"shadowHue":10})", 1.0, R"({"shadowHue":10.0})"},
        {"0%", "grade", R"({"shadowHue":350.0})", R"({"shadowHue":10})", 0.0, R"({"shadowHue":350.0})"},
        {"grade default 0 takes the preset", "grade", "{}", R"({"globalHue":200})", 0.5, R"({"globalHue":200.0})"},
        {"studio angle is no hue", "studio", R"({"amount":50.0,"angle":170.0})", R"({"angle":-170})", 0.5,
         R"({"amount":50.0,"angle":0.0})"},
    };
    for (const Case& c : cases) expect_blend(c);
}

TEST(BlendToolParams, AmountRule) {
    const Case cases[] = {
        {"new look: amount from 0, others whole", "lut", R"({"asset":"warm.cube","amount":100.0,"contrast":0.0})",
         R"({"asset":"cold.cube","amount":80,"contrast":30})", 0.5,
         R"({"asset":"cold.cube","amount":40.0,"contrast":30.0})"},
        {"same look: all blended", "lut", R"({"asset":"warm.cube","amount":100.0,"contrast":0.0})",
         R"({"asset":"warm.cube","amount":80,"contrast":30})", 0.5,
         R"({"asset":"warm.cube","amount":90.0,"contrast":15.0})"},
        {"no asset in preset, base amount set: all blended", "lut", R"({"amount":50.0,"contrast":10.0})",
         R"({"amount":100,"contrast":30})", 0.5, R"({"amount":75.0,"contrast":20.0})"},
        {"base amount 0: others whole", "vignette", "{}", R"({"amount":-40,"size":70})", 0.5,
         R"({"amount":-20.0,"size":70.0})"},
        {"base amount integer 0 counts as 0", "vignette", R"({"amount":0})", R"({"amount":-40,"size":70})", 0.5,
         R"({"amount":-20.0,"size":70.0})"},
        {"whole values still rounded and limited", "vignette", "{}", R"({"amount":-40,"size":170.25})", 0.5,
         R"({"amount":-20.0,"size":100.0})"},
        {"structure blends everything", "structure", "{}", R"({"amount":40,"clarity":20})", 0.5,
         R"({"amount":20.0,"clarity":10.0})"},
        {"water blends everything", "water", "{}", R"({"amount":40,"hue":20})", 0.5, R"({"amount":20.0,"hue":10.0})"},
        {"foliage blends everything", "foliage", "{}", R"({"amount":40,"hue":20})", 0.5,
         R"({"amount":20.0,"hue":10.0})"},
        {"enhance blends everything", "enhance", "{}", R"({"amount":40,"sky":20})", 0.5,
         R"({"amount":20.0,"sky":10.0})"},
        {"no amount parameter: everything blends", "balance", "{}", R"({"temp":40,"tint":20})", 0.5,
         R"({"temp":20.0,"tint":10.0})"},
    };
    for (const Case& c : cases) expect_blend(c);
}

// A base without an asset member counts as having a different asset. The amount therefore starts
// from 0 and reaches 25, half of 50, while horizon takes the preset's 20 whole.
TEST(BlendToolParams, AssetChangeWhenTheBaseHasNone) {
    json::Object base = tools::default_params("sky");
    // Taking the member out is the reason for not using the table here, since defaults_with can
    // only add or replace.
    base.erase("asset");
    json::Object out =
        blend_tool_params("sky", base, obj(R"({"asset":"dusk.jpg","amount":50,"horizon":20})"), 0.5);
    json::Object expected = base;
    expected.insert_or_assign("asset", json::Value("dusk.jpg"));
    expected.insert_or_assign("amount", json::Value(25.0));
    expected.insert_or_assign("horizon", json::Value(20.0));
    EXPECT_EQ(text(out), text(expected));
}

// Values with no numeric blend replace the base whatever the strength: the point arrives complete
// even at 0.1. Numbers copied this way keep their kind, so an integer 20 over a text stays 20 and
// is neither halved nor turned into 20.0.
TEST(BlendToolParams, ValuesThatAreNotBlendedAreCopied) {
    const Case cases[] = {
        {"text for a Choice", "fog", "{}", R"({"type":"mist"})", 0.5, R"({"type":"mist"})"},
        {"list for a Point", "vignette", "{}", R"({"center":[0.2,0.8]})", 0.1, R"({"center":[0.2,0.8]})"},
        {"boolean", "structure", "{}", R"({"protectPeople":false})", 0.5, R"({"protectPeople":false})"},
        {"null", "light", "{}", R"({"exposure":null})", 0.5, R"({"exposure":null})"},
        {"number for a Choice keeps its kind", "fog", "{}", R"({"type":2})", 0.5, R"({"type":2})"},
        {"number over a text keeps its kind", "light", R"({"contrast":"x"})", R"({"contrast":20})", 0.5,
         R"({"contrast":20})"},
        {"float over a text", "light", R"({"contrast":"x"})", R"({"contrast":20.5})", 0.5, R"({"contrast":20.5})"},
    };
    for (const Case& c : cases) expect_blend(c);

    // With no base value at all there is nothing to blend from, so the preset's integer is copied
    // unchanged.
    json::Object out = blend_tool_params("light", json::Object{}, obj(R"({"contrast":20})"), 0.5);
    EXPECT_EQ(text(out), R"({"contrast":20})");
}

// A preset key the tool does not know is dropped, but an unknown key already in the base stays.
// The light parameters missing from both objects are not filled in from the defaults.
TEST(BlendToolParams, KeysOutsideTheTool) {
    json::Object out = blend_tool_params("light", obj(R"({"contrast":10.0,"kept":1})"),
                                         obj(R"({"contrast":30,"bogus":5})"), 0.5);
    EXPECT_EQ(text(out), R"({"contrast":20.0,"kept":1})");
}

// The base must come back untouched, including its unknown member "x". Tool names are
// case-sensitive, so "Light" is as unknown as "nope".
TEST(BlendToolParams, UnknownToolOrEmptyPresetGivesTheBase) {
    const json::Object base = obj(R"({"contrast":10.0,"x":"y"})");
    EXPECT_EQ(blend_tool_params("nope", base, obj(R"({"contrast":80})"), 1.0), base);
    EXPECT_EQ(blend_tool_params("Light", base, obj(R"({"contrast":80})"), 1.0), base);
    EXPECT_EQ(blend_tool_params("light", base, json::Object{}, 1.0), base);
}

// Clamping a blended result a second time must change nothing, at strengths from none to beyond
// full. The unknown preset key must not show up at any of them.
TEST(BlendToolParams, ClampedResultsStayCanonical) {
    json::Object preset = obj(R"({"amount":80,"contrast":30,"asset":"look.cube","bogus":1})");
    for (double strength : {0.0, 0.5, 1.0, 1.5}) {
        json::Object out = tools::clamp_params("lut", blend_tool_params("lut", tools::default_params("lut"), preset,
                                                                        strength));
        EXPECT_EQ(tools::clamp_params("lut", out), out) << strength;
        EXPECT_FALSE(out.contains("bogus"));
    }
}

}  // namespace
}  // namespace vantorel
