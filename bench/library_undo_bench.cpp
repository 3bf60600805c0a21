// The library's undo and the Rename photos window on 10,000 photos: one headless frame with the
// window open over all of them selected (previews unchanged), the first frame after the pattern
// changed and a full preview pass alone; trashing all 10,000 and its undo beside
// Catalog::set_trashed with one App::reload_photos alone; and the two commands that hold the UI
// thread: renaming 1,000 files (with its undo) and emptying a Trash of 1,000 photos into the
// system recycle bin (their catalog parts are bench-organize's).
// Targets: the frame with unchanged previews under 8 ms of CPU time; trash and undo each within
// 1.2 times set_trashed plus one reload.

#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "headless_app.hpp"
#include "in_turn.hpp"
#include "scratch.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/library_catalog.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/views/library/rename_ui.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel;
using bench::median;
using bench::wall_ms;

constexpr float kWidth = 1440, kHeight = 900;

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A home with its own recycle bin on the scratch folder's file system (GLib reads it once).
void use_scratch_home() {
    static const bool set = [] {
        const fs::path home = bench::scratch_dir("vantorel-library-undo-bench") / "home";
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        return true;
    }();
    (void)set;
}

// An App without an engine over a catalog of 10,000 photos (every n-th in the Trash), stacks
// open so that every photo outside the Trash is listed.
struct UndoApp {
    fs::path dir;
    bench::HeadlessApp headless;
    std::string error;
    double time = 0;

    UndoApp(const std::string& name, int trash_every) {
        use_scratch_home();
        dir = bench::scratch_dir("vantorel-library-undo-bench") / name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        ui::LaunchOptions options;
        options.catalog = dir / "catalog.sqlite";
        options.models = dir / "models";
        testing::LibraryShape shape;
        shape.photos = 10'000;
        shape.trash_every = trash_every;
        shape.root = dir / "photos";
        shape.make_folders = true;
        auto made = bench::library_headless_app("library-undo-bench", options, shape);
        if (!made) {
            error = made.error();
            return;
        }
        headless = std::move(*made);
        app().query.stacks_open = true;
        app().reload_photos();
    }
    ui::App& app() { return *headless.app; }
    bool ok() const { return headless.app != nullptr; }
    void select_all() {
        app().selection.clear();
        for (const catalog::PhotoRecord& p : app().photos) app().selection.insert(p.id);
    }
    // The toolkit pass of one frame of the whole window, as App::ui_frame runs it.
    void frame() {
        ui::gui::Input input;
        input.time = time;
        input.pointer = ImVec2(20, 880);
        time += 1.0 / 60.0;
        headless.gui->begin_frame(std::move(input), ImVec2(kWidth, kHeight));
        app().ui_frame(*headless.gui, {false});
        headless.gui->end_frame();
    }
    // Empty files where the listed photos' rows say they are, for the first `n`.
    void write_files(std::size_t n) {
        for (std::size_t i = 0; i < n && i < app().photos.size(); ++i) std::ofstream(app().photos[i].path) << i;
    }
};

UndoApp& shared_app() {
    static std::unique_ptr<UndoApp> made;
    if (!made) made = std::make_unique<UndoApp>("shared", 0);
    return *made;
}

