// The library grid: one headless frame of the Library view at 1440 x 900 over 10,000 and 100,000
// photos with cells of 80 and 215 points and thumbnails registered for the visible cells, the
// toolkit pass (thread CPU time) and the draw on llvmpipe apart; then 120 frames scrolling from the
// top to the bottom of 10,000 photos with no thumbnail cached while the pool decodes real
// photographs (the JPEGs of Debian's backgrounds packages behind the catalog's paths): the slowest
// frame's pass and the slowest App::request_thumbnail call of a new photo.
// Targets: the pass under 8 ms at 10,000 photos with 80-point cells, at 100,000 within 1.1x of
// that; while scrolling, no pass above 8 ms and no App::request_thumbnail call above 50 us.

#include <benchmark/benchmark.h>
#include <imgui_internal.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "library_frame.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/library_catalog.hpp"
#include "vantorel/ui/app/actions.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/app/thumb_pool.hpp"
#include "vantorel/ui/views/library/library_grid.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel;

double wall_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}
using bench::thread_cpu_ms;

// The Library view over a catalog of the shared shape, made once per size.
struct GridApp : bench::LibraryFrame {
    static testing::LibraryShape shape_of(int photos) {
        testing::LibraryShape shape;
        shape.photos = photos;
        return shape;
    }
    explicit GridApp(int photos) : LibraryFrame("vantorel-grid-bench-" + std::to_string(photos), shape_of(photos)) {}

    ImGuiWindow* grid_window() {
        ImGui::SetCurrentContext(gui->context());
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find("library-grid") != std::string_view::npos) return w;
        return nullptr;
    }
    // Thumbnails of 160 x 107 for every photo the grid asked for in a first frame.
    void register_visible_thumbnails() {
        for (const auto& [id, texture] : app->thumb_cache.textures) gui->textures().free(texture);
        app->thumb_cache.textures.clear();
        app->thumb_cache.in_flight.clear();
        app->thumb_cache.pool_options.decode = [](const fs::path&) -> std::expected<codecs::Rgba8Image, std::string> {
            return std::unexpected(std::string("not in this benchmark"));
        };
        pass();
        draw();
        std::vector<std::uint8_t> rgba(160 * 107 * 4, 128);
        const auto [first, end] = visible_range();
        for (std::size_t i = first; i < end; ++i) {
            const std::int64_t id = app->photos[i].id;
            app->thumb_cache.textures[id] = gui->textures().upload(ui::thumb_texture_name(id), 160, 107, rgba);
        }
        app->thumb_cache.in_flight.clear();
        app->thumb_cache.failed.clear();
    }
    // The photos of the rows the grid lays out at its scroll position.
    std::pair<std::size_t, std::size_t> visible_range(std::optional<float> scroll = std::nullopt) {
        ImGuiWindow* w = grid_window();
        if (!w) return {0, 0};
        const float top = scroll.value_or(w->Scroll.y);
        const auto g = ui::views::grid_geometry(w->Size.x - ImGui::GetStyle().ScrollbarSize, app->library.grid_cell_size,
                                                app->photos.size());
        const auto [first, end] = ui::views::visible_rows(top, top + w->Size.y, g.pitch(), g.rows);
        return {first * g.columns, std::min(end * g.columns, app->photos.size())};
    }
};

GridApp& grid_app(int photos) {
    static std::map<int, std::unique_ptr<GridApp>> made;
    auto& entry = made[photos];
    if (!entry) entry = std::make_unique<GridApp>(photos);
    return *entry;
}

GridApp* ready(benchmark::State& state, int photos, float cell) {
    GridApp& g = grid_app(photos);
    if (!g.error.empty()) {
        state.SkipWithError(g.error.c_str());
        return nullptr;
    }
    g.app->library.grid_cell_size = cell;
    if (ImGuiWindow* w = g.grid_window()) ImGui::SetScrollY(w, 0);
    g.pass();
    g.draw();
    g.register_visible_thumbnails();
    return &g;
}

