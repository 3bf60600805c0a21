// The batch recipe lookup for a print or export of 1000 selected photos, built on the UI thread
// while the job is set up: every photo's recipe read from the catalog, the open one's from the
// editor. Target: under 50 ms per 1000 photos, so starting the job does not stall the window; the
// work grows linearly with the selection (a whole 20000-photo library selected).

#include <cstdint>
#include <span>
#include <vector>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "bare_sqlite.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/ui/app/batch.hpp"

namespace {

using namespace vantorel;


struct Library {
    testing::TempDir dir{"vantorel-bench-batch"};
    std::filesystem::path path = dir / "catalog.sqlite";
    std::optional<catalog::Catalog> cat;
    std::vector<catalog::PhotoRecord> photos;
    std::vector<std::int64_t> ids;
    Recipe open_recipe;

    explicit Library(int count) {
        { auto made = catalog::Catalog::open(path); }
        sqlite3* db = bench::open_bare(path);
        bench::exec_sql(db, fmt::format(R"sql(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
INSERT INTO photo(path, name, name_key, ext, folder, kind, width, height, added)
SELECT printf('/p/IMG_%06d.JPG', i), printf('IMG_%06d.JPG', i), printf('img_%06d.jpg', i), 'jpg', '/p', 'image',
       6000, 4000, i FROM n;
INSERT INTO recipe(photo, json) SELECT id,
  '{{"version":2,"profile":"standard","edits":[{{"id":"n' || printf('%x', id) ||
  '","tool":"light","enabled":true,"params":{{"exposure":0.3,"contrast":10}}}}],"layers":[],' ||
  '"geometry":{{"crop":[0.1,0.1,0.8,0.6],"aspect":"original","angle":0,"quarter":' || (id % 2) ||
  ',"flipX":false,"flipY":false,"vertical":0,"horizontal":0,"scaleX":0}}}}' FROM photo;
COMMIT;)sql", count));
        sqlite3_close(db);
        auto opened = catalog::Catalog::open(path);
        cat.emplace(std::move(*opened));
        catalog::GridQuery q;
        photos = *cat->query_photos(q);
        for (const auto& p : photos) ids.push_back(p.id);
    }
    ui::BatchSource source() { return {photos, *cat, ids.front(), open_recipe}; }
};

void BM_PrintList(benchmark::State& state) {
    Library lib(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto list = ui::print_list(lib.ids, lib.source());
        benchmark::DoNotOptimize(list);
    }
    state.counters["photos"] = static_cast<double>(lib.ids.size());
    state.counters["target_ms"] = 50.0 * static_cast<double>(lib.ids.size()) / 1000;
}
BENCHMARK(BM_PrintList)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ExportItems(benchmark::State& state) {
    Library lib(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::span<const std::int64_t> rest(lib.ids);
        std::size_t n = 0;
        const ui::BatchSource source = lib.source();
        while (auto item = ui::recipe_for_export_next(rest, source)) n += item->has_value();
        benchmark::DoNotOptimize(n);
    }
    state.counters["photos"] = static_cast<double>(lib.ids.size());
    state.counters["target_ms"] = 50.0 * static_cast<double>(lib.ids.size()) / 1000;
}
BENCHMARK(BM_ExportItems)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