// Frames with the window open over all 10,000 photos and the pattern left alone.
void BM_RenameWindowFrameUnchanged(benchmark::State& state) {
    UndoApp& b = shared_app();
    if (!b.ok()) return state.SkipWithError(b.error.c_str());
    b.select_all();
    b.app().rename_template = "{name}-{seq:5}";
    b.frame();
    b.frame();
    std::vector<double> cpu;
    for (auto _ : state) {
        const double t0 = cpu_ms();
        b.frame();
        cpu.push_back(cpu_ms() - t0);
    }
    if (b.app().rename_previews.targets.size() != 10'000) return state.SkipWithError("not every photo is a target");
    state.counters["targets"] = static_cast<double>(b.app().rename_previews.targets.size());
    state.counters["cpu_ms"] = median(cpu);
    b.app().rename_template.reset();
}
BENCHMARK(BM_RenameWindowFrameUnchanged)->Unit(benchmark::kMillisecond);

// The first frame after the pattern changed, and a full preview pass alone.
void BM_RenameWindowFrameAfterAnEdit(benchmark::State& state) {
    UndoApp& b = shared_app();
    if (!b.ok()) return state.SkipWithError(b.error.c_str());
    b.select_all();
    const std::vector<std::int64_t> ids = b.app().selected_ids();
    int n = 0;
    std::vector<double> frame_cpu, pass;
    for (auto _ : state) {
        b.app().rename_template = fmt::format("{{date}}_{{name}}-{}", ++n);
        const double t0 = cpu_ms();
        b.frame();
        frame_cpu.push_back(cpu_ms() - t0);
        ui::RenamePreviews previews;
        const double t1 = wall_ms();
        ui::views::refresh_rename_previews(previews, "{date}_{name}-x", b.app().photos, ids);
        pass.push_back(wall_ms() - t1);
    }
    state.counters["frame_cpu_ms"] = median(frame_cpu);
    state.counters["preview_pass_ms"] = median(pass);
    b.app().rename_template.reset();
}
BENCHMARK(BM_RenameWindowFrameAfterAnEdit)->Iterations(15)->Unit(benchmark::kMillisecond);

// In turn: trashing all 10,000 through the App and its undo, then Catalog::set_trashed of the same
// ids both ways, each followed by one reload. Medians (ms) and the ratios.
void BM_TrashAllAndUndoBesideTheirParts(benchmark::State& state) {
    UndoApp& b = shared_app();
    if (!b.ok()) return state.SkipWithError(b.error.c_str());
    ui::App& app = b.app();
    bench::BesideParts m;
    for (auto _ : state) {
        b.select_all();
        const std::vector<std::int64_t> ids = app.selected_ids();
        const bool undone = m.turn([&] { app.trash_selected(true); }, [&] { return app.undo_library_action(); },
                                   [&] {
                                       (void)app.catalog.set_trashed(ids, true);
                                       app.reload_photos();
                                   },
                                   [&] {
                                       (void)app.catalog.set_trashed(ids, false);
                                       app.reload_photos();
                                   });
        if (!undone) return state.SkipWithError("nothing to undo");
    }
    if (app.photos.size() != 10'000 || app.status_text != "Undone") return state.SkipWithError("the undo did not hold");
    state.counters["trash_ms"] = median(m.action);
    state.counters["undo_ms"] = median(m.undo);
    state.counters["set_trashed_reload_ms"] = median(m.in);
    state.counters["put_back_reload_ms"] = median(m.out);
    state.counters["trash_ratio"] = median(m.action_ratio);
    state.counters["undo_ratio"] = median(m.undo_ratio);
}
BENCHMARK(BM_TrashAllAndUndoBesideTheirParts)->Iterations(9)->Unit(benchmark::kMillisecond);

// 1,000 files renamed through the App (what holds the frame), then named back by its undo.
void BM_Rename1000Files(benchmark::State& state) {
    UndoApp& b = shared_app();
    if (!b.ok()) return state.SkipWithError(b.error.c_str());
    ui::App& app = b.app();
    b.write_files(1'000);
    std::vector<double> undo;
    int n = 0;
    for (auto _ : state) {
        std::vector<catalog::rename::RenameItem> items;
        ++n;
        for (std::size_t i = 0; i < 1'000; ++i) items.push_back({app.photos[i].id, fmt::format("r{}-{:04}", n, i)});
        app.rename_photos(std::move(items));
        state.PauseTiming();
        if (app.status_text != "Renamed 1000 files \u2014 \u2318Z to undo") {
            state.SkipWithError(app.status_text.c_str());
            break;
        }
        const double t = wall_ms();
        app.undo_library_action();
        undo.push_back(wall_ms() - t);
        state.ResumeTiming();
    }
    state.counters["undo_ms"] = median(undo);
}
BENCHMARK(BM_Rename1000Files)->Iterations(3)->Unit(benchmark::kMillisecond);

// "Move files to Trash" with 1,000 photos in the catalog Trash, their files on disk; a fresh
// catalog for each run.
void BM_EmptyTrashOf1000(benchmark::State& state) {
    int run = 0;
    // Made and dropped while the timing is paused.
    std::unique_ptr<UndoApp> b;
    for (auto _ : state) {
        state.PauseTiming();
        b.reset();
        b = std::make_unique<UndoApp>("empty-" + std::to_string(run++), 10);
        if (!b->ok()) {
            state.SkipWithError(b->error.c_str());
            break;
        }
        ui::App& app = b->app();
        app.query.source = catalog::source::Trash{};
        app.reload_photos();
        if (app.photos.size() != 1'000) {
            state.SkipWithError("the Trash does not hold 1,000 photos");
            break;
        }
        b->write_files(1'000);
        state.ResumeTiming();
        app.move_trashed_files_to_trash();
        state.PauseTiming();
        if (app.status_text != "Moved 1000 files to the system Trash") state.SkipWithError(app.status_text.c_str());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EmptyTrashOf1000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
