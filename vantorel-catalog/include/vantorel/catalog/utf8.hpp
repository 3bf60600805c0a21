#pragma once

// UTF-8 checks, repair, case folding and trimming.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel::catalog {

bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 bytes of one Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

// The White_Space property of Unicode.
bool is_white_space(char32_t c);

// The scalar value of the valid sequence at `i` and its length in bytes; false for an invalid one.
bool scalar_at(std::string_view s, std::size_t i, char32_t& c, std::size_t& n);

// The bytes as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Full Unicode lower case of the text (invalid sequences first replaced by U+FFFD).
std::string unicode_lower(std::string_view text);

// The text without Unicode white space (the White_Space property) at either end; invalid
// sequences count as other characters.
std::string_view trim_unicode(std::string_view text);

// The number of Unicode scalar values of valid UTF-8 text.
std::size_t count_chars(std::string_view valid);

}  // namespace vantorel::catalog
