// Library grid speed: the grid sorted by capture time with stacks folded and keywords attached,
// beside a bare SQLite loop that steps the same statement and reads the same columns.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <string>

#include <fmt/format.h>

#include "bare_sqlite.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

using vantorel::catalog::Catalog;
using vantorel::catalog::GridQuery;
using vantorel::catalog::GridSort;
using vantorel::catalog::PHOTO_COLUMNS;
using vantorel::testing::TempDir;

// A catalog of `rows` photos: every tenth shot a raw and JPEG pair in one stack, a third of the
// photos with one of 50 keywords, capture times spread over four years.
std::filesystem::path make_catalog(const TempDir& dir, int rows) {
    const auto path = dir / "catalog.sqlite";
    { auto cat = Catalog::open(path); }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const std::string fill = fmt::format(
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
        "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, width, height, bytes, mtime, hash, taken, day, "
        "added, batch, camera, lens, iso, aperture, shutter, focal, rating, flag, label, title, stack) "
        "SELECT i, '/photos/' || (i / 500) || '/IMG_' || i || CASE WHEN i % 10 = 1 THEN '.CR3' ELSE '.JPG' END, "
        "'IMG_' || i || CASE WHEN i % 10 = 1 THEN '.CR3' ELSE '.JPG' END, printf('img_%012d.jpg', i), "
        "CASE WHEN i % 10 = 1 THEN 'cr3' ELSE 'jpg' END, '/photos/' || (i / 500), "
        "CASE WHEN i % 10 = 1 THEN 'raw' ELSE 'image' END, 6000, 4000, 8000000 + i, 1600000000000 + i, "
        "printf('%032x', i), 1600000000000 + ((i * 7919) % {0}) * 1260000, "
        "date((1600000000000 + ((i * 7919) % {0}) * 1260000) / 1000, 'unixepoch'), 1700000000000 + i, i / 1000, "
        "'Canon EOS R5', 'RF 24-70mm F2.8', 100 + i % 3200, 2.8, 0.004, 50, i % 6, 'none', "
        "CASE WHEN i % 7 = 0 THEN 'red' ELSE '' END, '', "
        "CASE WHEN i % 10 = 1 THEN i WHEN i % 10 = 2 THEN i - 1 ELSE NULL END FROM n;"
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 50) "
        "INSERT INTO keyword(id, name) SELECT i, 'Places|Keyword ' || i FROM k;"
        "INSERT INTO photo_keyword(photo, keyword) SELECT id, id % 50 + 1 FROM photo WHERE id % 3 = 0;"
        "COMMIT;",
        rows);
    vantorel::bench::exec_sql(db, fill);
    sqlite3_close(db);
    return path;
}

void BM_GridQueryTakenStacksFolded(benchmark::State& state) {
    TempDir dir("vantorel-bench");
    auto cat = Catalog::open(make_catalog(dir, static_cast<int>(state.range(0))));
    if (!cat) return state.SkipWithError(cat.error().text().c_str());
    GridQuery query;
    query.sort = GridSort::Taken;
    query.descending = true;
    query.stacks_open = false;
    std::size_t shown = 0;
    for (auto _ : state) {
        auto photos = cat->query_photos(query);
        if (!photos) return state.SkipWithError(photos.error().text().c_str());
        shown = photos->size();
        benchmark::DoNotOptimize(photos);
    }
    state.counters["photos"] = static_cast<double>(shown);
}
BENCHMARK(BM_GridQueryTakenStacksFolded)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The same statement stepped on a bare connection, every column read as its type.
void BM_BareSqliteLoop(benchmark::State& state) {
    TempDir dir("vantorel-bench");
    const auto path = make_catalog(dir, static_cast<int>(state.range(0)));
    sqlite3* db = vantorel::bench::open_bare(path);
    const std::string text = fmt::format("SELECT {} FROM photo p WHERE p.trashed = 0 ORDER BY p.taken DESC, p.id DESC",
                                         PHOTO_COLUMNS);
    std::size_t rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, text.c_str(), -1, &stmt, nullptr);
        rows = vantorel::bench::read_all_rows(stmt);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    state.counters["photos"] = static_cast<double>(rows);
}
BENCHMARK(BM_BareSqliteLoop)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
