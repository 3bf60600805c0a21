// The AI retouch runners' own pixel work on Elephants_5640x3172.jpg of Debian's mate-backgrounds
// (18 MP), with in-process stand-ins for the models: the full-size denoise (tensor filling,
// blending, conversions) and the 4x enlarge of a 6-MP copy (tiling, blending, the fixes), each
// beside a bare loop that copies every pixel into its tiles and back; and the shake deconvolution
// of the 18-MP picture on 8 threads against one. Targets: the runners' work within 3x of the bare
// copy loops; the deconvolution at least 5x faster on 8 cores than on one. The enlarge reports its
// peak resident memory.

#include <sys/resource.h>

#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "vantorel/ai/deblur.hpp"
#include "vantorel/ai/enhance.hpp"
#include "vantorel/ai/enlarge.hpp"
#include "vantorel/codecs/decode/still.hpp"

namespace {

namespace ai = vantorel::ai;
using vantorel::codecs::Picture;

constexpr const char* kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

const Picture* photo() {
    static const auto decoded = vantorel::codecs::decode_still(kPhoto);
    return decoded ? &*decoded : nullptr;
}

// A copy of about 6 megapixels.
const Picture& six_megapixels() {
    static const Picture copy = photo()->fit_within(3000);
    return copy;
}

const std::vector<float>& display_pixels() {
    static const std::vector<float> px = [] {
        const Picture& p = six_megapixels();
        const std::vector<std::uint8_t> bytes = p.to_rgba8();
        std::vector<float> out(bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<float>(bytes[i]) / 255.0f;
        return out;
    }();
    return px;
}

bool have_photo(benchmark::State& state) {
    if (photo()) return true;
    state.SkipWithError("Elephants_5640x3172.jpg not found (package mate-backgrounds)");
    return false;
}

// Peak resident memory since `reset_peak`, in MB.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
    return 0.0;
}

// CPU seconds of all the process's threads: steadier than the wall clock on a shared machine.
double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Reports the CPU seconds of every thread per iteration as "all_cpu_s".
class CpuClock {
public:
    explicit CpuClock(benchmark::State& state) : state_(state), start_(process_cpu_seconds()) {}
    ~CpuClock() {
        const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state_.iterations(), 1));
        state_.counters["all_cpu_s"] = (process_cpu_seconds() - start_) / iterations;
    }

private:
    benchmark::State& state_;
    double start_;
};

// Planar tiles of `tile` px at the runner's origins filled from interleaved pixels of `channels`
// values and, by `back` (tile, x0, y0, width, height), put into the output: the least any tiled
// runner does.
template <typename Back>
void bare_tiles(std::span<const float> px, std::uint32_t w, std::uint32_t h, std::size_t channels, std::uint32_t tile,
                std::uint32_t step, Back&& back) {
    const std::size_t plane = std::size_t{tile} * tile;
    std::vector<float> values(3 * plane);
    for (const std::uint32_t y0 : ai::enhance::tile_origins(h, tile, step))
        for (const std::uint32_t x0 : ai::enhance::tile_origins(w, tile, step)) {
            const std::uint32_t th = std::min(h - y0, tile), tw = std::min(w - x0, tile);
            tbb::parallel_for(std::uint32_t{0}, tile, [&](std::uint32_t ty) {
                const std::size_t sy = y0 + std::min(ty, th - 1);
                for (std::uint32_t tx = 0; tx < tile; ++tx) {
                    const float* s = px.data() + (sy * w + x0 + std::min(tx, tw - 1)) * channels;
                    for (std::size_t c = 0; c < 3; ++c) values[c * plane + std::size_t{ty} * tile + tx] = s[c];
                }
            });
            back(values, x0, y0, tw, th);
        }
}

