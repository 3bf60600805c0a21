// A 24-megapixel photo through the render chain's geometry and output passes: at full size
// (with and without reading it back) and as a 2560-pixel preview. Counters per frame show the
// steady state: no pipeline builds or shader compiles after the first frame; the one texture
// made per frame is the display texture the caller owns.

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"

namespace {

using vantorel::engine::Engine;
using vantorel::engine::GpuAssetCache;
using vantorel::engine::RenderOptions;
using vantorel::engine::RenderTarget;
using vantorel::gpu::TextureFormat;

constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;

Engine* engine() {
    static std::optional<Engine> instance = [] {
        auto made = Engine::new_headless();
        return made ? std::optional<Engine>(std::move(*made)) : std::nullopt;
    }();
    return instance ? &*instance : nullptr;
}

const RenderTarget& source() {
    static const RenderTarget instance = [] {
        vantorel::codecs::Picture p;
        p.width = p.source_width = kWidth;
        p.height = p.source_height = kHeight;
        p.hdr = true;
        p.pixels.resize(std::size_t{kWidth} * kHeight * 4);
        std::mt19937 random(1);
        std::uniform_real_distribution<float> value(0.0f, 1.2f);
        for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = (i % 4 == 3) ? 1.0f : value(random);
        return engine()->upload_picture(p);
    }();
    return instance;
}

// A straightened, cropped, perspective-corrected photo with the standard look.
vantorel::Recipe recipe() {
    vantorel::Recipe r;
    r.geometry.crop = {0.05f, 0.04f, 0.9f, 0.9f};
    r.geometry.angle = 3.5f;
    r.geometry.vertical = 12;
    return r;
}

RenderOptions sized(std::uint32_t w, std::uint32_t h) {
    RenderOptions o;
    o.width = w;
    o.height = h;
    o.full_long_side = kWidth;
    return o;
}

void run(benchmark::State& state, const RenderOptions& options, bool read_back) {
    Engine* e = engine();
    if (!e) return state.SkipWithError("no adapter");
    const RenderTarget& src = source();
    const vantorel::Recipe r = recipe();
    const GpuAssetCache assets;
    // The first frame builds the pipelines and fills the pool.
    RenderTarget first = e->render(src, true, r, assets, options, TextureFormat::Rgba8Unorm, false);
    e->device().poll(true);
    const auto before = e->device().stats();
    for (auto _ : state) {
        RenderTarget display = e->render(src, true, r, assets, options, TextureFormat::Rgba8Unorm, false);
        if (read_back) {
            auto bytes = Engine::read_texture(e->device(), e->queue(), display, 4);
            if (!bytes) return state.SkipWithError(bytes.error().message().c_str());
            benchmark::DoNotOptimize(bytes->data());
        } else {
            e->device().poll(true);  // waits for the GPU; reads nothing back
        }
    }
    const auto after = e->device().stats();
    const double frames = static_cast<double>(state.iterations());
    state.counters["pipelines_per_frame"] = static_cast<double>(after.pipelines_created - before.pipelines_created) / frames;
    state.counters["compiles_per_frame"] = static_cast<double>(after.shader_compiles - before.shader_compiles) / frames;
    state.counters["textures_per_frame"] = static_cast<double>(after.textures_created - before.textures_created) / frames;
    state.SetItemsProcessed(state.iterations() * std::int64_t{options.width} * options.height);
}

void BM_RenderFullSize(benchmark::State& state) { run(state, sized(kWidth, kHeight), false); }
void BM_RenderFullSizeReadback(benchmark::State& state) { run(state, sized(kWidth, kHeight), true); }
void BM_RenderPreview2560(benchmark::State& state) { run(state, sized(2560, 2560 * kHeight / kWidth), false); }

BENCHMARK(BM_RenderFullSize)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_RenderFullSizeReadback)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_RenderPreview2560)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
