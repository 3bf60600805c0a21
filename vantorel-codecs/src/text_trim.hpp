#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace vantorel::codecs::text {

// The code point starting at byte i of UTF-8 text and its length in bytes; a byte that starts no
// valid sequence stands for U+FFFD with length 1.
inline std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
    char32_t c = n == 1 ? b : b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return {0xFFFD, 1};
        c = (c << 6) | (t & 0x3F);
    }
    return {c, n};
}

// Unicode White_Space.
inline bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text without leading and trailing white space.
inline std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const auto [c, n] = decode_at(s, begin);
        if (!is_space(c)) break;
        begin += n;
    }
    std::size_t end = begin, last = begin;
    while (end < s.size()) {
        const auto [c, n] = decode_at(s, end);
        end += n;
        if (!is_space(c)) last = end;
    }
    return s.substr(begin, last - begin);
}

}  // namespace vantorel::codecs::text
