// The thumbnail pool: 300 requests for real photographs (the JPEGs of Debian's backgrounds
// packages under 300 names) until every one is a texture on a headless App, the way the grid asks
// each frame for the cells it draws, beside `xargs -P 4 vipsthumbnail -s 480` on the same files
// (four workers each; the pool also uploads the textures). Target: at most 1.0x the peer's wall time.
// Also App::request_thumbnail for a cached and for a pending photo: time per call and the
// allocations it makes (counted by the replaced operator new; the paths fit the short-string buffer).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include "alloc_count.hpp"
#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/codecs/process.hpp"
#include "vantorel/ui/app/actions.hpp"
#include "vantorel/ui/app/app.hpp"


namespace {

namespace fs = std::filesystem;
using namespace vantorel;

constexpr int kRequests = 300;

const fs::path& scratch() { return bench::scratch_dir("vantorel-thumb-pool-bench"); }

// The backgrounds' JPEGs under kRequests names (hard links where the file system allows, else copies).
const std::vector<std::string>& photos() {
    static const std::vector<std::string> paths = [] {
        std::vector<fs::path> sources;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator("/usr/share/backgrounds", ec)) {
            std::string ext = e.path().extension().string();
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (e.is_regular_file() && (ext == ".jpg" || ext == ".jpeg")) sources.push_back(e.path());
        }
        std::sort(sources.begin(), sources.end());
        std::vector<std::string> out;
        if (sources.empty()) return out;
        const fs::path dir = scratch() / "photos";
        fs::create_directories(dir);
        for (int i = 0; i < kRequests; ++i) {
            const fs::path to = dir / ("photo-" + std::to_string(i) + ".jpg");
            const fs::path& from = sources[static_cast<std::size_t>(i) % sources.size()];
            fs::create_hard_link(from, to, ec);
            if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
            out.push_back(to.string());
        }
        return out;
    }();
    return paths;
}

// A headless App over an empty catalog whose job channel wakes a waiting "window".
struct Headless {
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;
    std::string error;
    std::mutex mutex;
    std::condition_variable woken;
    bool wake = false;

    Headless() {
        auto made = bench::headless_gui("thumb-pool-bench");
        if (!made) {
            error = made.error();
            return;
        }
        gui = std::move(*made);
        ui::LaunchOptions options;
        options.catalog = scratch() / "catalog.sqlite";
        options.models = scratch() / "models";
        auto a = ui::App::new_(*gui, std::nullopt, options, [this] {
            std::lock_guard lock(mutex);
            wake = true;
            woken.notify_one();
        });
        if (!a) {
            error = a.error().text();
            return;
        }
        app = std::move(*a);
    }

    // Waits for a result or the timeout, as the window's event wait does.
    void wait(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        woken.wait_for(lock, timeout, [&] { return wake; });
        wake = false;
    }
};

Headless& headless() {
    static Headless h;
    return h;
}

void pool(benchmark::State& state) {
    Headless& h = headless();
    if (!h.error.empty()) return state.SkipWithError(h.error.c_str());
    if (photos().empty()) return state.SkipWithError("no JPEG under /usr/share/backgrounds");
    ui::App& app = *h.app;
    for (auto _ : state) {
        for (int id = 0; id < kRequests; ++id) app.thumb_cache.forget(id, h.gui->textures());
        app.thumb_cache.failed.clear();
        // One "frame": apply what arrived, ask again for every cell still without its thumbnail.
        while (app.thumb_cache.settled() < static_cast<std::size_t>(kRequests)) {
            ui::actions::drain_jobs(app, *h.gui);
            for (int id = 0; id < kRequests; ++id) app.request_thumbnail(id, photos()[static_cast<std::size_t>(id)]);
            if (app.thumb_cache.settled() < static_cast<std::size_t>(kRequests)) h.wait(std::chrono::milliseconds(16));
        }
        if (!app.thumb_cache.failed.empty()) {
            state.SkipWithError("some thumbnails failed");
            break;
        }
    }
    state.SetLabel(std::to_string(kRequests) + " photos, 4 workers");
}

void vipsthumbnail(benchmark::State& state) {
    if (photos().empty()) return state.SkipWithError("no JPEG under /usr/share/backgrounds");
    const fs::path list = scratch() / "list.txt";
    {
        std::ofstream out(list);
        for (const std::string& p : photos()) out << p << '\n';
    }
    const fs::path outdir = scratch() / "vips";
    fs::create_directories(outdir);
    for (auto _ : state) {
        auto child = codecs::process::Child::spawn(
            "xargs", {"-P", "4", "-n", "1", "-a", list.string(), "vipsthumbnail", "-s", "480", "-o", (outdir / "%s.jpg").string()},
            codecs::process::Output::Discard, codecs::process::Output::Discard);
        if (!child) return state.SkipWithError("xargs did not start");
        const int status = child->wait();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("vipsthumbnail failed");
    }
    state.SetLabel(std::to_string(kRequests) + " photos, xargs -P 4");
}

// request_thumbnail of a photo already cached (`pending` false) or queued and not answered yet.
void request(benchmark::State& state, bool pending) {
    Headless& h = headless();
    if (!h.error.empty()) return state.SkipWithError(h.error.c_str());
    ui::App& app = *h.app;
    ui::ThumbCache saved = std::move(app.thumb_cache);
    app.thumb_cache = ui::ThumbCache{};
    // No worker: a queued photo stays pending.
    app.thumb_cache.pool_options.workers = 0;
    constexpr std::int64_t kPhotos = 64;
    for (std::int64_t id = 0; id < kPhotos; ++id) {
        if (pending) app.request_thumbnail(id, "p/" + std::to_string(id));
        else app.thumb_cache.textures.emplace(id, reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id + 1)));
    }
    std::uint64_t allocations = 0, calls = 0;
    std::int64_t id = 0;
    for (auto _ : state) {
        std::string path = "p/x.jpg";
        const std::uint64_t before = bench::allocations();
        app.request_thumbnail(id, std::move(path));
        allocations += bench::allocations() - before;
        ++calls;
        id = (id + 1) % kPhotos;
    }
    state.counters["allocations_per_call"] = static_cast<double>(allocations) / static_cast<double>(calls);
    app.thumb_cache = std::move(saved);
}

void cached(benchmark::State& state) { request(state, false); }
void pending(benchmark::State& state) { request(state, true); }

BENCHMARK(pool)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(vipsthumbnail)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(cached);
BENCHMARK(pending);

}  // namespace
