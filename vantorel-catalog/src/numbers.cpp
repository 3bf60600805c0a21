/*
 * Turns decimal text into a double in two steps: is_decimal checks the whole trimmed text, and
 * only then does from_chars convert it. The check keeps out words such as "inf" and "nan", which
 * from_chars would accept.
 */
#include "numbers.hpp"

#include <charconv>
#include <cstdlib>
#include <string>

#include "vantorel/catalog/utf8.hpp"

namespace vantorel::catalog {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the whole text is [+-]? (d+ (. d*)? | . d+) ([eE] [+-]? d+)?.
bool is_decimal(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "+" fail.
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp;
        if (exp == 0) return false;
    }
    return i == s.size();
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
    std::string_view s = trim_unicode(text);
    if (!is_decimal(s)) return std::nullopt;
    // from_chars accepts a leading minus but no plus. The text cannot be empty here, since
    // is_decimal requires a digit.
    if (s.front() == '+') s.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Overflow gives an infinity, underflow zero, as strtod rounds them.
        const std::string copy(s);
        // strtod needs the terminating zero that a string_view lacks; "1e999" comes out as
        // infinity.
        return std::strtod(copy.c_str(), nullptr);
    }
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace vantorel::catalog
