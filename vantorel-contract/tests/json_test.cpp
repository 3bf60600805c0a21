/*
 * Covers the JSON layer from values through printing to parsing. Values remember which kind of
 * number they hold, and the printer keeps that visible, so a float is written with a fraction or
 * an exponent and does not come back as an integer. Objects hold their keys in byte order, which
 * makes printed text predictable enough to compare as a string throughout. The parser tests fix
 * the integer limits, the nesting limit, and the exact message and position of errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vantorel/contract/json.hpp"

namespace json = vantorel::json;

namespace {

// Integer 1 and float 1.0 are unequal, but signedness of the C++ type does not matter: 1 and 1u
// both become the same non-negative kind. NaN and infinity have no JSON form and turn into null.
TEST(JsonValue, NumberKindTakesPartInEquality) {
    EXPECT_NE(json::Value(1), json::Value(1.0));
    EXPECT_EQ(json::Value(1), json::Value(1u));
    EXPECT_EQ(json::Value(-3), json::Value(std::int64_t{-3}));
    EXPECT_EQ(json::Value(2.5f), json::Value(2.5));
    EXPECT_TRUE(json::Value(std::nan("")).is_null());
    EXPECT_TRUE(json::Value(std::numeric_limits<float>::infinity()).is_null());

    auto parsed = json::parse("[5, 5.0, 5e0, -5, -0]");
    ASSERT_TRUE(parsed);
    const auto& a = *parsed->as_array();
    EXPECT_EQ(a[0].as_number()->kind(), json::Number::Kind::PosInt);
    EXPECT_EQ(a[1].as_number()->kind(), json::Number::Kind::Float);
    EXPECT_EQ(a[2].as_number()->kind(), json::Number::Kind::Float);
    EXPECT_EQ(a[3].as_number()->kind(), json::Number::Kind::NegInt);
    // Negative zero is read as a float because an integer cannot hold its sign.
    EXPECT_EQ(a[4].as_number()->kind(), json::Number::Kind::Float);
    EXPECT_TRUE(std::signbit(a[4].as_number()->as_f64()));
}

// Byte order puts "B" before "a", and "a" before "ab". Assigning "b" again replaces the 1 with 5
// rather than adding a member.
TEST(JsonValue, ObjectKeepsKeysInByteOrderAndTheLastOfARepeatedKey) {
    json::Object o;
    o.insert_or_assign("b", 1);
    o.insert_or_assign("B", 2);
    o.insert_or_assign("a", 3);
    o.insert_or_assign("ab", 4);
    o.insert_or_assign("b", 5);
    EXPECT_EQ(json::to_string(o), R"({"B":2,"a":3,"ab":4,"b":5})");
    EXPECT_TRUE(o.erase("ab"));
    EXPECT_FALSE(o.erase("zz"));
    EXPECT_EQ(o.size(), 3u);

    // Repeated keys in parsed text follow the same rule, in nested objects too. "é" sorts after
    // "z" because its first UTF-8 byte is 0xC3.
    auto parsed = json::parse(R"({"z": 1, "é": 2, "a": {"k": 1, "k": 2}})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(json::to_string(*parsed), R"({"a":{"k":2},"z":1,"é":2})");
}

// Merging lets the source win on shared keys: exposure goes from 0.5 to -1.25, whites is added,
// and the other two stay. An empty source changes nothing.
TEST(JsonValue, ParamsExtendReplacesSameKeysAndKeepsTheOthers) {
    json::Object target;
    target.insert_or_assign("exposure", 0.5);
    target.insert_or_assign("gamma", "kept");
    target.insert_or_assign("shadows", 12);
    json::Object source;
    source.insert_or_assign("exposure", -1.25);
    source.insert_or_assign("whites", 0.0);
    json::params_extend(target, std::move(source));
    EXPECT_EQ(json::to_string(target), R"({"exposure":-1.25,"gamma":"kept","shadows":12,"whites":0.0})");
    json::params_extend(target, json::Object{});
    EXPECT_EQ(target.size(), 4u);
}

TEST(JsonPrint, FloatsInShortestFormWithFractionOrExponent) {
    struct Case {
        double value;
        const char* text;
    };
    // The switch to exponents lies between 1e15 and 1e16 at the top and between 0.00001 and
    // 0.000001 at the bottom. A float widened to double shows its extra digits, because the
    // shortest text is chosen for the double.
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {2.0, "2.0"},
        {0.5, "0.5"},
        {static_cast<double>(0.1f), "0.10000000149011612"},
        {5e9, "5000000000.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.5e-7, "1.5e-7"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {-123.25, "-123.25"},
        {1e300, "1e+300"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::format_f64(c.value), c.text) << c.text;
}

TEST(JsonPrint, SinglePrecisionFloatsInTheirOwnShortestForm) {
    struct Case {
        float value;
        const char* text;
    };
    // Rounding to the shortest text is done in single precision, so 0.1f prints as 0.1. The
    // exponent limits differ from the double version: 1e13 already uses one, while 0.000001 does
    // not.
    const Case cases[] = {
        {0.1f, "0.1"},       {1.0f, "1.0"},     {0.5f, "0.5"},     {0.000001f, "0.000001"},
        {1e12f, "1000000000000.0"}, {1e13f, "1e+13"}, {1.5e-7f, "1.5e-7"}, {0.0f, "0.0"},
        {-0.0f, "-0.0"},     {-2.25f, "-2.25"}, {std::numeric_limits<float>::infinity(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::format_f32(c.value), c.text) << c.text;
}

TEST(JsonPrint, StringsEscapeQuotesBackslashesAndControlCharacters) {
    std::string out;
    // The length, 16, is the exact byte count of the literal. The slash, byte 0x7f and the UTF-8
    // bytes must pass through unescaped.
    json::append_string(out, std::string("a\"b\\c/\b\t\n\f\r\x01\x1f\x7f\xc3\xa9", 16));
    EXPECT_EQ(out, "\"a\\\"b\\\\c/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xc3\xa9\"");
}

TEST(JsonPrint, CompactTextRoundTrips) {
    // The input has to stay free of spaces and with its keys in byte order; otherwise the printed
    // text would differ although the value is right.
    const char* text = R"({"a":[1,-2,3.5,true,false,null,"x"],"b":{},"c":[]})";
    auto v = json::parse(text);
    ASSERT_TRUE(v);
    EXPECT_EQ(json::to_string(*v), text);
}

TEST(JsonParse, ReadsEscapesAndSurrogatePairs) {
    auto v = json::parse(R"("\u00e9\ud83d\ude00\n\/")");
    ASSERT_TRUE(v);
    // The two surrogates join into one code point: 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which
    // takes four UTF-8 bytes.
    EXPECT_EQ(*v->as_string(), "\xc3\xa9\xf0\x9f\x98\x80\n/");
}

// The largest unsigned 64-bit value and the smallest signed one stay integers; one step beyond
// either gives a float. A number too small for a double becomes 0.0, whereas one too large, 1e400,
// is an error in the table below.
TEST(JsonParse, NumbersBeyondTheIntegerRangeBecomeFloats) {
    auto big = json::parse("18446744073709551616");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->as_number()->kind(), json::Number::Kind::Float);
    auto max = json::parse("18446744073709551615");
    ASSERT_TRUE(max);
    EXPECT_EQ(max->as_number()->as_u64(), 18446744073709551615ull);
    auto min = json::parse("-9223372036854775808");
    ASSERT_TRUE(min);
    EXPECT_EQ(min->as_number()->as_i64(), std::numeric_limits<std::int64_t>::min());
    auto below = json::parse("-9223372036854775809");
    ASSERT_TRUE(below);
    EXPECT_EQ(below->as_number()->kind(), json::Number::Kind::Float);
    auto tiny = json::parse("1e-400");
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->as_number()->as_f64(), 0.0);
}

TEST(JsonParse, ErrorsNameTheFaultAndWhereItIs) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Columns count from 1 and point at the byte that caused the error: in "[1 2]" that is the 2,
    // at column 4. When the text ends too early, the column is that of the last byte read, hence 0
    // for an empty text. A line break starts the count afresh, so the @ on the third line is at
    // column 3.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  ", "EOF while parsing a value at line 1 column 2"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"x", "expected value at line 1 column 1"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1e400", "number out of range at line 1 column 5"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
        {"\"\\ud800x\"", "lone leading surrogate in hex escape at line 1 column 8"},
        {"\"\\udc00\"", "invalid unicode code point at line 1 column 7"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"[1]\n x", "trailing characters at line 2 column 2"},
        {"{\n\"a\":\n  @}", "expected value at line 3 column 3"},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error().text(), c.error) << c.text;
    }
}

// The 128th opening bracket is refused as soon as it is read, which is why the column is 128 and
// the closing brackets play no part.
TEST(JsonParse, NestingLimitIs127LevelsCountingTheOutermost) {
    auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_TRUE(json::parse(nested(127)));
    auto too_deep = json::parse(nested(128));
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error().message, "recursion limit exceeded");
    EXPECT_EQ(too_deep.error().column, 128u);
}

}  // namespace
