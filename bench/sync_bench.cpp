// App::apply_edits_to of an 8-edit recipe onto 1,000 photos of a 10,000-photo catalog whose photos
// hold 8 edits each, run through edit-view frames of App::ui_frame to the end, beside a bare loop of
// Catalog::load_recipe, sync::merge_edits and Catalog::save_recipe over the same photos in the same
// iteration. Two sources take turns, so every target changes every time. Targets: the job at most
// 1.2x the bare loop; no frame of the job over 16 ms.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "bare_sqlite.hpp"
#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/library_catalog.hpp"
#include "vantorel/ui/app/frame.hpp"
#include "vantorel/ui/app/sync.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace {

using namespace vantorel;
using Clock = std::chrono::steady_clock;

constexpr int kPhotos = 10'000, kTargets = 1'000;
constexpr std::uint32_t kWidth = 1440, kHeight = 900;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Eight edits of eight tools, the first number of each moved `steps` steps off its default.
Recipe eight_edits(int steps) {
    Recipe r;
    for (std::string_view tool : {"light", "balance", "color", "hsl", "sharpen", "dehaze", "vignette", "grain"}) {
        const ToolSpec* spec = tools::find(tool);
        if (!spec) continue;
        json::Object params = tools::default_params(tool);
        for (const ToolParam& p : spec->params)
            if (const auto* n = p.value.as_number()) {
                params.insert_or_assign(std::string(p.key), std::min(n->max, n->default_ + steps * std::max(n->step, 0.01)));
                break;
            }
        r.edits.push_back(Edit::new_(tool, std::move(params), r));
    }
    return r;
}

struct SyncRun {
    bench::ScratchDir dir{"vantorel-bench-sync"};
    bench::HeadlessApp headless;
    std::vector<std::int64_t> targets;
    double time = 0;

    std::string make() {
        setenv("LP_NUM_THREADS", "2", 0);
        const auto catalog_path = dir.path() / "catalog.sqlite";
        if (!catalog::Catalog::open(catalog_path)) return "the catalog did not open";
        testing::LibraryShape shape;
        shape.photos = kPhotos;
        shape.trash_every = 0;
        if (auto filled = testing::fill_library_catalog(catalog_path, shape); !filled) return filled.error();
        {
            auto cat = catalog::Catalog::open(catalog_path);
            if (!cat) return cat.error().text();
            std::vector<std::int64_t> ids;
            sqlite3* db = bench::open_bare(catalog_path);
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, "SELECT id FROM photo ORDER BY id", -1, &stmt, nullptr);
            while (sqlite3_step(stmt) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(stmt, 0));
            sqlite3_finalize(stmt);
            sqlite3_close(db);
            if (ids.size() != kPhotos) return "the catalog does not hold its photos";
            std::vector<std::pair<std::int64_t, Recipe>> stored;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                stored.emplace_back(ids[i], eight_edits(1 + int(i % 5)));
                // Every tenth photo from the second one is a target; the first stays open.
                if (i % 10 == 1) targets.push_back(ids[i]);
            }
            if (auto saved = cat->save_recipes(stored); !saved) return saved.error().text();
        }
        ui::LaunchOptions options;
        options.catalog = catalog_path;
        options.models = dir.path() / "models";
        options.view = ui::ViewMode::Edit;
        auto made = bench::headless_app("bench-sync", options);
        if (!made) return made.error();
        headless = std::move(*made);
        ui::theme::install_fonts(headless.gui->context());
        if (targets.size() != kTargets) return "not 1,000 targets";
        frame();
        frame();
        return {};
    }

    void frame() { bench::app_frame(headless, time, ImVec2(kWidth, kHeight)); }
};

