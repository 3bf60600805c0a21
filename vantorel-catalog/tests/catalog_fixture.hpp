#pragma once

// Helpers for tests that build and inspect catalogs with plain SQL.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::catalog::test {

inline Catalog open_or_fail(const std::filesystem::path& path) {
    auto cat = Catalog::open(path);
    if (!cat) ADD_FAILURE() << cat.error().text();
    return std::move(*cat);
}

inline void exec(sql::Connection& conn, const char* text) {
    auto done = conn.exec(text);
    ASSERT_TRUE(done) << done.error().text() << "\n" << text;
}

// The single integer of a one-row query.
inline std::int64_t query_int(sql::Connection& conn, std::string_view text) {
    auto stmt = conn.prepare(text);
    EXPECT_TRUE(stmt) << stmt.error().text();
    if (!stmt) return -1;
    auto row = stmt->step();
    EXPECT_TRUE(row && *row) << text;
    auto n = stmt->integer(0);
    EXPECT_TRUE(n) << n.error().text();
    return n ? *n : -1;
}

// The first column of every row as text ("NULL" for NULL).
inline std::vector<std::string> query_texts(sql::Connection& conn, std::string_view text) {
    std::vector<std::string> out;
    auto stmt = conn.prepare(text);
    EXPECT_TRUE(stmt) << stmt.error().text();
    if (!stmt) return out;
    for (;;) {
        auto row = stmt->step();
        EXPECT_TRUE(row) << row.error().text();
        if (!row || !*row) break;
        auto value = stmt->optional_text(0);
        EXPECT_TRUE(value) << value.error().text();
        out.push_back(value && *value ? **value : "NULL");
    }
    return out;
}

// A photo row with the given path; returns its id.
inline std::int64_t insert_photo(sql::Connection& conn, std::string_view path,
                                 std::optional<std::int64_t> copy_of = std::nullopt) {
    auto stmt = conn.prepare(
        "INSERT INTO photo(path, name, name_key, ext, folder, kind, added, copy_of) "
        "VALUES (?1, 'a.jpg', 'a.jpg', 'jpg', '/p', 'image', 1000, ?2)");
    EXPECT_TRUE(stmt) << stmt.error().text();
    if (!stmt) return -1;
    EXPECT_TRUE(stmt->bind_all(path, copy_of));
    auto ran = stmt->run();
    EXPECT_TRUE(ran) << ran.error().text();
    return conn.last_insert_rowid();
}

}  // namespace vantorel::catalog::test
