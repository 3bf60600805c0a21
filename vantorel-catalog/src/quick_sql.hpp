#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sqlite.hpp"

// Lenient one-value reads for settings and probes of files that may lack a table: a failing
// query counts as no value.

namespace vantorel::catalog {

// The text of a one-value query (such as a `meta` key's); none when there is no row,
// the value is not text, or the query fails.
inline std::optional<std::string> first_text(sql::Connection& conn, std::string_view query) {
    auto stmt = conn.prepare(query);
    if (!stmt) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    auto value = stmt->optional_text(0);
    return value ? *value : std::nullopt;
}

// The integer of a one-value query; none when there is no row, it is no integer or the query fails.
inline std::optional<std::int64_t> first_integer(sql::Connection& conn, std::string_view query) {
    auto stmt = conn.prepare(query);
    if (!stmt) return std::nullopt;
    auto row = stmt->step();
    if (!row || !*row) return std::nullopt;
    auto value = stmt->integer(0);
    return value ? std::optional<std::int64_t>(*value) : std::nullopt;
}

}  // namespace vantorel::catalog
