#pragma once

// UTF-8: checking, decoding with Unicode's substitution of ill-formed sequences, encoding, repair
// and trimming of white space.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace vantorel {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The length of the well-formed sequence at s[i] (1 for ASCII), or 0; then `invalid`, when given,
// receives the length of the sequence's maximal ill-formed prefix (at least 1).
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t* invalid = nullptr);

// The scalar value at s[i] and the bytes it takes; U+FFFD and the ill-formed prefix's length for
// a sequence that is not well formed. `i` must be inside `s`.
std::pair<char32_t, std::size_t> utf8_decode_at(std::string_view s, std::size_t i);

// The scalar value that ends `s` and its length; U+FFFD and 1 when the last bytes do not end a
// well-formed sequence. `s` must not be empty.
std::pair<char32_t, std::size_t> utf8_decode_last(std::string_view s);

bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 bytes of one Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

// The bytes as UTF-8, each maximal ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The White_Space property of Unicode.
bool is_white_space(char32_t c);

// The text without Unicode white space at either end; ill-formed bytes count as other characters.
std::string_view trim_unicode(std::string_view text);

// Full Unicode lower case of the text (invalid sequences first replaced by U+FFFD).
std::string unicode_lower(std::string_view text);

// The number of Unicode scalar values of valid UTF-8 text.
std::size_t count_chars(std::string_view valid);

}  // namespace vantorel
