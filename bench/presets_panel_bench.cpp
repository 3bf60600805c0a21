// The Presets tab: the toolkit pass of the panel alone (its 248-point column, 800 high) over the 78
// built-in looks and 1,000 user presets, with the filter off, with a search text, and with the
// pointer resting on a row whose preview is made already; the recipes the panel copies per frame
// are counted (target: none while nothing changes; each pass under 3 ms). Then the hover preview
// as the pointer reaches a row: the look applied to the open recipe and App::render_preview at the
// fit size of a 1440 × 900 window from a 2560 × 1707 source on llvmpipe, each look once after every
// pass is compiled (target: 150 ms), beside the same render of the unedited open recipe.
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/contract/presets.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/views/edit/edit_view.hpp"
#include "vantorel/ui/views/edit/presets_panel.hpp"

namespace {

using namespace vantorel;

constexpr int kUserPresets = 1000;
constexpr float kColumn = 248, kHeight = 800;

bench::ScratchDir& scratch() {
    static bench::ScratchDir dir("vantorel-bench-presets-panel");
    return dir;
}

std::vector<UserPreset> user_presets() {
    const auto looks = presets::builtin();
    std::vector<UserPreset> out;
    for (int i = 0; i < kUserPresets; ++i) {
        const BuiltinPreset& look = looks[static_cast<std::size_t>(i) % looks.size()];
        out.push_back(UserPreset{fmt::format("u{}", i), fmt::format("{} {}", look.name, i),
                                 i % 10 == 0 ? std::string(look.group) : std::string("My presets"), look.recipe});
    }
    return out;
}

// An App with the presets loaded and a photo id open, and the frame that draws the panel alone.
struct PanelFrame {
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;
    double time = 0;
    ImVec2 pointer{600, 450};

    std::string make(bool with_engine) {
        auto made = bench::headless_gui("bench-presets-panel");
        if (!made) return made.error();
        gui = std::move(*made);
        const auto dir = scratch().path() / (with_engine ? "engine" : "panel");
        std::filesystem::create_directories(dir);
        ui::LaunchOptions options;
        options.catalog = dir / "catalog.sqlite";
        options.models = dir / "models";
        std::optional<engine::Engine> engine;
        if (with_engine) engine = engine::Engine::new_(gui->device_handle(), gui->device().queue());
        auto a = ui::App::new_(*gui, std::move(engine), options);
        if (!a) return a.error().text();
        app = std::move(*a);
        ui::theme::install_fonts(gui->context());
        app->user_presets() = user_presets();
        app->open_photo_id = 1;
        frame();
        frame();
        return {};
    }

    void frame() {
        ui::gui::Input input;
        input.time = time;
        input.pointer = pointer;
        time += 1.0 / 60.0;
        gui->begin_frame(std::move(input), ImVec2(1440, 900));
        const ui::theme::Palette palette = ui::theme::apply_theme(gui->context(), true);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kColumn, kHeight));
        ImGui::Begin("presets", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::BeginChild(ui::views::kLeftTabBodyId, ImVec2(0, 0));
        ui::views::presets_panel_ui(*app, palette);
        ImGui::EndChild();
        ImGui::End();
        gui->end_frame();
    }

    // Moves the pointer down the column until it rests on a row (a preview is made).
    bool rest_on_row() {
        for (float y = 150; y < kHeight; y += 4) {
            pointer = ImVec2(60, y);
            frame();
            if (app->preset_preview) return true;
        }
        return false;
    }
};

// A picture of smooth gradients, as the decode hands the engine (linear light, alpha 1).
codecs::Picture gradient(std::uint32_t w, std::uint32_t h) {
    codecs::Picture picture;
    picture.width = picture.source_width = w;
    picture.height = picture.source_height = h;
    picture.pixels.resize(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            float* px = &picture.pixels[(std::size_t{y} * w + x) * 4];
            px[0] = float(x) / float(w);
            px[1] = float(y) / float(h);
            px[2] = 0.5f + 0.4f * std::sin(float(x + y) * 0.01f);
            px[3] = 1;
        }
    return picture;
}

