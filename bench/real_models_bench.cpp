// The two real models scripts/models installs, run as the program runs them. Skipped unless
// VANTOREL_REAL_MODELS names a folder that `scripts/models FOLDER` filled.
// - The subject plane of a 2560-px photograph (Elephants_5640x3172.jpg of Debian's mate-backgrounds)
//   and of python3-skimage's astronaut.png, whose mask is measured against a hand-traced outline of
//   the astronaut and the helmet she holds (counter "iou"). Targets: at most 1 s; IoU at least 0.9.
// - AI noise removal at full size on a 12-MP copy of the same photograph with Gaussian noise of
//   sigma 15 (of 255) added to its 8-bit sRGB values (counters "psnr_noisy", "psnr_denoised",
//   "gain_db"). Target: a gain of at least 6 dB; its time beside the runner's own work on the same
//   picture with a stand-in model that returns its tile (as bench-ai_results' BM_DenoiseRunnerWork).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <filesystem>
#include <random>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "vantorel/ai/context.hpp"
#include "vantorel/ai/dispatch.hpp"
#include "vantorel/ai/enhance.hpp"
#include "vantorel/ai/restore.hpp"
#include "vantorel/ai/subject.hpp"
#include "vantorel/codecs/decode/still.hpp"

namespace {

namespace ai = vantorel::ai;
namespace fs = std::filesystem;
using vantorel::codecs::Picture;

constexpr const char* kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
constexpr const char* kAstronaut = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// The astronaut's outline on the 512 x 512 picture: hair, neck ring, suit, and the helmet at the
// lower right, traced by hand and checked drawn over the picture; the flag and the shuttle model
// stay outside.
constexpr std::array<std::pair<int, int>, 47> kAstronautOutline{{
    {230, 15}, {270, 22}, {290, 40}, {300, 65}, {302, 90}, {295, 115}, {280, 130}, {272, 135}, {270, 150},
    {276, 165}, {295, 185}, {306, 210}, {304, 235}, {330, 245}, {345, 265}, {352, 290}, {358, 320}, {363, 345},
    {400, 343}, {440, 354}, {470, 377}, {490, 412}, {500, 447}, {505, 462}, {512, 470}, {512, 512}, {22, 512},
    {20, 470}, {18, 420}, {20, 380}, {22, 345}, {28, 310}, {38, 280}, {50, 255}, {70, 235}, {95, 222},
    {112, 212}, {115, 190}, {130, 160}, {150, 150}, {175, 149}, {182, 130}, {165, 120}, {155, 100}, {155, 60},
    {172, 35}, {195, 20},
}};

std::optional<fs::path> models_folder() {
    const char* folder = std::getenv("VANTOREL_REAL_MODELS");
    if (!folder || !*folder) return std::nullopt;
    return fs::path(folder);
}

bool have(benchmark::State& state, std::string_view model, const char* picture) {
    auto folder = models_folder();
    std::error_code ec;
    if (!folder || !fs::is_regular_file(*folder / model, ec)) {
        state.SkipWithError("no real models: run scripts/models FOLDER and set VANTOREL_REAL_MODELS=FOLDER");
        return false;
    }
    if (!fs::is_regular_file(picture, ec)) {
        state.SkipWithError("picture not found (packages mate-backgrounds, python3-skimage)");
        return false;
    }
    return true;
}

const Picture& decoded(const char* path) {
    static std::map<std::string, Picture> pictures;
    auto found = pictures.find(path);
    if (found == pictures.end()) found = pictures.emplace(path, vantorel::codecs::decode_still(path).value()).first;
    return found->second;
}

// Inside the outline, by the even-odd rule at pixel centres.
bool inside_outline(double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = kAstronautOutline.size() - 1; i < kAstronautOutline.size(); j = i++) {
        const auto [xi, yi] = kAstronautOutline[i];
        const auto [xj, yj] = kAstronautOutline[j];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / static_cast<double>(yj - yi) + xi) in = !in;
    }
    return in;
}

// The plane (which covers the whole picture) against the outline, both taken at the picture's
// pixel centres; the plane counts as subject at 128 or more.
double outline_iou(const ai::GrayMask& plane, std::uint32_t width, std::uint32_t height) {
    std::size_t both = 0, either = 0;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t px = std::min<std::size_t>(plane.width - 1, x * plane.width / width);
            const std::size_t py = std::min<std::size_t>(plane.height - 1, y * plane.height / height);
            const bool model = plane.pixels[py * plane.width + px] >= 128;
            const bool outline = inside_outline(x + 0.5, y + 0.5);
            both += model && outline;
            either += model || outline;
        }
    return either ? static_cast<double>(both) / static_cast<double>(either) : 0.0;
}

