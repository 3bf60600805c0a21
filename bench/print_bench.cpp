// `cli print` as a whole process on 20 photographs of Debian's gnome-backgrounds and
// mate-backgrounds (the 16 JPEGs and 4 PNGs, by path), beside vipsthumbnail making the same 1200-px JPEGs
// at quality 92 from the same files, the dominant work of a contact sheet. Then the peak resident
// memory of 4- and 40-picture sheets (the 20 files twice), which should grow with the encoded
// JPEGs only.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "scratch.hpp"
#include "vantorel/codecs/decode/open.hpp"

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

}  // namespace
