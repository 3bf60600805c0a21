// Merges of one real photograph (Elephants_5640x3172.jpg of mate-backgrounds): an exposure bracket
// (x0.25, x1, x4 clipped at 1, the outer two shifted a few pixels) merged with alignment at full
// size and at 2000 px, and five 2000-px focus frames (the photograph sharp in one band each,
// box-blurred elsewhere) stacked. Then whole processes on the same 2000-px files: `cli merge hdr`
// beside align_image_stack -o, and `cli merge focus` beside align_image_stack -m -a with enfuse's
// contrast-only hard-mask fusion (Debian's hugin-tools and enfuse).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vantorel/codecs/export/export.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/codecs/process.hpp"
#include "vantorel/merge/focus.hpp"
#include "vantorel/merge/lib.hpp"
#include "scratch.hpp"

namespace {

namespace fs = std::filesystem;
using vantorel::codecs::Picture;

const fs::path kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
constexpr std::uint32_t kSide = 2000;
constexpr int kFocusFrames = 5;

const fs::path& scratch() { return vantorel::bench::scratch_dir("vantorel-merge-bench"); }

// The picture times `exposure`, clipped at 1, moved by whole pixels (edges repeated).
Picture exposed(const Picture& p, float exposure, int dx, int dy) {
    Picture out = p;
    const auto w = static_cast<int>(p.width), h = static_cast<int>(p.height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = std::clamp(x - dx, 0, w - 1), sy = std::clamp(y - dy, 0, h - 1);
            const float* s = &p.pixels[(std::size_t(sy) * w + sx) * 4];
            float* d = &out.pixels[(std::size_t(y) * w + x) * 4];
            for (int c = 0; c < 3; ++c) d[c] = std::min(1.0f, s[c] * exposure);
        }
    return out;
}

std::vector<Picture> bracket(const Picture& p) {
    return {exposed(p, 0.25f, 4, -3), exposed(p, 1.0f, 0, 0), exposed(p, 4.0f, -3, 5)};
}

// Frame k sharp in the k-th horizontal band of the picture, box-blurred (radius 4) elsewhere.
std::vector<Picture> focus_series(const Picture& p) {
    const std::size_t w = p.width, h = p.height;
    Picture blurred = p;
    std::vector<float> plane(w * h);
    for (int c = 0; c < 3; ++c) {
        for (std::size_t i = 0; i < w * h; ++i) plane[i] = p.pixels[i * 4 + c];
        const auto b = vantorel::merge::box_blur(plane, p.width, p.height, 4);
        for (std::size_t i = 0; i < w * h; ++i) blurred.pixels[i * 4 + c] = b[i];
    }
    std::vector<Picture> frames;
    for (int k = 0; k < kFocusFrames; ++k) {
        Picture f = blurred;
        const std::size_t y0 = h * k / kFocusFrames, y1 = h * (k + 1) / kFocusFrames;
        std::copy(p.pixels.begin() + std::ptrdiff_t(y0 * w * 4), p.pixels.begin() + std::ptrdiff_t(y1 * w * 4),
                  f.pixels.begin() + std::ptrdiff_t(y0 * w * 4));
        frames.push_back(std::move(f));
    }
    return frames;
}

struct Inputs {
    bool ok = false;
    std::vector<Picture> full_bracket, small_bracket, focus;
    std::vector<std::string> bracket_files, focus_files;
};

// 8-bit sRGB JPEG (quality 95) files of the frames, as a camera would write them.
std::vector<std::string> write_files(const std::vector<Picture>& frames, const std::string& stem) {
    std::vector<std::string> files;
    vantorel::ExportOptions options;
    options.quality = 95;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto bytes = frames[i].to_rgba8();
        std::vector<float> display(bytes.size());
        for (std::size_t j = 0; j < bytes.size(); ++j) display[j] = bytes[j] / 255.0f;
        const fs::path path = scratch() / (stem + std::to_string(i) + ".jpg");
        if (!vantorel::codecs::export_::encode_file(path, frames[i].width, frames[i].height, display, options, true))
            return {};
        files.push_back(path.string());
    }
    return files;
}

