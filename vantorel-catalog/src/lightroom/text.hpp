#pragma once

// Small text pieces the Lightroom readers share.

#include <cmath>
#include <optional>
#include <string_view>

#include "numbers.hpp"

namespace vantorel::catalog::lightroom {

// Space, tab, carriage return and line feed: what separates Lua tokens and XML attributes here.
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The end of the run of ASCII letters, digits and "_" that starts at `from`.
inline std::size_t name_end(std::string_view text, std::size_t from) {
    while (from < text.size() && is_name_char(text[from])) ++from;
    return from;
}

// A finite decimal number, Unicode white space around it allowed.
inline std::optional<double> finite_decimal(std::string_view text) {
    const std::optional<double> value = parse_decimal(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// Equality with ASCII letters compared without case; other bytes exactly.
inline bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace vantorel::catalog::lightroom
