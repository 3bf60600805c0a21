// The erase of a painted wire by the line route beside OpenCV's Telea inpainting of the same crop
// and mask, and the dust and power-line search, on a large photograph.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include <sys/resource.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

#include "vantorel/ai/erase.hpp"
#include "vantorel/ai/inpaint.hpp"
#include "vantorel/ai/spots.hpp"
#include "vantorel/codecs/color/color.hpp"
#include "vantorel/codecs/decode/open.hpp"

namespace {

namespace ai = vantorel::ai;
namespace codecs = vantorel::codecs;

const std::filesystem::path kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

struct Scene {
    codecs::Picture photo;
    ai::GrayMask mask;
    ai::RegionCrop crop;
    cv::Mat crop_bgr, crop_mask;
};

// The photograph with a thin wire painted across it; the crop the erase works on, as 8-bit
// display colour with the mask sampled at photo pixels, for the peer.
const Scene* scene() {
    static const std::optional<Scene> made = []() -> std::optional<Scene> {
        auto photo = codecs::open_picture(kPhoto);
        if (!photo) return std::nullopt;
        const auto [mw, mh] = ai::erase::mark_mask_size(photo->width, photo->height);
        const std::vector<vantorel::Stroke> wire{{{{0.05f, 0.30f}, {0.50f, 0.33f}, {0.95f, 0.31f}}, 0.0012f, 0.5f, 1.0f,
                                                  std::nullopt}};
        Scene s{std::move(*photo), ai::erase::strokes_to_mask(wire, mw, mh), {}, {}, {}};
        ai::inpaint::EraseTrace trace;
        const ai::AiContext none{std::filesystem::temp_directory_path() / "no-models", false, {}};
        if (!ai::inpaint::erase(none, s.photo, s.mask, &trace) || trace.crops.size() != 1 || !trace.line_route[0])
            return std::nullopt;
        s.crop = trace.crops[0];
        const int w = static_cast<int>(s.crop.width), h = static_cast<int>(s.crop.height);
        s.crop_bgr = cv::Mat(h, w, CV_8UC3);
        s.crop_mask = cv::Mat(h, w, CV_8UC1);
        const double sx = static_cast<double>(s.mask.width) / s.photo.width;
        const double sy = static_cast<double>(s.mask.height) / s.photo.height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t X = s.crop.x + x, Y = s.crop.y + y;
                const float* p = &s.photo.pixels[(Y * s.photo.width + X) * 4];
                const auto d = codecs::color::apply(codecs::color::kRec2020ToBt709, p[0], p[1], p[2]);
                auto& bgr = s.crop_bgr.at<cv::Vec3b>(y, x);
                for (int c = 0; c < 3; ++c)
                    bgr[2 - c] = static_cast<std::uint8_t>(
                        std::lround(std::clamp(codecs::color::srgb_encode(std::max(d[c], 0.0f)), 0.0f, 1.0f) * 255));
                const auto mx = static_cast<std::size_t>(X * sx), my = static_cast<std::size_t>(Y * sy);
                s.crop_mask.at<std::uint8_t>(y, x) = s.mask.pixels[my * s.mask.width + mx];
            }
        return s;
    }();
    return made ? &*made : nullptr;
}

// Wall and processor time (user + system, every thread of the process) of one call, in ms.
struct Times {
    double wall = 0, cpu = 0;
};

double cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

template <class F>
Times timed(F&& run) {
    const double cpu0 = cpu_ms();
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return {wall, cpu_ms() - cpu0};
}

double load_average() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

// Target: at most the peer's time.
void BM_EraseWireLineRoute(benchmark::State& state) {
    const Scene* s = scene();
    if (!s) return state.SkipWithError("Elephants_5640x3172.jpg (mate-backgrounds) could not be read or erased");
    const ai::AiContext none{std::filesystem::temp_directory_path() / "no-models", false, {}};
    const double cpu0 = cpu_ms();
    for (auto _ : state) {
        auto patch = ai::inpaint::erase(none, s->photo, s->mask);
        benchmark::DoNotOptimize(patch);
    }
    state.counters["cpu_ms"] = (cpu_ms() - cpu0) / static_cast<double>(state.iterations());
    state.counters["crop_px"] = static_cast<double>(s->crop.width) * s->crop.height;
    state.counters["load"] = load_average();
}
BENCHMARK(BM_EraseWireLineRoute)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: cv::inpaint (Telea, radius 3) on the same crop and mask.
void BM_OpenCvTeleaSameCrop(benchmark::State& state) {
    const Scene* s = scene();
    if (!s) return state.SkipWithError("Elephants_5640x3172.jpg (mate-backgrounds) could not be read or erased");
    cv::Mat out;
    const double cpu0 = cpu_ms();
    for (auto _ : state) {
        cv::inpaint(s->crop_bgr, s->crop_mask, out, 3, cv::INPAINT_TELEA);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cpu_ms"] = (cpu_ms() - cpu0) / static_cast<double>(state.iterations());
    state.counters["load"] = load_average();
}
BENCHMARK(BM_OpenCvTeleaSameCrop)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both in turn in every iteration, so that both see the same load: mean wall and processor
// times of each, and the ratio of the wall times (target: at most 1).
void BM_EraseBesideTeleaInTurn(benchmark::State& state) {
    const Scene* s = scene();
    if (!s) return state.SkipWithError("Elephants_5640x3172.jpg (mate-backgrounds) could not be read or erased");
    const ai::AiContext none{std::filesystem::temp_directory_path() / "no-models", false, {}};
    Times ours, peer;
    cv::Mat out;
    for (auto _ : state) {
        const Times a = timed([&] { benchmark::DoNotOptimize(ai::inpaint::erase(none, s->photo, s->mask)); });
        const Times b = timed([&] { cv::inpaint(s->crop_bgr, s->crop_mask, out, 3, cv::INPAINT_TELEA); });
        ours.wall += a.wall, ours.cpu += a.cpu, peer.wall += b.wall, peer.cpu += b.cpu;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["erase_ms"] = ours.wall / n;
    state.counters["erase_cpu_ms"] = ours.cpu / n;
    state.counters["telea_ms"] = peer.wall / n;
    state.counters["telea_cpu_ms"] = peer.cpu / n;
    state.counters["ratio"] = ours.wall / peer.wall;
    state.counters["load"] = load_average();
}
BENCHMARK(BM_EraseBesideTeleaInTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The dust and power-line search on the same photograph without a scene model.
void BM_FindSpotsNoSceneModel(benchmark::State& state) {
    const Scene* s = scene();
    if (!s) return state.SkipWithError("Elephants_5640x3172.jpg (mate-backgrounds) could not be read or erased");
    const ai::AiContext none{std::filesystem::temp_directory_path() / "no-models", false, {}};
    for (auto _ : state) {
        auto found = ai::spots::find_spots(none, s->photo);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FindSpotsNoSceneModel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
