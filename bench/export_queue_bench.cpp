// The export queue from the window.
// - A job of 50 photos (links to the 18-megapixel benchmark photograph) exported as 2048-px JPEGs
//   through run_export_job, beside a plain loop of render_photo_to_file over the same photos on one
//   engine: target within 1.05x (naming, options, placement and XMP cost nothing visible).
// - App::spawn_export_job of 1,000 photos with all metadata kept, the XMP packets built on the UI
//   thread: target under 200 ms; 10,000 reported.
// - One Tasks window frame with 50 tasks and 1,000 failures of 10 messages: target under 0.5 ms.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bare_sqlite.hpp"
#include "scratch.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/codecs/assets.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/gpu/gpu.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/export/export_queue.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/views/export/tasks_window.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel;
namespace eq = ui::export_queue;
using ui::ExportJobItem;

// Both job benchmarks test for this file first and skip themselves when it is absent; the library
// benchmarks below never touch it.
const fs::path kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
// Sets how many links are made and the number the job's done counter has to reach for a run to
// count.
constexpr int kJobPhotos = 50;

// Returns null with `error` filled by the first step that fails, so callers can hand the text
// straight to SkipWithError. On success `error` is left as it was.
std::shared_ptr<gpu::Device> headless_device(std::string& error) {
    // The last argument 0 keeps a value already in the environment, so the thread count can be set
    // from outside. It has to be in place before the adapter is requested.
    setenv("LP_NUM_THREADS", "2", 0);
    auto adapter = gpu::Instance::create().request_adapter();
    if (!adapter) {
        error = "no headless GPU adapter";
        return nullptr;
    }
    auto device = adapter->request_device({"bench-export-queue", {}});
    if (!device) {
        error = device.error().message;
        return nullptr;
    }
    return *device;
}

// 50 links to the photograph, each a catalog-like record of its own.
struct Photos {
    fs::path dir = bench::scratch_dir("vantorel-bench-export-queue") / "photos";
    std::vector<ExportJobItem> items;

    Photos() {
        fs::create_directories(dir);
        for (int i = 0; i < kJobPhotos; ++i) {
            const fs::path link = dir / fmt::format("elephants-{:02}.jpg", i);
            std::error_code ec;
            // fs::exists follows the link, so links that still resolve are kept from earlier runs
            // and only missing ones are made.
            if (!fs::exists(link)) fs::create_symlink(kPhoto, link, ec);
            ExportJobItem item;
            item.record.id = i + 1;
            item.record.path = link.string();
            item.record.name = link.filename().string();
            // The size is stated rather than read from the photograph; it must match the file
            // behind kPhoto if that changes.
            item.record.width = 5640;
            item.record.height = 3172;
            items.push_back(std::move(item));
        }
    }
};

// Shared by the queue job and the plain loop so that both do the same resize and encode; changing
// it for one alone would make the 1.05x comparison meaningless.
ExportOptions web_jpeg() {
    ExportOptions o;
    o.max_edge = 2048;
    o.quality = 90;
    return o;
}

// Empties the folder of whatever an earlier pass wrote. `name` must not be "photos", which holds
// the links the jobs read.
fs::path fresh_folder(const std::string& name) {
    const fs::path folder = bench::scratch_dir("vantorel-bench-export-queue") / name;
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    return folder;
}

void BM_QueueJob50(benchmark::State& state) {
    if (!fs::exists(kPhoto)) return state.SkipWithError("mate-backgrounds missing");
    std::string error;
    auto device = headless_device(error);
    if (!device) return state.SkipWithError(error.c_str());
    // Static because the function is entered once per repetition; the links and records are built
    // on the first entry, after the skips above, and reused.
    static const Photos photos;
    for (auto _ : state) {
        state.PauseTiming();
        eq::ExportTask task;
        eq::ExportJob job;
        job.photos = photos.items;
        job.options = web_jpeg();
        job.out_dir = fresh_folder("job");
        job.device = device;
        job.queue = device->queue();
        // Ties the job to the task's counters and log. It has to come before the move below, since
        // `task` is the only view of the result once the job has been given away.
        eq::share_task(job, task);
        state.ResumeTiming();
        eq::run_export_job(std::move(job));
        // The count and the empty log are both required, so a run with failed photos is never
        // reported as a timing.
        if (task.done->load() != kJobPhotos || !task.log->entries.empty())
            return state.SkipWithError("the job did not write every photo");
    }
}

void BM_PlainLoop50(benchmark::State& state) {
    if (!fs::exists(kPhoto)) return state.SkipWithError("mate-backgrounds missing");
    std::string error;
    auto device = headless_device(error);
    if (!device) return state.SkipWithError(error.c_str());
    static const Photos photos;
    // These three are made once, outside the timed part; `cancel` is const and stays false, so no
    // render is cut short.
    const ai::AiContext ai = ai::AiContext::on_demand("");
    const codecs::assets::RenderAssets assets;
    const std::atomic<bool> cancel{false};
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path out = fresh_folder("loop");
        state.ResumeTiming();
        // The worker makes its engine per job; so does the loop.
        engine::Engine engine = engine::Engine::new_(device, device->queue());
        for (const ExportJobItem& item : photos.items) {
            // Each output takes its link's name, elephants-00.jpg to elephants-49.jpg, so the 50
            // files stay distinct in the emptied folder.
            auto written = eq::render_photo_to_file(engine, item.record.path, item.recipe, out / item.record.name,
                                                    web_jpeg(), ai, assets, false, cancel, eq::Collision::Replace);
            if (!written) return state.SkipWithError(written.error().c_str());
        }
    }
}

