// `cli print` as a whole process on 20 photographs of Debian's gnome-backgrounds and
// mate-backgrounds (the 16 JPEGs and 4 PNGs, by path), beside vipsthumbnail making the same 1200-px JPEGs
// at quality 92 from the same files, the dominant work of a contact sheet. Then the peak resident
// memory of 4- and 40-picture sheets (the 20 files twice), which should grow with the encoded
// JPEGs only.
// The window's print job: 20 copies of Elephants_5640x3172.jpg (mate-backgrounds) in 2 x 2 on A4,
// beside exporting the same 20 through render_photo_to_file as 1606-px JPEGs, each in a child
// process of its own for its peak resident set. Targets: the job within 1.1x of the exports' time,
// its peak within one full-size decode and render of the exports' peak.
// The Print window's frame with 1,000 photos listed in 4 x 5 (the cells made every frame): its
// toolkit pass in thread CPU time. Target: under 1 ms.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/ai/context.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/ui/app/thumb_pool.hpp"
#include "vantorel/ui/export/export_queue.hpp"
#include "vantorel/ui/views/export/print_ui.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& scratch() { return vantorel::bench::scratch_dir("vantorel-print-bench"); }
fs::path native() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "vantorel-app/vantorel-native"; }

const std::vector<std::string>& photos() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> all;
        for (const char* root : {"/usr/share/backgrounds/gnome", "/usr/share/backgrounds/mate"}) {
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
                 it.increment(ec))
                if (it->is_regular_file() && (it->path().extension() == ".jpg" || it->path().extension() == ".png"))
                    all.push_back(it->path().string());
        }
        // The JPEGs first (the photographs), then PNGs to make up twenty.
        std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
            const bool ja = a.ends_with(".jpg"), jb = b.ends_with(".jpg");
            return ja != jb ? ja : a < b;
        });
        if (all.size() > 20) all.resize(20);
        return all;
    }();
    return files;
}

// Runs the program and waits; the child's peak resident set in kB, or -1 when it failed.
long run_measured(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

// The photos by pixel count, largest first, so that every sheet decodes the largest pictures and
// the peaks differ by the number of pictures only.
std::vector<std::string> print_args(std::size_t count) {
    std::vector<std::string> order = photos();
    const auto pixels = [](const std::string& f) {
        const auto info = vantorel::codecs::read_photo_info(f);
        return std::uint64_t{info.width} * info.height;
    };
    std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) { return pixels(a) > pixels(b); });
    std::vector<std::string> argv = {native().string(), "--catalog", (scratch() / "cat" / "catalog.sqlite").string(),
                                     "cli", "print", (scratch() / "sheet.pdf").string()};
    for (std::size_t i = 0; i < count; ++i) argv.push_back(order[i % order.size()]);
    return argv;
}

void BM_CliPrint20(benchmark::State& state) {
    if (photos().size() < 20) return state.SkipWithError("gnome-backgrounds or mate-backgrounds missing");
    for (auto _ : state)
        if (run_measured(print_args(20)) < 0) return state.SkipWithError("cli print failed");
}
BENCHMARK(BM_CliPrint20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_VipsThumbnail20(benchmark::State& state) {
    if (photos().size() < 20) return state.SkipWithError("gnome-backgrounds or mate-backgrounds missing");
    if (!fs::exists("/usr/bin/vipsthumbnail")) return state.SkipWithError("libvips-tools missing");
    std::vector<std::string> argv = {"/usr/bin/vipsthumbnail", "--size", "1200x1200", "-o",
                                     (scratch() / "%s-thumb.jpg[Q=92]").string()};
    argv.insert(argv.end(), photos().begin(), photos().end());
    for (auto _ : state)
        if (run_measured(argv) < 0) return state.SkipWithError("vipsthumbnail failed");
}
BENCHMARK(BM_VipsThumbnail20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Peak memory of a sheet of `count` pictures, in the counter "peak_MB".
void BM_CliPrintPeak(benchmark::State& state) {
    if (photos().size() < 20) return state.SkipWithError("gnome-backgrounds or mate-backgrounds missing");
    long peak = 0;
    for (auto _ : state) peak = std::max(peak, run_measured(print_args(std::size_t(state.range(0)))));
    if (peak < 0) return state.SkipWithError("cli print failed");
    state.counters["peak_MB"] = double(peak) / 1024.0;
}
BENCHMARK(BM_CliPrintPeak)->Arg(4)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// ---- The window's print job beside the export of the same photos ----

using namespace vantorel;

const fs::path kElephants = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

struct Measured {
    double seconds = 0;
    long peak_kib = 0;
};

// `work` in a child process of its own (forked before this process touches the GPU): its wall
// time and peak resident set, or none when it failed.
std::optional<Measured> in_child(const std::function<bool()>& work) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) _exit(work() ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return Measured{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), usage.ru_maxrss};
}

