/*
 * Converts command-line and stored text into values without throwing on malformed input: a failed
 * parse comes back as an empty optional. Decimal parsing strips one sign, optionally tries the
 * special words, checks the spelling against a strict grammar and only then converts. Whole
 * numbers go straight to from_chars, with checks that all the text was used.
 */
#include "vantorel/contract/text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

namespace vantorel {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether the text (after its sign) is (d+ (. d*)? | . d+) ([eE] [+-]? d+)?.
bool is_unsigned_decimal(std::string_view s) {
    // Digits before and after the point share one counter, so "5." and ".5" pass while "." alone
    // fails.
    std::size_t i = 0, digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exponent;
        // An exponent mark needs at least one digit: "1e" and "1e+" are refused.
        if (exponent == 0) return false;
    }
    return i == s.size();
}

}  // namespace

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::optional<std::string> option_value(std::span<const std::string> args, std::string_view option) {
    // Written as i + 1 < size so that an empty list does not wrap around. An option in last place
    // has no value to return, and the first match wins.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == option) return args[i + 1];
    return std::nullopt;
}

std::optional<double> parse_decimal(std::string_view text, DecimalWords words) {
    std::string_view body = text;
    bool negative = false;
    // Only one sign is removed, since from_chars takes no leading plus; "+-5" leaves "-5", which
    // the grammar check refuses.
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    if (words == DecimalWords::Accept) {
        const std::string word = ascii_lower(body);
        if (word == "inf" || word == "infinity") return sign * std::numeric_limits<double>::infinity();
        if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
    }
    if (!is_unsigned_decimal(body)) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // strtod rounds what from_chars refuses: overflow to an infinity, underflow to a denormal or zero.
        const std::string copy(body);
        // strtod needs a terminated string, which a view does not promise, hence the copy.
        value = std::strtod(copy.c_str(), nullptr);
    } else if (ec != std::errc() || end != body.data() + body.size()) {
        return std::nullopt;
    }
    return sign * value;
}

// The limit is inclusive: with max 255, "+255" gives 255 and "256" gives nothing. "12a" fails
// because parsing stops early.
std::optional<std::uint64_t> parse_whole(std::string_view text, std::uint64_t max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || !is_digit(text.front())) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

}  // namespace vantorel
