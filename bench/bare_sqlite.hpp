#pragma once

// The peer of the catalog benchmarks: statements stepped on a bare SQLite connection, every
// column read as its type, and the SQL that fills benchmark catalogs.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <fmt/format.h>

namespace vantorel::bench {

// Runs statements without parameters; a failure is printed.
inline void exec_sql(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    if (error != nullptr) fmt::print(stderr, "SQL failed: {}\n", error);
    sqlite3_free(error);
}

// A connection with the catalog's own settings.
inline sqlite3* open_bare(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    exec_sql(db,
             "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;"
             "PRAGMA cache_size = -16384; PRAGMA temp_store = MEMORY; PRAGMA mmap_size = 67108864;");
    return db;
}

// Steps a prepared statement to its end reading every column of every row; gives the rows read.
inline std::size_t read_all_rows(sqlite3_stmt* stmt) {
    std::size_t rows = 0;
    std::int64_t sum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(stmt);
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
                case SQLITE_INTEGER: sum += sqlite3_column_int64(stmt, c); break;
                case SQLITE_FLOAT: sum += static_cast<std::int64_t>(sqlite3_column_double(stmt, c)); break;
                case SQLITE_TEXT:
                    benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
                    sum += sqlite3_column_bytes(stmt, c);
                    break;
                default: break;
            }
        }
        ++rows;
    }
    benchmark::DoNotOptimize(sum);
    return rows;
}

}  // namespace vantorel::bench
