// The library's header, chips and details: one headless frame of the Library view at 1440 x 900
// over 10,000 and 100,000 photos of the shared shape with 5,000 keywords, the open photo holding
// 50 of them, with the "Keywords" menu closed and open; the toolkit pass (thread CPU time) and the
// draw on llvmpipe apart. The two passes are timed in turn in each iteration, so that the ratio
// holds on a loaded machine. Then App::reload_photos after a chip click (the Pick chip on).
// Targets: the pass with the menu open under 8 ms of CPU time, within 1.2x of the pass with it
// closed.

#include <benchmark/benchmark.h>
#include <imgui_internal.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bare_sqlite.hpp"
#include "library_frame.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/library_catalog.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/layout.hpp"

namespace {

using namespace vantorel;
using bench::thread_cpu_ms;

// The "Keywords" pill: the filter bar's right end on the chips' middle line.
constexpr float kKeywordsX = bench::LibraryFrame::kWidth - 288 - 12 - 20;
constexpr float kChipsMid = bench::LibraryFrame::kHeight - 18;

struct FiltersApp : bench::LibraryFrame {
    static testing::LibraryShape shape_of(int photos) {
        testing::LibraryShape shape;
        shape.photos = photos;
        shape.keywords = 5'000;
        return shape;
    }
    explicit FiltersApp(int photos)
        : LibraryFrame("vantorel-filters-bench-" + std::to_string(photos), shape_of(photos)) {
        if (!error.empty()) return;
        app->reload_photos();
        if (app->photos.empty()) {
            error = "no photos listed";
            return;
        }
        // The open photo with 50 keywords.
        const std::int64_t id = app->photos.front().id;
        sqlite3* db = bench::open_bare(app->catalog.path());
        bench::exec_sql(db, fmt::format("DELETE FROM photo_keyword WHERE photo = {0};"
                                        "INSERT INTO photo_keyword(photo, keyword) SELECT {0}, id FROM keyword "
                                        "ORDER BY id LIMIT 50",
                                        id));
        sqlite3_close(db);
        app->reload_photos();
        app->select_only_and_open(id);
        pass();
        pass();
    }
    // One pass with the pointer at `at` and the primary button as given.
    void pass_at(ImVec2 at, bool down) {
        ui::gui::Input input;
        input.time = time;
        input.pointer = at;
        input.buttons[0] = down;
        time += 1.0 / 60.0;
        gui->begin_frame(std::move(input), ImVec2(kWidth, kHeight));
        ui::app_layout(*app, *gui);
        gui->end_frame();
    }
    bool menu_open() {
        ImGui::SetCurrentContext(gui->context());
        return !GImGui->OpenPopupStack.empty();
    }
    void set_menu(bool open) {
        ImGui::SetCurrentContext(gui->context());
        if (!open) {
            if (menu_open()) ImGui::ClosePopupToLevel(0, true);
        } else if (!menu_open()) {
            pass_at(ImVec2(kKeywordsX, kChipsMid), false);
            pass_at(ImVec2(kKeywordsX, kChipsMid), true);
            pass_at(ImVec2(kKeywordsX, kChipsMid), false);
        }
        pass();
        pass();
    }
};

FiltersApp* filters_app(benchmark::State& state, int photos) {
    static std::map<int, std::unique_ptr<FiltersApp>> made;
    auto& entry = made[photos];
    if (!entry) entry = std::make_unique<FiltersApp>(photos);
    if (!entry->error.empty()) {
        state.SkipWithError(entry->error.c_str());
        return nullptr;
    }
    return entry.get();
}

// Each iteration: a pass with the menu closed, then one with it open; the reported time is the
// open one's, with both means and their ratio as counters.
void BM_FiltersToolkitPass(benchmark::State& state) {
    FiltersApp* f = filters_app(state, static_cast<int>(state.range(0)));
    if (!f) return;
    double closed_total = 0, open_total = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f->set_menu(false);
        const double c0 = thread_cpu_ms();
        f->pass();
        const double closed = thread_cpu_ms() - c0;
        f->draw();
        f->set_menu(true);
        if (!f->menu_open()) {
            state.SkipWithError("the Keywords menu did not open");
            return;
        }
        state.ResumeTiming();
        const double o0 = thread_cpu_ms();
        f->pass();
        const double open = thread_cpu_ms() - o0;
        state.SetIterationTime(open / 1e3);
        state.PauseTiming();
        f->draw();
        state.ResumeTiming();
        closed_total += closed;
        open_total += open;
        ++n;
    }
    if (n == 0) return;
    state.counters["closed_ms"] = closed_total / static_cast<double>(n);
    state.counters["open_ms"] = open_total / static_cast<double>(n);
    state.counters["open_over_closed"] = open_total / closed_total;
    state.counters["keywords"] = static_cast<double>(f->app->keywords.size());
}
BENCHMARK(BM_FiltersToolkitPass)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_FiltersDrawOnLlvmpipe(benchmark::State& state) {
    FiltersApp* f = filters_app(state, static_cast<int>(state.range(0)));
    if (!f) return;
    f->set_menu(state.range(1) != 0);
    for (auto _ : state) {
        state.PauseTiming();
        f->pass();
        state.ResumeTiming();
        f->draw();
    }
}
BENCHMARK(BM_FiltersDrawOnLlvmpipe)->ArgsProduct({{10'000}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(0.5);

// App::reload_photos after the Pick chip's change, alternating on and off.
void BM_ReloadAfterChip(benchmark::State& state) {
    FiltersApp* f = filters_app(state, static_cast<int>(state.range(0)));
    if (!f) return;
    f->set_menu(false);
    bool on = false;
    for (auto _ : state) {
        on = !on;
        f->app->query.flag = on ? std::optional(catalog::PickFlag::Pick) : std::nullopt;
        f->app->reload_photos();
    }
    f->app->query.flag.reset();
    f->app->reload_photos();
}
BENCHMARK(BM_ReloadAfterChip)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