// The panel's App, made once: without an engine for the toolkit passes, with one and the open
// photo's source picture for the renders.
PanelFrame* made_frame(benchmark::State& state, bool with_engine) {
    static std::map<bool, std::unique_ptr<PanelFrame>> made;
    std::unique_ptr<PanelFrame>& f = made[with_engine];
    if (!f) {
        f = std::make_unique<PanelFrame>();
        if (const std::string error = f->make(with_engine); !error.empty()) {
            f.reset();
            state.SkipWithError(error.c_str());
            return nullptr;
        }
        if (with_engine) {
            codecs::Picture picture = gradient(2560, 1707);
            f->app->source_texture = f->app->engine->upload_picture(picture);
            f->app->source_photo = 1;
            f->app->shown_picture.emplace(1, std::make_shared<const codecs::Picture>(std::move(picture)));
        }
    }
    return f.get();
}

// Arg 0: the filter off, the pointer off the panel; 1: the search text "gold"; 2: the pointer
// resting on a row.
void BM_PresetsPanelToolkitPass(benchmark::State& state) {
    PanelFrame* f = made_frame(state, false);
    if (!f) return;
    ui::App& app = *f->app;
    app.preset_search = state.range(0) == 1 ? "gold" : "";
    f->pointer = ImVec2(600, 450);
    f->frame();
    if (state.range(0) == 2 && !f->rest_on_row()) {
        state.SkipWithError("the pointer found no row");
        return;
    }
    f->frame();
    const std::uint64_t copies = app.preset_recipe_copies;
    const std::string key = app.preset_preview ? app.preset_preview->key : "";
    for (auto _ : state) f->frame();
    state.counters["recipe_copies_per_frame"] =
        static_cast<double>(app.preset_recipe_copies - copies) / static_cast<double>(state.iterations());
    state.counters["preview_kept"] = (app.preset_preview ? app.preset_preview->key : "") == key;
    state.counters["rows"] = static_cast<double>(app.user_presets().size() + presets::builtin().size());
}
BENCHMARK(BM_PresetsPanelToolkitPass)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same render of the open recipe without edits: the floor the engine sets on this machine.
void BM_PresetsPanelOpenRecipeRender(benchmark::State& state) {
    PanelFrame* f = made_frame(state, true);
    if (!f) return;
    ui::App& app = *f->app;
    app.preset_preview.reset();
    for (auto _ : state) {
        app.preview_dirty = true;
        app.render_preview(f->gui->textures());
        f->gui->device().poll(true);
    }
}
BENCHMARK(BM_PresetsPanelOpenRecipeRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_PresetsPanelHoverPreviewRender(benchmark::State& state) {
    PanelFrame* f = made_frame(state, true);
    if (!f) return;
    ui::App& app = *f->app;
    const auto looks = presets::builtin();
    // What the panel does when the pointer reaches a new row, then the frame's render.
    const auto reach = [&](const BuiltinPreset& look) {
        app.preset_preview = ui::PresetPreview{ui::views::preset_preview_key(1, look.id, 100), std::string(look.name),
                                               apply_preset(app.recipe, recipe_with_fresh_ids(look.recipe), 100)};
        app.preview_dirty = true;
        app.render_preview(f->gui->textures());
        f->gui->device().poll(true);
    };
    // Every look once first: each pass's shader is compiled the first time a recipe needs it.
    static bool warm = false;
    if (!warm) {
        for (const BuiltinPreset& look : looks) reach(look);
        warm = true;
    }
    std::size_t i = 0;
    for (auto _ : state) reach(looks[i++ % looks.size()]);
    state.counters["width"] = app.display_texture ? app.display_texture->width : 0;
    state.counters["height"] = app.display_texture ? app.display_texture->height : 0;
}
BENCHMARK(BM_PresetsPanelHoverPreviewRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(78);

}  // namespace
