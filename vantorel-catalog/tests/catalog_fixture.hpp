#pragma once

// Helpers for tests that build and inspect catalogs with plain SQL.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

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

// 2026-03-15 23:59:59.999 UTC: the last millisecond of a day, where a second reading of a real
// clock would fall on the next day.
inline constexpr std::int64_t kFixedNow = 1773619199999;

// A new catalog in a temporary folder, its clock fixed at kFixedNow.
class CatalogTest : public ::testing::Test {
protected:
    CatalogTest() { cat.set_clock([] { return kFixedNow; }); }

    vantorel::testing::TempDir dir;
    Catalog cat = open_or_fail(dir / "catalog.sqlite");
};

// Splits at commas outside single quotes, dropping blanks at the start of each piece.
inline std::vector<std::string> split_literals(std::string_view text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    std::string cur;
    bool quoted = false;
    for (char c : text) {
        if (c == '\'') quoted = !quoted;
        if (c == ',' && !quoted) {
            out.push_back(cur);
            cur.clear();
        } else if (!(c == ' ' && cur.empty())) {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// A photo row "/p/<id>.jpg": the required columns with plain values, replaced or extended by
// `columns` and `values` (comma-separated SQL literals).
inline void add_photo(sql::Connection& conn, std::int64_t id, std::string_view columns = "",
                      std::string_view values = "") {
    std::vector<std::pair<std::string, std::string>> row = {
        {"id", std::to_string(id)}, {"path", fmt::format("'/p/{}.jpg'", id)}, {"name", fmt::format("'{}.jpg'", id)},
        {"name_key", fmt::format("'k{:03}'", id)}, {"ext", "'jpg'"}, {"folder", "'/p'"}, {"kind", "'image'"},
        {"added", "1000"}};
    const std::vector<std::string> names = split_literals(columns), literals = split_literals(values);
    EXPECT_EQ(names.size(), literals.size());
    for (std::size_t i = 0; i < names.size() && i < literals.size(); ++i) {
        auto it = std::find_if(row.begin(), row.end(), [&](const auto& c) { return c.first == names[i]; });
        if (it != row.end())
            it->second = literals[i];
        else
            row.emplace_back(names[i], literals[i]);
    }
    std::string cols, vals;
    for (const auto& [name, literal] : row) {
        cols += (cols.empty() ? "" : ", ") + name;
        vals += (vals.empty() ? "" : ", ") + literal;
    }
    exec(conn, fmt::format("INSERT INTO photo({}) VALUES ({})", cols, vals).c_str());
}

}  // namespace vantorel::catalog::test
