#pragma once

// Small text pieces the Lightroom readers share.

#include <cmath>
#include <optional>
#include <string_view>

#include "vantorel/catalog/utf8.hpp"
#include "vantorel/contract/text.hpp"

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
    const std::optional<double> value = parse_decimal(trim_unicode(text));
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

}  // namespace vantorel::catalog::lightroom