const Inputs& inputs() {
    static const Inputs in = [] {
        Inputs i;
        auto full = vantorel::codecs::open_picture(kPhoto);
        if (!full) return i;
        const Picture small = full->fit_within(kSide);
        i.full_bracket = bracket(*full);
        i.small_bracket = bracket(small);
        i.focus = focus_series(small);
        i.bracket_files = write_files(i.small_bracket, "bracket");
        i.focus_files = write_files(i.focus, "focus");
        i.ok = !i.bracket_files.empty() && !i.focus_files.empty();
        return i;
    }();
    return in;
}

void hdr(benchmark::State& state, bool full) {
    if (!inputs().ok) return state.SkipWithError(("missing " + kPhoto.string()).c_str());
    const auto& frames = full ? inputs().full_bracket : inputs().small_bracket;
    for (auto _ : state) {
        auto out = vantorel::merge::merge_hdr(frames, 0.42f, true);
        if (!out) return state.SkipWithError(out.error().text().c_str());
        state.SetLabel(out->summary);
    }
}

void focus(benchmark::State& state) {
    if (!inputs().ok) return state.SkipWithError(("missing " + kPhoto.string()).c_str());
    vantorel::merge::FocusOptions options;
    for (auto _ : state) {
        auto out = vantorel::merge::focus_stack(inputs().focus, options);
        if (!out) return state.SkipWithError(out.error().text().c_str());
        state.SetLabel(out->summary);
    }
}

fs::path native() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "vantorel-app/vantorel-native"; }

// Runs the programs one after another; false unless each exits with status 0.
bool run_all(const std::vector<std::pair<std::string, std::vector<std::string>>>& steps, std::string& why) {
    for (const auto& [program, args] : steps) {
        auto done = vantorel::codecs::process::run(program, args);
        if (!done || !WIFEXITED(done->status) || WEXITSTATUS(done->status) != 0) {
            why = program + " failed" + (done ? ": " + done->err.substr(0, 200) : "");
            return false;
        }
    }
    return true;
}

using Steps = std::vector<std::pair<std::string, std::vector<std::string>>>;

void peer(benchmark::State& state, Steps (*steps)()) {
    if (!inputs().ok) return state.SkipWithError(("missing " + kPhoto.string()).c_str());
    const Steps s = steps();
    std::string why;
    for (auto _ : state)
        if (!run_all(s, why)) return state.SkipWithError(why.c_str());
}

std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

Steps ours_hdr() {
    return {{native().string(), joined({"cli", "merge", "hdr", (scratch() / "ours-hdr.tif").string()}, inputs().bracket_files)}};
}
Steps hugin_hdr() {
    return {{"align_image_stack", joined({"-o", (scratch() / "hugin.hdr").string()}, inputs().bracket_files)}};
}
Steps ours_focus() {
    return {{native().string(), joined({"cli", "merge", "focus", (scratch() / "ours-focus.jpg").string()}, inputs().focus_files)}};
}
Steps hugin_focus() {
    const std::string prefix = (scratch() / "aligned_").string();
    std::vector<std::string> aligned;
    for (int k = 0; k < kFocusFrames; ++k) aligned.push_back(prefix + "000" + std::to_string(k) + ".tif");
    return {{"align_image_stack", joined({"-m", "-a", prefix}, inputs().focus_files)},
            {"enfuse", joined({"--exposure-weight=0", "--saturation-weight=0", "--contrast-weight=1", "--hard-mask",
                               "-o", (scratch() / "enfuse.tif").string()},
                              aligned)}};
}

BENCHMARK_CAPTURE(hdr, full_size_18MP, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(hdr, long_side_2000, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(focus)->Name("focus/five_frames_2000")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(peer, process/ours_cli_merge_hdr, ours_hdr)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(peer, process/align_image_stack_hdr, hugin_hdr)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(peer, process/ours_cli_merge_focus, ours_focus)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(peer, process/align_image_stack_enfuse_focus, hugin_focus)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
