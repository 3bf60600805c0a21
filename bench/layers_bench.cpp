// The Layers tab with 50 layers (25 picture layers whose thumbnails are resident, one adjustment
// layer masked): the tab's toolkit pass alone in a scroll area the size of the left panel's.
// Target: under 2 ms of CPU time. The layer picture cache's lookup of a resident and of a pending
// path, with the allocations it makes (counted by the replaced operator new). Target: under 1 us
// and no allocation. And App::render_preview after one placement drag step of a picture layer on
// a 6000 x 4000 photo (its 2560-px decode, fitted). Target: the re-render within 150 ms on this
// CPU-only machine (App::render_ms).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include "alloc_count.hpp"
#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/testing/library_catalog.hpp"
#include "vantorel/ui/app/actions.hpp"
#include "vantorel/ui/views/edit/asset_picker.hpp"
#include "vantorel/ui/views/edit/edit_view.hpp"
#include "vantorel/ui/views/masks/layer_place.hpp"
#include "vantorel/ui/views/masks/layers_ui.hpp"
#include "vantorel/ui/views/masks/masks_ui.hpp"

namespace {

using namespace vantorel;
namespace fs = std::filesystem;

constexpr std::uint32_t kWidth = 1440, kHeight = 900;
constexpr int kLayers = 50;

const fs::path& scratch() { return bench::scratch_dir("vantorel-bench-layers"); }

// A PNG of one colour in the scratch folder.
std::string picture_file(const std::string& name, std::uint32_t w, std::uint32_t h, std::uint8_t shade) {
    const fs::path path = scratch() / name;
    if (!fs::exists(path)) {
        std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4, 255);
        for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = shade, rgba[i + 1] = 120, rgba[i + 2] = 40;
        ExportOptions png;
        png.format = ExportFormat::Png;
        (void)codecs::export_::encode_file_rgba8(path, w, h, rgba, png);
    }
    return path.string();
}

std::expected<ui::LaunchOptions, std::string> edit_view_options(const std::string& name) {
    return bench::edit_view_options(scratch() / name);
}

// 25 picture layers and 25 adjustment layers, alternating; the second one masked.
Recipe fifty_layers() {
    Recipe r;
    for (int i = 0; i < kLayers; ++i) {
        if (i % 2 == 0) {
            r.layers.push_back(Layer::new_(LayerKind::Image, fmt::format("Picture {}", i / 2 + 1),
                                           picture_file(fmt::format("p{}.png", i), 64 + i, 48, std::uint8_t(i * 5))));
        } else {
            r.layers.push_back(Layer::new_(LayerKind::Photo, fmt::format("Adjustment {}", i / 2 + 1), std::nullopt));
        }
    }
    Mask m;
    m.nodes.push_back(MaskNode::from_template(ui::views::masks_ui::kind_templates()[1], MaskOp::Add));
    r.layers[1].mask = std::move(m);
    return r;
}

struct TabFrame {
    bench::HeadlessApp headless;
    double time = 0;

    std::string make() {
        auto options = edit_view_options("tab");
        if (!options) return options.error();
        auto made = bench::headless_app("bench-layers", *options);
        if (!made) return made.error();
        headless = std::move(*made);
        ui::theme::install_fonts(headless.gui->context());
        ui::App& app = *headless.app;
        if (!app.open_photo_id) return "no photo open";
        app.recipe = fifty_layers();
        app.edit.left_tab = 0;
        app.edit.selected_layer = app.recipe.layers[10].id;
        // The thumbnails resident: frames until every load has been taken.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (app.picture_cache.loading() && std::chrono::steady_clock::now() < end);
        if (app.picture_cache.loading()) return "the thumbnails did not load";
        frame();
        return {};
    }

    // The Layers tab alone in a scroll area the size of the left panel's.
    void frame() {
        ui::gui::Input in;
        in.time = time;
        in.pointer = ImVec2(120, 400);
        time += 1.0 / 60.0;
        headless.gui->begin_frame(in, ImVec2(kWidth, kHeight));
        const ui::theme::Palette p = ui::theme::apply_theme(headless.gui->context(), true);
        ImGui::SetNextWindowPos(ImVec2(0, 100));
        ImGui::SetNextWindowSize(ImVec2(228, 700));
        ImGui::Begin("left", nullptr, ImGuiWindowFlags_NoDecoration);
        if (ImGui::BeginChild(ui::views::kLeftTabBodyId, ImVec2(0, 0), false, ImGuiWindowFlags_NoSavedSettings))
            ui::views::edit_panel::layers_tab(*headless.app, p);
        ImGui::EndChild();
        ImGui::End();
        headless.gui->end_frame();
    }
};

