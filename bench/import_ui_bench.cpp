// Importing from the window. The Copy import of 10,000 small JPEGs with EXIF into a fresh folder
// and catalog, beside its peer pair in the same run: `cp` of the same files, then `cli import` of
// the copies (target: at most 1.2x the pair). The toolkit pass of headless library-view frames
// while that import runs on its worker, and while the Lightroom conversion of the bench-lrcat
// catalog runs on its own (target: no frame above 8 ms while the worker runs; the frame that takes
// the result and reloads the photo list is reported apart).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exif_photos.hpp"
#include "lrcat_file.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/export/import_ui.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace vantorel;
using vantorel::testing::TempDir;

bool have_photograph(benchmark::State& state) {
    if (fs::exists(bench_photos::kPhotograph)) return true;
    state.SkipWithError("the photograph is missing");
    return false;
}

// Runs the program with its arguments, output discarded; true when it exits with 0.
bool run(std::vector<std::string> args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v.empty() ? 0 : v[v.size() / 2];
}

// The Copy import and its peer pair (cp of the folder, then the command line's import of the
// copies) in turn, each into a fresh folder and catalog, so that both see the same machine.
void BM_CopyImportBesideCpThenCliImport(benchmark::State& state) {
    if (!have_photograph(state)) return;
    const fs::path& folder = bench_photos::photo_folder();
    std::vector<double> ours, peers, placing;
    for (auto _ : state) {
        {
            TempDir dir("vantorel-bench-copy");
            const auto t0 = std::chrono::steady_clock::now();
            const auto outcome = ui::import_ui::run_import(dir / "catalog.sqlite", {folder},
                                                           ui::import_ui::ImportMode::Copy, dir / "copies");
            ours.push_back(ms_since(t0));
            if (!outcome) return state.SkipWithError(outcome.error().text.c_str());
            if (outcome->added.size() != static_cast<std::size_t>(bench_photos::kFiles))
                return state.SkipWithError("not every photo was imported");
        }
        {
            TempDir dir("vantorel-bench-cp");
            const auto t0 = std::chrono::steady_clock::now();
            if (!run({"cp", "-r", folder.string(), (dir / "copies").string()})) return state.SkipWithError("cp failed");
            if (!run({VANTOREL_NATIVE, "--catalog", (dir / "catalog.sqlite").string(), "cli", "import",
                      (dir / "copies").string()}))
                return state.SkipWithError("cli import failed");
            peers.push_back(ms_since(t0));
        }
        {
            // The walk and the placing of the copies alone, without the catalog.
            TempDir dir("vantorel-bench-place");
            const auto t0 = std::chrono::steady_clock::now();
            const auto files = ui::import_ui::collect_files({folder});
            const auto placed = ui::import_ui::place_copies(ui::import_ui::plan_copies(files, dir.path()),
                                                            ui::import_ui::ImportMode::Copy, dir.path());
            placing.push_back(ms_since(t0));
            if (placed.failure) return state.SkipWithError(placed.failure->second.c_str());
        }
    }
    state.counters["copy_import_ms"] = median(ours);
    state.counters["cp_then_cli_ms"] = median(peers);
    state.counters["ratio"] = median(ours) / median(peers);
    state.counters["placing_ms"] = median(placing);
}
BENCHMARK(BM_CopyImportBesideCpThenCliImport)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A headless App on an empty catalog in the library view, drawing frames of the whole layout.
struct Frames {
    std::shared_ptr<gpu::Device> device;
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;
    TempDir dir{"vantorel-bench-frames"};
    double time = 0;
    std::string error;

    Frames() {
        setenv("LP_NUM_THREADS", "2", 0);
        auto adapter = gpu::Instance::create().request_adapter();
        if (!adapter) {
            error = "no headless GPU adapter";
            return;
        }
        auto made_device = adapter->request_device({"bench-import-ui", {}});
        if (!made_device) {
            error = made_device.error().message;
            return;
        }
        device = *made_device;
        auto made_gui = ui::gui::Gui::create(device);
        if (!made_gui) {
            error = made_gui.error();
            return;
        }
        gui = std::move(*made_gui);
        ui::LaunchOptions options;
        options.catalog = dir / "catalog.sqlite";
        options.models = dir / "models";
        options.view = ui::ViewMode::Library;
        auto made = ui::App::new_(*gui, std::nullopt, options);
        if (!made) {
            error = made.error().text();
            return;
        }
        app = std::move(*made);
    }

    // One frame's toolkit pass (input to the end of the layout), in ms.
    double frame() {
        ui::gui::Input input;
        input.time = time;
        time += 1.0 / 60;
        const auto t0 = std::chrono::steady_clock::now();
        gui->begin_frame(std::move(input), ImVec2(1440, 900));
        app->ui_frame(*gui, {false});
        gui->end_frame();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        (void)gui->repaint().take();
        return ms;
    }
};

// The frames drawn while the worker ran, and apart from them the one that took its result (and
// reloaded the photo list).
void report_frames(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty()) return;
    state.counters["arrival_ms"] = ms.back();
    ms.pop_back();
    if (ms.empty()) return;
    std::ranges::sort(ms);
    double sum = 0;
    for (const double m : ms) sum += m;
    state.counters["frames"] = static_cast<double>(ms.size());
    state.counters["mean_ms"] = sum / static_cast<double>(ms.size());
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters["max_ms"] = ms.back();
}

void BM_LibraryFramesDuringCopyImport(benchmark::State& state) {
    if (!have_photograph(state)) return;
    const fs::path& folder = bench_photos::photo_folder();
    Frames f;
    if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
    f.frame();
    std::vector<double> ms;
    for (auto _ : state) {
        TempDir to("vantorel-bench-copies");
        f.app->start_import({folder}, ui::import_ui::ImportMode::Copy, to / "copies");
        while (!f.app->busy_text.empty()) {
            ms.push_back(f.frame());
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }
    report_frames(state, std::move(ms));
}
BENCHMARK(BM_LibraryFramesDuringCopyImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_LibraryFramesDuringLightroomConversion(benchmark::State& state) {
    if (!have_photograph(state)) return;
    const fs::path& lrcat = bench_lrcat::lightroom_file();
    Frames f;
    if (!f.error.empty()) return state.SkipWithError(f.error.c_str());
    f.frame();
    std::vector<double> ms;
    double conversion_ms = 0;
    for (auto _ : state) {
        ui::dialogs::Scripted script;
        script.answer_paths({lrcat});
        const auto t0 = std::chrono::steady_clock::now();
        f.app->import_lightroom_catalog();
        while (!f.app->lightroom_result) {
            ms.push_back(f.frame());
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        conversion_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!f.app->lightroom_result->starts_with("Lightroom: ")) return state.SkipWithError(f.app->lightroom_result->c_str());
    }
    state.counters["conversion_ms"] = conversion_ms;
    report_frames(state, std::move(ms));
}
BENCHMARK(BM_LibraryFramesDuringLightroomConversion)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