bool print_twenty() {
    auto engine = engine::Engine::new_headless();
    if (!engine) return false;
    ui::print_ui::PrintLayout layout;
    layout.columns = layout.rows = 2;
    ui::print_ui::PrintJob job;
    for (int i = 0; i < 20; ++i) job.items.push_back({"Elephants.jpg", kElephants.string(), Recipe{}});
    job.target = scratch() / "window-sheet.pdf";
    job.layout = layout.page_layout();
    job.device = engine->device_handle();
    job.queue = engine->queue_handle();
    job.done = std::make_shared<std::atomic<std::uint64_t>>(0);
    job.log = std::make_shared<ui::export_queue::ExportLog>();
    job.cancel = std::make_shared<std::atomic<bool>>(false);
    job.finished = std::make_shared<std::atomic<bool>>(false);
    std::error_code ec;
    fs::remove(job.target, ec);
    const auto log = job.log;
    const fs::path target = job.target;
    ui::print_ui::run_print_job(std::move(job));
    return log->entries.empty() && fs::exists(target);
}

bool export_twenty() {
    auto engine = engine::Engine::new_headless();
    if (!engine) return false;
    ExportOptions options;
    options.max_edge = 1606;
    options.keep_metadata = false;
    const ai::AiContext ai = ai::AiContext::on_demand(scratch() / "models");
    const std::atomic<bool> cancel{false};
    for (int i = 0; i < 20; ++i) {
        auto written = ui::export_queue::render_photo_to_file(*engine, kElephants, Recipe{},
                                                             scratch() / ("elephants-" + std::to_string(i) + ".jpg"),
                                                             options, ai, {}, false, cancel,
                                                             ui::export_queue::Collision::Replace);
        if (!written) return false;
    }
    return true;
}

void run_twenty(benchmark::State& state, bool (*work)()) {
    if (!fs::exists(kElephants)) return state.SkipWithError("mate-backgrounds missing");
    long peak = 0;
    for (auto _ : state) {
        auto measured = in_child(work);
        if (!measured) return state.SkipWithError("the run failed");
        state.SetIterationTime(measured->seconds);
        peak = std::max(peak, measured->peak_kib);
    }
    state.counters["peak_MB"] = double(peak) / 1024.0;
}

void BM_PrintJob20Elephants(benchmark::State& state) { run_twenty(state, print_twenty); }
BENCHMARK(BM_PrintJob20Elephants)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_Export20Elephants1606(benchmark::State& state) { run_twenty(state, export_twenty); }
BENCHMARK(BM_Export20Elephants1606)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// ---- The Print window's frame ----

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_PrintWindowFrame1000Contact(benchmark::State& state) {
    setenv("LP_NUM_THREADS", "2", 0);
    auto gui = bench::headless_gui("print-bench");
    if (!gui) return state.SkipWithError(gui.error().c_str());
    ui::theme::install_fonts((*gui)->context());
    const gpu::Texture target = ui::gui::create_ui_target((*gui)->device(), 1440, 900);
    ui::print_ui::PrintLayout layout;
    layout.columns = 4;
    layout.rows = 5;
    layout.captions = true;
    std::vector<ui::PrintListEntry> items;
    for (std::int64_t i = 0; i < 1000; ++i) items.push_back({"photo-" + std::to_string(i) + ".jpg", i + 1, i % 3 ? 1.5f : 0.667f});
    ui::ThumbCache thumbs;
    std::uint32_t page = 7;
    double time = 0;
    const auto frame = [&] {
        ui::gui::Input input;
        input.time = time;
        input.pointer = ImVec2(-100, -100);
        time += 1.0 / 60.0;
        (*gui)->begin_frame(std::move(input), ImVec2(1440, 900));
        const ui::theme::Palette palette = ui::theme::apply_theme((*gui)->context(), true);
        const double start = thread_cpu_seconds();
        benchmark::DoNotOptimize(ui::print_ui::print_window_view(layout, page, items, thumbs, palette));
        const double spent = thread_cpu_seconds() - start;
        (*gui)->end_frame();
        (*gui)->draw(target);
        (*gui)->device().poll(true);
        return spent;
    };
    for (int i = 0; i < 5; ++i) frame();  // the window placed, the fonts baked
    for (auto _ : state) state.SetIterationTime(frame());
}
BENCHMARK(BM_PrintWindowFrame1000Contact)->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(300);

}  // namespace