void BM_DenoiseBareTileCopy(benchmark::State& state) {
    if (!have_photo(state)) return;
    const Picture& p = *photo();
    std::vector<float> rgb(std::size_t{p.width} * p.height * 3, 0.5f), out(rgb.size());
    constexpr std::size_t plane = 384 * 384;
    const CpuClock clock(state);
    for (auto _ : state) {
        bare_tiles(rgb, p.width, p.height, 3, 384, 336, [&](const std::vector<float>& t, std::uint32_t x0,
                                                            std::uint32_t y0, std::uint32_t tw, std::uint32_t th) {
            tbb::parallel_for(std::uint32_t{0}, th, [&](std::uint32_t ty) {
                float* d = out.data() + (std::size_t{y0 + ty} * p.width + x0) * 3;
                for (std::uint32_t tx = 0; tx < tw; ++tx)
                    for (std::size_t c = 0; c < 3; ++c) d[tx * 3 + c] = t[c * plane + std::size_t{ty} * 384 + tx];
            });
        });
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_DenoiseRunnerWork(benchmark::State& state) {
    if (!have_photo(state)) return;
    const ai::enhance::TileModel identity = [](std::vector<float> tile) -> std::expected<std::vector<float>, ai::AiError> {
        return tile;
    };
    const CpuClock clock(state);
    for (auto _ : state) benchmark::DoNotOptimize(ai::enhance::run_tiles_on_picture(identity, *photo()));
}

// The same written over a copy of the picture, as the denoise and the deblur hand theirs over
// (the copy is made outside the timing).
void BM_DenoiseRunnerWorkOverCopy(benchmark::State& state) {
    if (!have_photo(state)) return;
    const ai::enhance::TileModel identity = [](std::vector<float> tile) -> std::expected<std::vector<float>, ai::AiError> {
        return tile;
    };
    for (auto _ : state) {
        state.PauseTiming();
        Picture copy = *photo();
        state.ResumeTiming();
        benchmark::DoNotOptimize(ai::enhance::run_tiles_on_picture(identity, std::move(copy)));
    }
}

// The three parts of the same work through whole-picture buffers, apart.
void BM_DenoisePart(benchmark::State& state) {
    if (!have_photo(state)) return;
    const ai::enhance::TileModel identity = [](std::vector<float> tile) -> std::expected<std::vector<float>, ai::AiError> {
        return tile;
    };
    const std::vector<float> rgb = ai::enhance::rgb_from_picture(*photo());
    const CpuClock clock(state);
    for (auto _ : state) {
        if (state.range(0) == 0) benchmark::DoNotOptimize(ai::enhance::rgb_from_picture(*photo()));
        if (state.range(0) == 1) benchmark::DoNotOptimize(ai::enhance::run_tiles(identity, rgb, photo()->width, photo()->height));
        if (state.range(0) == 2) benchmark::DoNotOptimize(ai::enhance::picture_from_rgb(rgb, *photo()));
    }
}

// The x4 stand-in: every tile value repeated in a 4 x 4 block.
std::expected<std::vector<float>, ai::AiError> nearest_x4(std::span<const float> tile, std::uint32_t) {
    std::vector<float> out(3 * 768 * 768);
    for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t y = 0; y < 768; ++y)
            for (std::size_t x = 0; x < 768; ++x) out[(c * 768 + y) * 768 + x] = tile[(c * 192 + y / 4) * 192 + x / 4];
    return out;
}

void BM_EnlargeBareTileCopy(benchmark::State& state) {
    if (!have_photo(state)) return;
    const Picture& p = six_megapixels();
    const std::uint32_t big_w = p.width * 4;
    std::vector<float> out(std::size_t{big_w} * p.height * 4 * 4);
    const CpuClock clock(state);
    for (auto _ : state) {
        bare_tiles(display_pixels(), p.width, p.height, 4, 192, 168, [&](const std::vector<float>& t, std::uint32_t x0,
                                                                         std::uint32_t y0, std::uint32_t tw,
                                                                         std::uint32_t th) {
            auto big = nearest_x4(t, 192);
            tbb::parallel_for(std::uint32_t{0}, th * 4, [&](std::uint32_t v) {
                float* d = out.data() + (std::size_t{y0 * 4 + v} * big_w + x0 * 4) * 4;
                for (std::uint32_t u = 0; u < tw * 4; ++u)
                    for (std::size_t c = 0; c < 3; ++c) d[u * 4 + c] = (*big)[(c * 768 + v) * 768 + u];
            });
        });
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_EnlargeRunnerWork(benchmark::State& state) {
    if (!have_photo(state)) return;
    const Picture& p = six_megapixels();
    const ai::enlarge::TileRunner runner = nearest_x4;
    // The stand-in runs once per tile row and column, as in the bare loop: the difference is the
    // runner's blending, normalising and fixes.
    double peak = 0.0;
    const CpuClock clock(state);
    for (auto _ : state) {
        reset_peak();
        auto out = ai::enlarge::enlarge_tiled(runner, display_pixels(), p.width, p.height, 4);
        benchmark::DoNotOptimize(out->pixels.data());
        peak = std::max(peak, peak_mb());
    }
    state.counters["peak_MB"] = peak;
    state.counters["out_MP"] = static_cast<double>(p.width) * p.height * 16 / 1e6;
}

void BM_DeconvolveShake(benchmark::State& state) {
    if (!have_photo(state)) return;
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    const ai::deblur::ShakeEstimate shake{8.0f, 0.3f, 1.0f};
    const CpuClock clock(state);
    for (auto _ : state) benchmark::DoNotOptimize(ai::deblur::deconvolve_shake(*photo(), shake));
}

}  // namespace

BENCHMARK(BM_DenoiseBareTileCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DenoiseRunnerWork)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DenoiseRunnerWorkOverCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DenoisePart)->ArgName("to_rgb_tiles_from_rgb")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EnlargeBareTileCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EnlargeRunnerWork)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DeconvolveShake)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
