// The external editors on the UI thread: the pump's loading step when the list is current (one
// path comparison), the EXTERNAL EDITORS section of Settings drawn with 50 editors in one toolkit
// frame, an idle pump with nothing watched, and a pump holding a watch pass over 100 watched
// copies (one file time read each). Targets (CPU time): under 1 µs, under 0.3 ms, under 5 µs and
// under 1 ms.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/export/ext_editors.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/views/settings/settings.hpp"

namespace {

using namespace vantorel;
namespace fs = std::filesystem;

struct Bench {
    bench::ScratchDir dir{"vantorel-ext-editors-bench"};
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;
    double time = 0;
    std::string error;

    Bench() {
        std::vector<Editor> editors;
        for (int i = 0; i < 50; ++i)
            editors.push_back(Editor::new_("Editor " + std::to_string(i), "/opt/editor-" + std::to_string(i)));
        std::ofstream(dir.path() / "external-editors.json") << editors_to_pretty_json(editors);
        ui::LaunchOptions options;
        options.catalog = dir.path() / "catalog.sqlite";
        options.models = dir.path() / "models";
        auto made = bench::headless_app("bench-ext-editors", options);
        if (!made) {
            error = made.error();
            return;
        }
        gui = std::move(made->gui);
        app = std::move(made->app);
        ui::ext_editors::load_list(app->editor_state, app->catalog.path());
    }

    void section_frame() {
        bench::settings_frame(*gui, time, [&](const ui::theme::Palette& p) {
            ui::settings::external_editors_section(*gui, *app, p);
        });
    }
};

Bench* bench_made(benchmark::State& state) {
    static Bench b;
    if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return nullptr;
    }
    return &b;
}

void BM_LoadStepCurrentList(benchmark::State& state) {
    Bench* b = bench_made(state);
    if (!b) return;
    for (auto _ : state) ui::ext_editors::load_list(b->app->editor_state, b->app->catalog.path());
    if (b->app->editor_state.editors.size() != 50) state.SkipWithError("the list was not read");
}
BENCHMARK(BM_LoadStepCurrentList);

void BM_EditorsSectionFrame(benchmark::State& state) {
    Bench* b = bench_made(state);
    if (!b) return;
    b->section_frame();
    for (auto _ : state) b->section_frame();
}
BENCHMARK(BM_EditorsSectionFrame)->Unit(benchmark::kMicrosecond);

void BM_PumpIdle(benchmark::State& state) {
    Bench* b = bench_made(state);
    if (!b) return;
    b->app->editor_state.watched.clear();
    for (auto _ : state) ui::ext_editors::pump(*b->gui, *b->app);
}
BENCHMARK(BM_PumpIdle);

// Every iteration a due pass: 100 copies, none changed since the last look.
void BM_PumpWatchPass(benchmark::State& state) {
    Bench* b = bench_made(state);
    if (!b) return;
    ui::ext_editors::EditorState& editors = b->app->editor_state;
    editors.watched.clear();
    for (int i = 0; i < 100; ++i) {
        const fs::path copy = b->dir.path() / ("copy-" + std::to_string(i) + "-Edit.tif");
        std::ofstream(copy) << "tif";
        editors.watched.push_back({copy, 1000 + i, fs::last_write_time(copy)});
    }
    for (auto _ : state) {
        editors.last_check.reset();
        ui::ext_editors::pump(*b->gui, *b->app);
    }
    editors.watched.clear();
}
BENCHMARK(BM_PumpWatchPass)->Unit(benchmark::kMicrosecond);

}  // namespace
