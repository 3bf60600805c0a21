// The engine's pixel paths on a 24-megapixel picture: upload, a chain of colour passes, readback.
// Counters show that the steady state creates no texture and compiles no shader.

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "vantorel/engine/engine.hpp"

namespace {

using vantorel::engine::Engine;
using vantorel::engine::PassUniforms;
using vantorel::engine::RenderTarget;
using vantorel::gpu::TextureFormat;

// 6000 × 4000 gives 24,000,000 pixels. The item and byte rates below are built from these two
// constants, so a change of size carries through to them.
constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;
constexpr int kPasses = 20;

// A typical colour tool: white balance, saturation in Oklab, a tone lift on encoded values.
constexpr std::string_view kColourPass = R"(
vec4 fs_main(VsOut v) {
    vec4 c = texture(t_src, v.uv);
    vec3 rgb = warm(c.rgb, u.p0.x);
    vec3 lab = to_lab(max(rgb, vec3(0.0)));
    lab.yz *= u.p0.y;
    rgb = from_lab(lab);
    rgb = dec3(enc3(rgb) * (1.0 + u.p0.z) - vec3(u.p0.z * 0.05));
    return vec4(rgb, c.a);
}
)";

// The engine is made on the first call and shared by the benchmarks in this file, so its pool and
// its settings carry over from one to the next. A failed creation is kept too: later calls return
// null without another try, and the callers skip.
Engine* engine() {
    static std::optional<Engine> instance = [] {
        auto made = Engine::new_headless();
        return made ? std::optional<Engine>(std::move(*made)) : std::nullopt;
    }();
    return instance ? &*instance : nullptr;
}

