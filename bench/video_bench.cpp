// Video export: a 10-second 1920 x 1080, 30 fps clip with AAC sound (lavfi's testsrc2 and a tone)
// exported by `cli export` as a whole process under an exposure and white-balance recipe, beside
// the peer, Debian's ffmpeg running the same pipeline with nothing in between (decode to raw RGBA
// on a pipe into libx264 with the same arguments and bitrate), and one render of a 1920 x 1080
// frame with the same recipe (render and read-back). Three runs each, medians.
// Target: export <= 1.2 x (300 x one frame's render + the pipeline's time). The in-process run
// splits the time per frame and checks that no texture, pipeline or shader is made after the
// first frame.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "scratch.hpp"
#include "vantorel/codecs/picture.hpp"
#include "vantorel/codecs/video/encoder.hpp"
#include "vantorel/codecs/video/video.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/ui/export/video_ui.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel;

constexpr std::uint32_t kW = 1920, kH = 1080;
constexpr int kFrames = 300;

const fs::path& scratch() { return bench::scratch_dir("vantorel-video-bench"); }
fs::path native() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "vantorel-app/vantorel-native"; }
fs::path clip() { return scratch() / "clip.mp4"; }
fs::path catalog() { return scratch() / "catalog.sqlite"; }

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Starts argv[0] with `in` and `out` as its standard input and output (-1: inherited, or /dev/null
// for the output). The process id, or -1.
pid_t start(const std::vector<std::string>& argv, int in = -1, int out = -1) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (in >= 0) dup2(in, 0);
        if (out >= 0) dup2(out, 1);
        else if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) dup2(null, 1);
        for (int fd = 3; fd < 256; ++fd) ::close(fd);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

