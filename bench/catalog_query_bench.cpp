// Library grid speed: the grid sorted by capture time with stacks folded and keywords attached,
// beside a bare SQLite loop that steps the same statement and reads the same columns, apart and
// in turn.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "bare_sqlite.hpp"
#include "in_turn.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/library_catalog.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

using vantorel::catalog::Catalog;
using vantorel::catalog::GridQuery;
using vantorel::catalog::GridSort;
using vantorel::catalog::PHOTO_COLUMNS;
using vantorel::bench::median;
using vantorel::bench::thread_cpu_ms;
using vantorel::bench::wall_ms;
using vantorel::testing::fill_library_catalog;
using vantorel::testing::LibraryShape;
using vantorel::testing::TempDir;

// A catalog of `rows` photos: every tenth shot a raw and JPEG pair in one stack, a third of the
// photos with one of 50 keywords, 500 photos a folder, capture days over four years.
std::filesystem::path make_catalog(const TempDir& dir, int rows) {
    const auto path = dir / "catalog.sqlite";
    { auto cat = Catalog::open(path); }
    LibraryShape shape;
    shape.photos = rows;
    shape.folders = std::max(rows / 500, 1);
    shape.years = 4;
    shape.albums = 0;
    shape.keywords = 50;
    shape.trash_every = 0;
    if (auto filled = fill_library_catalog(path, shape); !filled) fmt::print(stderr, "{}\n", filled.error());
    return path;
}

// One catalog per size for the whole run, so that every benchmark reads the same file.
const std::filesystem::path& shared_catalog(int rows) {
    static std::map<int, std::pair<std::unique_ptr<TempDir>, std::filesystem::path>> made;
    auto& entry = made[rows];
    if (!entry.first) {
        entry.first = std::make_unique<TempDir>("vantorel-bench");
        entry.second = make_catalog(*entry.first, rows);
    }
    return entry.second;
}

GridQuery newest_first_folded() {
    GridQuery query;
    query.sort = GridSort::Taken;
    query.descending = true;
    query.stacks_open = false;
    return query;
}

// The grid's statement, as the bare loop prepares it.
std::string grid_statement() {
    return fmt::format("SELECT {} FROM photo p WHERE p.trashed = 0 ORDER BY p.taken DESC, p.id DESC", PHOTO_COLUMNS);
}

std::size_t bare_loop(sqlite3* db, const std::string& text) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, text.c_str(), -1, &stmt, nullptr);
    const std::size_t rows = vantorel::bench::read_all_rows(stmt);
    sqlite3_finalize(stmt);
    return rows;
}

void BM_GridQueryTakenStacksFolded(benchmark::State& state) {
    auto cat = Catalog::open(shared_catalog(static_cast<int>(state.range(0))));
    if (!cat) return state.SkipWithError(cat.error().text().c_str());
    const GridQuery query = newest_first_folded();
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
    sqlite3* db = vantorel::bench::open_bare(shared_catalog(static_cast<int>(state.range(0))));
    const std::string text = grid_statement();
    std::size_t rows = 0;
    for (auto _ : state) rows = bare_loop(db, text);
    sqlite3_close(db);
    state.counters["photos"] = static_cast<double>(rows);
}
BENCHMARK(BM_BareSqliteLoop)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The two in turn on a loaded machine: each iteration runs one bare loop and then one grid query
// (the list freed inside its time) and times each by this thread's CPU time and by the wall
// clock; the counters are the medians over the iterations (ms) and of the per-iteration ratios.
void BM_GridQueryBesideBareLoop(benchmark::State& state) {
    const auto& path = shared_catalog(static_cast<int>(state.range(0)));
    auto cat = Catalog::open(path);
    if (!cat) return state.SkipWithError(cat.error().text().c_str());
    sqlite3* db = vantorel::bench::open_bare(path);
    const std::string text = grid_statement();
    const GridQuery query = newest_first_folded();
    std::vector<double> bare_cpu, grid_cpu, cpu_ratio, bare_wall, grid_wall, wall_ratio;
    for (auto _ : state) {
        const double cpu0 = thread_cpu_ms(), wall0 = wall_ms();
        benchmark::DoNotOptimize(bare_loop(db, text));
        const double cpu1 = thread_cpu_ms(), wall1 = wall_ms();
        {
            auto photos = cat->query_photos(query);
            if (!photos) return state.SkipWithError(photos.error().text().c_str());
            benchmark::DoNotOptimize(photos);
        }
        const double cpu2 = thread_cpu_ms(), wall2 = wall_ms();
        bare_cpu.push_back(cpu1 - cpu0);
        grid_cpu.push_back(cpu2 - cpu1);
        cpu_ratio.push_back((cpu2 - cpu1) / (cpu1 - cpu0));
        bare_wall.push_back(wall1 - wall0);
        grid_wall.push_back(wall2 - wall1);
        wall_ratio.push_back((wall2 - wall1) / (wall1 - wall0));
    }
    sqlite3_close(db);
    state.counters["bare_cpu_ms"] = median(bare_cpu);
    state.counters["grid_cpu_ms"] = median(grid_cpu);
    state.counters["cpu_ratio"] = median(cpu_ratio);
    state.counters["bare_wall_ms"] = median(bare_wall);
    state.counters["grid_wall_ms"] = median(grid_wall);
    state.counters["wall_ratio"] = median(wall_ratio);
}
BENCHMARK(BM_GridQueryBesideBareLoop)->Arg(100'000)->Iterations(21)->Unit(benchmark::kMillisecond);

}  // namespace

