/*
 * Pins down how Lightroom's settings text becomes a DevelopSettings map and how values are read
 * back out of it. Tables of cases go through parse_develop_settings for whole texts and
 * parse_setting_value for one value at an offset, and a last test calls the typed lookups on a map
 * built by hand. Expected maps come from map_of and the small value helpers and are compared
 * whole, so an extra key fails a case as surely as a missing one. The tests share no changing
 * state, just the constant kTable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vantorel/catalog/lightroom/crs.hpp"

namespace {

using namespace vantorel::catalog::lightroom;
using Numbers = SettingValue::Numbers;

// The parameter type fixes the kind of value, so num(2) becomes a double before SettingValue sees
// it.
SettingValue num(double v) { return SettingValue{v}; }
SettingValue text(std::string v) { return SettingValue{std::move(v)}; }
SettingValue flag(bool v) { return SettingValue{v}; }
SettingValue list(Numbers v) { return SettingValue{std::move(v)}; }
// A table that is not a flat list of numbers is kept as the marker text kTableText, so two
// different tables of that kind compare equal. { 1, 2 } stays a list and {} is an empty list.
const SettingValue kTable = text(std::string(kTableText));

DevelopSettings map_of(std::vector<std::pair<std::string, SettingValue>> entries) {
    DevelopSettings s;
    // A repeated key keeps its later value, which is also what the parser does with A = 1 followed
    // by A = 'three'.
    for (auto& [key, value] : entries) s.values.insert_or_assign(key, value);
    return s;
}

// An entry without a usable value, such as nil, 1e400 or 0x10, leaves no key, and reading goes on
// behind it. Reading ends where no value is found and nothing is consumed: in { A = 1, B = , C = 3
// } that happens at the comma after B =, so A is kept and C is lost. An open quote or number list
// at the end of the text still gives its contents, an open [[ does not.
TEST(LightroomSettingsText, ReadsEntriesIntoTheMap) {
    struct Case {
        const char* name;
        std::string text;
        DevelopSettings expected;
    };
    const Case cases[] = {
        {"every kind of value",
         "s = { Exposure2012 = 0.35, ToneCurvePV2012 = { 0, 0, 64, 60, 255, 255, }, WhiteBalance = 'As Shot', "
         "ConvertToGrayscale = false, PaintBasedCorrections = { { What = 'Correction' } } }",
         map_of({{"Exposure2012", num(0.35)},
                 {"ToneCurvePV2012", list({0, 0, 64, 60, 255, 255})},
                 {"WhiteBalance", text("As Shot")},
                 {"ConvertToGrayscale", flag(false)},
                 {"PaintBasedCorrections", kTable}})},
        {"nil, infinite and signed numbers", "s = { A = nil, B = 1e400, C = +0.5, D = -2e-3, E = .5, F = 5. }",
         map_of({{"C", num(0.5)}, {"D", num(-0.002)}, {"E", num(0.5)}, {"F", num(5)}})},
        {"other words give nothing", "s = { A = yes, B = True, C = 0x10, D = 1.5.2, E = true }",
         map_of({{"E", flag(true)}})},
        {"the later of a repeated key", "s = { A = 1, B = 2, A = 'three' }", map_of({{"A", text("three")}, {"B", num(2)}})},
        {"comments between entries",
         "s = {\n-- a comment = 5\n  A = 1, -- trailing\n  -- another\n  --\n  B = 2\n}",
         map_of({{"A", num(1)}, {"B", num(2)}})},
        {"a comment between key and value", "s = { A -- why\n = -- here\n 7 }", map_of({{"A", num(7)}})},
        {"a key followed by == is dropped with its token", "s = { A == 5, B = 6 }", map_of({{"B", num(6)}})},
        {"a stray token is consumed", "s = { [1] = 5, 'x', B = 6; C = 7 }", map_of({{"B", num(6)}, {"C", num(7)}})},
        {"escapes are taken literally", R"(s = { A = 'it\'s', B = "a\nb", C = "say \"hi\"" })",
         map_of({{"A", text("it's")}, {"B", text("anb")}, {"C", text("say \"hi\"")}})},
        {"long strings", "s = { A = [==[a]]b]==], B = [[x\ny]], C = [=[]=] }",
         map_of({{"A", text("a]]b")}, {"B", text("x\ny")}, {"C", text("")}})},
        {"braces and quotes inside strings of a table",
         "s = { T = { 'a}', \"{\", [[}]] }, U = { 1, 2 } }", map_of({{"T", kTable}, {"U", list({1, 2})}})},
        {"nested and arithmetic tables", "s = { A = { 0, 0, { 1 } }, B = { 1-2 }, C = {}, D = { x = 1 }, E = { 1e400 } }",
         map_of({{"A", kTable}, {"B", kTable}, {"C", list({})}, {"D", kTable}, {"E", kTable}})},
        {"a comment inside a table is no number", "s = { A = { 1, -- 2\n 3 } }", map_of({{"A", kTable}})},
        {"a text without a table", "Exposure2012 = 0.35", DevelopSettings{}},
        {"a text cut after an entry", "s = { A = 1, B", map_of({{"A", num(1)}})},
        {"a text cut inside a table", "s = { A = 1, B = { 1, 2", map_of({{"A", num(1)}, {"B", list({1, 2})}})},
        {"a text cut inside a string", "s = { A = 1, B = 'abc", map_of({{"A", num(1)}, {"B", text("abc")}})},
        {"an unclosed long string gives nothing", "s = { A = 1, B = [[abc", map_of({{"A", num(1)}})},
        {"reading stops without progress", "s = { A = 1, B = , C = 3 }", map_of({{"A", num(1)}})},
        {"a key without a value at the end", "s = { A = 1, B =", map_of({{"A", num(1)}})},
        {"keys differ by letter case", "s = { Exposure2012 = 1, exposure2012 = 2 }",
         map_of({{"Exposure2012", num(1)}, {"exposure2012", num(2)}})},
        {"the first brace starts the table", "-- { A = 1 }\ns = { B = 2 }", map_of({{"A", num(1)}})},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_develop_settings(c.text), c.expected) << c.name;
}

// A caller can go on from the end offset even when no value came out: nil} gives nothing but ends
// at 3, on the brace. A start beyond the text comes back unchanged, as 9 does for abc.
TEST(LightroomSettingsText, ValueEndsWhereReadingStopped) {
    struct Case {
        std::string text;
        std::size_t start;
        std::optional<SettingValue> value;
        // Index just past what was consumed: in "x = 12, y" the digits sit at 4 and 5, so the end
        // is 6.
        std::size_t end;
    };
    const Case cases[] = {
        {"x = 12, y", 4, num(12), 6},
        {"x = 'ab\\'c' z", 4, text("ab'c"), 11},
        {"'unclosed", 0, text("unclosed"), 9},
        {"'ends in a backslash\\", 0, text("ends in a backslash\\"), 21},
        {"[==[ a ]==] rest", 0, text(" a "), 11},
        {"[=", 0, std::nullopt, 2},
        {"[==", 0, std::nullopt, 3},
        {"[[no end", 0, std::nullopt, 8},
        {"[1] = 2", 0, std::nullopt, 3},
        {"{ 1, { 2 } } tail", 0, kTable, 12},
        {"{ 1, 2 ", 0, list({1, 2}), 7},
        {"nil}", 0, std::nullopt, 3},
        {"true;", 0, flag(true), 4},
        {"abc", 3, std::nullopt, 3},
        {"abc", 9, std::nullopt, 9},
    };
    for (const Case& c : cases) {
        const ParsedValue parsed = parse_setting_value(c.text, c.start);
        EXPECT_EQ(parsed.value, c.value) << c.text;
        EXPECT_EQ(parsed.end, c.end) << c.text;
    }
}

TEST(LightroomSettingsText, TypedLookups) {
    const DevelopSettings s = map_of({{"N", num(2)},
                                      {"One", num(1)},
                                      {"Spaced", text(" \t12.5\xC2\xA0\n")},
                                      {"Word", text("twelve")},
                                      {"Huge", text("1e400")},
                                      {"True", text("True")},
                                      {"TRUE", text("TRUE")},
                                      {"PaddedTrue", text(" true")},
                                      {"Yes", text("yes")},
                                      {"OneText", text("1")},
                                      {"Flag", flag(true)},
                                      {"Off", flag(false)},
                                      {"Curve", list({1})}});
    EXPECT_EQ(s.number("N"), 2);
    // Text is trimmed before it is read as a number, and the no-break space, bytes C2 A0, is
    // trimmed too.
    EXPECT_EQ(s.number("Spaced"), 12.5);
    EXPECT_EQ(s.number("Word"), std::nullopt);
    // 1e400 is beyond the range of a double and counts as no number, not as infinity.
    EXPECT_EQ(s.number("Huge"), std::nullopt);
    // Flags and lists are not converted, even a list holding a single number.
    EXPECT_EQ(s.number("Flag"), std::nullopt);
    EXPECT_EQ(s.number("Curve"), std::nullopt);
    EXPECT_EQ(s.number("Missing"), std::nullopt);
    EXPECT_EQ(s.number("n"), std::nullopt);

    EXPECT_EQ(s.text("Word"), "twelve");
    // A stored number is not formatted into text.
    EXPECT_EQ(s.text("N"), std::nullopt);
    EXPECT_EQ(s.text("Missing"), std::nullopt);

    struct FlagCase {
        const char* key;
        bool expected;
    };
    // Flag text is not trimmed, unlike number text, so " true" is false. A number is true at 1 but
    // not at 2, and a list or a missing key gives false instead of an error.
    const FlagCase flags[] = {{"True", true},  {"TRUE", true}, {"PaddedTrue", false}, {"Yes", false},
                              {"OneText", true}, {"One", true}, {"N", false},          {"Flag", true},
                              {"Off", false},  {"Curve", false}, {"Missing", false}};
    for (const FlagCase& c : flags) EXPECT_EQ(s.flag(c.key), c.expected) << c.key;
}

}  // namespace
