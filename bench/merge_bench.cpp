// Merges of one real photograph (Elephants_5640x3172.jpg of mate-backgrounds): an exposure bracket
// (x0.25, x1, x4 clipped at 1, the outer two shifted a few pixels) merged with alignment at full
// size and at 2000 px, and five 2000-px focus frames (the photograph sharp in one band each,
// box-blurred elsewhere) stacked. Then whole processes on the same 2000-px files: `cli merge hdr`
// beside align_image_stack -o, and `cli merge focus` beside align_image_stack -m -a with enfuse's
// contrast-only hard-mask fusion (Debian's hugin-tools and enfuse).
// Quality beside the peers: the three-frame focus bracket (Gaussian blurs of 0, 3 and 6 px over
// three bands) stacked by both, each output's mean difference from the sharp picture in 8-bit
// levels; the shifts found in brackets moved by known amounts, ours beside align_image_stack's
// (read from its project file); and an HDR merge of a synthetic noisy bracket of known radiance.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vantorel/codecs/export/export.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/codecs/process.hpp"
#include "vantorel/merge/align.hpp"
#include "vantorel/merge/focus.hpp"
#include "vantorel/merge/lib.hpp"
#include "../vantorel-merge/tests/scenes.hpp"
#include "brackets.hpp"
#include "scratch.hpp"

namespace {

namespace fs = std::filesystem;
using vantorel::codecs::Picture;

const fs::path kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
constexpr std::uint32_t kSide = 2000;
constexpr int kFocusFrames = 5;

const fs::path& scratch() { return vantorel::bench::scratch_dir("vantorel-merge-bench"); }

using vantorel::bench::bracket;
using vantorel::bench::exposed;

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
    Picture sharp;  // the photograph at 2000 px
    std::vector<Picture> full_bracket, small_bracket, focus;
    std::vector<std::string> bracket_files, focus_files, blur_files, moved_blur_files;
};

// Known shifts of frames 1 and 2 in the moved brackets (frame 0 stays).
constexpr int kShifts[3][2] = {{0, 0}, {3, -2}, {-4, 5}};
constexpr int kHdrShifts[3][2] = {{4, -3}, {0, 0}, {-3, 5}};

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
        i.sharp = small;
        auto blur = vantorel::merge_test::focus_bracket(small);
        i.blur_files = write_files(blur, "blur");
        for (std::size_t k = 0; k < blur.size(); ++k) blur[k] = exposed(blur[k], 1.0f, kShifts[k][0], kShifts[k][1]);
        i.moved_blur_files = write_files(blur, "moved");
        i.ok = !i.bracket_files.empty() && !i.focus_files.empty() && !i.blur_files.empty() && !i.moved_blur_files.empty();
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

// Mean difference from the sharp picture in 8-bit sRGB levels of a written result.
double levels_from_sharp(const fs::path& file) {
    auto out = vantorel::codecs::open_picture(file);
    if (!out || out->width != inputs().sharp.width || out->height != inputs().sharp.height) return -1;
    const auto a = out->to_rgba8(), b = inputs().sharp.to_rgba8();
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / (a.size() / 4 * 3);
}

Steps ours_bracket() {
    return {{native().string(), joined({"cli", "merge", "focus", (scratch() / "ours-bracket.tif").string()}, inputs().blur_files)}};
}
Steps hugin_bracket() {
    const std::string prefix = (scratch() / "bracket_").string();
    std::vector<std::string> aligned;
    for (int k = 0; k < 3; ++k) aligned.push_back(prefix + "000" + std::to_string(k) + ".tif");
    return {{"align_image_stack", joined({"-m", "-a", prefix}, inputs().blur_files)},
            {"enfuse", joined({"--exposure-weight=0", "--saturation-weight=0", "--contrast-weight=1", "--hard-mask",
                               "-o", (scratch() / "enfuse-bracket.tif").string()},
                              aligned)}};
}