void BM_GridToolkitPass(benchmark::State& state) {
    GridApp* g = ready(state, static_cast<int>(state.range(0)), static_cast<float>(state.range(1)));
    if (!g) return;
    for (auto _ : state) {
        const double start = thread_cpu_ms();
        g->pass();
        state.SetIterationTime((thread_cpu_ms() - start) / 1e3);
        state.PauseTiming();
        g->draw();
        state.ResumeTiming();
    }
    const auto [first, end] = g->visible_range();
    state.counters["cells"] = static_cast<double>(end - first);
    state.counters["requests_left"] = static_cast<double>(g->app->thumb_cache.in_flight.size());
}
BENCHMARK(BM_GridToolkitPass)
    ->ArgsProduct({{10'000, 100'000}, {80, 215}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

void BM_GridDrawOnLlvmpipe(benchmark::State& state) {
    GridApp* g = ready(state, static_cast<int>(state.range(0)), static_cast<float>(state.range(1)));
    if (!g) return;
    for (auto _ : state) {
        state.PauseTiming();
        g->pass();
        state.ResumeTiming();
        g->draw();
    }
}
BENCHMARK(BM_GridDrawOnLlvmpipe)->ArgsProduct({{10'000}, {80, 215}})->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The backgrounds' JPEGs, sorted.
const std::vector<fs::path>& backgrounds() {
    static const std::vector<fs::path> found = [] {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator("/usr/share/backgrounds", ec)) {
            std::string ext = e.path().extension().string();
            for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (e.is_regular_file() && (ext == ".jpg" || ext == ".jpeg")) out.push_back(e.path());
        }
        std::sort(out.begin(), out.end());
        return out;
    }();
    return found;
}

void BM_GridScrollWhileThePoolDecodes(benchmark::State& state) {
    GridApp* made = ready(state, 10'000, 215);
    if (!made) return;
    if (backgrounds().empty()) return state.SkipWithError("no JPEG under /usr/share/backgrounds");
    GridApp& g = *made;
    double worst_pass = 0, worst_request = 0, first_request = 0, requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // No thumbnail cached; the catalog's paths are decoded as the backgrounds' files.
        g.app->thumb_cache.pool.reset();
        for (const auto& [id, texture] : g.app->thumb_cache.textures) g.gui->textures().free(texture);
        g.app->thumb_cache.textures.clear();
        g.app->thumb_cache.last_use.clear();
        g.app->thumb_cache.in_flight.clear();
        g.app->thumb_cache.failed.clear();
        g.app->thumb_cache.pool_options.decode = [](const fs::path& p) {
            const auto& files = backgrounds();
            return ui::thumb_pool::load(files[std::hash<std::string>{}(p.string()) % files.size()]);
        };
        ImGuiWindow* w = g.grid_window();
        state.ResumeTiming();
        const float bottom = w ? std::max(w->ContentSize.y - w->Size.y, 0.0f) : 0;
        bool pool_started = false;
        for (int frame = 0; frame < 120; ++frame) {
            const float y = bottom * static_cast<float>(frame) / 119.0f;
            if (w) ImGui::SetScrollY(w, y);
            ui::actions::drain_jobs(*g.app, *g.gui);
            // The new photos of this frame's rows asked for first here, each call timed (the one
            // that starts the pool's threads apart); the grid's own calls then find them in flight.
            const auto [first, end] = g.visible_range(y);
            for (std::size_t i = first; i < end; ++i) {
                const auto& photo = g.app->photos[i];
                if (g.app->thumb_cache.textures.contains(photo.id) || g.app->thumb_cache.in_flight.contains(photo.id))
                    continue;
                const double t = wall_us();
                g.app->request_thumbnail(photo.id, photo.path);
                const double took = wall_us() - t;
                if (pool_started) worst_request = std::max(worst_request, took);
                else first_request = std::max(first_request, took);
                pool_started = true;
                ++requests;
            }
            const double start = thread_cpu_ms();
            g.pass();
            worst_pass = std::max(worst_pass, thread_cpu_ms() - start);
            g.draw();
        }
    }
    // The pool's threads read the file list: they end before it goes.
    g.app->thumb_cache.pool.reset();
    state.counters["worst_pass_ms"] = worst_pass;
    state.counters["pool_start_us"] = first_request;
    state.counters["worst_request_us"] = worst_request;
    state.counters["new_requests"] = requests / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GridScrollWhileThePoolDecodes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
