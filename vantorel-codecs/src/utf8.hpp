#pragma once

#include <string>
#include <string_view>
#include <utility>

// UTF-8 text read leniently: invalid sequences as U+FFFD, one per maximal invalid piece.
namespace vantorel::codecs::utf8 {

// The code point at the start of `s` and its length in bytes (U+FFFD and 1 for an invalid byte);
// `s` must not be empty.
std::pair<char32_t, std::size_t> first(std::string_view s);
// The code point at the end of `s` and its length (U+FFFD and 1 when invalid).
std::pair<char32_t, std::size_t> last(std::string_view s);
// The text with every invalid sequence replaced by U+FFFD.
std::string lossy(std::string_view s);

}  // namespace vantorel::codecs::utf8