void bracket_peer(benchmark::State& state, Steps (*steps)(), const char* output) {
    peer(state, steps);
    state.counters["levels_from_sharp"] = levels_from_sharp(scratch() / output);
}

// align_image_stack's shifts of each image against the first, from its project file: the yaw and
// pitch of each image's centre on a rectilinear frame of the given field of view.
std::vector<std::pair<double, double>> hugin_shifts(const std::vector<std::string>& files) {
    const fs::path pto = scratch() / "shifts.pto";
    auto done = vantorel::codecs::process::run("align_image_stack", joined({"-p", pto.string()}, files));
    std::vector<std::pair<double, double>> out;
    if (!done) return out;
    std::ifstream in(pto);
    std::string line;
    const std::regex field(R"( ([wvyp])(-?[0-9.]+(e-?[0-9]+)?))");
    while (std::getline(in, line)) {
        if (line.rfind("i ", 0) != 0) continue;
        double w = 0, v = 50, yaw = 0, pitch = 0;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), field);
             it != std::sregex_iterator(); ++it) {
            const char key = (*it)[1].str()[0];
            const double value = std::stod((*it)[2].str());
            if (key == 'w') w = value;
            if (key == 'v') v = value;
            if (key == 'y') yaw = value;
            if (key == 'p') pitch = value;
        }
        const double f = w / 2 / std::tan(v / 2 * M_PI / 180);
        // The content at an image's centre stands at yaw, pitch in the first image.
        out.emplace_back(-f * std::tan(yaw * M_PI / 180), f * std::tan(pitch * M_PI / 180));
    }
    return out;
}

// The largest distance between a found shift of frame k against frame 0 and the known one.
double shift_error(const std::vector<std::pair<double, double>>& found, const int (*known)[2]) {
    if (found.size() != 3) return -1;
    double worst = 0;
    for (std::size_t k = 1; k < 3; ++k)
        worst = std::max(worst, std::hypot(found[k].first - found[0].first - (known[k][0] - known[0][0]),
                                           found[k].second - found[0].second - (known[k][1] - known[0][1])));
    return worst;
}

std::vector<Picture> decoded(const std::vector<std::string>& files) {
    std::vector<Picture> out;
    for (const auto& f : files)
        if (auto p = vantorel::codecs::open_picture(f)) out.push_back(std::move(*p));
    return out;
}

// Ours: the focus chain's pairwise estimates (frame k − 1 to k) added up; the HDR merge's
// estimates against its reference, frame 1.
void shifts_ours(benchmark::State& state, bool focus) {
    if (!inputs().ok) return state.SkipWithError(("missing " + kPhoto.string()).c_str());
    const auto frames = decoded(focus ? inputs().moved_blur_files : inputs().bracket_files);
    std::vector<std::pair<double, double>> found(3);
    for (auto _ : state) {
        if (focus) {
            for (std::size_t k = 1; k < 3; ++k) {
                const auto t = vantorel::merge::align::estimate_focus_transform(frames[k - 1], frames[k]);
                found[k] = {found[k - 1].first + t.dx, found[k - 1].second + t.dy};
            }
        } else {
            for (std::size_t k : {0u, 2u}) {
                const auto t = vantorel::merge::align::estimate_transform(frames[1], frames[k], false);
                found[k] = {t.dx, t.dy};
            }
        }
    }
    state.counters["max_error_px"] = shift_error(found, focus ? kShifts : kHdrShifts);
}

void shifts_hugin(benchmark::State& state, bool focus) {
    if (!inputs().ok) return state.SkipWithError(("missing " + kPhoto.string()).c_str());
    std::vector<std::pair<double, double>> found;
    for (auto _ : state) found = hugin_shifts(focus ? inputs().moved_blur_files : inputs().bracket_files);
    state.counters["max_error_px"] = shift_error(found, focus ? kShifts : kHdrShifts);
}

