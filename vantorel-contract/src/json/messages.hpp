#pragma once

// The texts of the JSON readers' errors, in one place.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/json_record.hpp"

namespace vantorel::json::msg {

// Syntax errors of JSON text.
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// Errors of the record readers (besides those declared with the record reader).
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
// "unknown variant `x`, expected `a` or `b`" / "... expected one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
// "1 element in sequence", "3 elements in sequence".
std::string elements_in_sequence(std::size_t count);

// How a found value is named in invalid-type and invalid-value errors.
std::string describe(const Number& number);       // "integer `5`", "floating point `2.0`"
std::string describe_string(std::string_view text);  // "string \"abc\""
inline constexpr std::string_view kNull = "null";
inline constexpr std::string_view kSequence = "sequence";
inline constexpr std::string_view kMap = "map";
std::string describe_bool(bool value);             // "boolean `true`"

inline constexpr std::string_view kSingleKeyMap = "map with a single key";

}  // namespace vantorel::json::msg
