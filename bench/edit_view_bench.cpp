// One edit-view frame of App::ui_frame at 1440 x 900 on a headless App over libraries of 100,
// 10,000 and 100,000 photos, 40 thumbnail textures registered around the middle of the list and
// the filmstrip scrolled there. The toolkit pass (the App's frame: layout and draw lists) and the
// draw on llvmpipe are measured apart. Targets: the pass under 3 ms, and each large library within
// 0.3 ms of the 100-photo one (the filmstrip lays out the cells in view alone).

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/library_catalog.hpp"
#include "vantorel/ui/app/frame.hpp"
#include "vantorel/ui/views/edit/filmstrip.hpp"

namespace {

using namespace vantorel;

constexpr std::uint32_t kWidth = 1440, kHeight = 900;

struct EditFrame {
    bench::HeadlessApp headless;
    gpu::Texture target;
    double time = 0;

    std::string make(int photos) {
        setenv("LP_NUM_THREADS", "2", 0);
        const auto dir = bench::scratch_dir("vantorel-bench-edit-view") / std::to_string(photos);
        std::filesystem::create_directories(dir);
        const auto catalog_path = dir / "catalog.sqlite";
        if (!catalog::Catalog::open(catalog_path)) return "the catalog did not open";
        testing::LibraryShape shape;
        shape.photos = photos;
        shape.folders = std::max(1, photos / 20);
        shape.trash_every = 0;
        if (auto filled = testing::fill_library_catalog(catalog_path, shape); !filled) return filled.error();
        ui::LaunchOptions options;
        options.catalog = catalog_path;
        options.models = dir / "models";
        options.view = ui::ViewMode::Edit;
        auto made = bench::headless_app("bench-edit-view", options);
        if (!made) return made.error();
        headless = std::move(*made);
        ui::theme::install_fonts(headless.gui->context());
        target = ui::gui::create_ui_target(headless.gui->device(), kWidth, kHeight);
        ui::App& app = *headless.app;
        if (app.photos.empty()) return "the library lists no photos";
        // 40 thumbnails of 3:2 around the middle of the list.
        std::vector<std::uint8_t> rgba(std::size_t{96} * 64 * 4, 128);
        const std::size_t middle = app.photos.size() / 2;
        for (std::size_t i = middle > 20 ? middle - 20 : 0; i < std::min(app.photos.size(), middle + 20); ++i) {
            const std::int64_t id = app.photos[i].id;
            app.thumb_cache.textures[id] = headless.gui->textures().upload(ui::thumb_texture_name(id), 96, 64, rgba);
        }
        // The strip scrolled so that the middle photo leads.
        frame();
        ImGui::SetCurrentContext(headless.gui->context());
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).find(ui::views::kFilmCellsId) != std::string_view::npos)
                w->ScrollTarget.x = static_cast<float>(middle) * (ui::views::kFilmCellWidth + ui::views::kFilmSpacing);
        frame();
        frame();
        return {};
    }

    void frame() { bench::app_frame(headless, time, ImVec2(kWidth, kHeight)); }

    void draw() {
        headless.gui->draw(target);
        headless.gui->device().poll(true);
    }
};

EditFrame* edit_frame(benchmark::State& state) {
    static std::map<int, std::unique_ptr<EditFrame>> made;
    const int photos = static_cast<int>(state.range(0));
    auto& slot = made[photos];
    if (!slot) {
        slot = std::make_unique<EditFrame>();
        if (const std::string error = slot->make(photos); !error.empty()) {
            slot.reset();
            state.SkipWithError(error.c_str());
            return nullptr;
        }
    }
    return slot.get();
}

void BM_EditViewToolkitPass(benchmark::State& state) {
    EditFrame* f = edit_frame(state);
    if (!f) return;
    for (auto _ : state) f->frame();
    ImGui::SetCurrentContext(f->headless.gui->context());
    const ImDrawData* data = ImGui::GetDrawData();
    state.counters["vertices"] = data ? data->TotalVtxCount : 0;
    state.counters["listed"] = static_cast<double>(f->headless.app->photos.size());
    state.counters["textures_cached"] = static_cast<double>(f->headless.app->thumb_cache.textures.size());
    state.counters["requests_in_flight"] = static_cast<double>(f->headless.app->thumb_cache.in_flight.size());
}
BENCHMARK(BM_EditViewToolkitPass)->Arg(100)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_EditViewDrawOnLlvmpipe(benchmark::State& state) {
    EditFrame* f = edit_frame(state);
    if (!f) return;
    f->frame();
    for (auto _ : state) f->draw();
}
BENCHMARK(BM_EditViewDrawOnLlvmpipe)->Arg(100)->Arg(100'000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
