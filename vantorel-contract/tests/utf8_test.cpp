/*
 * Checks UTF-8 repair, validation, decoding, encoding and trimming against short strings, many of
 * them spelled out byte by byte.
 */
#include "vantorel/contract/utf8.hpp"

#include <string>

#include <gtest/gtest.h>

namespace vantorel {
namespace {

const std::string kR = "\xEF\xBF\xBD";

TEST(Utf8, InvalidSequencesBecomeOneReplacementEach) {
    struct Case {
        std::string in, out;
    };
    // A broken sequence costs one replacement for its longest valid start: E2 82 gives one, but ED
    // A0 80 gives three, as A0 cannot follow ED. Some literals are split because a hex escape
    // takes in every hex digit after it, such as the "b" after FF.
    const Case cases[] = {
        {"plain", "plain"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"a\xFF" "b", "a" + kR + "b"},
        {"\xE2\x82", kR},                  // truncated three-byte sequence: one replacement
        {"\xE2\x82" "A", kR + "A"},
        {"\xED\xA0\x80", kR + kR + kR},    // surrogate: the second byte is out of range
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xF4\x90\x80\x80", kR + kR + kR + kR},  // past U+10FFFF
        {"\xC0\xAF", kR + kR},             // overlong
        {"12345678\xC3\xA9" "abcdefgh\xFF", "12345678\xC3\xA9" "abcdefgh" + kR},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
}

TEST(Utf8, DecodesAndEncodesScalarValues) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    using P = std::pair<char32_t, std::size_t>;
    // The characters take 1, 2, 3 and 4 bytes, so they start at 0, 1, 3 and 6.
    EXPECT_EQ(utf8_decode_at(text, 0), (P{U'a', 1}));
    EXPECT_EQ(utf8_decode_at(text, 1), (P{U'é', 2}));
    EXPECT_EQ(utf8_decode_at(text, 3), (P{U'€', 3}));
    EXPECT_EQ(utf8_decode_at(text, 6), (P{U'\U0001F600', 4}));
    EXPECT_EQ(utf8_decode_last(text), (P{U'\U0001F600', 4}));
    EXPECT_EQ(utf8_decode_at("\xE2\x82" "A", 0), (P{kReplacementCharacter, 2}));
    // Read from the end, only the last byte is taken; read from its start, the same cut-off
    // sequence is one unit of 2 bytes.
    EXPECT_EQ(utf8_decode_last("A\xE2\x82"), (P{kReplacementCharacter, 1}));
    std::string out;
    for (char32_t c : {U'a', U'é', U'€', U'\U0001F600'}) append_utf8(out, c);
    EXPECT_EQ(out, text);
    EXPECT_EQ(count_chars(text), 4u);
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_unicode(" \t\u00A0\u3000a b\u2007\n"), "a b");
    EXPECT_EQ(trim_unicode("\u200B x"), "\u200B x");  // zero-width space is not white space
    // An invalid byte is not white space and comes through as it is, not replaced.
    EXPECT_EQ(trim_unicode(" \xFF "), "\xFF");
    EXPECT_EQ(trim_unicode("  "), "");
    EXPECT_TRUE(is_white_space(0x1680));
    EXPECT_FALSE(is_white_space(0x200B));
}

}  // namespace
}  // namespace vantorel
