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

// `count` photos with the capture facts import writes, their search texts and keywords on every
// tenth: the catalog the backup and restore benchmarks copy.
inline std::string care_photos_sql(std::int64_t count) {
    return fmt::format(R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {})
INSERT INTO photo(path, name, name_key, ext, folder, kind, width, height, bytes, mtime, hash, dhash, taken, day,
                  added, camera, lens, iso, aperture, shutter, focal, rating)
SELECT printf('/home/user/Pictures/%04d/%02d/IMG_%06d.JPG', 2000 + i % 25, 1 + i % 12, i),
       printf('IMG_%06d.JPG', i), printf('img_%012d.jpg', i), 'jpg',
       printf('/home/user/Pictures/%04d/%02d', 2000 + i % 25, 1 + i % 12), 'image', 6000, 4000, 8000000 + i,
       1600000000000 + i, printf('%032x', i * 2654435761), printf('%016x', i * 11400714819323198485),
       1500000000000 + i * 60000, date(1500000000 + i * 60, 'unixepoch'), 1700000000000 + i,
       'Camera ' || (i % 7), 'Lens ' || (i % 11), 100 * (1 + i % 32), 1.4 + (i % 20) / 2.0, 1.0 / (1 + i % 4000),
       24 + i % 100, i % 6
FROM n;
INSERT INTO photo_text(id, text) SELECT id, name || ' ' || camera || ' ' || lens || ' ' || folder FROM photo;
INSERT INTO keyword(name) VALUES ('family'), ('travel'), ('work'), ('garden'), ('city');
INSERT INTO photo_keyword(photo, keyword) SELECT id, 1 + id % 5 FROM photo WHERE id % 10 = 0;
)sql",
                       count);
}

}  // namespace vantorel::bench