// Each iteration: the bare loop with one source, then the job through frames with the other (so
// both change every photo), then the two swap. The manual time is the job's.
void BM_SyncThousandOfTenThousandThroughFrames(benchmark::State& state) {
    SyncRun* f = bench::made_once<SyncRun>(state);
    if (!f) return;
    ui::App& app = *f->headless.app;
    const Recipe sources[2] = {eight_edits(7), eight_edits(9)};
    const std::vector<std::string> keys = ui::sync::sync_group_keys(sources[0]);
    double bare_ms = 0, job_ms = 0, closing_ms = 0, slice_max = 0, close_max = 0, frames = 0, empty_frame = 0;
    double over_16 = 0, bare_slow = 0, bare_target_max = 0;
    int turn = 0;
    std::int64_t iterations = 0;
    for (auto _ : state) {
        const Recipe& bare_source = sources[turn];
        const Recipe& job_source = sources[1 - turn];
        turn = 1 - turn;

        auto start = Clock::now();
        for (const std::int64_t id : f->targets) {
            const auto one = Clock::now();
            auto stored = app.catalog.load_recipe(id);
            if (!stored) state.SkipWithError(stored.error().text().c_str());
            const Recipe merged = ui::sync::merge_edits(*stored, bare_source, keys);
            if (auto saved = app.catalog.save_recipe(id, merged, "Sync edits"); !saved)
                state.SkipWithError(saved.error().text().c_str());
            // A target over 4 ms would push a frame's 12 ms slice past 16 ms.
            const double took = ms_since(one);
            bare_slow += took > 4 ? 1 : 0;
            bare_target_max = std::max(bare_target_max, took);
        }
        bare_ms += ms_since(start);

        // A frame without the job, for what the rest of the frame costs.
        start = Clock::now();
        f->frame();
        empty_frame += ms_since(start);

        start = Clock::now();
        app.apply_edits_to(job_source, keys, f->targets, "Sync edits");
        double this_job = ms_since(start);
        while (app.edits_job) {
            const bool last = app.edits_job->next == app.edits_job->targets.size();
            const auto frame_start = Clock::now();
            f->frame();
            const double took = ms_since(frame_start);
            this_job += took;
            frames += 1;
            // The frame that reloads the library and writes the status follows the last slice or ends it.
            if (app.edits_job && !last) {
                slice_max = std::max(slice_max, took);
                over_16 += took > 16 ? 1 : 0;
            } else {
                close_max = std::max(close_max, took);
                closing_ms += took;
            }
        }
        if (app.status_text != "1000 photos changed") state.SkipWithError(app.status_text.c_str());
        job_ms += this_job;
        state.SetIterationTime(this_job / 1000.0);
        ++iterations;
    }
    const double n = static_cast<double>(std::max<std::int64_t>(iterations, 1));
    state.counters["bare_ms"] = bare_ms / n;
    state.counters["job_ms"] = job_ms / n;
    state.counters["job_over_bare"] = job_ms / bare_ms;
    state.counters["targets_over_bare"] = (job_ms - closing_ms) / bare_ms;
    state.counters["closing_ms"] = closing_ms / n;
    state.counters["slice_frames_over_16ms"] = over_16 / n;
    state.counters["bare_targets_over_4ms"] = bare_slow / n;
    state.counters["bare_target_max_ms"] = bare_target_max;
    state.counters["bare_us_per_target"] = 1000 * bare_ms / n / kTargets;
    state.counters["job_us_per_target"] = 1000 * job_ms / n / kTargets;
    state.counters["frames"] = frames / n;
    state.counters["slice_frame_max_ms"] = slice_max;
    state.counters["closing_frame_max_ms"] = close_max;
    state.counters["frame_without_job_ms"] = empty_frame / n;
}
BENCHMARK(BM_SyncThousandOfTenThousandThroughFrames)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

// What the closing frame holds beside the status: one reload of the 10,000-photo library.
void BM_ReloadPhotosOfTenThousand(benchmark::State& state) {
    SyncRun* f = bench::made_once<SyncRun>(state);
    if (!f) return;
    for (auto _ : state) f->headless.app->reload_photos();
}
BENCHMARK(BM_ReloadPhotosOfTenThousand)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