// A synthetic bracket of known radiance (0.02 to 2.5, with a flat patch of 0.3) at x0.25, x1 and
// x4, with shot and read noise, clipped at 1: the merge's median relative error against the
// radiance, and the flat patch's noise (standard deviation over mean) beside the best single
// frame's.
void hdr_known_scene(benchmark::State& state) {
    constexpr std::uint32_t kW = 1200, kH = 800;
    const vantorel::merge_test::Texture texture(11);
    auto radiance = [&](std::uint32_t x, std::uint32_t y) {
        if (x >= 100 && x < 300 && y >= 100 && y < 300) return 0.3f;
        return 0.02f * std::pow(125.0f, texture(x * 0.5f, y * 0.5f));
    };
    std::mt19937 rng(3);
    std::normal_distribution<float> unit(0, 1);
    const float exposures[] = {0.25f, 1.0f, 4.0f};
    std::vector<Picture> frames;
    for (float e : exposures) {
        Picture p = vantorel::merge_test::uniform_picture(kW, kH, 0);
        for (std::uint32_t y = 0; y < kH; ++y)
            for (std::uint32_t x = 0; x < kW; ++x) {
                const float v = e * radiance(x, y);
                const float noisy = v + unit(rng) * std::sqrt(0.0004f * v + 0.00002f);
                std::fill_n(&p.pixels[(std::size_t{y} * kW + x) * 4], 3, std::clamp(noisy, 0.0f, 1.0f));
            }
        frames.push_back(std::move(p));
    }
    vantorel::merge::MergeOutput merged;
    for (auto _ : state) {
        auto out = vantorel::merge::merge_hdr(frames, 0.42f, true);
        if (!out) return state.SkipWithError(out.error().text().c_str());
        merged = std::move(*out);
    }
    std::vector<float> errors;
    for (std::uint32_t y = 4; y < kH - 4; ++y)
        for (std::uint32_t x = 4; x < kW - 4; ++x)
            errors.push_back(std::abs(merged.picture.pixels[(std::size_t{y} * kW + x) * 4 + 1] / radiance(x, y) - 1));
    std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
    auto patch_noise = [&](const Picture& p, float scale) {
        double sum = 0, sq = 0, n = 0;
        for (std::uint32_t y = 110; y < 290; ++y)
            for (std::uint32_t x = 110; x < 290; ++x) {
                const double v = p.pixels[(std::size_t{y} * kW + x) * 4 + 1] * scale;
                if (v * 1 >= 0.96 * scale) return 1e9;
                sum += v, sq += v * v, ++n;
            }
        const double mean = sum / n;
        return std::sqrt(std::max(0.0, sq / n - mean * mean)) / mean;
    };
    double best_single = 1e9;
    for (std::size_t k = 0; k < 3; ++k) best_single = std::min(best_single, patch_noise(frames[k], 1 / exposures[k]));
    state.counters["median_rel_error"] = errors[errors.size() / 2];
    state.counters["patch_noise"] = patch_noise(merged.picture, 1);
    state.counters["best_frame_noise"] = best_single;
}

BENCHMARK_CAPTURE(hdr, full_size_18MP, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(hdr, long_side_2000, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(focus)->Name("focus/five_frames_2000")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK_CAPTURE(peer, process/ours_cli_merge_hdr, ours_hdr)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(peer, process/align_image_stack_hdr, hugin_hdr)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(peer, process/ours_cli_merge_focus, ours_focus)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(peer, process/align_image_stack_enfuse_focus, hugin_focus)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK(hdr_known_scene)->Name("hdr/synthetic_known_scene_1200x800")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(bracket_peer, process/ours_cli_merge_focus_bracket, ours_bracket, "ours-bracket.tif")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(bracket_peer, process/align_image_stack_enfuse_bracket, hugin_bracket, "enfuse-bracket.tif")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(shifts_ours, shifts/ours_focus_bracket, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(shifts_hugin, shifts/align_image_stack_focus_bracket, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(shifts_ours, shifts/ours_hdr_bracket, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(shifts_hugin, shifts/align_image_stack_hdr_bracket, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
