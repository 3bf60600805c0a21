// The headless UI screenshot (the whole window rendered without a display at 1440 x 900 and saved
// as PNG) for an empty catalog and for the 18-megapixel benchmark photograph opened in the edit
// view, beside the export renderer writing the same photograph at a long side of 1800 px. Each
// run is a child process of its own (a fresh GPU device, a fresh catalog), so the counters are
// that run's wall time and peak resident memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include <benchmark/benchmark.h>

#include "scratch.hpp"
#include "vantorel/codecs/assets.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/ui/export/export_queue.hpp"
#include "vantorel/ui/app/headless.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

vantorel::bench::ScratchDir& scratch() {
    static vantorel::bench::ScratchDir dir("vantorel-bench-headless");
    return dir;
}

struct Run {
    bool ok = false;
    double seconds = 0;
    double peak_mb = 0;
};

// The work in a child process: its exit status, wall time and peak resident set.
Run run_child(const std::function<bool()>& work) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) _exit(work() ? 0 : 1);
    int status = 0;
    rusage usage{};
    const bool waited = pid > 0 && wait4(pid, &status, 0, &usage) == pid;
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.ok = waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return r;
}

void measure(benchmark::State& state, const std::function<bool(int)>& work) {
    double seconds = 0, peak = 0;
    int n = 0;
    for (auto _ : state) {
        const Run r = run_child([&] { return work(n); });
        if (!r.ok) return state.SkipWithError("the run failed");
        state.SetIterationTime(r.seconds);
        seconds += r.seconds;
        peak = std::max(peak, r.peak_mb);
        ++n;
    }
    state.counters["wall_s"] = seconds / n;
    state.counters["peak_MB"] = peak;
}

bool screenshot(int run, bool with_photo) {
    vantorel::ui::LaunchOptions o;
    const fs::path folder = scratch().path() / ((with_photo ? "photo-" : "empty-") + std::to_string(run));
    o.catalog = folder / "catalog.sqlite";
    o.models = folder / "models";
    o.screenshot = folder / "shot.png";
    if (with_photo) {
        o.files = {kPhoto};
        o.view = vantorel::ui::ViewMode::Edit;
    }
    return vantorel::ui::headless::render_ui(o, *o.screenshot, 1440, 900).has_value();
}

void BM_HeadlessEmptyCatalog(benchmark::State& state) {
    measure(state, [](int run) { return screenshot(run, false); });
}
BENCHMARK(BM_HeadlessEmptyCatalog)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_HeadlessPhotoEditView(benchmark::State& state) {
    if (!fs::exists(kPhoto)) return state.SkipWithError("mate-backgrounds missing");
    measure(state, [](int run) { return screenshot(run, true); });
}
BENCHMARK(BM_HeadlessPhotoEditView)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_ExportLongSide1800(benchmark::State& state) {
    if (!fs::exists(kPhoto)) return state.SkipWithError("mate-backgrounds missing");
    measure(state, [](int run) {
        auto engine = vantorel::engine::Engine::new_headless();
        if (!engine) return false;
        vantorel::ExportOptions options;
        options.max_edge = 1800;
        const std::atomic<bool> cancel{false};
        const fs::path out = scratch().path() / ("export-" + std::to_string(run) + ".jpg");
        return vantorel::ui::export_queue::render_photo_to_file(*engine, kPhoto, vantorel::Recipe(), out, options,
                                                  vantorel::ai::AiContext{}, vantorel::codecs::assets::RenderAssets{},
                                                  false, cancel, vantorel::ui::export_queue::Collision::Replace)
            .has_value();
    });
}
BENCHMARK(BM_ExportLongSide1800)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