void BM_SubjectPlaneRealModel(benchmark::State& state) {
    if (!have(state, ai::kSubjectModel, kPhoto)) return;
    const Picture photo = decoded(kPhoto).fit_within(2560);
    const ai::AiContext context = ai::AiContext::with_runtime(*models_folder());
    for (auto _ : state) {
        auto planes = ai::masks_for_target(context, vantorel::AiTarget::Subject, photo);
        if (!planes) {
            state.SkipWithError(planes.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(planes->size());
    }
    state.counters["width"] = photo.width;
}

void BM_SubjectOutlineRealModel(benchmark::State& state) {
    if (!have(state, ai::kSubjectModel, kAstronaut)) return;
    const Picture& photo = decoded(kAstronaut);
    const ai::AiContext context = ai::AiContext::with_runtime(*models_folder());
    double iou = 0.0;
    for (auto _ : state) {
        auto planes = ai::masks_for_target(context, vantorel::AiTarget::Subject, photo);
        if (!planes) {
            state.SkipWithError(planes.error().message().c_str());
            return;
        }
        iou = outline_iou(planes->at(vantorel::AiTarget::Subject), photo.width, photo.height);
    }
    state.counters["iou"] = iou;
}

double psnr(const std::vector<float>& a, const std::vector<float>& b) {
    double squares = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = 255.0 * (a[i] - b[i]);
        squares += d * d;
    }
    return 10.0 * std::log10(255.0 * 255.0 / (squares / static_cast<double>(a.size())));
}

// 4620 x 2598, 12.0 megapixels.
const Picture& twelve_megapixels() {
    static const Picture copy = decoded(kPhoto).fit_within(4620);
    return copy;
}

void BM_DenoiseStandInRunner12MP(benchmark::State& state) {
    std::error_code ec;
    if (!fs::is_regular_file(kPhoto, ec)) {
        state.SkipWithError("Elephants_5640x3172.jpg not found (package mate-backgrounds)");
        return;
    }
    const Picture& picture = twelve_megapixels();
    const ai::enhance::TileModel identity = [](std::vector<float> tile) -> std::expected<std::vector<float>, ai::AiError> {
        return tile;
    };
    for (auto _ : state) {
        const std::vector<float> rgb = ai::enhance::rgb_from_picture(picture);
        auto out = ai::enhance::run_tiles(identity, rgb, picture.width, picture.height);
        benchmark::DoNotOptimize(ai::enhance::picture_from_rgb(*out, picture));
    }
}

void BM_DenoiseRealModel12MP(benchmark::State& state) {
    if (!have(state, ai::restore::kDenoiseModel, kPhoto)) return;
    const Picture& clean = twelve_megapixels();
    const std::vector<float> truth = ai::enhance::rgb_from_picture(clean);
    std::vector<float> noisy_rgb(truth.size());
    std::mt19937 random(15);
    std::normal_distribution<float> noise(0.0f, 15.0f);
    for (std::size_t i = 0; i < truth.size(); ++i)
        noisy_rgb[i] = std::round(std::clamp(truth[i] * 255.0f + noise(random), 0.0f, 255.0f)) / 255.0f;
    const Picture noisy = ai::enhance::picture_from_rgb(noisy_rgb, clean);
    const ai::AiContext context = ai::AiContext::with_runtime(*models_folder());
    std::vector<float> result;
    for (auto _ : state) {
        auto denoised = ai::restore::denoise(context, noisy, true);
        if (!denoised) {
            state.SkipWithError(denoised.error().message().c_str());
            return;
        }
        state.PauseTiming();
        result = ai::enhance::rgb_from_picture(*denoised);
        state.ResumeTiming();
    }
    const double before = psnr(ai::enhance::rgb_from_picture(noisy), truth);
    const double after = psnr(result, truth);
    state.counters["megapixels"] = clean.width * static_cast<double>(clean.height) / 1e6;
    state.counters["psnr_noisy"] = before;
    state.counters["psnr_denoised"] = after;
    state.counters["gain_db"] = after - before;
}

}  // namespace

BENCHMARK(BM_SubjectPlaneRealModel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_SubjectOutlineRealModel)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DenoiseStandInRunner12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DenoiseRealModel12MP)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);
