#pragma once

// Text helpers every library shares: ASCII letter case, command-line options, decimal numbers.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

// The letter in lower case when it is an ASCII capital; every other byte as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// The text with its ASCII capitals in lower case (other bytes, UTF-8 included, unchanged).
std::string ascii_lower(std::string_view text);
// Whether the texts are equal when ASCII letter case is ignored.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// The argument after the first occurrence of `option`; absent when the option is missing or is the
// last argument.
std::optional<std::string> option_value(std::span<const std::string> args, std::string_view option);

// Whether the words "inf", "infinity" and "nan" (any letter case, after the sign) read as numbers.
enum class DecimalWords : bool { Refuse, Accept };

// A decimal number: optional sign, digits with an optional fraction (".5" and "5." included),
// optional exponent with "e" or "E"; nothing else, white space included. Beyond the double range the
// result is an infinity of the sign, below it (a denormal where one fits) zero; callers that need a
// finite number check for it.
std::optional<double> parse_decimal(std::string_view text, DecimalWords words = DecimalWords::Refuse);

// A whole number from 0 to `max` with an optional "+": digits only, nothing else.
std::optional<std::uint64_t> parse_whole(std::string_view text, std::uint64_t max);

}  // namespace vantorel
