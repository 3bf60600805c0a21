// The phases of a full-size JPEG q90 export of the 18-megapixel benchmark photograph with the
// five-tool edit (light, balance, color, hsl): the render into the 8-bit output texture, and the
// 8-bit readback plus encode into a synced file against libjpeg-turbo encoding the same 8-bit
// pixels in memory. Counters show the steady state of a repeated export in one process: no
// texture made and no shader compiled after the first render but the display texture each render
// returns. First, the peak resident memory of whole exports, each in a process of its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include "vantorel/codecs/assets.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/engine/row_bands.hpp"
#include "vantorel/ui/export/export_queue.hpp"

namespace {

namespace fs = std::filesystem;
using vantorel::engine::Engine;
using vantorel::engine::RenderTarget;
using vantorel::gpu::TextureFormat;

const std::filesystem::path kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

struct Setup {
    std::optional<Engine> engine;
    RenderTarget source;
    bool scene = false;
};

vantorel::Recipe five_tools() {
    using vantorel::json::Object;
    vantorel::Recipe r;
    const auto edit = [&](const char* tool, Object params) {
        vantorel::Edit e;
        e.tool = tool;
        e.params = std::move(params);
        r.edits.push_back(std::move(e));
    };
    edit("light", Object::from_members({{"exposure", 0.3}, {"contrast", 15}, {"highlights", -30}, {"shadows", 25}}));
    edit("balance", Object::from_members({{"temp", 8}, {"tint", -3}}));
    edit("color", Object::from_members({{"vibrance", 20}, {"saturation", 5}}));
    edit("hsl", Object::from_members({{"blueS", -15}, {"greenH", 5}, {"orangeL", 10}}));
    return r;
}

// Peak resident memory of whole exports, each in a child process of its own made before this
// process starts a GPU device: decode, upload, render and the streamed encode into a synced file,
// as `cli export` runs them. Argument 0: the default recipe (target: at most 0.5 times
// darktable-cli's peak, bench/peers/export.sh); 1: the five-tool edit (at most 0.75 times).
void BM_ExportPeakMemory(benchmark::State& state) {
    if (!fs::exists(kPhoto)) return state.SkipWithError("mate-backgrounds missing");
    const vantorel::Recipe recipe = state.range(0) != 0 ? five_tools() : vantorel::Recipe();
    const fs::path out = fs::temp_directory_path() / ("vantorel-bench-peak-" + std::to_string(::getpid()) + ".jpg");
    double peak = 0, wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            auto engine = Engine::new_headless();
            if (!engine) _exit(2);
            vantorel::ExportOptions options;
            options.quality = 90;
            const std::atomic<bool> cancel{false};
            const bool ok = vantorel::ui::export_queue::render_photo_to_file(
                                *engine, kPhoto, recipe, out, options, vantorel::ai::AiContext{},
                                vantorel::codecs::assets::RenderAssets{}, false, cancel,
                                vantorel::ui::export_queue::Collision::Replace)
                                .has_value();
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        rusage usage{};
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return state.SkipWithError("the export failed");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        wall += seconds;
        peak = std::max(peak, static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    std::error_code ec;
    fs::remove(out, ec);
    state.counters["peak_MiB"] = peak;
    state.counters["wall_s"] = wall / static_cast<double>(state.iterations());
}
// First, so that the children start from a process without a GPU device.
BENCHMARK(BM_ExportPeakMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

Setup* setup() {
    static std::optional<Setup> instance = []() -> std::optional<Setup> {
        auto picture = vantorel::codecs::decode_still(kPhoto, std::nullopt);
        if (!picture) return std::nullopt;
        auto made = Engine::new_headless();
        if (!made) return std::nullopt;
        Setup s;
        s.engine.emplace(std::move(*made));
        s.source = s.engine->upload_picture(*picture);
        s.scene = picture->hdr;
        return s;
    }();
    return instance ? &*instance : nullptr;
}

RenderTarget render(Setup& s, const vantorel::Recipe& recipe) {
    vantorel::engine::RenderOptions o;
    o.width = s.source.width;
    o.height = s.source.height;
    RenderTarget out = s.engine->render(s.source, s.scene, recipe, vantorel::engine::GpuAssetCache{}, o,
                                        TextureFormat::Rgba8Unorm, false);
    s.engine->device().poll(true);
    return out;
}

void report_steady_state(benchmark::State& state, const vantorel::gpu::DeviceStats& before,
                         const vantorel::gpu::DeviceStats& after) {
    const auto n = static_cast<double>(state.iterations());
    state.counters["textures_per_render"] = static_cast<double>(after.textures_created - before.textures_created) / n;
    state.counters["shader_compiles"] = static_cast<double>(after.shader_compiles - before.shader_compiles);
}

// Target: at most 1.5 s on 15 cores. Argument 1 renders with the full-size blur kernel instead.
void BM_RenderFiveTools18MP(benchmark::State& state) {
    Setup* s = setup();
    if (!s) return state.SkipWithError("no photograph or no adapter");
    s->engine->set_full_size_blur(state.range(0) != 0);
    const auto recipe = five_tools();
    (void)render(*s, recipe);  // compiles the passes and fills the pool
    const auto before = s->engine->device().stats();
    for (auto _ : state) benchmark::DoNotOptimize(render(*s, recipe).width);
    report_steady_state(state, before, s->engine->device().stats());
    // Target: at most 4 (the source, the working targets and the display).
    state.counters["full_size_peak"] = s->engine->last_render().full_size_peak;
    s->engine->set_full_size_blur(false);
}
BENCHMARK(BM_RenderFiveTools18MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Target: at most 1.3 times BM_TurboJpegEncode8. The export's road: rows read back a band at a
// time straight into the encoder.
void BM_ReadbackAndEncode8(benchmark::State& state) {
    Setup* s = setup();
    if (!s) return state.SkipWithError("no photograph or no adapter");
    const RenderTarget display = render(*s, five_tools());
    const auto file = std::filesystem::temp_directory_path() / "vantorel-bench-export.jpg";
    vantorel::ExportOptions options;
    options.quality = 90;
    for (auto _ : state) {
        vantorel::engine::TargetRows8 rows(*s->engine, display);
        auto written = vantorel::codecs::export_::encode_file_rows8(file, display.width, display.height, rows, options);
        if (!written) return state.SkipWithError(written.error().message().c_str());
    }
    std::error_code ec;
    std::filesystem::remove(file, ec);
}
BENCHMARK(BM_ReadbackAndEncode8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_TurboJpegEncode8(benchmark::State& state) {
    Setup* s = setup();
    if (!s) return state.SkipWithError("no photograph or no adapter");
    const RenderTarget display = render(*s, five_tools());
    auto bytes = s->engine->read_texture(display, 4);
    if (!bytes) return state.SkipWithError(bytes.error().message().c_str());
    tjhandle c = tjInitCompress();
    for (auto _ : state) {
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        tjCompress2(c, bytes->data(), static_cast<int>(display.width), 0, static_cast<int>(display.height), TJPF_RGBX,
                    &jpeg, &size, TJSAMP_444, 90, 0);
        benchmark::DoNotOptimize(size);
        tjFree(jpeg);
    }
    tjDestroy(c);
}
BENCHMARK(BM_TurboJpegEncode8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The source upload of the benchmark photograph: argument 0 from its float picture (converted on
// the processor, then halves), 1 from its 8-bit bytes linearised by a GPU pass. Counters: the
// bytes the processor holds for the upload, and the five-tool 8-bit output of the bytes' upload
// against the float one (largest step, share of samples off by 2 or more).
void BM_UploadSource(benchmark::State& state) {
    Setup* s = setup();
    if (!s) return state.SkipWithError("no photograph or no adapter");
    auto kept = vantorel::codecs::decode_still_keeping_8bit(kPhoto);
    if (!kept || !kept->encoded8) return state.SkipWithError("the photograph is not kept as 8-bit bytes");
    vantorel::codecs::Picture floats = *kept;
    floats.decode_encoded8();
    const bool bytes = state.range(0) != 0;
    const vantorel::codecs::Picture& picture = bytes ? *kept : floats;
    for (auto _ : state) {
        RenderTarget t = s->engine->upload_picture(picture);
        s->engine->device().poll(true);
        benchmark::DoNotOptimize(t.width);
    }
    state.counters["cpu_picture_MiB"] =
        static_cast<double>(bytes ? kept->encoded8->rgba.size() : floats.pixels.size() * sizeof(float)) / (1 << 20);
    if (!bytes) return;
    const auto output = [&](const vantorel::codecs::Picture& p) {
        Setup one{std::nullopt, s->engine->upload_picture(p), false};
        one.engine.emplace(std::move(*s->engine));
        const RenderTarget display = render(one, five_tools());
        auto read = one.engine->read_texture(display, 4);
        s->engine.emplace(std::move(*one.engine));
        return read ? std::move(*read) : std::vector<std::uint8_t>();
    };
    const auto want = output(floats);
    const auto got = output(*kept);
    if (want.size() != got.size() || want.empty()) return state.SkipWithError("outputs differ in size");
    int worst = 0;
    std::size_t off = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const int d = std::abs(int{got[i]} - int{want[i]});
        worst = std::max(worst, d);
        off += d >= 2;
    }
    state.counters["max_step"] = worst;
    state.counters["off_by_2_pct"] = 100.0 * static_cast<double>(off) / static_cast<double>(want.size());
}
BENCHMARK(BM_UploadSource)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
