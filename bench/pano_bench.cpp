// Panoramas of one real photograph (Elephants_5640x3172.jpg of mate-backgrounds) cut into four
// crops of 1880 × 3172 px, each overlapping the one before by a third: merge::panorama (Auto, auto
// crop) on the full-size crops, then whole processes on the crops written at 2000 px on the long
// side: `cli merge pano` beside hugin's chain (pto_gen, cpfind, cpclean, autooptimiser,
// pano_modify, hugin_executor), Debian's hugin-tools and enblend.
// Pairing beside hugin: three crops of each of the thirteen photographs of mate-backgrounds (the
// abstract Elephants, the nature set, GreenTraditional) at 2000 px, a third overlapping and a few
// rows apart, as JPEG files: the neighbouring pairs each finds, and how far from the true offset each puts a crop's
// overlap's corners and centre in its neighbour (hugin: pto_gen, cpfind, cpclean, autooptimiser
// -a -l, the points carried through its optimised angles).
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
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
#include "../vantorel-merge/tests/pano_scene.hpp"
#include "scratch.hpp"

namespace {

namespace fs = std::filesystem;
using vantorel::codecs::Picture;

const fs::path kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
// With the 5640 px photograph the crops start (5640 - 1880) / 3 = 1253 px apart, so neighbours
// share 627 px, a third of a crop.
constexpr std::uint32_t kCropW = 1880, kCrops = 4;

const fs::path& scratch() { return vantorel::bench::scratch_dir("vantorel-pano-bench"); }

// Copies the whole picture first, so height and the other fields carry over, then shrinks the
// pixel buffer and fills it row by row. x0 + w must not exceed p.width, or a row would run on into
// the next one.
Picture crop(const Picture& p, std::uint32_t x0, std::uint32_t w) {
    Picture out = p;
    out.width = out.source_width = w;
    out.pixels.resize(std::size_t{w} * p.height * 4);
    // Rows are packed with four values a pixel: row 2 of a 5640 px picture cropped at x0 = 1253 is
    // read from value (2 × 5640 + 1253) × 4 and written from 2 × w × 4.
    for (std::size_t y = 0; y < p.height; ++y)
        std::copy_n(&p.pixels[(y * p.width + x0) * 4], std::size_t{w} * 4, &out.pixels[y * w * 4]);
    return out;
}

struct Inputs {
    // Set only after the last crop is written. On an early return the two lists may be partly
    // filled, so callers test this first.
    bool ok = false;
    std::vector<Picture> crops;
    std::vector<std::string> files;  // at 2000 px on the long side
};

const Inputs& inputs() {
    // Worked out once, at the first call, and kept for the process, a failure included. The
    // benchmarks make that call before their timed loops, so decoding and encoding here are not
    // measured.
    static const Inputs in = [] {
        Inputs i;
        auto photo = vantorel::codecs::open_picture(kPhoto);
        // The width test also guards the unsigned subtraction below, which would wrap round for a
        // photograph narrower than one crop.
        if (!photo || photo->width < kCropW) return i;
        // The division rounds down, so the last crop ends at 3 × 1253 + 1880 = 5639, inside the
        // 5640 px width.
        const std::uint32_t step = (photo->width - kCropW) / (kCrops - 1);
        vantorel::ExportOptions options;
        options.quality = 95;
        for (std::uint32_t k = 0; k < kCrops; ++k) {
            // The full-size crop is kept for the in-process benchmark; only the reduced copy goes
            // to a file for the command-line ones.
            i.crops.push_back(crop(*photo, k * step, kCropW));
            const Picture small = i.crops.back().fit_within(2000);
            const auto bytes = small.to_rgba8();
            std::vector<float> display(bytes.size());
            // The encoder is handed floats from 0 to 1, so byte 255 becomes 1.0.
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
        // After SkipWithError the loop has to be left by hand, hence the return.
        if (!out) return state.SkipWithError(out.error().text().c_str());
        state.SetLabel(out->summary);
    }
}

// Climbs from the running binary to the directory above its own: /b/bench/x gives
// /b/vantorel-app/vantorel-native. The benchmark therefore has to stay one level below the
// directory that holds vantorel-app.
fs::path native() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "vantorel-app/vantorel-native"; }

using Steps = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Runs the programs in order; the last one's standard output, or the failure.
bool run_all(const Steps& steps, std::string& out, std::string& why) {
    for (const auto& [program, args] : steps) {
        auto done = vantorel::codecs::process::run(program, args);
        // Covers a program that could not be run, one ended by a signal and one with a non-zero
        // exit code. The order matters: the exit code means something only once WIFEXITED holds.
        if (!done || !WIFEXITED(done->status) || WEXITSTATUS(done->status) != 0) {
            // The error text is read only if the program ran at all, and is cut to 300 bytes to
            // keep the benchmark's message short.
            why = program + " failed" + (done ? ": " + done->err.substr(0, 300) : "");
            return false;
        }
        // Overwritten at each step, so after a success it holds the output of the last program
        // alone.
        out = done->out;
    }
    return true;
}

std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Times a whole chain of processes. The steps are built once before the loop, after the check on
// inputs(), because the step builders read its file list; size turns the last program's output
// into the label after the loop.
void peer(benchmark::State& state, Steps (*steps)(), std::string (*size)(const std::string& out)) {
    if (!inputs().ok) return state.SkipWithError(("missing " + kPhoto.string()).c_str());
    const Steps s = steps();
    std::string out, why;
    for (auto _ : state)
        if (!run_all(s, out, why)) return state.SkipWithError(why.c_str());
    state.SetLabel(size(out));
}

Steps ours() {
    // The output path comes before the input files on this command line.
    return {{native().string(), joined({"cli", "merge", "pano", (scratch() / "ours.jpg").string()}, inputs().files)}};
}
std::string our_size(const std::string& out) {
    std::smatch m;
    // Takes the first width×height in the output, or the whole output if there is none. The
    // pattern is matched byte by byte, which works for the multi-byte sign because no quantifier
    // applies to it.
    return std::regex_search(out, m, std::regex("\\d+\u00d7\\d+")) ? "canvas " + m.str() : out;
}

Steps hugin() {
    // One project file, rewritten in place by each step, so the order is fixed: cpclean needs the
    // points cpfind added, the optimiser needs the cleaned points, and the canvas is set from the
    // optimised angles.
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
// The chain's standard output is ignored; the size comes from the stitched file, whose name
// follows from the --prefix given to hugin_executor.
std::string hugin_size(const std::string&) {
    auto out = vantorel::codecs::open_picture(scratch() / "hugin.tif");
    return out ? "canvas " + std::to_string(out->width) + "\u00d7" + std::to_string(out->height) : "no output";
}

// files[k] is the JPEG of crops.crops[k]. Both pairing benchmarks rely on that shared index when
// they pass a crop's number to seam_error.
struct CropSet {
    vantorel::merge_test::PhotoCrops crops;
    std::vector<std::string> files;
    double hfov = 40;  // degrees, for a focal length of 1.15 × the crop's long side
};

const std::vector<CropSet>& crop_sets() {
    // All or nothing: one photograph that cannot be opened or written empties the whole list, so a
    // run cannot report pairs out of 26 over fewer photographs.
    static const std::vector<CropSet> sets = [] {
        std::vector<CropSet> out;
        const char* photos[] = {"abstract/Elephants_5640x3172.jpg", "nature/FreshFlower.jpg", "nature/GreenMeadow.jpg",
                                "nature/Aqua.jpg", "nature/Blinds.jpg", "nature/Dune.jpg", "nature/Garden.jpg",
                                "nature/LadyBird.jpg", "nature/RainDrops.jpg", "nature/TwoWings.jpg",
                                "nature/YellowFlower.jpg", "nature/Wood.jpg", "desktop/GreenTraditional.jpg"};
        vantorel::ExportOptions options;
        options.quality = 95;
        for (const char* photo : photos) {
            auto p = vantorel::codecs::open_picture(std::string("/usr/share/backgrounds/mate/") + photo, 2000);
            if (!p) return std::vector<CropSet>{};
            CropSet set{vantorel::merge_test::PhotoCrops(*p), {}, 40};
            for (const Picture& c : set.crops.crops) {
                const auto bytes = c.to_rgba8();
                std::vector<float> display(bytes.size());
                for (std::size_t j = 0; j < bytes.size(); ++j) display[j] = bytes[j] / 255.0f;
                // The set under construction is not in out yet, so out.size() is its index: the
                // second crop of the fourth photograph becomes set3_1.jpg.
                const fs::path path = scratch() / ("set" + std::to_string(out.size()) + "_" + std::to_string(set.files.size()) + ".jpg");
                if (!vantorel::codecs::export_::encode_file(path, c.width, c.height, display, options, true)) return std::vector<CropSet>{};
                set.files.push_back(path.string());
            }
            const Picture& c = set.crops.crops[0];
            // A crop at least as wide as it is tall gives 2 atan(0.5 / 1.15) ≈ 47°, a taller one
            // less. This must come before the move below, since c refers into set.
            set.hfov = 2 * std::atan(c.width / 2.0 / (1.15 * std::max(c.width, c.height))) * 180 / M_PI;
            out.push_back(std::move(set));
        }
        return out;
    }();
    return sets;
}

// Times decoding, feature detection and placing of neighbours together, since hugin's programs
// also start from the files. The crop sets are made by the check before the loop.
void pairs_ours(benchmark::State& state) {
    if (crop_sets().empty()) return state.SkipWithError("missing photographs of mate-backgrounds");
    int found = 0;
    double worst_seam = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counters describe one pass over the sets and not the sum of
        // them.
        found = 0, worst_seam = 0;
        for (const CropSet& set : crop_sets()) {
            std::vector<Picture> frames;
            for (const auto& f : set.files) {
                auto decoded = vantorel::codecs::open_picture(f);
                if (!decoded) return state.SkipWithError(decoded.error().message().c_str());
                frames.push_back(std::move(*decoded));
            }
            // One scale, taken from the first frame, serves the whole set: place_pair receives it
            // along with features that were detected at that same scale.
            const float scale = vantorel::merge::panorama_::analysis_scale(frames[0]);
            std::vector<std::vector<vantorel::merge::panorama_::FeaturePoint>> features;
            for (const Picture& f : frames) features.push_back(vantorel::merge::panorama_::detect_features(f, scale));
            for (std::size_t i = 1; i < frames.size(); ++i) {
                // The later crop goes first: the homography is then measured as carrying crop i
                // into crop i - 1, the direction seam_error is also given for hugin.
                const auto pair = vantorel::merge::panorama_::place_pair(frames[i], frames[i - 1], features[i], features[i - 1], scale);
                // A pair that is not placed adds no seam error, so the worst seam has to be read
                // together with the number of pairs found.
                if (!pair) continue;
                ++found;
                worst_seam = std::max(worst_seam, set.crops.seam_error(pair->homography, i));
            }
        }
    }
    state.counters["pairs_found_of_26"] = found;
    state.counters["max_seam_px"] = worst_seam;
}

// A pixel of one image of a hugin project in another: its ray turned by roll, pitch and yaw (yaw
// to the right, pitch upwards) into the scene and back through the other image's angles, on
// rectilinear frames of the project's field of view.
std::pair<double, double> rotated(const std::map<char, double>& from, const std::map<char, double>& to, double x, double y) {
    // The focal length in pixels from the horizontal field of view: 2000 px at 47° gives 1000 /
    // tan 23.5° ≈ 2300.
    const double w = from.at('w'), h = from.at('h'), f = w / 2 / std::tan(from.at('v') / 2 * M_PI / 180);
    // An angle absent from the map counts as 0; degrees become radians.
    auto angle = [](const std::map<char, double>& m, char k) { return (m.count(k) ? m.at(k) : 0.0) * M_PI / 180; };
    struct V { double x, y, z; };
    auto yaw = [](V d, double t) { return V{d.x * std::cos(t) + d.z * std::sin(t), d.y, -d.x * std::sin(t) + d.z * std::cos(t)}; };
    auto pitch = [](V d, double t) { return V{d.x, d.y * std::cos(t) + d.z * std::sin(t), -d.y * std::sin(t) + d.z * std::cos(t)}; };
    auto roll = [](V d, double t) { return V{d.x * std::cos(t) - d.y * std::sin(t), d.x * std::sin(t) + d.y * std::cos(t), d.z}; };
    // The ray has x to the right, y upwards and z forwards, while image rows run down, hence h / 2
    // - y. The centre pixel becomes (0, 0, f).
    V d{x - w / 2, h / 2 - y, f};
    d = yaw(pitch(roll(d, angle(from, 'r')), angle(from, 'p')), angle(from, 'y'));
    // The inverse turn: negated angles in the reverse order. With equal angles and frames on both
    // sides the point comes back unchanged; changing the order on one line alone would break that.
    d = roll(pitch(yaw(d, -angle(to, 'y')), -angle(to, 'p')), -angle(to, 'r'));
    const double ft = to.at('w') / 2 / std::tan(to.at('v') / 2 * M_PI / 180);
    // Projects by dividing by depth, which is meaningful only for a ray in front of the other
    // image. With f = 2300 and w = 2000, a centre pixel yawed 20° further right lands at 1000 +
    // 2300 tan 20° ≈ 1837.
    return {ft * d.x / d.z + to.at('w') / 2, to.at('h') / 2 - ft * d.y / d.z};
}

void pairs_hugin(benchmark::State& state) {
    if (crop_sets().empty()) return state.SkipWithError("missing photographs of mate-backgrounds");
    int found = 0;
    double worst_seam = 0, residual = 0, residuals = 0;
    for (auto _ : state) {
        found = 0, worst_seam = 0, residual = 0, residuals = 0;
        for (std::size_t s = 0; s < crop_sets().size(); ++s) {
            const CropSet& set = crop_sets()[s];
            const std::string pto = (scratch() / ("pairs" + std::to_string(s) + ".pto")).string();
            std::string out, why;
            // Only the steps up to the optimised angles are run, without the photometric (-m) and
            // projection (-s) options of the full chain, because nothing is stitched here.
            if (!run_all({{"pto_gen", joined({"-f", std::to_string(set.hfov), "-o", pto}, set.files)},
                          {"cpfind", {"--multirow", "-o", pto, pto}},
                          {"cpclean", {"-o", pto, pto}},
                          {"autooptimiser", {"-a", "-l", "-o", pto, pto}}},
                         out, why))
                return state.SkipWithError(why.c_str());
            std::ifstream in(pto);
            std::string line;
            // A set, because the project has one line for each control point and a pair with many
            // points must count once.
            std::set<std::pair<int, int>> pairs;
            std::vector<std::array<double, 6>> points;  // n, N, x, y, X, Y
            std::vector<std::map<char, double>> images;
            // A number must follow the letter directly, so a linked value such as v=0 does not
            // match. The exponent is part of the pattern because -1.2e-05 would otherwise be read
            // as -1.2.
            const std::regex field(R"( ([whvypr])(-?[0-9.]+(e-?[0-9]+)?))"), link(R"( n(\d+) N(\d+))");
            while (std::getline(in, line)) {
                std::smatch m;
                if (line.rfind("c ", 0) == 0 && std::regex_search(line, m, link)) {
                    const int a = std::stoi(m[1].str()), b = std::stoi(m[2].str());
                    // Ordered by number, so points listed as 1–0 and 0–1 give the same pair.
                    // Points between crops that are not neighbours make no pair but still enter
                    // the mean residual.
                    if (std::abs(a - b) == 1) pairs.insert({std::min(a, b), std::max(a, b)});
                    std::array<double, 6> cp{double(a), double(b), 0, 0, 0, 0};
                    const std::regex coordinate(R"( ([xyXY])(-?[0-9.]+))");
                    // The position in "xyXY" plus 2 is the slot, so x goes to 2 and Y to 5, after
                    // the two image numbers.
                    for (auto it = std::sregex_iterator(line.begin(), line.end(), coordinate); it != std::sregex_iterator(); ++it)
                        cp[std::string("xyXY").find((*it)[1].str()[0]) + 2] = std::stod((*it)[2].str());
                    points.push_back(cp);
                }
                if (line.rfind("i ", 0) != 0) continue;
                std::map<char, double> values;
                for (auto it = std::sregex_iterator(line.begin(), line.end(), field); it != std::sregex_iterator(); ++it)
                    values[(*it)[1].str()[0]] = std::stod((*it)[2].str());
                // Image lines are stored in file order, so an index here is the image number used
                // by the control points. Missing angles are left out, as rotated() reads them as
                // 0.
                for (char k : {'v', 'w', 'h'})
                    if (!values.count(k) && !images.empty()) values[k] = images[0][k];  // linked to the first image
                images.push_back(values);
            }
            for (const auto& cp : points) {
                const auto [X, Y] = rotated(images[std::size_t(cp[0])], images[std::size_t(cp[1])], cp[2], cp[3]);
                // The distance in pixels between where the optimised angles carry a point and
                // where its match was found.
                residual += std::hypot(X - cp[4], Y - cp[5]);
                ++residuals;
            }
            for (const auto& [a, b] : pairs) {
                // a is the smaller number, so testing b covers both.
                if (b >= static_cast<int>(images.size())) continue;
                ++found;
                const auto& later = images[static_cast<std::size_t>(b)];
                const auto& earlier = images[static_cast<std::size_t>(a)];
                worst_seam = std::max(worst_seam, set.crops.seam_error(
                    [&](double x, double y) { return rotated(later, earlier, x, y); }, static_cast<std::size_t>(b)));
            }
        }
    }
    state.counters["pairs_found_of_26"] = found;
    state.counters["max_seam_px"] = worst_seam;
    // With no control points the divisor is 1 and the mean is 0 instead of 0 / 0.
    state.counters["mean_point_residual_px"] = residual / std::max(1.0, residuals);
}

}  // namespace

// Wall-clock time is used here and below, since the CPU time of this thread would leave out work
// done in child processes. The iteration counts are fixed because one pass is long.
BENCHMARK(library)->Name("pano/library_four_crops_1880x3172")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(peer, process/ours_cli_merge_pano, ours, our_size)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(peer, process/hugin_chain, hugin, hugin_size)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(pairs_ours)->Name("pairs/ours_thirteen_photographs_2000")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(pairs_hugin)->Name("pairs/hugin_thirteen_photographs_2000")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
