// Panoramas of one real photograph (Elephants_5640x3172.jpg of mate-backgrounds) cut into four
// crops of 1880 × 3172 px, each overlapping the one before by a third: merge::panorama (Auto, auto
// crop) on the full-size crops, then whole processes on the crops written at 2000 px on the long
// side: `cli merge pano` beside hugin's chain (pto_gen, cpfind, cpclean, autooptimiser,
// pano_modify, hugin_executor), Debian's hugin-tools and enblend.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include "vantorel/codecs/export/export.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/codecs/process.hpp"
#include "vantorel/merge/panorama.hpp"
#include "scratch.hpp"

namespace {

namespace fs = std::filesystem;
using vantorel::codecs::Picture;

const fs::path kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
constexpr std::uint32_t kCropW = 1880, kCrops = 4;

const fs::path& scratch() { return vantorel::bench::scratch_dir("vantorel-pano-bench"); }

Picture crop(const Picture& p, std::uint32_t x0, std::uint32_t w) {
    Picture out = p;
    out.width = out.source_width = w;
    out.pixels.resize(std::size_t{w} * p.height * 4);
    for (std::size_t y = 0; y < p.height; ++y)
        std::copy_n(&p.pixels[(y * p.width + x0) * 4], std::size_t{w} * 4, &out.pixels[y * w * 4]);
    return out;
}

struct Inputs {
    bool ok = false;
    std::vector<Picture> crops;
    std::vector<std::string> files;  // at 2000 px on the long side
};

const Inputs& inputs() {
    static const Inputs in = [] {
        Inputs i;
        auto photo = vantorel::codecs::open_picture(kPhoto);
        if (!photo || photo->width < kCropW) return i;
        const std::uint32_t step = (photo->width - kCropW) / (kCrops - 1);
        vantorel::ExportOptions options;
        options.quality = 95;
        for (std::uint32_t k = 0; k < kCrops; ++k) {
            i.crops.push_back(crop(*photo, k * step, kCropW));
            const Picture small = i.crops.back().fit_within(2000);
            const auto bytes = small.to_rgba8();
            std::vector<float> display(bytes.size());
            for (std::size_t j = 0; j < bytes.size(); ++j) display[j] = bytes[j] / 255.0f;
            const fs::path path = scratch() / ("crop" + std::to_string(k) + ".jpg");
            if (!vantorel::codecs::export_::encode_file(path, small.width, small.height, display, options, true)) return i;
            i.files.push_back(path.string());
        }
        i.ok = true;
        return i;
    }();
    return in;
}

void library(benchmark::State& state) {
    if (!inputs().ok) return state.SkipWithError(("missing " + kPhoto.string()).c_str());
    for (auto _ : state) {
        auto out = vantorel::merge::panorama(inputs().crops, vantorel::merge::Projection::Auto, true, false, 0);
        if (!out) return state.SkipWithError(out.error().text().c_str());
        state.SetLabel(out->summary);
    }
}

fs::path native() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "vantorel-app/vantorel-native"; }

using Steps = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Runs the programs in order; the last one's standard output, or the failure.
bool run_all(const Steps& steps, std::string& out, std::string& why) {
    for (const auto& [program, args] : steps) {
        auto done = vantorel::codecs::process::run(program, args);
        if (!done || !WIFEXITED(done->status) || WEXITSTATUS(done->status) != 0) {
            why = program + " failed" + (done ? ": " + done->err.substr(0, 300) : "");
            return false;
        }
        out = done->out;
    }
    return true;
}

std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

void peer(benchmark::State& state, Steps (*steps)(), std::string (*size)(const std::string& out)) {
    if (!inputs().ok) return state.SkipWithError(("missing " + kPhoto.string()).c_str());
    const Steps s = steps();
    std::string out, why;
    for (auto _ : state)
        if (!run_all(s, out, why)) return state.SkipWithError(why.c_str());
    state.SetLabel(size(out));
}

Steps ours() {
    return {{native().string(), joined({"cli", "merge", "pano", (scratch() / "ours.jpg").string()}, inputs().files)}};
}
std::string our_size(const std::string& out) {
    std::smatch m;
    return std::regex_search(out, m, std::regex("\\d+\u00d7\\d+")) ? "canvas " + m.str() : out;
}

Steps hugin() {
    const std::string pto = (scratch() / "hugin.pto").string();
    // The crops carry no lens data: the field of view of a crop at the focal length the library
    // takes (1.15 × the long side), 2 atan(1185 / 2 / 2300) ≈ 29°.
    return {{"pto_gen", joined({"-f", "29", "-o", pto}, inputs().files)},
            {"cpfind", {"--multirow", "-o", pto, pto}},
            {"cpclean", {"-o", pto, pto}},
            {"autooptimiser", {"-a", "-m", "-l", "-s", "-o", pto, pto}},
            {"pano_modify", {"--canvas=AUTO", "--crop=AUTO", "-o", pto, pto}},
            {"hugin_executor", {"--stitching", "--prefix=" + (scratch() / "hugin").string(), pto}}};
}
std::string hugin_size(const std::string&) {
    auto out = vantorel::codecs::open_picture(scratch() / "hugin.tif");
    return out ? "canvas " + std::to_string(out->width) + "\u00d7" + std::to_string(out->height) : "no output";
}

}  // namespace

BENCHMARK(library)->Name("pano/library_four_crops_1880x3172")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(peer, process/ours_cli_merge_pano, ours, our_size)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(peer, process/hugin_chain, hugin, hugin_size)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
