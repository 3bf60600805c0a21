/*
 * Checks the rules that turn a tool's table row into usable parameters: building defaults,
 * limiting outside input, deciding whether an edit changes anything, and reading single values.
 * Expected results for clamping are mostly given as a difference from the defaults, which
 * defaults_with expands to the full text. Several tests also walk the whole tool table, so a newly
 * added tool is covered without a new case. Results are often compared as compact text, which
 * keeps 5 and 5.0 apart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "json_helpers.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel {
namespace {

using test::obj;
using test::text;

// The tool's defaults with the given members laid over them, as compact text.
std::string defaults_with(std::string_view tool, std::string_view overrides) {
    // Relies on default_params being right, which the DefaultParams tests establish separately. An
    // override whose key the tool lacks would be added to the expected text and make the
    // comparison fail.
    json::Object out = tools::default_params(tool);
    for (const auto& [key, value] : obj(overrides)) out.insert_or_assign(key, value);
    return text(out);
}

// JSON text cannot spell NaN or infinity, so these values have to be built in code instead of
// going through obj.
json::Value non_finite(double v) { return json::Value(json::Number::from_f64(v)); }

TEST(DefaultParams, GivesEveryKeyOfTheToolWithItsDefault) {
    // The keys are expected in sorted order, since that is how the object is written.
    EXPECT_EQ(text(tools::default_params("sharpen")), R"({"amount":0.0,"detail":25.0,"masking":0.0,"radius":1.0})");
    EXPECT_EQ(text(tools::default_params("fog")),
              R"({"amount":0.0,"depth":50.0,"lightness":0.0,"type":"fog","warmth":0.0})");
    EXPECT_EQ(text(tools::default_params("curves")),
              R"({"b":[[0.0,0.0],[1.0,1.0]],"g":[[0.0,0.0],[1.0,1.0]],"luma":[[0.0,0.0],[1.0,1.0]],)"
              R"("r":[[0.0,0.0],[1.0,1.0]],"rgb":[[0.0,0.0],[1.0,1.0]],"zones":{}})");
    EXPECT_EQ(text(tools::default_params("studio")),
              R"({"amount":0.0,"angle":-45.0,"background":0.0,"colorA":"#fff1df","colorB":"#7fb2ff",)"
              R"("gobo":"none","setup":"soft"})");
    EXPECT_EQ(text(tools::default_params("erase")), R"({"basis":"","maskAsset":"","result":"","strokes":[]})");
}

TEST(DefaultParams, UnknownToolGivesEmptyObject) {
    // Ids are matched exactly: a capital letter or a trailing space makes the tool unknown.
    for (std::string_view tool : {"", "Light", "nope", "sharpen "}) EXPECT_TRUE(tools::default_params(tool).empty());
}

TEST(DefaultParams, MatchTheTableForEveryTool) {
    for (const ToolSpec& row : tools::table()) {
        json::Object d = tools::default_params(row.id);
        // Equal sizes together with every table key being found below mean that the object holds
        // no extra keys.
        EXPECT_EQ(d.size(), row.params.size()) << row.id;
        for (const ToolParam& p : row.params) {
            const json::Value* v = d.find(p.key);
            ASSERT_NE(v, nullptr) << row.id << "/" << p.key;
            EXPECT_EQ(*v, p.value.to_json()) << row.id << "/" << p.key;
        }
    }
}

TEST(ClampParams, CasesFromOutside) {
    struct Case {
        std::string_view tool;
        std::optional<std::string_view> given;  // none: no object
        std::string_view changes;               // expected difference from the defaults
    };
    // Numbers are limited to the range and come out as floats: exposure 7 becomes 5.0, contrast 50
    // becomes 50.0. They are not moved to the step grid, so 0.333 stays although the step of
    // exposure is 0.01. A value of the wrong kind, an unknown choice or a malformed colour gives
    // the default, and unknown keys vanish. Custom parameters such as curves and strokes pass
    // through untouched, whatever their kind, even with integers inside.
    const Case cases[] = {
        {"light", R"({"exposure":7})", R"({"exposure":5.0})"},
        {"light", R"({"exposure":-7.5})", R"({"exposure":-5.0})"},
        {"light", R"({"exposure":"1"})", "{}"},
        {"light", R"({"exposure":null})", "{}"},
        {"light", R"({"exposure":1.25,"contrast":50})", R"({"contrast":50.0,"exposure":1.25})"},
        {"light", R"({"contrast":18446744073709551615,"shadows":-9223372036854775808})",
         R"({"contrast":100.0,"shadows":-100.0})"},
        {"light", R"({"exposure":1e308})", R"({"exposure":5.0})"},
        {"light", R"({"exposure":0.333})", R"({"exposure":0.333})"},
        {"light", R"({"unknown":3})", "{}"},
        {"light", R"({})", "{}"},
        {"light", std::nullopt, "{}"},
        {"fog", R"({"type":"mist"})", R"({"type":"mist"})"},
        {"fog", R"({"type":"Mist"})", "{}"},
        {"fog", R"({"type":2})", "{}"},
        {"fog", R"({"type":"mist "})", "{}"},
        {"neon", R"({"colorA":"#FF3D8A"})", R"({"colorA":"#FF3D8A"})"},
        {"neon", R"({"colorA":"#0aB9c1"})", R"({"colorA":"#0aB9c1"})"},
        {"neon", R"({"colorA":"#ff3d81a"})", "{}"},
        {"neon", R"({"colorA":"#ff3d8"})", "{}"},
        {"neon", R"({"colorA":"ff3d81"})", "{}"},
        {"neon", R"({"colorA":"#ff3d8g"})", "{}"},
        {"neon", R"({"colorA":"#ff 3d8"})", "{}"},
        {"neon", R"({"colorA":123456})", "{}"},
        {"structure", R"({"protectPeople":0})", "{}"},
        {"structure", R"({"protectPeople":"false"})", "{}"},
        {"structure", R"({"protectPeople":false})", R"({"protectPeople":false})"},
        {"bw", R"({"enabled":false,"red":-300})", R"({"enabled":false,"red":-100.0})"},
        {"curves", R"({"rgb":"text"})", R"({"rgb":"text"})"},
        {"curves", R"({"luma":[[0,0],[1,1]]})", R"({"luma":[[0,0],[1,1]]})"},
        {"erase", R"({"strokes":3})", R"({"strokes":3})"},
        {"vignette", R"({"center":null})", R"({"center":null})"},
        {"starlight", R"({"beams":5})", R"({"beams":5.0})"},
        {"sharpen", R"({"radius":0.1234})", R"({"radius":0.5})"},
        {"twilight", R"({"dawn":3})", R"({"dawn":0.0})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + std::string(c.given.value_or("(none)")));
        json::Object out;
        // The call without an object is a case of its own and has to give the plain defaults, just
        // as an empty object does.
        if (c.given) {
            json::Object given = obj(*c.given);
            out = tools::clamp_params(c.tool, given);
        } else {
            out = tools::clamp_params(c.tool);
        }
        EXPECT_EQ(text(out), defaults_with(c.tool, c.changes));
    }
}

// The full text is written out here, so an error shared by defaults_with and clamp_params cannot
// hide.
TEST(ClampParams, SpelledOutResultForLight) {
    EXPECT_EQ(text(tools::clamp_params("light", obj(R"({"exposure":7,"extra":true})"))),
              R"({"blacks":0.0,"contrast":0.0,"exposure":5.0,"highlights":0.0,"shadows":0.0,"whites":0.0})");
}

TEST(ClampParams, UnknownToolDropsEverything) {
    EXPECT_EQ(text(tools::clamp_params("nope", obj(R"({"exposure":1.0})"))), "{}");
    EXPECT_EQ(text(tools::clamp_params("Light", obj(R"({"exposure":1.0})"))), "{}");
    EXPECT_EQ(text(tools::clamp_params("nope")), "{}");
}

TEST(ClampParams, NonFiniteNumbersKeepTheDefault) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // A non-finite number must not be limited to the nearest end of the range: infinity gives
    // exposure 0.0, not 5.0. The valid contrast beside it has to survive, which shows that each
    // key is judged alone.
    for (double bad : {std::nan(""), kInf, -kInf}) {
        json::Object given;
        given.insert_or_assign("exposure", non_finite(bad));
        given.insert_or_assign("contrast", json::Value(20.0));
        json::Object out = tools::clamp_params("light", given);
        EXPECT_EQ(text(out), defaults_with("light", R"({"contrast":20.0})")) << bad;
    }
}

TEST(ClampParams, IsIdempotentAndGivesExactlyTheToolsKeys) {
    // One object serves every tool: it mixes huge numbers, wrong kinds, a colour one digit short
    // and a key named bogus. Each tool picks out the keys it has and ignores the rest.
    const json::Object messy = obj(R"({"amount":1e9,"type":"nope","enabled":7,"colorA":"#12345","asset":"a.jpg",)"
                                   R"("center":[0.1,0.9],"bogus":1,"strokes":[{"x":1}],"exposure":-1e9})");
    for (const ToolSpec& row : tools::table()) {
        json::Object once = tools::clamp_params(row.id, messy);
        // The right count and the presence of every table key together prove that the key set is
        // exact.
        EXPECT_EQ(once.size(), row.params.size()) << row.id;
        for (const ToolParam& p : row.params) EXPECT_TRUE(once.contains(p.key)) << row.id << "/" << p.key;
        // A clamped result has to pass through unchanged: exposure -1e9 becomes -5.0, and -5.0
        // stays -5.0. Otherwise parameters would drift each time they are clamped again.
        EXPECT_EQ(tools::clamp_params(row.id, once), once) << row.id;
        EXPECT_EQ(tools::clamp_params(row.id), tools::default_params(row.id)) << row.id;
    }
}

TEST(IsNeutral, Cases) {
    struct Case {
        std::string_view tool;
        std::string_view params;
        bool neutral;
    };
    // For tools other than bw, an absent key counts as its default and a present one must equal it
    // in kind as well as value, so exposure 0 is not neutral while 0.0 is. This is strict on
    // purpose of comparison, not of effect: fog with only its type changed is not neutral either.
    // For bw the switch alone decides: the boolean false makes it neutral even with red at 50,
    // while 0 or "false" does not. Unknown keys and unknown tools count as neutral.
    const Case cases[] = {
        {"bw", "{}", false},
        {"bw", R"({"enabled":false})", true},
        {"bw", R"({"enabled":0})", false},
        {"bw", R"({"enabled":"false"})", false},
        {"bw", R"({"enabled":true})", false},
        {"bw", R"({"enabled":false,"red":50})", true},
        {"bw", R"({"red":0.0})", false},
        {"light", "{}", true},
        {"light", R"({"exposure":0.0})", true},
        {"light", R"({"exposure":-0.0})", true},
        {"light", R"({"exposure":0})", false},
        {"light", R"({"exposure":0.0,"unknown":5})", true},
        {"light", R"({"contrast":1.0})", false},
        {"nope", R"({"exposure":3})", true},
        {"Light", R"({"exposure":3.0})", true},
        {"fog", R"({"type":"mist"})", false},
        {"fog", R"({"type":"fog","amount":0.0})", true},
        {"curves", R"({"rgb":[[0.0,0.0],[1.0,1.0]]})", true},
        {"curves", R"({"rgb":[[0,0],[1,1]]})", false},
        {"curves", R"({"zones":{"a":1}})", false},
        {"structure", R"({"protectPeople":false})", false},
        {"sharpen", R"({"detail":25.0})", true},
        {"sharpen", R"({"detail":25})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tools::is_neutral(c.tool, obj(c.params)), c.neutral) << c.tool << " " << c.params;
}

TEST(IsNeutral, SkyWithAnAssetIsNotNeutral) {
    json::Object sky = tools::default_params("sky");
    EXPECT_TRUE(tools::is_neutral("sky", sky));
    // The other parameters still hold their defaults, so the asset alone has to tip the result.
    sky.insert_or_assign("asset", json::Value("sunset.jpg"));
    EXPECT_FALSE(tools::is_neutral("sky", sky));
}

// The switch of bw is on by default, so its defaults are the one set that is not neutral.
TEST(IsNeutral, DefaultsAreNeutralForEveryToolButBw) {
    for (const ToolSpec& row : tools::table())
        EXPECT_EQ(tools::is_neutral(row.id, tools::default_params(row.id)), row.id != "bw") << row.id;
}

TEST(ParamF32, ReadsNumbersOfAnyKind) {
    struct Case {
        std::string_view params;
        float expected;
    };
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // A value that no case expects from its input, so a returned fallback cannot be mistaken for a
    // number that was read.
    constexpr float kFallback = -7.5f;
    // Integers and floats are both read and converted to float; numbers too large for it become
    // infinity with their sign. Text, booleans, null and arrays give the fallback, as does a
    // missing key. Nothing is parsed from text: "50" is not 50.
    const Case cases[] = {
        {R"({"amount":50})", 50.0f},
        {R"({"amount":-3})", -3.0f},
        {R"({"amount":0.1})", 0.1f},
        {R"({"amount":200})", 200.0f},  // no range check
        {R"({"amount":18446744073709551615})", 18446744073709551615.0f},
        {R"({"amount":1e300})", kInf},
        {R"({"amount":-1e300})", -kInf},
        // Below half an ulp above the largest float: rounds down to it; at the half: to infinity.
        {R"({"amount":3.4028235e38})", std::numeric_limits<float>::max()},
        {R"({"amount":3.4028235677973366e38})", kInf},
        {R"({"amount":"50"})", kFallback},
        {R"({"amount":true})", kFallback},
        {R"({"amount":null})", kFallback},
        {R"({"amount":[1]})", kFallback},
        {R"({"other":1})", kFallback},
        {"{}", kFallback},
    };
    for (const Case& c : cases) EXPECT_EQ(param_f32(obj(c.params), "amount", kFallback), c.expected) << c.params;
    EXPECT_EQ(param_f32(obj(R"({"amount":50})"), "amount", 0.0f), 50.0f);
}

TEST(ParamStr, ViewsTheTextOrTheFallback) {
    const json::Object mist = obj(R"({"type":"mist"})");
    std::string_view got = param_str(mist, "type", "fog");
    EXPECT_EQ(got, "mist");
    // Equal addresses show that the view points into the object's own string. The object therefore
    // has to outlive the view and must not have that entry changed while the view is in use.
    EXPECT_EQ(got.data(), mist.find("type")->as_string()->data());

    const std::string fallback = "fog";
    for (std::string_view params : {R"({"type":3})", "{}", R"({"type":null})", R"({"type":["mist"]})"}) {
        // The temporary object is gone after this line, yet the view stays usable because it
        // refers to the fallback, which lives outside the loop. The address check below confirms
        // that the fallback is not copied.
        std::string_view fb = param_str(obj(params), "type", fallback);
        EXPECT_EQ(fb.data(), fallback.data()) << params;
        EXPECT_EQ(fb, "fog") << params;
    }
    EXPECT_EQ(param_str(obj(R"({"type":""})"), "type", fallback), "");
}

}  // namespace
}  // namespace vantorel
