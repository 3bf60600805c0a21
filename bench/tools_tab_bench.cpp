// The Tools tab of the edit view. The toolkit pass of the tab in its 284-point column with all
// nineteen Essentials cards open (their generic rows), and of a one-letter search with every card
// closed; the per-frame derivation of the 51 tools' card values over a recipe of 200 edits; and the
// main road: one Exposure step from the slider's change (App::edit_changed, as during a drag) to the
// re-rendered display texture with its histogram copy, on Debian's 5640 x 3172 elephants photo open
// in the edit view, rendered by llvmpipe with the threads LP_NUM_THREADS gives it. Targets: under
// 2 ms, under 0.5 ms and under 50 µs; the step within 150 ms.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/ui/app/actions.hpp"
#include "vantorel/ui/views/edit/tool_list.hpp"
#include "vantorel/ui/views/edit/tools_tab.hpp"

namespace {

using namespace vantorel;
namespace panel = ui::views::edit_panel;

constexpr float kColumn = 284, kHeight = 900;
const std::filesystem::path kElephants = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

// An App without a photo whose Tools tab is drawn alone in a window of the right panel's column.
struct TabFrame {
    bench::HeadlessApp headless;
    double time = 0;

    std::string make() {
        const auto dir = bench::scratch_dir("vantorel-bench-tools-tab");
        std::filesystem::create_directories(dir);
        ui::LaunchOptions options;
        options.catalog = dir / "catalog.sqlite";
        options.models = dir / "models";
        auto made = bench::headless_app("bench-tools-tab", options);
        if (!made) return made.error();
        headless = std::move(*made);
        ui::theme::install_fonts(headless.gui->context());
        ui::theme::apply_theme(headless.gui->context(), true);
        frame();
        frame();
        return {};
    }

    void frame() {
        ui::gui::Input input;
        input.time = time;
        input.pointer = ImVec2(-100, -100);
        time += 1.0 / 60.0;
        headless.gui->begin_frame(std::move(input), ImVec2(kColumn, kHeight));
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kColumn, kHeight));
        ImGui::Begin("tools", nullptr, ImGuiWindowFlags_NoDecoration);
        panel::tools_tab(*headless.app, ui::theme::dark_palette());
        ImGui::End();
        headless.gui->end_frame();
    }
};

TabFrame* tab_frame(benchmark::State& state) {
    static std::unique_ptr<TabFrame> made;
    if (!made) {
        made = std::make_unique<TabFrame>();
        if (const std::string error = made->make(); !error.empty()) {
            made.reset();
            state.SkipWithError(error.c_str());
            return nullptr;
        }
    }
    return made.get();
}

void BM_ToolsTabEssentialsAllOpen(benchmark::State& state) {
    TabFrame* f = tab_frame(state);
    if (!f) return;
    ui::App& app = *f->headless.app;
    app.tool_search.clear();
    app.tool_group = 0;
    app.open_tool_sections.clear();
    for (const ToolSpec* spec : panel::shown_tools("", 0)) app.open_tool_sections.insert(std::string(spec->id));
    f->frame();
    for (auto _ : state) f->frame();
    state.counters["cards"] = static_cast<double>(app.open_tool_sections.size());
    ImGui::SetCurrentContext(f->headless.gui->context());
    state.counters["vertices"] = ImGui::GetDrawData() ? ImGui::GetDrawData()->TotalVtxCount : 0;
}
BENCHMARK(BM_ToolsTabEssentialsAllOpen)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ToolsTabOneLetterSearch(benchmark::State& state) {
    TabFrame* f = tab_frame(state);
    if (!f) return;
    ui::App& app = *f->headless.app;
    app.tool_search = "a";
    app.open_tool_sections.clear();
    f->frame();
    for (auto _ : state) f->frame();
    state.counters["cards"] = static_cast<double>(panel::shown_tools("a", 0).size());
}
BENCHMARK(BM_ToolsTabOneLetterSearch)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ToolCardValuesOf51ToolsOver200Edits(benchmark::State& state) {
    std::vector<Edit> edits;
    const auto table = tools::table();
    // Every tool's edit towards the end, so each look-up passes most of the list.
    for (std::size_t i = 0; i < 200; ++i) {
        const ToolSpec& spec = table[(i * 7) % table.size()];
        json::Object params = tools::default_params(spec.id);
        edits.push_back(Edit::new_(spec.id, std::move(params)));
    }
    const std::set<std::string> open{"light", "balance"};
    for (auto _ : state) {
        for (const ToolSpec& spec : table) benchmark::DoNotOptimize(panel::card_of(spec, edits, open, 5400.0));
    }
    state.counters["tools"] = static_cast<double>(table.size());
}
BENCHMARK(BM_ToolCardValuesOf51ToolsOver200Edits)->Unit(benchmark::kMicrosecond);

// The elephants photo open in the edit view of an App with a GPU engine, its preview rendered once.
struct MainRoad {
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;

    std::string make() {
        if (!std::filesystem::exists(kElephants)) return "mate-backgrounds' Elephants_5640x3172.jpg is not installed";
        const auto dir = bench::scratch_dir("vantorel-bench-tools-road");
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        {
            auto cat = catalog::Catalog::open(dir / "catalog.sqlite");
            if (!cat) return "the catalog did not open";
            if (!catalog::import::import_files(*cat, std::vector{kElephants})) return "the photo was not imported";
        }
        auto made_gui = bench::headless_gui("bench-tools-road");
        if (!made_gui) return made_gui.error();
        gui = std::move(*made_gui);
        ui::LaunchOptions options;
        options.catalog = dir / "catalog.sqlite";
        options.models = dir / "models";
        options.view = ui::ViewMode::Edit;
        auto made = ui::App::new_(*gui, engine::Engine::new_(gui->device_handle(), gui->device().queue()), options);
        if (!made) return made.error().text();
        app = std::move(*made);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (app->source_photo != app->open_photo_id && std::chrono::steady_clock::now() < end) {
            ui::actions::drain_jobs(*app, *gui);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (app->source_photo != app->open_photo_id) return "the photo was not decoded";
        app->recipe.edits.push_back(Edit::new_("light", tools::default_params("light")));
        app->preview_dirty = true;
        app->render_preview(gui->textures());
        // As during a drag: the step waits for the pointer's release.
        app->pointer_down = true;
        return {};
    }
};

void BM_ExposureStepToTheRenderedPreview(benchmark::State& state) {
    static std::unique_ptr<MainRoad> road;
    if (!road) {
        road = std::make_unique<MainRoad>();
        if (const std::string error = road->make(); !error.empty()) {
            road.reset();
            state.SkipWithError(error.c_str());
            return;
        }
    }
    ui::App& app = *road->app;
    double exposure = 0;
    for (auto _ : state) {
        exposure = exposure > 1 ? 0.01 : exposure + 0.01;
        app.recipe.edits.back().params.insert_or_assign("exposure", exposure);
        app.edit_changed("Light");
        app.render_preview(road->gui->textures());
    }
    if (app.display_texture) {
        state.counters["width"] = app.display_texture->width;
        state.counters["height"] = app.display_texture->height;
    }
}
BENCHMARK(BM_ExposureStepToTheRenderedPreview)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
