/*
 * Pins how masks, nodes, shapes and strokes are read from JSON, down to the exact wording of
 * errors. There are two routes: read_json works straight from text, while from_value takes a
 * json::Value that value_of or read_shape has parsed first. The shape tests push one text through
 * both routes and compare the outcomes. Where the routes differ, as with repeated keys or surplus
 * elements, separate cases hold each route to its own message. The builders node_with and
 * mask_with wrap a fragment in an otherwise valid record, so a case fails for its fragment alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/mask.hpp"
#include "vantorel/contract/recipe.hpp"

namespace {

using namespace vantorel;

// Spells out the defaults: the tests expect this text to read equal to Mask(), so a default
// changed in Mask has to be changed here too.
const char* kEmptyMask = R"({"nodes":[],"invert":false,"feather":0,"shift":0,"density":100})";
// Quoted whole at the end of unknown-variant messages, so the order, backticks and commas all
// count. A new target has to be added in the place where the reader lists it.
const char* kTargets =
    "`depth`, `subject`, `sky`, `person`, `skin`, `water`, `plants`, `building`, `vehicle`, `mountain`, "
    "`ground`, `landmarks`, `hair`, `eyes`, `lips`";
// Plays the same part for the type tag of a shape, with the order again being part of the expected
// message.
const char* kKinds = "`brush`, `linear`, `radial`, `color`, `luma`, `depth`, `ai`, `object`";

// Both arguments are pasted in as raw JSON. A string op must therefore bring its own quotes, which
// also lets a case pass a number or a map as the op.
std::string node_with(const std::string& op, const std::string& shape) {
    return R"({"id":"n000002","name":"Sky","op":)" + op + R"(,"invert":false,"enabled":true,"opacity":100,"shape":)" +
           shape + "}";
}

// Takes raw JSON without checking it, so a case can pass null or a node in array form as the
// single element of nodes.
std::string mask_with(const std::string& node) {
    return R"({"nodes":[)" + node + R"(],"invert":false,"feather":0,"shift":0,"density":100})";
}

// EXPECT_TRUE records unparsable text as a failure but does not stop, so a default Value is
// returned instead of dereferencing a failed result.
json::Value value_of(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? *v : json::Value();
}

// Reads a shape from text and from the value parsed from the same text.
struct ShapeReads {
    json::Result<MaskShape> text;
    json::Result<MaskShape> value;
};
// The two members come from separate readers. When the text does not parse at all, the value side
// carries the parser's error, so both halves still hold a result.
ShapeReads read_shape(const std::string& text) {
    auto v = json::parse(text);
    return {MaskShape::read_json(text), v ? MaskShape::from_value(*v) : std::unexpected(v.error())};
}

// Reading gives a result around an optional: null succeeds and holds nothing, which is not the
// same as a failed read. Both layers are therefore tested before each double dereference. The
// array form lists the fields in the order nodes, invert, feather, shift, density.
TEST(MaskRead, NullIsNoMaskAndBothFormsRead) {
    auto none = Mask::read_json("null");
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);

    auto object = Mask::read_json(kEmptyMask);
    auto array = Mask::read_json("[[], false, 0, 0, 100]");
    ASSERT_TRUE(object && *object);
    ASSERT_TRUE(array && *array);
    EXPECT_EQ(**object, **array);
    EXPECT_EQ(**object, Mask());

    auto value = Mask::from_value(value_of(kEmptyMask));
    ASSERT_TRUE(value && *value);
    EXPECT_EQ(**value, Mask());
}

// Surplus elements are worded differently by level when reading text: a sixth element after the
// five of a mask gives "trailing characters", while a sixth in a stroke gives an invalid length.
// An op of 0 fails as "expected value", before any talk of types.
TEST(MaskRead, RecordErrorsFromText) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"[[], false, 0, 0]", "invalid length 4, expected struct Mask with 5 elements"},
        {"[[], false, 0, 0, 100, 1]", "trailing characters"},
        {R"({"nodes":[],"invert":false,"feather":0,"shift":0})", "missing field `density`"},
        {R"({"nodes":[],"invert":false,"invert":false,"feather":0,"shift":0,"density":100})",
         "duplicate field `invert`"},
        {R"({"nodes":{},"invert":false,"feather":0,"shift":0,"density":100})", "invalid type: map, expected a sequence"},
        {R"({"nodes":[],"invert":false,"feather":"12","shift":0,"density":100})",
         "invalid type: string \"12\", expected f32"},
        {"7", "invalid type: integer `7`, expected struct Mask"},
        {mask_with("null"), "invalid type: null, expected struct MaskNode"},
        {mask_with(node_with(R"("Add")", R"({"type":"ai","target":"sky"})")),
         "unknown variant `Add`, expected one of `add`, `subtract`, `intersect`"},
        {mask_with(node_with("0", R"({"type":"ai","target":"sky"})")), "expected value"},
        {mask_with(R"(["n","x","add",false,true,100])"), "invalid length 6, expected struct MaskNode with 7 elements"},
        {mask_with(node_with(R"("add")", R"({"type":"ai","target":"Sky"})")),
         std::string("unknown variant `Sky`, expected one of ") + kTargets},
        {mask_with(node_with(R"("add")", R"({"type":"ai","target":2})")),
         "invalid type: integer `2`, expected string or map"},
        {mask_with(node_with(R"("add")", R"({"type":"brush","strokes":[[[[0.1,0.2]],0.05,0.5]]})")),
         "invalid length 3, expected struct Stroke with 5 elements"},
        {mask_with(node_with(R"("add")", R"({"type":"brush","strokes":[[[[0.1,0.2]],0.05,0.5,1,true,1]]})")),
         "invalid length 6, expected 5 elements in sequence"},
        {mask_with(node_with(R"("add")", R"({"type":"brush","strokes":[{"points":[[0.1,null]],"size":1,"softness":1,"flow":1}]})")),
         "invalid type: null, expected f32"},
    };
    for (const auto& c : cases) {
        auto r = Mask::read_json(c.text);
        ASSERT_FALSE(r) << c.text;
        // Compares message and not text(), because text() of an error found in text also carries
        // the line and column.
        EXPECT_EQ(r.error().message, c.error) << c.text;
    }
}

TEST(MaskRead, NodesAndStrokesReadWithUnknownKeysSkipped) {
    // Mixes accepted spellings in one node. The keys label and pressure are unknown and skipped,
    // op is a map with one key and null, and the first stroke is an array among object strokes.
    // That array has four elements: erase may be left off its end, although the error for three
    // elements speaks of five.
    std::string text = mask_with(
        R"({"label":"x","id":"n3","name":"Brush","op":{"subtract":null},"invert":true,"enabled":false,"opacity":50,)"
        R"("shape":{"type":"brush","strokes":[[[[0.1,0.2],[0.3,0.4,7]],0.05,0.5,1],)"
        R"({"points":[],"size":0.1,"softness":1,"flow":1,"erase":null,"pressure":[1]},)"
        R"({"points":[[1,0]],"size":0.1,"softness":1,"flow":1,"erase":false}]}})");
    auto r = Mask::read_json(text);
    ASSERT_TRUE(r && *r) << r.error().text();
    const MaskNode& node = (*r)->nodes.at(0);
    EXPECT_EQ(node.op, MaskOp::Subtract);
    EXPECT_TRUE(node.invert);
    EXPECT_FALSE(node.enabled);
    EXPECT_FLOAT_EQ(node.opacity, 50);
    // std::get throws if the node holds another kind of shape, so a misread tag ends the test
    // here.
    const auto& brush = std::get<MaskShape::Brush>(node.shape.shape);
    ASSERT_EQ(brush.strokes.size(), 3u);
    // A point keeps the numbers it was given, here two and then three; the third is not cut off to
    // make a pair.
    EXPECT_EQ(brush.strokes[0].points, (std::vector<std::vector<float>>{{0.1f, 0.2f}, {0.3f, 0.4f, 7.0f}}));
    // The three strokes leave erase out, set it to null and set it to false, and none of these is
    // an error.
    EXPECT_FALSE(brush.strokes[0].erase);
    EXPECT_FALSE(brush.strokes[1].erase);
    EXPECT_EQ(brush.strokes[2].erase, false);
    EXPECT_EQ(brush.strokes[2].points, (std::vector<std::vector<float>>{{1.0f, 0.0f}}));

    // The value route must accept the same mix and give an equal mask, so leniency added to one
    // reader has to be added to the other.
    auto from_value = Mask::from_value(value_of(text));
    ASSERT_TRUE(from_value && *from_value) << from_value.error().text();
    EXPECT_EQ(**from_value, **r);
}

// In an object the tag may come last, so a reader cannot settle what the other fields mean until
// it has found type. In the array form the tag stands first and the fields follow in order. Whole
// numbers and 50.0 both read as floats.
TEST(MaskShapeRead, KindsReadInEveryFormWhereverTheTagStands) {
    MaskShape radial{MaskShape::Radial{{0.5f, 0.5f}, {0.22f, 0.28f}, 0, 50}};
    for (const char* text : {
             R"({"type":"radial","center":[0.5,0.5],"radius":[0.22,0.28],"angle":0,"feather":50})",
             R"({"center":[0.5,0.5],"radius":[0.22,0.28],"angle":0,"feather":50.0,"type":"radial"})",
             R"(["radial",[0.5,0.5],[0.22,0.28],0,50])",
         }) {
        auto reads = read_shape(text);
        ASSERT_TRUE(reads.text) << text << ": " << reads.text.error().text();
        ASSERT_TRUE(reads.value) << text << ": " << reads.value.error().text();
        EXPECT_EQ(*reads.text, radial) << text;
        EXPECT_EQ(*reads.value, radial) << text;
    }

    struct Case {
        const char* text;
        MaskShape expected;
    };
    // Keys that belong to other kinds are ignored whatever they hold: the luma case carries a
    // string feather, a number as target and null strokes, and still reads. An ai target may be a
    // bare name or a map with one key whose content is null or an empty object.
    const Case cases[] = {
        {R"({"type":"brush","strokes":[]})", {MaskShape::Brush{}}},
        {R"(["linear",[0,0],[1,1]])", {MaskShape::Linear{{0, 0}, {1, 1}}}},
        {R"({"type":"color","color":[0.1,0.2,0.3],"range":20,"softness":10})",
         {MaskShape::Color{{0.1f, 0.2f, 0.3f}, 20, 10}}},
        {R"({"type":"luma","low":10,"high":90,"softness":5,"feather":"x","target":7,"strokes":null})",
         {MaskShape::Luma{10, 90, 5}}},
        {R"(["depth",0,40,5])", {MaskShape::Depth{0, 40, 5}}},
        {R"({"type":"ai","target":{"sky":null}})", {MaskShape::Ai{AiTarget::Sky}}},
        {R"({"type":"ai","target":{"lips":{}}})", {MaskShape::Ai{AiTarget::Lips}}},
        {R"({"type":"object","points":[[0.5,0.5,1]],"asset":""})", {MaskShape::Object{{{0.5f, 0.5f, 1}}, ""}}},
    };
    for (const auto& c : cases) {
        auto reads = read_shape(c.text);
        ASSERT_TRUE(reads.text) << c.text << ": " << reads.text.error().text();
        ASSERT_TRUE(reads.value) << c.text << ": " << reads.value.error().text();
        EXPECT_EQ(*reads.text, c.expected) << c.text;
        EXPECT_EQ(*reads.value, c.expected) << c.text;
    }
}

TEST(MaskShapeRead, ErrorsAreTheSameFromTextAndFromValues) {
    struct Case {
        const char* text;
        std::string error;
    };
    // Some cases fix which error wins: an unknown tag is reported ahead of a bad strokes standing
    // before it, and when center and feather are both missing, center is named. Array lengths
    // leave out the tag, so a linear array with one point reports length 1, not 2. Too few and too
    // many elements have different wording: one number in from expects "an array of length 2",
    // three in to expect "2 elements in sequence". The last number of an object point is a u8, so
    // 1.0 and 256 are both refused.
    const Case cases[] = {
        {"{}", "missing field `type`"},
        {"[]", "missing field `type`"},
        {R"({"type":"Brush"})", std::string("unknown variant `Brush`, expected one of ") + kKinds},
        {R"({"strokes":7,"type":"Brush"})", std::string("unknown variant `Brush`, expected one of ") + kKinds},
        {R"({"type":5})", "invalid type: integer `5`, expected variant identifier"},
        {"null", "invalid type: null, expected internally tagged enum MaskShape"},
        {R"("brush")", "invalid type: string \"brush\", expected internally tagged enum MaskShape"},
        {R"({"type":"brush"})", "missing field `strokes`"},
        {R"({"type":"brush","strokes":{}})", "invalid type: map, expected a sequence"},
        {R"({"type":"radial","center":[0.5,0.5],"radius":[1,1],"angle":0})", "missing field `feather`"},
        {R"({"type":"radial","radius":[1,1],"angle":0})", "missing field `center`"},
        {R"({"type":"radial","center":[0.5,0.5],"radius":[1,1],"angle":0,"feather":"50"})",
         "invalid type: string \"50\", expected f32"},
        {R"({"type":"linear","from":[0,0],"to":[1,1,1]})", "invalid length 3, expected 2 elements in sequence"},
        {R"({"type":"linear","from":[0],"to":[1,1]})", "invalid length 1, expected an array of length 2"},
        {R"({"type":"linear","from":0.5,"to":[1,1]})", "invalid type: floating point `0.5`, expected an array of length 2"},
        {R"(["linear",[0,0]])", "invalid length 1, expected struct variant MaskShape::Linear with 2 elements"},
        {R"(["linear",[0,0],[1,1],[2,2]])", "invalid length 3, expected 2 elements in sequence"},
        {R"(["depth",0,40])", "invalid length 2, expected struct variant MaskShape::Depth with 3 elements"},
        {R"(["ai","sky",1])", "invalid length 2, expected 1 element in sequence"},
        {R"({"type":"ai","target":"Sky"})", std::string("unknown variant `Sky`, expected one of ") + kTargets},
        {R"({"type":"ai","target":2})", "invalid type: integer `2`, expected string or map"},
        {R"({"type":"ai","target":{}})", "invalid value: map, expected map with a single key"},
        {R"({"type":"ai","target":{"sky":null,"hair":null}})", "invalid value: map, expected map with a single key"},
        {R"({"type":"ai","target":{"sky":1}})", "invalid type: integer `1`, expected unit"},
        {R"({"type":"object","points":[[0.5,0.5,1.0]],"asset":""})", "invalid type: floating point `1.0`, expected u8"},
        {R"({"type":"object","points":[[0.5,0.5,256]],"asset":""})", "invalid value: integer `256`, expected u8"},
        {R"({"type":"object","points":[[0.5,0.5]],"asset":""})", "invalid length 2, expected a tuple of size 3"},
        {R"({"type":"object","points":[0.5],"asset":""})", "invalid type: floating point `0.5`, expected a tuple of size 3"},
        {R"({"type":"object","points":[[0.5,0.5,1,0]],"asset":""})", "invalid length 4, expected 3 elements in sequence"},
        {R"({"type":"object","points":[]})", "missing field `asset`"},
        {R"({"type":"object","points":[],"asset":1})", "invalid type: integer `1`, expected a string"},
    };
    for (const auto& c : cases) {
        auto reads = read_shape(c.text);
        ASSERT_FALSE(reads.text) << c.text;
        ASSERT_FALSE(reads.value) << c.text;
        EXPECT_EQ(reads.text.error().message, c.error) << c.text;
        // An error from a value has no position, so its text() is the bare message, while the
        // error from text must name a line other than 0.
        EXPECT_EQ(reads.value.error().text(), c.error) << c.text;
        EXPECT_NE(reads.text.error().line, 0u) << c.text;
    }
}

// Parsing into a value keeps the later of two equal keys, here 30 over 10, so the repeat can be
// seen by the text reader but not by from_value.
TEST(MaskShapeRead, RepeatedKeysAreErrorsInTextOnly) {
    const std::string text = R"({"type":"color","color":[1,0,0],"range":10,"range":30,"softness":5})";
    auto reads = read_shape(text);
    ASSERT_FALSE(reads.text);
    // The position is where the object ends, not where the repeat stands: the second range key
    // covers columns 44 to 50, and column 67 is the closing brace.
    EXPECT_EQ(reads.text.error().text(), "duplicate field `range` at line 1 column 67");
    ASSERT_TRUE(reads.value) << reads.value.error().text();
    EXPECT_EQ(std::get<MaskShape::Color>(reads.value->shape).range, 30.0f);

    // The tag is held to the same rule, even when both copies name the same kind.
    auto twice = MaskShape::read_json(R"({"type":"luma","type":"luma","low":0,"high":1,"softness":0})");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().message, "duplicate field `type`");
}

// The six-element mask and the op of 0 also appear in RecordErrorsFromText with other messages, so
// neither table can be derived from the other. Here an op of 0 is a well-formed value of the wrong
// type, and the error says so.
TEST(MaskRead, ValueReadersUseTheirOwnMessages) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"[[], false, 0, 0, 100, 1]", "invalid length 6, expected fewer elements in array"},
        {R"({"nodes":[],"invert":1,"feather":0,"shift":0,"density":100})", "invalid type: integer `1`, expected a boolean"},
        {mask_with(node_with("0", R"({"type":"ai","target":"sky"})")), "invalid type: integer `0`, expected string or map"},
        {mask_with(node_with(R"({"subtract":1})", R"({"type":"ai","target":"sky"})")),
         "invalid type: integer `1`, expected unit"},
        {mask_with(node_with(R"({})", R"({"type":"ai","target":"sky"})")),
         "invalid value: map, expected map with a single key"},
        // Members are met in key order: "density" sorts before "feather".
        {R"({"nodes":[],"invert":false,"feather":"x","shift":0,"density":"y"})", "invalid type: string \"y\", expected f32"},
    };
    for (const auto& c : cases) {
        auto r = Mask::from_value(value_of(c.text));
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().text(), c.error) << c.text;
    }
}

TEST(StrokeList, ReadsStrokeValuesAndRefusesBrokenOnes) {
    auto ok = Stroke::list_from_value(value_of(R"([{"points":[[1,0],[0.5,0.25]],"size":0.1,"softness":1,"flow":1}])"));
    ASSERT_TRUE(ok) << ok.error().text();
    ASSERT_EQ(ok->size(), 1u);
    EXPECT_EQ((*ok)[0].points, (std::vector<std::vector<float>>{{1, 0}, {0.5f, 0.25f}}));
    EXPECT_FLOAT_EQ((*ok)[0].size, 0.1f);

    // The first stroke is sound and the second has a null coordinate: one bad stroke fails the
    // whole list instead of being left out.
    auto broken = Stroke::list_from_value(
        value_of(R"([{"points":[],"size":0.1,"softness":1,"flow":1},{"points":[[null,0]],"size":0.1,"softness":1,"flow":1}])"));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().text(), "invalid type: null, expected f32");
}

}  // namespace