void BM_LayersTabToolkitPass(benchmark::State& state) {
    static std::unique_ptr<TabFrame> made;
    static std::string error;
    if (!made && error.empty()) {
        made = std::make_unique<TabFrame>();
        error = made->make();
        if (!error.empty()) made.reset();
    }
    if (!made) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) made->frame();
    ImGui::SetCurrentContext(made->headless.gui->context());
    const ImDrawData* data = ImGui::GetDrawData();
    state.counters["vertices"] = data ? data->TotalVtxCount : 0;
    state.counters["layers"] = static_cast<double>(made->headless.app->recipe.layers.size());
}
BENCHMARK(BM_LayersTabToolkitPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Arg 0: a resident path; arg 1: a path whose load is still running.
void BM_AssetCacheLookup(benchmark::State& state) {
    auto gui = bench::headless_gui("bench-layers-cache");
    if (!gui) {
        state.SkipWithError(gui.error().c_str());
        return;
    }
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    const std::string pending = (scratch() / "pending.png").string();
    {
        ui::AssetCache cache([&](const std::string& path, const ui::AssetSender& tx) {
            if (path == pending) {
                std::unique_lock lock(mutex);
                released.wait(lock, [&] { return release; });
            }
            ui::views::asset_picker::load_job(path, tx);
        });
        const std::string resident = picture_file("resident.png", 400, 300, 200);
        const std::string& path = state.range(0) == 0 ? resident : pending;
        (void)cache.get_or_load(**gui, path);
        if (state.range(0) == 0) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!cache.get_or_load(**gui, path) && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        (void)cache.get_or_load(**gui, path);  // the text seen once
        std::uint64_t allocations = 0, calls = 0;
        for (auto _ : state) {
            const std::uint64_t before = bench::allocations();
            benchmark::DoNotOptimize(cache.get_or_load(**gui, path));
            allocations += bench::allocations() - before;
            ++calls;
        }
        state.counters["allocations_per_call"] = calls ? double(allocations) / double(calls) : 0;
        state.counters["resident"] = cache.get_or_load(**gui, path).has_value();
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
    }
}
BENCHMARK(BM_AssetCacheLookup)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

// The preview of a 6000 x 4000 photo's 2560-px decode with a picture layer on it.
struct PlaceRender {
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;

    std::string make() {
        auto options = edit_view_options("render");
        if (!options) return options.error();
        auto made = bench::large_photo_app("bench-layers-render", std::move(*options));
        if (!made) return made.error();
        gui = std::move(made->gui);
        app = std::move(made->app);
        Recipe r;
        r.layers.push_back(Layer::new_(LayerKind::Image, "Logo", picture_file("logo.png", 1200, 600, 250)));
        app->recipe = std::move(r);
        app->edit.selected_layer = app->recipe.layers[0].id;
        app->edit.placing = true;
        app->preview_dirty = true;
        app->render_preview(gui->textures());
        gui->device().poll(true);
        return {};
    }

    // One frame's drag of the picture by two pixels, then the render it asks for.
    void step(int i) {
        const ui::views::canvas_tools::PhotoRect rect{{300, 100}, {1100, 633}};
        const float dx = i % 2 ? 2.0f : -2.0f;
        ui::views::layer_place::apply_drag(app->recipe.layers[0], ui::views::layer_place::PlaceHandle::Move, rect,
                                           ImVec2(700, 360), ImVec2(700 + dx, 360));
        app->preview_dirty = true;
        app->render_preview(gui->textures());
        gui->device().poll(true);
    }
};

void BM_RenderAfterAPlacementDragStep(benchmark::State& state) {
    static std::unique_ptr<PlaceRender> made;
    static std::string error;
    if (!made && error.empty()) {
        made = std::make_unique<PlaceRender>();
        error = made->make();
        if (!error.empty()) made.reset();
    }
    if (!made) {
        state.SkipWithError(error.c_str());
        return;
    }
    double render_ms = 0;
    int i = 0;
    for (auto _ : state) {
        made->step(i++);
        render_ms += made->app->render_ms;
    }
    state.counters["render_ms"] = i ? render_ms / i : 0;
    state.counters["width"] = made->app->display_texture ? made->app->display_texture->width : 0;
}
BENCHMARK(BM_RenderAfterAPlacementDragStep)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
