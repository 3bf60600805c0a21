// The masks section of the edit view's Layers tab for a recipe of 40 edits with a six-part mask
// each and 10 masked layers of six parts (50 blocks, 300 part rows), beside the same recipe without
// masks: the section's toolkit pass alone in the left panel's scroll area, the edit view's whole
// frame of App::ui_frame, and the draw on llvmpipe, each apart; and masks_ui::mask_targets of that
// recipe. Target: the section's toolkit pass under 3 ms of CPU time, so that the edit view's frame
// stays within 16 ms.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/library_catalog.hpp"
#include "vantorel/ui/app/frame.hpp"
#include "vantorel/ui/views/edit/edit_view.hpp"
#include "vantorel/ui/views/masks/masks_ui.hpp"

namespace {

using namespace vantorel;

constexpr std::uint32_t kWidth = 1440, kHeight = 900;
constexpr int kEdits = 40, kLayers = 10, kParts = 6;

// Six parts of the kinds a photographer mixes, every second one subtracted.
Mask six_parts(int owner) {
    const auto kinds = ui::views::masks_ui::kind_templates();
    const auto objects = ui::views::masks_ui::object_templates();
    const MaskPartTemplate* mix[kParts] = {&objects[0], &kinds[1], &kinds[2], &kinds[3], &objects[1], &kinds[4]};
    Mask m;
    for (int i = 0; i < kParts; ++i) {
        MaskNode n = MaskNode::from_template(*mix[i], i % 2 ? MaskOp::Subtract : MaskOp::Add);
        n.enabled = (owner + i) % 5 != 0;
        m.nodes.push_back(std::move(n));
    }
    m.feather = float(owner % 3) * 10;
    m.invert = owner % 4 == 0;
    return m;
}

Recipe masked_recipe(bool masks) {
    Recipe r;
    const char* tools_used[] = {"light", "color", "structure", "dehaze"};
    for (int i = 0; i < kEdits; ++i) {
        const char* tool = tools_used[i % 4];
        r.edits.push_back(Edit::new_(tool, tools::default_params(tool), r));
        if (masks) r.edits.back().mask = six_parts(i);
    }
    for (int i = 0; i < kLayers; ++i) {
        Layer l;
        l.id = fmt::format("layer{}", i);
        l.name = fmt::format("Adjustment {}", i + 1);
        if (masks) l.mask = six_parts(kEdits + i);
        r.layers.push_back(std::move(l));
    }
    return r;
}

struct MasksFrame {
    bench::HeadlessApp headless;
    gpu::Texture target;
    double time = 0;

    std::string make(bool masks) {
        setenv("LP_NUM_THREADS", "2", 0);
        static bench::ScratchDir scratch("vantorel-bench-masks");
        const auto dir = scratch.path() / (masks ? "masks" : "plain");
        std::filesystem::create_directories(dir);
        const auto catalog_path = dir / "catalog.sqlite";
        if (!catalog::Catalog::open(catalog_path)) return "the catalog did not open";
        testing::LibraryShape shape;
        shape.photos = 10;
        shape.folders = 1;
        shape.trash_every = 0;
        if (auto filled = testing::fill_library_catalog(catalog_path, shape); !filled) return filled.error();
        ui::LaunchOptions options;
        options.catalog = catalog_path;
        options.models = dir / "models";
        options.view = ui::ViewMode::Edit;
        auto made = bench::headless_app("bench-masks", options);
        if (!made) return made.error();
        headless = std::move(*made);
        ui::theme::install_fonts(headless.gui->context());
        target = ui::gui::create_ui_target(headless.gui->device(), kWidth, kHeight);
        ui::App& app = *headless.app;
        if (!app.open_photo_id) return "no photo open";
        app.recipe = masked_recipe(masks);
        app.edit.left_tab = 0;
        // One block selected, as while editing.
        if (masks) {
            app.mask_target = MaskTarget{MaskTarget::Kind::Edit, app.recipe.edits[3].id};
            app.mask_part = app.recipe.edits[3].mask->nodes[2].id;
        }
        app_frame();
        app_frame();
        return {};
    }

    ui::gui::Input input() {
        ui::gui::Input in;
        in.time = time;
        in.pointer = ImVec2(120, 400);  // over the blocks: the hovered row is drawn too
        time += 1.0 / 60.0;
        return in;
    }

    void app_frame() {
        headless.gui->begin_frame(input(), ImVec2(kWidth, kHeight));
        headless.app->ui_frame(*headless.gui, {false});
        headless.gui->end_frame();
    }

    // The Layers tab alone in a scroll area the size of the left panel's.
    void section_frame() {
        headless.gui->begin_frame(input(), ImVec2(kWidth, kHeight));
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

    void draw() {
        headless.gui->draw(target);
        headless.gui->device().poll(true);
    }
};

MasksFrame* masks_frame(benchmark::State& state) {
    static std::map<bool, std::unique_ptr<MasksFrame>> made;
    const bool masks = state.range(0) != 0;
    auto& slot = made[masks];
    if (!slot) {
        slot = std::make_unique<MasksFrame>();
        if (const std::string error = slot->make(masks); !error.empty()) {
            slot.reset();
            state.SkipWithError(error.c_str());
            return nullptr;
        }
    }
    return slot.get();
}

void counters(benchmark::State& state, const MasksFrame& f) {
    ImGui::SetCurrentContext(f.headless.gui->context());
    const ImDrawData* data = ImGui::GetDrawData();
    state.counters["vertices"] = data ? data->TotalVtxCount : 0;
    state.counters["blocks"] = static_cast<double>(ui::views::masks_ui::mask_targets(f.headless.app->recipe).size());
}

// Arg 1: 50 masked owners; arg 0: the same recipe without masks.
void BM_MasksSectionToolkitPass(benchmark::State& state) {
    MasksFrame* f = masks_frame(state);
    if (!f) return;
    for (auto _ : state) f->section_frame();
    counters(state, *f);
}
BENCHMARK(BM_MasksSectionToolkitPass)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_EditViewFrameWithMasks(benchmark::State& state) {
    MasksFrame* f = masks_frame(state);
    if (!f) return;
    for (auto _ : state) f->app_frame();
    counters(state, *f);
}
BENCHMARK(BM_EditViewFrameWithMasks)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MasksSectionDrawOnLlvmpipe(benchmark::State& state) {
    MasksFrame* f = masks_frame(state);
    if (!f) return;
    f->section_frame();
    for (auto _ : state) f->draw();
}
BENCHMARK(BM_MasksSectionDrawOnLlvmpipe)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_MaskTargets(benchmark::State& state) {
    const Recipe r = masked_recipe(true);
    for (auto _ : state) benchmark::DoNotOptimize(ui::views::masks_ui::mask_targets(r));
    state.counters["blocks"] = static_cast<double>(ui::views::masks_ui::mask_targets(r).size());
}
BENCHMARK(BM_MaskTargets)->Unit(benchmark::kMicrosecond);

}  // namespace