// Built once, on first use, as four floats a pixel: 96,000,000 floats, or 384 MB, held until the
// process ends.
const vantorel::codecs::Picture& picture() {
    static const vantorel::codecs::Picture instance = [] {
        vantorel::codecs::Picture p;
        p.width = p.source_width = kWidth;
        p.height = p.source_height = kHeight;
        p.pixels.resize(std::size_t{kWidth} * kHeight * 4);
        // The fixed seed gives the same pixels in each run of a build, so timings compare like
        // with like.
        std::mt19937 random(1);
        std::uniform_real_distribution<float> value(0.0f, 1.2f);
        // Every fourth float is alpha and stays at 1. The colour samples run up to 1.2, so some
        // lie above 1.
        for (std::size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = (i % 4 == 3) ? 1.0f : value(random);
        return p;
    }();
    return instance;
}

void wait_for_gpu(Engine& e) { e.device().poll(true); }

// The counters are differences over the whole timed loop, not per iteration; zero means that
// nothing was created between the two snapshots.
void report_steady_state(benchmark::State& state, const vantorel::gpu::DeviceStats& before,
                         const vantorel::gpu::DeviceStats& after) {
    state.counters["textures_created"] = static_cast<double>(after.textures_created - before.textures_created);
    state.counters["shader_compiles"] = static_cast<double>(after.shader_compiles - before.shader_compiles);
    state.counters["pipelines_created"] = static_cast<double>(after.pipelines_created - before.pipelines_created);
}

void BM_UploadPicture24MP(benchmark::State& state) {
    Engine* e = engine();
    if (!e) return state.SkipWithError("no adapter");
    const auto& p = picture();
    for (auto _ : state) {
        // The target is not recycled but destroyed at the end of each iteration, so its release
        // falls within the measured time.
        RenderTarget source = e->upload_picture(p);
        wait_for_gpu(*e);
        benchmark::DoNotOptimize(source.width);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_UploadPicture24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Runs the chain once: each pass into a pooled target, the one before it recycled.
void run_chain(Engine& e, const RenderTarget& source) {
    auto encoder = e.device().create_command_encoder("bench");
    PassUniforms u;
    // The shader reads x as warmth, y as the factor on the two Oklab colour axes and z as the tone
    // lift. With z = 0.02 an encoded 0.5 becomes 0.5 × 1.02 - 0.001 = 0.509.
    u.p0 = {0.1f, 1.05f, 0.02f, 0.0f};
    std::optional<RenderTarget> previous;
    for (int i = 0; i < kPasses; ++i) {
        // Taken while the previous target is still held, so a pass cannot be given the texture it
        // reads from. The chain therefore holds at most two targets at a time.
        RenderTarget out = e.target(source.width, source.height, TextureFormat::Rgba16Float);
        e.run_pass(encoder, "bench_colour", kColourPass, out, previous ? *previous : source, nullptr, nullptr,
                   nullptr, u);
        // Only chain outputs go back to the pool. The first pass reads the caller's source, which
        // must survive for the next run.
        if (previous) e.recycle(std::move(*previous));
        previous = std::move(out);
    }
    e.queue().submit(encoder.finish());
    wait_for_gpu(e);
    // The last output goes back as well, so the next run finds the pool full. This needs at least
    // one pass, or the optional would be empty.
    e.recycle(std::move(*previous));
}

void BM_ColourPasses24MP(benchmark::State& state) {
    Engine* e = engine();
    if (!e) return state.SkipWithError("no adapter");
    RenderTarget source = e->upload_picture(picture());
    run_chain(*e, source);  // builds the pipeline and fills the pool
    // Taken after the warm-up run, so what that run created is not counted.
    const auto before = e->device().stats();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run_chain(*e, source);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    report_steady_state(state, before, e->device().stats());
    // Three iterations of 20 passes make 60 passes: 0.6 s in total would be reported as 10 ms. The
    // time covers recording, submission and the wait, not the shader alone.
    state.counters["ms_per_pass"] = 1000.0 * seconds / (static_cast<double>(state.iterations()) * kPasses);
    state.SetItemsProcessed(state.iterations() * kPasses * std::int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_ColourPasses24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The Gaussian blur of a 24-megapixel picture: sigma 4 (full size, 10 taps a side), sigma 34 (the
// light tool's guided base at that size) and 48 at reduced scale; the second argument 1 runs the
// full-size kernel instead (24 spread taps a side), the reference the reduced blur is measured against.
void BM_Blur24MP(benchmark::State& state) {
    Engine* e = engine();
    if (!e) return state.SkipWithError("no adapter");
    const float sigma = static_cast<float>(state.range(0));
    // The switch belongs to the shared engine, so it is set before the warm-up, which then
    // prepares the same kernel that the loop measures.
    e->set_full_size_blur(state.range(1) != 0);
    RenderTarget source = e->upload_picture(picture());
    auto blur_once = [&] {
        auto encoder = e->device().create_command_encoder("bench");
        RenderTarget out = e->blur(encoder, source, sigma);
        e->queue().submit(encoder.finish());
        wait_for_gpu(*e);
        e->recycle(std::move(out));
    };
    blur_once();
    const auto before = e->device().stats();
    for (auto _ : state) blur_once();
    report_steady_state(state, before, e->device().stats());
    // Put back to reduced-scale blurring, since the engine outlives this benchmark.
    e->set_full_size_blur(false);
    state.SetItemsProcessed(state.iterations() * std::int64_t{kWidth} * kHeight);
}
BENCHMARK(BM_Blur24MP)
    ->Args({4, 0})
    ->Args({34, 0})
    ->Args({34, 1})
    ->Args({48, 0})
    ->Args({48, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// A rendered target of the given format to read back.
RenderTarget rendered(Engine& e, TextureFormat format) {
    // The source lives only in this function; the wait below lets the pass finish reading it
    // before it is destroyed. The caller owns the returned target.
    RenderTarget source = e.upload_picture(picture());
    RenderTarget out = e.target(source.width, source.height, format);
    auto encoder = e.device().create_command_encoder("bench");
    e.run_pass(encoder, "bench_colour", kColourPass, out, source, nullptr, nullptr, nullptr, {});
    e.queue().submit(encoder.finish());
    wait_for_gpu(e);
    return out;
}

void BM_ReadbackRgba8(benchmark::State& state) {
    Engine* e = engine();
    if (!e) return state.SkipWithError("no adapter");
    RenderTarget target = rendered(*e, TextureFormat::Rgba8Unorm);
    // The snapshot comes after the render but before the first readback, so anything that readback
    // creates shows in the counters.
    const auto before = e->device().stats();
    for (auto _ : state) {
        auto bytes = Engine::read_texture(e->device(), e->queue(), target, 4);
        if (!bytes) return state.SkipWithError(bytes.error().message().c_str());
        benchmark::DoNotOptimize(bytes->data());
    }
    report_steady_state(state, before, e->device().stats());
    // Four 8-bit channels make 4 bytes a pixel, the same figure passed to the read: 96,000,000
    // bytes an iteration.
    state.SetBytesProcessed(state.iterations() * std::int64_t{kWidth} * kHeight * 4);
}
BENCHMARK(BM_ReadbackRgba8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ReadbackF32(benchmark::State& state) {
    Engine* e = engine();
    if (!e) return state.SkipWithError("no adapter");
    RenderTarget target = rendered(*e, TextureFormat::Rgba32Float);
    const auto before = e->device().stats();
    for (auto _ : state) {
        auto floats = e->read_picture(target);
        if (!floats) return state.SkipWithError(floats.error().message().c_str());
        benchmark::DoNotOptimize(floats->data());
    }
    report_steady_state(state, before, e->device().stats());
    // Four 32-bit floats make 16 bytes a pixel, so each iteration counts 384,000,000 bytes, four
    // times the 8-bit readback.
    state.SetBytesProcessed(state.iterations() * std::int64_t{kWidth} * kHeight * 16);
}
BENCHMARK(BM_ReadbackF32)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
