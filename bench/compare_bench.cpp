// The Compare view over catalogs of 10,000 and 100,000 photos of the shared shape, at 1440 x 900:
// one frame's toolkit pass (thread CPU time) with four panes whose 2560-px previews are resident,
// and the entry frame with 4,000 photos selected (the list choice sorts them by library position).
// Targets: a frame under 1 ms of CPU time, the entry frame under 5 ms at 10,000 photos; both under
// 16 ms at 100,000 (the entry walks the whole list).
// Also one pane preview, cull::load_preview of Elephants_5640x3172.jpg (Debian's mate-backgrounds),
// beside `vipsthumbnail -s 2560` of the same file in the same run. Target: at most 1.2x the peer.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "library_frame.hpp"
#include "scratch.hpp"
#include "vantorel/codecs/process.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/channel.hpp"
#include "vantorel/ui/views/review/cull.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel;
using bench::thread_cpu_ms;
namespace cull = ui::views::cull;

const fs::path kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

// The Compare view over a library of `photos`, four of them compared with previews resident.
struct CompareApp : bench::LibraryFrame {
    static testing::LibraryShape shape_of(int photos) {
        testing::LibraryShape shape;
        shape.photos = photos;
        return shape;
    }
    explicit CompareApp(int photos)
        : LibraryFrame("vantorel-compare-bench-" + std::to_string(photos), shape_of(photos)) {
        if (!error.empty()) return;
        app->view = ui::ViewMode::Compare;
        // Thumbnails never decode here: the photos' files do not exist.
        app->thumb_cache.pool_options.decode = [](const fs::path&) -> std::expected<codecs::Rgba8Image, std::string> {
            return std::unexpected(std::string("not in this benchmark"));
        };
        const std::size_t n = app->photos.size();
        for (std::size_t i = 0; i < 4000 && i < n; ++i) selected.push_back(app->photos[(i * 7919) % n].id);
        const std::vector<std::uint8_t> rgba(std::size_t{2560} * 1707 * 4, 128);
        for (std::size_t i = 0; i < 4; ++i) {
            const std::int64_t id = app->photos[n / 2 + i].id;
            compared.push_back(id);
            previews[id] = gui->textures().upload(fmt::format("cull-{}", id), 2560, 1707, rgba);
        }
    }

    // Four compared photos with their previews in place, drawn once so that the next frame follows.
    void show_four() {
        auto& st = app->compare_state;
        app->selection.clear();
        st.ids = compared;
        st.textures = previews;
        st.in_flight.clear();
        pass();
        st.ids = compared;
        st.textures = previews;
        pass();
        draw();
    }

    std::vector<std::int64_t> selected, compared;
    std::map<std::int64_t, ImTextureID> previews;
};

CompareApp* compare_app(benchmark::State& state, int photos) {
    static std::map<int, std::unique_ptr<CompareApp>> made;
    auto& app = made[photos];
    if (!app) app = std::make_unique<CompareApp>(photos);
    if (!app->error.empty()) {
        state.SkipWithError(app->error.c_str());
        return nullptr;
    }
    return app.get();
}

void BM_CompareFrame(benchmark::State& state) {
    CompareApp* c = compare_app(state, static_cast<int>(state.range(0)));
    if (!c) return;
    c->show_four();
    double cpu = 0;
    for (auto _ : state) {
        const double t = thread_cpu_ms();
        c->pass();
        cpu += thread_cpu_ms() - t;
        state.PauseTiming();
        c->draw();
        state.ResumeTiming();
    }
    if (c->app->compare_state.ids != c->compared) state.SkipWithError("the compared list changed");
    state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CompareFrame)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_CompareEntry(benchmark::State& state) {
    CompareApp* c = compare_app(state, static_cast<int>(state.range(0)));
    if (!c) return;
    auto& st = c->app->compare_state;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        c->app->selection = std::set<std::int64_t>(c->selected.begin(), c->selected.end());
        st.last_frame = 0;  // the view was not drawn in the frame before: this frame enters it
        state.ResumeTiming();
        const double t = thread_cpu_ms();
        c->pass();
        cpu += thread_cpu_ms() - t;
        state.PauseTiming();
        c->draw();
        state.ResumeTiming();
    }
    if (st.ids.size() != 4) state.SkipWithError("the entry did not compare four photos");
    state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CompareEntry)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// One pane preview through the worker's body and its channel.
void BM_LoadPreview(benchmark::State& state) {
    if (!fs::exists(kPhoto)) {
        state.SkipWithError("Elephants_5640x3172.jpg not found (package mate-backgrounds)");
        return;
    }
    auto [tx, rx] = ui::channel<cull::CullPreview>();
    for (auto _ : state) {
        cull::load_preview({tx, kPhoto, 1});
        auto got = rx.try_recv();
        if (!got || got->width != 2560) {
            state.SkipWithError("no 2560-px preview");
            return;
        }
        benchmark::DoNotOptimize(got->pixels.data());
    }
}
BENCHMARK(BM_LoadPreview)->Unit(benchmark::kMillisecond)->MinTime(2);

// The peer: vipsthumbnail of the same file to a 2560-px JPEG.
void BM_VipsThumbnail(benchmark::State& state) {
    const fs::path vips = "/usr/bin/vipsthumbnail";
    if (!fs::exists(kPhoto) || !fs::exists(vips)) {
        state.SkipWithError("vipsthumbnail or the photo is missing (packages libvips-tools, mate-backgrounds)");
        return;
    }
    const fs::path out = bench::scratch_dir("vantorel-compare-bench-vips") / "out.jpg";
    for (auto _ : state) {
        auto done = codecs::process::run(vips, {"-s", "2560", "-o", out.string(), kPhoto.string()});
        if (!done) {
            state.SkipWithError("vipsthumbnail did not run");
            return;
        }
    }
}
BENCHMARK(BM_VipsThumbnail)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
