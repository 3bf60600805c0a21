/*
 * Checks how recipe JSON turns into structs, and the exact wording of the error when it does not.
 * Most cases start from one valid text built out of the shared geometry, edit and layer strings,
 * swap a piece of it, and pass the result either to read_json or through json::parse to
 * from_value. The two routes word some faults differently, so each has its own table of cases.
 * Since faults are made by text substitution, the exact spelling and spacing of the shared strings
 * is part of what the cases depend on.
 */
#include <gtest/gtest.h>

#include <string>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/recipe.hpp"

namespace {

using namespace vantorel;

// Whole numbers are accepted for the f32 members, while quarter is a u8 and refuses even 1.0.
const std::string kGeometry =
    R"({"crop":[0,0,1,1],"aspect":"original","angle":0,"quarter":0,"flipX":false,"flipY":false,)"
    R"("vertical":0,"horizontal":0,"scaleX":0})";
const std::string kEdit = R"({"id":"n000001","tool":"light","enabled":true,"params":{"exposure":0.5}})";
// Has 13 of the 14 elements that the array form of a layer counts: mask is left out, which a layer
// may do.
const std::string kLayer =
    R"({"id":"l1","name":"Sky","kind":"image","asset":"sky.jpg","enabled":true,"opacity":80,)"
    R"("blend":"soft light","x":0.5,"y":0.25,"scale":1,"rotate":0,"flipX":false,"edits":[]})";

// The added members land after geometry, inside the outer object, so the argument must be empty or
// start with a comma, as in `,"unknown":1`. The recipe's own empty edits list comes before
// anything added, so replacing `"edits":[]` hits that one.
std::string recipe_with(const std::string& members) {
    return R"({"version":2,"profile":"standard","edits":[],"layers":[],"geometry":)" + kGeometry + members + "}";
}

// Replaces the first occurrence of `from` in `text`.
std::string replace(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    // A pattern that no longer occurs would leave the text valid and the case would test nothing,
    // so a miss is recorded as a failure. The text is then returned unchanged and the remaining
    // cases still run.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Success maps to the marker `<read>`, so one table can hold texts that must fail next to texts
// that must be accepted. Only the message is returned, without its line and column.
std::string read_error(const std::string& text) {
    auto r = Recipe::read_json(text);
    return r ? std::string("<read>") : r.error().message;
}

TEST(RecipeRead, DefaultsMatchANeverEditedPhoto) {
    Recipe r;
    EXPECT_EQ(r.version, 2u);
    EXPECT_EQ(r.profile, Profile::Standard);
    EXPECT_FALSE(r.profileAsset);
    EXPECT_EQ(r.geometry.crop, (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_EQ(r.geometry.aspect, "original");

    // The smallest complete text gives the same recipe as default construction. The absent
    // profileAsset and profileName therefore read as unset, and the whole-number crop equals the
    // default floats.
    auto read = Recipe::read_json(recipe_with(""));
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, Recipe());
}

TEST(RecipeRead, ReadsEveryFieldInObjectAndArrayForms) {
    // Members come in a shuffled order here, as the reader must not depend on it. The profile is
    // written as an object with one key and a null, which means the same as the plain string
    // "vivid". The second edit is an array of four: its mask is the fifth and last element and may
    // be left out. The unknown member `extra` is skipped along with everything nested in it.
    std::string text = R"({"layers":[)" + kLayer + R"(],"profileName":"Vivid look","geometry":)" +
                       replace(kGeometry, R"("quarter":0)", R"("quarter":3)") +
                       R"(,"edits":[)" + kEdit + R"(,["n2","curves",false,{"b":1,"a":[1,2]}]],)"
                       R"("version":1,"profile":{"vivid":null},"profileAsset":null,"extra":[{"deep":[1]}]})";
    auto r = Recipe::read_json(text);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->version, 1u);
    EXPECT_EQ(r->profile, Profile::Vivid);
    EXPECT_FALSE(r->profileAsset);
    EXPECT_EQ(r->profileName, "Vivid look");
    EXPECT_EQ(r->geometry.quarter, 3);
    ASSERT_EQ(r->edits.size(), 2u);
    EXPECT_EQ(r->edits[0].tool, "light");
    EXPECT_EQ(json::to_string(r->edits[0].params), R"({"exposure":0.5})");
    EXPECT_FALSE(r->edits[1].enabled);
    EXPECT_FALSE(r->edits[1].mask);
    // Params print in key order, so "a" comes before "b" although the text had them the other way
    // round.
    EXPECT_EQ(json::to_string(r->edits[1].params), R"({"a":[1,2],"b":1})");
    ASSERT_EQ(r->layers.size(), 1u);
    const Layer& l = r->layers[0];
    EXPECT_EQ(l.kind, LayerKind::Image);
    EXPECT_EQ(l.asset, "sky.jpg");
    EXPECT_EQ(l.blend, BlendMode::SoftLight);
    EXPECT_FLOAT_EQ(l.opacity, 80);
    EXPECT_FLOAT_EQ(l.y, 0.25f);

    // In the array form position replaces the name: version, profile, profileAsset, profileName,
    // edits, layers, geometry. The inner array runs the same way from crop to scaleX, which is why
    // its last number, 4, is expected there. Version 3 is accepted, as reading does not limit the
    // version.
    auto arrays = Recipe::read_json(R"([3,"linear",null,null,[],[],[[0.1,0.2,0.5,0.5],"1:1",1.5,1,true,false,2,3,4]])");
    ASSERT_TRUE(arrays) << arrays.error().text();
    EXPECT_EQ(arrays->version, 3u);
    EXPECT_EQ(arrays->profile, Profile::Linear);
    EXPECT_EQ(arrays->geometry.crop, (std::array<float, 4>{0.1f, 0.2f, 0.5f, 0.5f}));
    EXPECT_EQ(arrays->geometry.aspect, "1:1");
    EXPECT_TRUE(arrays->geometry.flipX);
    EXPECT_FLOAT_EQ(arrays->geometry.scaleX, 4);
}

TEST(RecipeRead, TextErrorsNameTheFault) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string full = recipe_with("");
    // In array cases the reported length is the position where a required element was missed, not
    // the number of elements present. `[2,"standard"]` reports 4: positions 2 and 3 are the
    // optional profileAsset and profileName and count as unset, and edits at position 4 is the
    // first that cannot be absent. Numbers are held to the range of their type, so 256 fails for
    // u8, 5000000000 for u32 and 1e39 for f32. The last case reads because keys are
    // case-sensitive, which makes `Version` an unknown key and not a duplicate.
    const Case cases[] = {
        {replace(full, R"("version":2,)", ""), "missing field `version`"},
        {replace(full, R"("profile":"standard",)", ""), "missing field `profile`"},
        {replace(full, R"("edits":[],)", ""), "missing field `edits`"},
        {replace(full, R"("layers":[],)", ""), "missing field `layers`"},
        {replace(full, R"(,"geometry":)" + kGeometry, ""), "missing field `geometry`"},
        {replace(full, R"("version":2,)", R"("version":2,"version":2,)"), "duplicate field `version`"},
        {replace(full, R"("version":2)", R"("version":2.0)"), "invalid type: floating point `2.0`, expected u32"},
        {replace(full, R"("version":2)", R"("version":-1)"), "invalid value: integer `-1`, expected u32"},
        {replace(full, R"("version":2)", R"("version":5000000000)"), "invalid value: integer `5000000000`, expected u32"},
        {replace(full, R"("version":2)", R"("version":"2")"), "invalid type: string \"2\", expected u32"},
        {replace(full, R"("quarter":0)", R"("quarter":1.0)"), "invalid type: floating point `1.0`, expected u8"},
        {replace(full, R"("quarter":0)", R"("quarter":256)"), "invalid value: integer `256`, expected u8"},
        {replace(full, R"("standard")", "null"), "expected value"},
        {replace(full, R"("standard")", "3"), "expected value"},
        {replace(full, R"("standard")", R"("Standard")"),
         "unknown variant `Standard`, expected one of `standard`, `neutral`, `vivid`, `portrait`, `landscape`, "
         "`classic`, `monochrome`, `linear`"},
        {replace(full, R"("standard")", R"({"vivid":1})"), "invalid type: integer `1`, expected unit"},
        {replace(full, R"("standard")", R"({})"), "invalid value: map, expected map with a single key"},
        {replace(full, R"("standard")", R"({"vivid":null,"linear":null})"),
         "invalid value: map, expected map with a single key"},
        {replace(full, "[0,0,1,1]", "[0,0,1]"), "invalid length 3, expected an array of length 4"},
        {replace(full, "[0,0,1,1]", "[0,0,1,1,1]"), "trailing characters"},
        {replace(full, "[0,0,1,1]", R"([0,0,"1",1])"), "invalid type: string \"1\", expected f32"},
        {replace(full, "[0,0,1,1]", "[0,0,1e39,1]"), "invalid value: floating point `1e+39`, expected f32"},
        {replace(full, R"("flipX":false)", R"("flipX":0)"), "invalid type: integer `0`, expected a boolean"},
        {replace(full, R"("angle":0)", R"("angle":null)"), "invalid type: null, expected f32"},
        {replace(full, R"("aspect":"original")", R"("aspect":1)"), "invalid type: integer `1`, expected a string"},
        {replace(full, R"("layers":[])", R"("layers":{})"), "invalid type: map, expected a sequence"},
        {replace(full, R"("geometry":)" + kGeometry, R"("geometry":null)"), "invalid type: null, expected struct Geometry"},
        {"7", "invalid type: integer `7`, expected struct Recipe"},
        {R"([2,"standard"])", "invalid length 4, expected struct Recipe with 7 elements"},
        {R"([2,"standard",null])", "invalid length 4, expected struct Recipe with 7 elements"},
        {R"([2,"standard",null,null,[],[]])", "invalid length 6, expected struct Recipe with 7 elements"},
        {full + " x", "trailing characters"},
        {R"([2,"standard",null,null,[],[],[[0,0,1,1]]])", "invalid length 1, expected struct Geometry with 9 elements"},
        {replace(full, R"("version":2,)", R"("version":2,"Version":"x",)"), "<read>"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

TEST(RecipeRead, EditAndLayerRulesFailTheWholeRecipe) {
    struct Case {
        std::string edits;
        std::string layers;
        std::string error;
    };
    // One bad edit or layer fails the whole read; it is not dropped with the rest kept. The layer
    // `["l","n","photo"]` reports length 4 because asset at position 3 may be absent while enabled
    // at position 4 may not. Blend names must match to the character, so `soft-light` and
    // `softlight` are both refused where `soft light` is accepted.
    const Case cases[] = {
        {"[" + replace(kEdit, R"("enabled":true,)", "") + "]", "[]", "missing field `enabled`"},
        {"[" + replace(kEdit, R"("params":{"exposure":0.5})", R"("params":[])") + "]", "[]",
         "invalid type: sequence, expected a map"},
        {R"([["n1","light",true]])", "[]", "invalid length 3, expected struct Edit with 5 elements"},
        {R"([["n1","light",true,{},null,1]])", "[]", "trailing characters"},
        {"[]", R"([["l","n","photo"]])", "invalid length 4, expected struct Layer with 14 elements"},
        {"[]", "[" + replace(kLayer, R"("edits":[])", R"("edits":[)" + replace(kEdit, R"("enabled":true,)", "") + "]") + "]",
         "missing field `enabled`"},
        {"[]", "[" + replace(kLayer, R"("soft light")", R"("soft-light")") + "]",
         "unknown variant `soft-light`, expected one of `normal`, `multiply`, `screen`, `overlay`, `soft light`, "
         "`hard light`, `darken`, `lighten`, `difference`, `color`, `luminosity`"},
        {"[]", "[" + replace(kLayer, R"("soft light")", R"("softlight")") + "]",
         "unknown variant `softlight`, expected one of `normal`, `multiply`, `screen`, `overlay`, `soft light`, "
         "`hard light`, `darken`, `lighten`, `difference`, `color`, `luminosity`"},
        {"[]", "[" + replace(kLayer, R"("image")", R"("video")") + "]",
         "unknown variant `video`, expected `photo` or `image`"},
        {"[]", "[" + replace(kLayer, R"("sky.jpg")", "7") + "]", "invalid type: integer `7`, expected a string"},
    };
    for (const auto& c : cases) {
        std::string text = R"({"version":2,"profile":"standard","edits":)" + c.edits + R"(,"layers":)" + c.layers +
                           R"(,"geometry":)" + kGeometry + "}";
        EXPECT_EQ(read_error(text), c.error) << text;
    }
}

TEST(RecipeRead, ExtraKeysAreDroppedAndParamsKeepTheirLastRepeatedKey) {
    // Params is a free-form map, so a repeated "z" keeps its last value, whereas a repeated struct
    // field such as `version` is an error. The kept value prints as 3.0, so a number written as a
    // float stays one.
    auto edit = Edit::read_json(R"({"id":"a","note":{"x":[1,2]},"tool":"light","enabled":true,)"
                                R"("params":{"z":1,"a":2,"z":3.0},"mask":null})");
    ASSERT_TRUE(edit) << edit.error().text();
    EXPECT_EQ(json::to_string(edit->params), R"({"a":2,"z":3.0})");
    EXPECT_FALSE(edit->mask);

    // An absent asset and a mask of null both end up unset.
    auto layer = Layer::read_json(replace(replace(kLayer, R"("asset":"sky.jpg",)", ""), R"("x":0.5,)",
                                          R"("x":0.5,"mask":null,)"));
    ASSERT_TRUE(layer) << layer.error().text();
    EXPECT_FALSE(layer->asset);
    EXPECT_FALSE(layer->mask);
}

TEST(RecipeRead, TextErrorsCarryLineAndColumn) {
    auto r = Recipe::read_json("{\n  \"version\": 2,\n  \"profile\": \"Vivid\"\n}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "unknown variant `Vivid`, expected one of `standard`, `neutral`, `vivid`, `portrait`, `landscape`, "
              "`classic`, `monochrome`, `linear` at line 3 column 20");
    // A missing field can only be known once the object ends, so the position is that of the
    // closing brace, column 14. Profile is named because it is the first required field that is
    // absent, though edits, layers and geometry are missing too.
    auto missing = Recipe::read_json("{\"version\": 2}");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "missing field `profile` at line 1 column 14");
}

TEST(RecipeRead, NestingOf127LevelsReadsAnd128Fails) {
    // The recipe object, "edits", the edit and "params" are four levels.
    auto with_depth = [](std::size_t levels) {
        // Four levels are spent before the value of "k" begins, so 127 levels leave 123 nested
        // arrays and 128 leave 124. The argument must be at least 4, or the unsigned subtraction
        // wraps around.
        std::size_t inner = levels - 4;
        std::string deep = std::string(inner, '[') + std::string(inner, ']');
        return R"({"version":2,"profile":"standard","edits":[{"id":"a","tool":"light","enabled":true,)"
               R"("params":{"k":)" + deep + R"(}}],"layers":[],"geometry":)" + kGeometry + "}";
    };
    EXPECT_TRUE(Recipe::read_json(with_depth(127)));
    EXPECT_EQ(read_error(with_depth(128)), "recursion limit exceeded");
}

TEST(RecipeRead, UnknownKeysAreSkippedWithoutRecursionAtAnyDepth) {
    // Far beyond the limit of 127 that holds for params: the limit does not apply to a skipped
    // value. A skip that called itself once per level would risk running out of stack here.
    std::size_t levels = 100000;
    std::string deep = std::string(levels, '[') + std::string(levels, ']');
    EXPECT_TRUE(Recipe::read_json(recipe_with(R"(,"unknown":)" + deep)));
    std::string deep_objects;
    for (std::size_t i = 0; i < levels; ++i) deep_objects += R"({"a":)";
    deep_objects += "1" + std::string(levels, '}');
    EXPECT_TRUE(Recipe::read_json(recipe_with(R"(,"unknown":)" + deep_objects)));
    // With the last bracket cut off, the outermost array is still open when the recipe's own
    // closing brace arrives. Skipped values are thus still checked for matching brackets.
    EXPECT_EQ(read_error(recipe_with(R"(,"unknown":)" + deep.substr(0, deep.size() - 1))), "expected `,` or `]`");
}

// In-memory values: members are met in key order, and an over-long array has its own message.
TEST(RecipeFromValue, ReadsValuesWithTheirOwnMessages) {
    // A text that does not parse is reported here and replaced by a default value, so the caller
    // gets something to read instead of dereferencing a failed result.
    auto value_of = [](const std::string& text) {
        auto v = json::parse(text);
        EXPECT_TRUE(v) << text;
        return v ? *v : json::Value();
    };
    auto ok = Recipe::from_value(value_of(replace(recipe_with(""), R"("edits":[])", R"("edits":[)" + kEdit + "]")));
    ASSERT_TRUE(ok) << ok.error().text();
    EXPECT_EQ(ok->edits.size(), 1u);

    struct Case {
        std::string text;
        std::string error;
    };
    // The second case has two faults, in blend and in x, and reports blend because that key sorts
    // first. The third lacks nearly every field yet reports the bad x, so members are read before
    // missing ones are looked for. Six elements in an edit give a length message here, where the
    // text reader says `trailing characters`. A layer of 13 elements stops at edits, the
    // fourteenth and last.
    const Case cases[] = {
        {replace(kLayer, R"("x":0.5)", R"("x":"left")"), "invalid type: string \"left\", expected f32"},
        {replace(replace(kLayer, R"("x":0.5)", R"("x":"left")"), R"("soft light")", "3"),
         "invalid type: integer `3`, expected string or map"},
        {R"({"x":"left"})", "invalid type: string \"left\", expected f32"},
        {replace(kLayer, R"("flipX":false)", R"("flipX":1)"), "invalid type: integer `1`, expected a boolean"},
        {R"(["l","n","photo",null,true,100,"normal",0,0,1,0,false,null])",
         "invalid length 13, expected struct Layer with 14 elements"},
        {R"(["l","n","photo"])", "invalid length 4, expected struct Layer with 14 elements"},
        {replace(kLayer, R"("edits":[])", R"("edits":[["i","light",true,{},null,1]])"),
         "invalid length 6, expected fewer elements in array"},
        {replace(kLayer, R"("soft light")", R"({"vivid":null,"x":null})"),
         "invalid value: map, expected map with a single key"},
        {replace(kLayer, R"("image")", R"({"photo":1})"), "invalid type: integer `1`, expected unit"},
        {replace(kLayer, R"("asset":"sky.jpg")", R"("asset":7)"), "invalid type: integer `7`, expected a string"},
    };
    for (const auto& c : cases) {
        auto r = Layer::from_value(value_of(c.text));
        ASSERT_FALSE(r) << c.text;
        // Comparing text() and not just the message shows that no line and column are appended for
        // in-memory values.
        EXPECT_EQ(r.error().text(), c.error) << c.text;
    }

    auto crop5 = Geometry::from_value(value_of(replace(kGeometry, "[0,0,1,1]", "[0,0,1,1,1]")));
    ASSERT_FALSE(crop5);
    EXPECT_EQ(crop5.error().text(), "invalid length 5, expected fewer elements in array");
    // The exponent makes 5e9 a floating point number, so it fails on type. Written out as
    // 5000000000 in a text it is an integer and fails on range instead.
    auto version = Recipe::from_value(value_of(replace(recipe_with(""), R"("version":2)", R"("version":5e9)")));
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error().text(), "invalid type: floating point `5000000000.0`, expected u32");
    // All five elements, with null for the mask, are the longest array an edit accepts.
    auto edit5 = Edit::from_value(value_of(R"(["i","light",true,{},null])"));
    ASSERT_TRUE(edit5) << edit5.error().text();
}

}  // namespace
