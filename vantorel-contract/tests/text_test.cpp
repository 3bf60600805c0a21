/*
 * Tests the decimal parser and the small text helpers. The parser is run over tables of accepted
 * and refused spellings, with and without permission for the infinity and NaN words. The helpers
 * are checked for touching ASCII letters only and for the way an option's value is picked from an
 * argument list.
 */
#include "vantorel/contract/text.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ParseDecimal, FormsSignsExponentsAndRangeEnds) {
    struct Case {
        std::string_view text;
        std::optional<double> number;  // the same with and without the words
    };
    // An empty optional marks text that must be refused. Range ends are not refused: 1e400 becomes
    // infinity and -1E-400 becomes zero with its sign kept.
    const Case cases[] = {
        {"0", 0.0},          {"-0", -0.0},       {"+2.5", 2.5},      {"-.5", -0.5},         {"5.", 5.0},
        {"1e3", 1000.0},     {"1E3", 1000.0},    {"2.5E-1", 0.25},   {"-2e+2", -200.0},     {"007", 7.0},
        {"1E-400", 0.0},     {"1e-400", 0.0},    {"-1E-400", -0.0},  {"1e400", kInf},       {"-1E+400", -kInf},
        {"4.9e-324", 4.9e-324},
        {"", {}},            {"+", {}},          {".", {}},          {"-.", {}},            {"e5", {}},
        {"1e", {}},          {"1e+", {}},        {"1.2.3", {}},      {"+-1", {}},           {"--1", {}},
        {" 1", {}},          {"1 ", {}},         {"0x10", {}},       {"1,5", {}},           {"1_000", {}},
    };
    for (const Case& c : cases)
        for (DecimalWords words : {DecimalWords::Refuse, DecimalWords::Accept}) {
            const auto got = parse_decimal(c.text, words);
            ASSERT_EQ(got.has_value(), c.number.has_value()) << c.text;
            if (!got) continue;
            EXPECT_EQ(*got, *c.number) << c.text;
            // -0.0 equals 0.0, so the sign needs a check of its own.
            EXPECT_EQ(std::signbit(*got), std::signbit(*c.number)) << c.text;
        }
}

TEST(ParseDecimal, InfinityAndNanWordsInAnyCaseOnlyWhenAccepted) {
    struct Case {
        std::string_view text;
        double number;
    };
    const Case cases[] = {
        {"inf", kInf},     {"INF", kInf},      {"+Inf", kInf}, {"-inf", -kInf}, {"Infinity", kInf},
        {"-INFINITY", -kInf}, {"nan", NAN},    {"NaN", NAN},   {"-nan", NAN},   {"+NAN", NAN},
    };
    for (const Case& c : cases) {
        // Called without a second argument, the parser refuses the words.
        EXPECT_FALSE(parse_decimal(c.text)) << c.text;
        const auto got = parse_decimal(c.text, DecimalWords::Accept);
        ASSERT_TRUE(got) << c.text;
        // NaN is unequal even to itself, so equality cannot be used here.
        if (std::isnan(c.number))
            EXPECT_TRUE(std::isnan(*got)) << c.text;
        else
            EXPECT_EQ(*got, c.number) << c.text;
    }
    // The whole text has to match a word: neither a shortened form nor extra characters pass.
    for (std::string_view text : {"infin", "nan(1)", "in", "-", "infinityy", " inf"})
        EXPECT_FALSE(parse_decimal(text, DecimalWords::Accept)) << text;
}

TEST(TextHelpers, AsciiCaseAndOptionValues) {
    EXPECT_EQ(ascii_lower("JPEG Xl-2020 \xC3\x89t\xC3\xA9"), "jpeg xl-2020 \xC3\x89t\xC3\xA9");  // É stays
    EXPECT_TRUE(equals_ignoring_ascii_case("Clean Natural", "cLEAN nATURAL"));
    EXPECT_FALSE(equals_ignoring_ascii_case("Clean", "Clean "));
    // The two letters differ only in a byte outside ASCII, which is compared exactly.
    EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x89", "\xC3\xA9"));

    const std::vector<std::string> args{"export", "--long", "10", "--long", "20", "--space"};
    // The first occurrence wins, so 20 is ignored.
    EXPECT_EQ(option_value(args, "--long"), "10");
    EXPECT_EQ(option_value(args, "--space"), std::nullopt);  // last argument: no value
    EXPECT_EQ(option_value(args, "--bits"), std::nullopt);
    // The name is matched against any argument and the one after it is returned, even if it looks
    // like an option itself.
    EXPECT_EQ(option_value(args, "10"), "--long");
}

}  // namespace
}  // namespace vantorel
