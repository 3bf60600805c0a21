// The one door of every edit: App::commit_history of a 40-edit recipe on a photo with 100 history
// rows stored (equality, push, save with its history row, history reload, sidebar counts), beside
// the history reload alone and UndoList::push of an equal recipe (the no-change path).
// Target: a commit within one 16 ms frame.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "scratch.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/gpu/gpu.hpp"
#include "vantorel/ui/app/app.hpp"

namespace {

using namespace vantorel;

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

struct Bench {
    bench::ScratchDir dir{"vantorel-app-bench"};
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;
    std::int64_t photo = 0;
    std::string error;

    Bench() {
        const auto picture = dir.path() / "a.jpg";
        std::vector<float> pixels(32 * 24 * 4, 0.5f);
        if (!codecs::export_::encode_file(picture, 32, 24, pixels, ExportOptions(), true)) {
            error = "cannot write the photo";
            return;
        }
        ui::LaunchOptions options;
        options.catalog = dir.path() / "catalog.sqlite";
        options.models = dir.path() / "models";
        {
            auto cat = catalog::Catalog::open(options.catalog);
            const std::filesystem::path paths[] = {picture};
            if (!cat) {
                error = cat.error().text();
                return;
            }
            auto report = catalog::import::import_files(*cat, paths);
            if (!report || report->added.empty()) {
                error = "cannot import the photo";
                return;
            }
            photo = report->added[0];
            Recipe r = forty_edits();
            for (int i = 0; i < 100; ++i) {
                r.edits[0].params.insert_or_assign("exposure", i / 100.0);
                (void)cat->save_recipe(photo, r, "Exposure");
            }
        }
        auto adapter = gpu::Instance::create().request_adapter();
        if (!adapter) {
            error = "no headless GPU adapter";
            return;
        }
        auto device = adapter->request_device({"app-bench", {}});
        if (!device) {
            error = device.error().message;
            return;
        }
        auto made_gui = ui::gui::Gui::create(*device);
        if (!made_gui) {
            error = made_gui.error();
            return;
        }
        gui = std::move(*made_gui);
        auto made = ui::App::new_(*gui, std::nullopt, options);
        if (!made) {
            error = made.error().text();
            return;
        }
        app = std::move(*made);
    }
};

Bench& bench_state() {
    static Bench b;
    return b;
}

void BM_CommitHistory(benchmark::State& state) {
    Bench& b = bench_state();
    if (!b.app) return state.SkipWithError(b.error.c_str());
    int step = 0;
    for (auto _ : state) {
        b.app->recipe.edits[0].params.insert_or_assign("exposure", (step++ % 200) / 100.0 - 1.0);
        b.app->commit_history("Exposure");
        benchmark::DoNotOptimize(b.app->history_rows.data());
    }
    if (!b.app->status_text.empty()) state.SkipWithError(b.app->status_text.c_str());
    state.counters["history_rows"] = static_cast<double>(b.app->history_rows.size());
}
BENCHMARK(BM_CommitHistory)->Unit(benchmark::kMillisecond);

void BM_HistoryReload(benchmark::State& state) {
    Bench& b = bench_state();
    if (!b.app) return state.SkipWithError(b.error.c_str());
    for (auto _ : state) {
        auto rows = b.app->catalog.history(b.photo);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_HistoryReload)->Unit(benchmark::kMillisecond);

void BM_UndoPushEqual(benchmark::State& state) {
    const Recipe r = forty_edits();
    ui::UndoList list(r);
    for (auto _ : state) benchmark::DoNotOptimize(list.push("Nothing", r));
}
BENCHMARK(BM_UndoPushEqual)->Unit(benchmark::kMicrosecond);

}  // namespace
