// The one door of every edit: App::commit_history of a 40-edit recipe on a photo with 100 and with
// 1,000 history rows stored, in a catalog of 100,000 photos (equality, push, save with its history
// row, the history list and the edited count kept in memory), beside the history reload alone and
// UndoList::push of an equal recipe (the no-change path). Target: a commit within 2 ms.
// Also App::open_paths of 20 files the catalog holds, at 100,000 photos. Target: 20 ms. While the
// grid shows a search, the hand-over lists the whole catalog again (shown beside it).
#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bare_sqlite.hpp"
#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/app/app.hpp"

namespace {

using namespace vantorel;

constexpr int kPhotos = 100'000;
constexpr int kHanded = 20;

// 40 edits over the tool table, each with its default parameters.
Recipe forty_edits() {
    Recipe r;
    const auto table = tools::table();
    for (std::size_t i = 0; i < 40; ++i) {
        const ToolSpec& t = table[i % table.size()];
        r.edits.push_back(Edit::new_(t.id, tools::default_params(t.id), r));
    }
    return r;
}

// 20 small JPEGs imported, the first edited `history` times, then 100,000 more photo rows.
struct Bench {
    bench::ScratchDir dir;
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;
    std::vector<std::filesystem::path> files;
    std::int64_t photo = 0;
    std::string error;

    explicit Bench(int history) : dir("vantorel-app-bench-" + std::to_string(history)) {
        std::vector<float> pixels(32 * 24 * 4, 0.5f);
        for (int i = 0; i < kHanded; ++i) {
            files.push_back(dir.path() / fmt::format("handed-{}.jpg", i));
            if (!codecs::export_::encode_file(files.back(), 32, 24, pixels, ExportOptions(), true)) {
                error = "cannot write the photos";
                return;
            }
        }
        ui::LaunchOptions options;
        options.catalog = dir.path() / "catalog.sqlite";
        options.models = dir.path() / "models";
        {
            auto cat = catalog::Catalog::open(options.catalog);
            if (!cat) {
                error = cat.error().text();
                return;
            }
            auto report = catalog::import::import_files(*cat, files);
            if (!report || report->added.size() != files.size()) {
                error = "cannot import the photos";
                return;
            }
            photo = report->added[0];
            Recipe r = forty_edits();
            if (!cat->save_recipe(photo, r, "Exposure")) {
                error = "cannot save a recipe";
                return;
            }
        }
        sqlite3* db = bench::open_bare(options.catalog);
        bench::exec_sql(db, fmt::format(
                                "BEGIN;"
                                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
                                "INSERT INTO photo(path, name, name_key, ext, folder, kind, added, edited) "
                                "SELECT '/photos/' || (i % 500) || '/IMG_' || i || '.JPG', 'IMG_' || i || '.JPG', "
                                "printf('img_%012d.jpg', i), 'jpg', '/photos/' || (i % 500), 'image', i, i % 3 = 0 "
                                "FROM n;"
                                "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < {1}) "
                                "INSERT INTO history(photo, label, at, json) "
                                "SELECT {2}, 'Exposure', i, json FROM n, (SELECT json FROM history WHERE photo = {2});"
                                "COMMIT;",
                                kPhotos, history, photo));
        sqlite3_close(db);
        auto made = bench::headless_app("app-bench", options);
        if (!made) {
            error = made.error();
            return;
        }
        gui = std::move(made->gui);
        app = std::move(made->app);
        app->select_only_and_open(photo);
    }
};

Bench& bench_state(int history) {
    static std::map<int, std::unique_ptr<Bench>> benches;
    auto& b = benches[history];
    if (!b) b = std::make_unique<Bench>(history);
    return *b;
}

void BM_CommitHistory(benchmark::State& state) {
    Bench& b = bench_state(static_cast<int>(state.range(0)));
    if (!b.app) return state.SkipWithError(b.error.c_str());
    int step = 0;
    // The first commit reads the counts once; every later one keeps them.
    b.app->recipe.edits[0].params.insert_or_assign("exposure", 1.5);
    b.app->commit_history("Exposure");
    for (auto _ : state) {
        b.app->recipe.edits[0].params.insert_or_assign("exposure", (step++ % 200) / 100.0 - 1.0);
        b.app->commit_history("Exposure");
        benchmark::DoNotOptimize(b.app->history_rows.data());
    }
    if (!b.app->status_text.empty()) state.SkipWithError(b.app->status_text.c_str());
    state.counters["history_rows"] = static_cast<double>(b.app->history_rows.size());
}
BENCHMARK(BM_CommitHistory)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_HistoryReload(benchmark::State& state) {
    Bench& b = bench_state(static_cast<int>(state.range(0)));
    if (!b.app) return state.SkipWithError(b.error.c_str());
    for (auto _ : state) {
        auto rows = b.app->catalog.history(b.photo);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_HistoryReload)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// 20 files the catalog holds handed over at once: imported (all known), looked up, opened.
void BM_OpenPaths(benchmark::State& state) {
    Bench& b = bench_state(100);
    if (!b.app) return state.SkipWithError(b.error.c_str());
    for (auto _ : state) {
        b.app->open_paths(b.files);
        benchmark::DoNotOptimize(b.app->open_photo_id);
    }
    if (!b.app->status_text.empty()) state.SkipWithError(b.app->status_text.c_str());
    state.counters["photos"] = static_cast<double>(b.app->photos.size());
}
BENCHMARK(BM_OpenPaths)->Unit(benchmark::kMillisecond);

// The same while the grid shows a search: the hand-over lists the whole catalog again.
void BM_OpenPathsWhileSearching(benchmark::State& state) {
    Bench& b = bench_state(100);
    if (!b.app) return state.SkipWithError(b.error.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        b.app->query.search = "handed";
        b.app->reload_photos();
        state.ResumeTiming();
        b.app->open_paths(b.files);
        benchmark::DoNotOptimize(b.app->open_photo_id);
    }
    state.counters["photos"] = static_cast<double>(b.app->photos.size());
}
BENCHMARK(BM_OpenPathsWhileSearching)->Unit(benchmark::kMillisecond);

void BM_UndoPushEqual(benchmark::State& state) {
    const Recipe r = forty_edits();
    ui::UndoList list(r);
    for (auto _ : state) benchmark::DoNotOptimize(list.push("Nothing", r));
}
BENCHMARK(BM_UndoPushEqual)->Unit(benchmark::kMicrosecond);

}  // namespace
