// Albums and the selection bar on large libraries with 200 albums: one headless frame with the
// selection bar shown and its "Add to album" menu open, for all of 10,000 photos selected and for
// 10,000 of 100,000; adding the 10,000 photos to an album through the App and its undo, beside
// Catalog::add_to_album / remove_from_album with one App::reload_photos alone.
// Targets: the frame's toolkit pass under 8 ms of CPU time in both; add and undo each within 1.2
// times the catalog call plus one reload.

#include <benchmark/benchmark.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

#include "headless_app.hpp"
#include "in_turn.hpp"
#include "scratch.hpp"
#include "vantorel/testing/library_catalog.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/views/library/library_panels.hpp"
#include "vantorel/ui/views/library/selection_bar.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel;
using bench::median;
using bench::thread_cpu_ms;
using bench::wall_ms;

const ImVec2 kDisplay{1440, 900};

// An App without an engine over `photos` photos (none in the Trash) and 200 albums, the first
// `selected` listed photos selected and none open.
struct AlbumsApp {
    bench::HeadlessApp headless;
    std::string error;
    double time = 0;

    AlbumsApp(const std::string& name, int photos, std::size_t selected) {
        const fs::path dir = bench::scratch_dir("vantorel-albums-bench") / name;
        fs::remove_all(dir);
        fs::create_directories(dir);
        ui::LaunchOptions options;
        options.catalog = dir / "catalog.sqlite";
        options.models = dir / "models";
        testing::LibraryShape shape;
        shape.photos = photos;
        shape.albums = 200;
        shape.trash_every = 0;
        shape.root = dir / "photos";
        auto made = bench::library_headless_app("albums-bench", options, shape);
        if (!made) {
            error = made.error();
            return;
        }
        headless = std::move(*made);
        app().query.stacks_open = true;
        app().reload_photos();
        app().open_photo_id.reset();
        select_first(selected);
    }
    ui::App& app() { return *headless.app; }
    bool ok() const { return headless.app != nullptr; }
    void select_first(std::size_t n) {
        app().selection.clear();
        for (std::size_t i = 0; i < n && i < app().photos.size(); ++i) app().selection.insert(app().photos[i].id);
    }
    void frame(const std::function<void()>& before = {}) {
        bench::headless_frame(*headless.gui, time, kDisplay, [&] {
            if (before) before();
            app().ui_frame(*headless.gui, {false});
        });
    }
    // The "Add to album" menu opened as the bar's button opens it, in the grid area's scope.
    bool open_menu() {
        frame();
        ImGuiWindow* area = nullptr;
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).find(ui::views::kGridAreaId) != std::string_view::npos) area = w;
        if (!area) return false;
        const ImGuiID menu = ImHashStr(ui::views::kAddToAlbumMenu, 0, area->ID);
        frame([&] { ImGui::OpenPopupEx(menu); });
        frame();
        return ImGui::IsPopupOpen(menu, ImGuiPopupFlags_AnyPopupLevel);
    }
};

template <int Photos>
struct Library {
    std::unique_ptr<AlbumsApp> b;
    std::string make() {
        b = std::make_unique<AlbumsApp>("frame-" + std::to_string(Photos), Photos, 10'000);
        return b->ok() ? std::string() : b->error;
    }
};

// Frames with the selection bar and its open menu over 10,000 selected photos of `Photos`.
template <int Photos>
void BM_SelectionBarFrameWithTheMenuOpen(benchmark::State& state) {
    auto* made = bench::made_once<Library<Photos>>(state);
    if (!made) return;
    AlbumsApp& b = *made->b;
    if (ui::views::chosen_grid_bar(b.app()) != ui::views::GridBar::Selection) return state.SkipWithError("no bar");
    if (!b.open_menu()) return state.SkipWithError("the menu did not open");
    std::vector<double> cpu;
    for (auto _ : state) {
        const double t0 = thread_cpu_ms();
        b.frame();
        cpu.push_back(thread_cpu_ms() - t0);
    }
    // One walk of App::selected_ids alone, which the bar chooser and the bar each ask for.
    std::vector<double> walk;
    for (int i = 0; i < 20; ++i) {
        const double t0 = thread_cpu_ms();
        benchmark::DoNotOptimize(b.app().selected_ids());
        walk.push_back(thread_cpu_ms() - t0);
    }
    state.counters["selected_ids_ms"] = median(walk);
    state.counters["photos"] = static_cast<double>(b.app().photos.size());
    state.counters["selected"] = static_cast<double>(b.app().selected_ids().size());
    state.counters["albums"] = static_cast<double>(b.app().albums.size());
    state.counters["cpu_ms"] = median(cpu);
}
BENCHMARK(BM_SelectionBarFrameWithTheMenuOpen<10'000>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectionBarFrameWithTheMenuOpen<100'000>)->Unit(benchmark::kMillisecond);

// In turn: the 10,000 photos added to a plain album through the App and undone, then the catalog's
// add and remove of the same ids, each followed by one reload. Medians (ms) and the ratios.
void BM_AddTenThousandAndUndoBesideTheirParts(benchmark::State& state) {
    auto* made = bench::made_once<Library<10'000>>(state);
    if (!made) return;
    ui::App& app = made->b->app();
    made->b->select_first(10'000);
    std::int64_t album = 0;
    for (const catalog::AlbumEntry& a : app.albums)
        if (!a.filter && a.count == 0) album = a.id;
    if (album == 0) return state.SkipWithError("no empty plain album");
    bench::BesideParts m;
    for (auto _ : state) {
        const std::vector<std::int64_t> ids = app.selected_ids();
        const bool undone = m.turn([&] { app.add_selection_to_album(album); }, [&] { return app.undo_library_action(); },
                                   [&] {
                                       (void)app.catalog.add_to_album(album, ids);
                                       app.reload_photos();
                                   },
                                   [&] {
                                       (void)app.catalog.remove_from_album(album, ids);
                                       app.reload_photos();
                                   });
        if (!undone) return state.SkipWithError("nothing to undo");
    }
    if (app.status_text != "Undone") return state.SkipWithError("the undo did not hold");
    state.counters["add_ms"] = median(m.action);
    state.counters["undo_ms"] = median(m.undo);
    state.counters["add_to_album_reload_ms"] = median(m.in);
    state.counters["remove_from_album_reload_ms"] = median(m.out);
    state.counters["add_ratio"] = median(m.action_ratio);
    state.counters["undo_ratio"] = median(m.undo_ratio);
}
BENCHMARK(BM_AddTenThousandAndUndoBesideTheirParts)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
