// The catalog's health and backups in the window.
// - One headless frame (the toolkit pass: layout and draw lists, no GPU draw) of the library with
//   the Settings window open and 200 backup files in the backups folder, which the section lists
//   and reads again every frame. Target: under 8 ms of CPU time.
// - "Back up now" and a restore as the App runs them on the UI thread (the restore with its
//   reload of the library), on catalogs of 10,000 and 100,000 photos from the shared library
//   maker (folders, stacks, keywords, albums): how long they hold a
//   frame, so that a later change can decide whether they move to a worker. The catalog calls
//   alone, beside the sqlite3 shell, are bench-care's.

#include <benchmark/benchmark.h>

#include <utime.h>

#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "headless_app.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/library_catalog.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/gui/gui.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel;
using vantorel::testing::TempDir;

constexpr std::uint32_t kWidth = 1440, kHeight = 900;

// The process's toolkit context on a headless device; null without a device.
ui::gui::Gui* toolkit() {
    static std::unique_ptr<ui::gui::Gui> gui = [] {
        setenv("LP_NUM_THREADS", "2", 0);
        auto made = bench::headless_gui("bench-catalog-ui");
        return made ? std::move(*made) : std::unique_ptr<ui::gui::Gui>();
    }();
    return gui.get();
}

// An App over a catalog of `photos` photos, its first check taken; a backup of it to restore.
struct Fixture {
    TempDir dir{"vantorel-bench-catalog-ui"};
    fs::path catalog = dir / "catalog.sqlite";
    fs::path backup = dir / "restore-from.sqlite";
    std::unique_ptr<ui::App> app;
    double time = 0;
    std::string error;

    Fixture(ui::gui::Gui& gui, int photos) {
        {
            auto cat = catalog::Catalog::open(catalog);
            if (!cat) {
                error = cat.error().text();
                return;
            }
        }
        if (photos > 0) {
            testing::LibraryShape shape;
            shape.photos = photos;
            if (auto filled = testing::fill_library_catalog(catalog, shape); !filled) {
                error = filled.error();
                return;
            }
        }
        {
            auto cat = catalog::Catalog::open(catalog);
            if (!cat || !cat->backup_to(backup)) {
                error = "the backup to restore from could not be made";
                return;
            }
        }
        ui::LaunchOptions options;
        options.catalog = catalog;
        options.models = dir / "models";
        auto made = ui::App::new_(gui, std::nullopt, options);
        if (!made) {
            error = made.error().text();
            return;
        }
        app = std::move(*made);
        (void)app->catalog.set_meta("backup.every", "manual");
        settle();
    }
    // Waits for the running check's report.
    void settle() {
        app->poll_catalog_check();
        while (app->check_results) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            app->poll_catalog_check();
        }
    }
    // The toolkit pass of one frame of the whole window.
    void layout(ui::gui::Gui& gui) {
        ui::gui::Input input;
        input.time = time;
        input.pointer = ImVec2(700, 450);
        time += 1.0 / 60.0;
        gui.begin_frame(std::move(input), ImVec2(kWidth, kHeight));
        ui::app_layout(*app, gui);
        gui.end_frame();
    }
};

Fixture* fixture(benchmark::State& state, int photos) {
    ui::gui::Gui* gui = toolkit();
    if (!gui) {
        state.SkipWithError("no headless GPU device");
        return nullptr;
    }
    static std::map<int, std::unique_ptr<Fixture>> made;
    auto& f = made[photos];
    if (!f) f = std::make_unique<Fixture>(*gui, photos);
    if (!f->app) {
        state.SkipWithError(f->error.c_str());
        return nullptr;
    }
    return f.get();
}

void BM_SettingsFrameWith200Backups(benchmark::State& state) {
    Fixture* f = fixture(state, 0);
    if (!f) return;
    const fs::path folder = f->app->catalog.backups_dir();
    fs::create_directories(folder);
    for (int i = 0; i < 200; ++i) {
        const fs::path file = folder / fmt::format("catalog-2024-01-{:03}-auto.sqlite", i);
        std::ofstream(file) << std::string(static_cast<std::size_t>(1000 + i * 5000), 'x');
        const ::utimbuf at{1'700'000'000 + i * 3600, 1'700'000'000 + i * 3600};
        ::utime(file.c_str(), &at);
    }
    f->app->settings_window_open = true;
    ui::gui::Gui& gui = *toolkit();
    for (int i = 0; i < 3; ++i) f->layout(gui);  // the font atlas and the window's first sizes
    for (auto _ : state) f->layout(gui);
    state.counters["backups"] = static_cast<double>(f->app->catalog.backups().size());
    f->app->settings_window_open = false;
    fs::remove_all(folder);
}
BENCHMARK(BM_SettingsFrameWith200Backups)->Unit(benchmark::kMillisecond);

void BM_BackUpNow(benchmark::State& state) {
    Fixture* f = fixture(state, static_cast<int>(state.range(0)));
    if (!f) return;
    for (auto _ : state) {
        f->app->back_up_catalog();
        state.PauseTiming();
        if (!f->app->backup_note.starts_with("Backup made: "))
            return state.SkipWithError(f->app->backup_note.c_str());
        fs::remove_all(f->app->catalog.backups_dir());
        state.ResumeTiming();
    }
    state.counters["photos"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_BackUpNow)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The restore with what follows it on the UI thread (the photo list reloaded, a check started);
// the check itself runs on its worker and is waited for outside the timing.
void BM_RestoreNow(benchmark::State& state) {
    Fixture* f = fixture(state, static_cast<int>(state.range(0)));
    if (!f) return;
    ui::gui::Gui& gui = *toolkit();
    for (auto _ : state) {
        f->app->restore_catalog_backup(f->backup, gui);
        state.PauseTiming();
        if (!f->app->backup_note.starts_with("Restored. "))
            return state.SkipWithError(f->app->backup_note.c_str());
        f->settle();
        fs::remove_all(f->app->catalog.backups_dir());
        state.ResumeTiming();
    }
    state.counters["listed"] = static_cast<double>(f->app->photos.size());
}
BENCHMARK(BM_RestoreNow)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