// An App with an engine over a catalog of `count` photo rows with titles, ratings and creators.
struct Library {
    // Empty means the library is complete. The constructor returns early on failure and leaves
    // `gui` or `app` null, so callers must look here before using them.
    std::string error;
    std::shared_ptr<gpu::Device> device;
    // Members are destroyed in reverse order: the App goes before the Gui it was built on, and
    // both before this handle to the device.
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;
    std::vector<std::int64_t> ids;

    explicit Library(int count) {
        const fs::path dir = bench::scratch_dir("vantorel-bench-export-queue") / fmt::format("lib-{}", count);
        fs::create_directories(dir);
        ui::LaunchOptions options;
        options.catalog = dir / "catalog.sqlite";
        options.models = dir / "models";
        { auto made = catalog::Catalog::open(options.catalog); }
        // Opening the catalog above created its tables, and that handle is closed again by now.
        // The recursive query then makes all rows in one transaction: row 7 becomes
        // /p/IMG_000007.JPG with rating 7 % 6 = 1.
        sqlite3* db = bench::open_bare(options.catalog);
        bench::exec_sql(db, fmt::format(R"sql(
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0})
INSERT INTO photo(path, name, name_key, ext, folder, kind, width, height, added, rating, title, creator, copyright)
SELECT printf('/p/IMG_%06d.JPG', i), printf('IMG_%06d.JPG', i), printf('img_%06d.jpg', i), 'jpg', '/p', 'image',
       6000, 4000, i, i % 6, printf('Harbour at dusk %d', i), 'Ann Lee', 'Ann Lee 2026' FROM n;
COMMIT;)sql", count));
        sqlite3_close(db);
        device = headless_device(error);
        if (!device) return;
        auto made_gui = ui::gui::Gui::create(device);
        if (!made_gui) {
            error = made_gui.error();
            return;
        }
        gui = std::move(*made_gui);
        auto made = ui::App::new_(*gui, engine::Engine::new_(device, device->queue()), options);
        if (!made) {
            error = made.error().text();
            return;
        }
        app = std::move(*made);
        for (const catalog::PhotoRecord& p : app->photos) ids.push_back(p.id);
        // A list of another length would time a job of the wrong size, so it counts as a failed
        // setup.
        if (ids.size() != static_cast<std::size_t>(count)) error = fmt::format("{} photos listed", ids.size());
    }
};

void BM_SpawnExportJob(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    // One library per photo count, kept across calls, so the 10,000 rows are inserted once and
    // never inside the timed loop.
    static std::map<int, std::unique_ptr<Library>> libraries;
    auto& lib = libraries[count];
    if (!lib) lib = std::make_unique<Library>(count);
    if (!lib->error.empty()) return state.SkipWithError(lib->error.c_str());
    ExportOptions options = web_jpeg();
    options.keep_metadata = true;
    options.copyright_only = false;
    const fs::path out = fresh_folder("spawn");
    for (auto _ : state) {
        lib->app->spawn_export_job(lib->ids, lib->ids.size(), out, std::nullopt, options, "Export", false,
                                   eq::Collision::Unique);
        state.PauseTiming();
        // The files do not exist: the worker is stopped before it looks for them.
        if (lib->app->tasks.size() != 1 || lib->app->tasks[0].total != static_cast<std::uint64_t>(count))
            return state.SkipWithError("the job did not start");
        // The flag is set while the task is still in the list; clearing the list then lets the
        // next pass find exactly one task again.
        lib->app->tasks[0].cancel->store(true);
        lib->app->tasks.clear();
        state.ResumeTiming();
    }
}

void BM_TasksWindowFrame(benchmark::State& state) {
    static Library lib(10);
    if (!lib.error.empty()) return state.SkipWithError(lib.error.c_str());
    ui::theme::install_fonts(lib.gui->context());
    // The library is static and the benchmark library may enter this function several times while
    // it settles the iteration count; without this the tasks of earlier calls would pile up past
    // 50.
    lib.app->tasks.clear();
    for (int t = 0; t < 50; ++t) {
        eq::ExportTask task;
        task.title = fmt::format("Export {} photos as JPG", 20 + t);
        task.total = 20 + t;
        task.done->store(20);
        // Even tasks are finished and odd ones still running, 25 of each, so the frame draws both
        // states.
        task.finished->store(t % 2 == 0);
        // Failure t * 20 + e runs from 0 to 999 over all tasks. As 20 is a multiple of 10, each
        // task holds every one of the ten messages twice: task 3 has failures 60 to 79, with
        // messages 0 to 9 and again 0 to 9.
        for (int e = 0; e < 20; ++e)
            task.log->entries.emplace_back(fmt::format("IMG_{:04}.jpg", t * 20 + e),
                                           fmt::format("io error: message number {}", (t * 20 + e) % 10));
        lib.app->tasks.push_back(std::move(task));
    }
    lib.app->tasks_window_open = true;
    double time = 0;
    for (auto _ : state) {
        ui::gui::Input input;
        // The clock moves on before it is copied, so the first frame is at 1/60 s and each later
        // one has a positive time step.
        input.time = time += 1.0 / 60;
        input.pointer = ImVec2(100, 100);
        lib.gui->begin_frame(std::move(input), ImVec2(1440, 900));
        const ui::theme::Palette palette = ui::theme::apply_theme(lib.gui->context(), true);
        eq::tasks_window(*lib.gui, *lib.app, palette);
        lib.gui->end_frame();
    }
}

// One iteration is already 50 full exports, so the spread comes from three repetitions. Wall time
// is used because work done on other threads would not show in this thread's CPU time.
BENCHMARK(BM_QueueJob50)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_PlainLoop50)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
// The fixed count limits each size to five started jobs per run, where a time-based count could
// start many more.
BENCHMARK(BM_SpawnExportJob)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TasksWindowFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