bool succeeded(pid_t pid) {
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool run(const std::vector<std::string>& argv) { return succeeded(start(argv)); }

std::vector<std::string> cli(std::vector<std::string> args) {
    args.insert(args.begin(), {native().string(), "--catalog", catalog().string(), "cli"});
    return args;
}

// The clip, and a catalog holding it under the recipe; an error text, or empty.
const std::string& setup() {
    static const std::string error = []() -> std::string {
        const auto ffmpeg = codecs::video::ffmpeg_path();
        if (!ffmpeg) return "ffmpeg is not installed";
        const fs::path folder = scratch() / "clips";
        fs::create_directories(folder);
        if (!run({ffmpeg->string(), "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10",
                  "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=10", "-c:v", "libx264",
                  "-pix_fmt", "yuv420p", "-c:a", "aac", "file:" + (folder / "clip.mp4").string()}))
            return "cannot make the clip";
        fs::copy_file(folder / "clip.mp4", clip(), fs::copy_options::overwrite_existing);
        if (!run(cli({"import", folder.string()})) || !run(cli({"edit", "1", "light", "exposure=0.5"})) ||
            !run(cli({"edit", "1", "balance", "temp=20"})))
            return "cannot import and edit the clip";
        return {};
    }();
    return error;
}

Recipe bench_recipe() {
    Recipe r;
    r.edits.push_back(Edit::new_("light", json::Object::from_members({{"exposure", 0.5}})));
    r.edits.push_back(Edit::new_("balance", json::Object::from_members({{"temp", 20}})));
    return r;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<double> export_runs, pipeline_runs, render_runs;

void BM_CliExportVideo(benchmark::State& state) {
    if (!setup().empty()) return state.SkipWithError(setup().c_str());
    const fs::path out = scratch() / "export.mp4";
    for (auto _ : state) {
        const auto t = Clock::now();
        if (!run(cli({"export", "1", out.string()}))) return state.SkipWithError("cli export failed");
        export_runs.push_back(since(t));
    }
}
BENCHMARK(BM_CliExportVideo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The peer: ffmpeg decoding to raw RGBA on a pipe into ffmpeg encoding with libx264, with the
// arguments and bitrate of the export.
void BM_FfmpegPipeline(benchmark::State& state) {
    if (!setup().empty()) return state.SkipWithError(setup().c_str());
    const auto ffmpeg = codecs::video::ffmpeg_path()->string();
    auto info = codecs::video::probe(clip());
    if (!info) return state.SkipWithError(info.error().message().c_str());
    std::vector<std::string> decode = {ffmpeg};
    for (auto& a : codecs::video::frame_args(clip(), 0.0, kW, kH, std::nullopt)) decode.push_back(a);
    std::vector<std::string> encode = {ffmpeg};
    for (auto& a : codecs::video::encoder_args(clip(), scratch() / "peer.mp4", kW, kH, *info, "libx264"))
        encode.push_back(a);
    for (auto _ : state) {
        const auto t = Clock::now();
        int fds[2];
        if (pipe(fds) != 0) return state.SkipWithError("pipe failed");
        const pid_t decoder = start(decode, -1, fds[1]);
        const pid_t encoder = start(encode, fds[0], -1);
        close(fds[0]);
        close(fds[1]);
        const bool ok = succeeded(decoder) && succeeded(encoder);
        if (!ok) return state.SkipWithError("the ffmpeg pipeline failed");
        pipeline_runs.push_back(since(t));
    }
}
BENCHMARK(BM_FfmpegPipeline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One 1920 x 1080 frame under the recipe: render and read-back of an uploaded frame (the display
// texture handed back, as the export does).
void BM_RenderFrame(benchmark::State& state) {
    if (!setup().empty()) return state.SkipWithError(setup().c_str());
    auto engine = engine::Engine::new_headless();
    if (!engine) return state.SkipWithError(engine.error().message().c_str());
    auto frames = codecs::video::open_frames(clip(), 1.0, kW, kH, 1);
    auto frame = frames ? frames->next_frame() : std::nullopt;
    if (!frame) return state.SkipWithError("no frame");
    auto picture = codecs::Picture::from_srgb8(kW, kH, *frame);
    const engine::RenderTarget texture = engine->upload_picture(*picture);
    const Recipe recipe = bench_recipe();
    engine::GpuAssetCache cache;
    engine::RenderOptions o;
    o.width = kW;
    o.height = kH;
    engine::RenderTarget display =
        engine->render(texture, false, recipe, cache, o, gpu::TextureFormat::Rgba8Unorm, false);
    (void)engine->read_texture(display, 4);  // pipelines built
    for (auto _ : state) {
        const auto t = Clock::now();
        display = engine->render(texture, false, recipe, cache, o, gpu::TextureFormat::Rgba8Unorm, false,
                                 std::move(display));
        auto read = engine->read_texture(display, 4);
        if (!read) return state.SkipWithError(read.error().message().c_str());
        render_runs.push_back(since(t));
    }
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The export in this process: where each frame's time goes, in ms per frame, and the textures,
// pipelines and shaders made after the first frame (all 0 when frames reuse everything).
void BM_ExportFramesSplit(benchmark::State& state) {
    if (!setup().empty()) return state.SkipWithError(setup().c_str());
    auto engine = engine::Engine::new_headless();
    if (!engine) return state.SkipWithError(engine.error().message().c_str());
    const std::atomic<bool> never{false};
    ui::video::ExportStats stats;
    for (auto _ : state) {
        auto done = ui::video::export_frames(*engine, clip(), bench_recipe(), scratch() / "split.mp4", {}, {}, {}, false,
                                             never, &stats);
        if (!done) return state.SkipWithError(done.error().c_str());
    }
    const double n = static_cast<double>(std::max<std::uint64_t>(stats.frames, 1));
    state.counters["frames"] = static_cast<double>(stats.frames);
    state.counters["decoder_ms"] = 1000 * stats.wait_decoder / n;
    state.counters["picture_ms"] = 1000 * stats.picture / n;
    state.counters["upload_ms"] = 1000 * stats.upload / n;
    state.counters["render_ms"] = 1000 * stats.render / n;
    state.counters["readback_ms"] = 1000 * stats.read_back / n;
    state.counters["encoder_ms"] = 1000 * stats.write_encoder / n;
    state.counters["new_textures"] =
        static_cast<double>(stats.at_end.textures_created - stats.after_first.textures_created);
    state.counters["new_pipelines"] =
        static_cast<double>(stats.at_end.pipelines_created - stats.after_first.pipelines_created);
    state.counters["new_shaders"] = static_cast<double>(stats.at_end.shader_compiles - stats.after_first.shader_compiles);
}
BENCHMARK(BM_ExportFramesSplit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The medians above against the target.
void BM_Target(benchmark::State& state) {
    for (auto _ : state) {
    }
    if (export_runs.empty() || pipeline_runs.empty() || render_runs.empty()) return state.SkipWithError("runs missing");
    const double exported = median(export_runs), pipeline = median(pipeline_runs), render = median(render_runs);
    const double budget = 1.2 * (kFrames * render + pipeline);  // the target: export_per_budget <= 1
    state.counters["export_s"] = exported;
    state.counters["pipeline_s"] = pipeline;
    state.counters["render_ms"] = 1000 * render;
    state.counters["budget_s"] = budget;
    state.counters["export_per_budget"] = exported / budget;
    state.counters["export_per_pipeline"] = exported / pipeline;
}
BENCHMARK(BM_Target)->Iterations(1);

}  // namespace
