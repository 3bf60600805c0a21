/*
 * Binds a list of values sized at run time to a prepared statement, choosing the bind overload by
 * the type each variant holds.
 */
#pragma once

#include <span>
#include <string>
#include <variant>

#include "sqlite.hpp"
#include "vantorel/catalog/smart.hpp"

namespace vantorel::catalog {

// Binds the values to ?1, ?2, ... in order.
inline sql::Result<void> bind_values(sql::Statement& stmt, std::span<const SqlValue> values) {
    int index = 0;
    for (const SqlValue& value : values) {
        // The index rises before each bind, so the first value gets 1; earlier values stay bound
        // when a later one fails.
        auto bound = std::visit([&](const auto& v) { return stmt.bind(++index, v); }, value);
        if (!bound) return bound;
    }
    return {};
}

}  // namespace vantorel::catalog
