#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sqlite.hpp"

// One-statement helpers: each prepares its statement, uses it once and drops it.

namespace vantorel::catalog {

// Runs one statement with the values bound to ?1, ?2, ..., ignoring rows.
template <class... Values>
sql::Result<void> run_statement(sql::Connection& conn, std::string_view statement, const Values&... values) {
    auto stmt = conn.prepare(statement);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_all(values...); !bound) return bound;
    return stmt->run();
}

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
