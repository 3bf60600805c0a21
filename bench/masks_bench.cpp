// The masks section of the edit view's Layers tab for a recipe of 40 edits with a six-part mask
// each and 10 masked layers of six parts (50 blocks, 300 part rows), beside the same recipe without
// masks: the section's toolkit pass alone in the left panel's scroll area, the edit view's whole
// frame of App::ui_frame, and the draw on llvmpipe, each apart; and masks_ui::mask_targets of that
// recipe. Target: the section's toolkit pass under 3 ms of CPU time, so that the edit view's frame
// stays within 16 ms.
// The canvas: one frame of the edit view (App::ui_frame) with a radial part selected (its five
// handles and two 65-point outlines, its settings) or a colour part selected with the colour pick
// on and the pointer on the photo, beside the same frame without a mask target. Target: the tools
// and the settings add under 0.5 ms of CPU time. And App::render_preview after one drag step of a
// linear handle on a 6000 x 4000 photo (its 2560-px decode, fitted) with a masked Light edit.
// Target: the re-render within 150 ms on this CPU-only machine (App::render_ms).
// The brush: the edit view's frame with the erase card open over an erase edit of 2,000 strokes of
// 50 points (the overlay parses, maps and paints them every frame) beside the frame without a mask
// target; one brush point appended to the last of those strokes, with the allocations it makes;
// App::render_preview after a point appended to a brush part of 200 strokes on the 6000 x 4000
// photo; and App::commit_history at a stroke's release. Targets: the overlay under 2 ms of CPU
// time, the append under 50 us without a copy of the stroke list, the re-render within 150 ms.

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <map>
#include <vector>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>

#include "alloc_count.hpp"
#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/library_catalog.hpp"
#include "vantorel/ui/app/frame.hpp"
#include "vantorel/ui/views/edit/edit_view.hpp"
#include "vantorel/ui/views/masks/layers_ui.hpp"
#include "vantorel/ui/views/masks/masks_ui.hpp"
#include "vantorel/ui/views/edit/canvas_tools.hpp"
#include "vantorel/ui/views/masks/stroke_paint.hpp"
#include "vantorel/ui/app/actions.hpp"
#include "vantorel/engine/engine.hpp"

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

// The launch options of an edit view over a new catalog of ten photos in the scratch folder `name`.
std::expected<ui::LaunchOptions, std::string> edit_view_options(const std::string& name) {
    static bench::ScratchDir scratch("vantorel-bench-masks");
    return bench::edit_view_options(scratch.path() / name);
}

// An App without an engine in that edit view, its fonts installed.
std::expected<bench::HeadlessApp, std::string> edit_view_app(const std::string& name) {
    auto options = edit_view_options(name);
    if (!options) return std::unexpected(options.error());
    auto made = bench::headless_app("bench-masks", *options);
    if (!made) return std::unexpected(made.error());
    ui::theme::install_fonts(made->gui->context());
    return made;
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
        auto made = edit_view_app(masks ? "masks" : "plain");
        if (!made) return made.error();
        headless = std::move(*made);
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

// ---- The canvas ----

MaskNode part_of(std::string id, MaskShape shape) {
    MaskNode n;
    n.id = std::move(id);
    n.name = "Part";
    n.shape = std::move(shape);
    return n;
}

// A Light edit masked by a radial and a colour part.
Recipe radial_and_colour() {
    Recipe r;
    r.edits.push_back(Edit::new_("light", tools::default_params("light"), r));
    Mask m;
    m.nodes.push_back(part_of("r1", MaskShape{MaskShape::Radial{{0.5f, 0.5f}, {0.3f, 0.25f}, 20, 40}}));
    m.nodes.push_back(part_of("c1", MaskShape{MaskShape::Color{{0.2f, 0.3f, 0.4f}, 30, 40}}));
    r.edits.back().mask = std::move(m);
    return r;
}

// `count` strokes of `points` points each, zigzagging across the photo.
std::vector<Stroke> zigzags(int count, int points) {
    std::vector<Stroke> out;
    for (int i = 0; i < count; ++i) {
        Stroke s;
        for (int k = 0; k < points; ++k)
            s.points.push_back({float(k) / float(points), float((i * 7 + k * 3) % 100) / 100.0f});
        s.size = 0.02f;
        s.softness = 0.5f;
        s.flow = 1;
        out.push_back(std::move(s));
    }
    return out;
}

// An erase edit marked by 2,000 strokes of 50 points.
Recipe marked_for_erase() {
    json::Array list;
    for (const Stroke& s : zigzags(2000, 50)) list.push_back(s.to_value());
    json::Object params;
    params.insert_or_assign("strokes", json::Value(std::move(list)));
    Recipe r;
    r.edits.push_back(Edit::new_("erase", std::move(params), r));
    return r;
}

// 0: no mask target; 1: the radial part selected; 2: the colour part selected, picking its colour;
// 3: the erase card open over the marks of `marked_for_erase`; 4: the card closed, the brush aimed at
// those marks (the overlay without the card's own rows).
struct CanvasFrame {
    bench::HeadlessApp headless;
    double time = 0;

    std::string make(int mode, std::string_view name = "canvas") {
        auto made = edit_view_app(fmt::format("{}{}", name, mode));
        if (!made) return made.error();
        headless = std::move(*made);
        ui::App& app = *headless.app;
        if (!app.open_photo_id) return "no photo open";
        // A 3 x 2 photo shown fitted, as a texture of grey.
        const std::vector<std::uint8_t> grey(64 * 64 * 4, 128);
        const ImTextureID id = headless.gui->textures().upload("bench-masks-photo", 64, 64, grey);
        app.display_texture = ui::ShownTexture{{}, id, *app.open_photo_id, 1800, 1200};
        app.recipe = mode >= 3 ? marked_for_erase() : radial_and_colour();
        if (mode == 3) app.open_tool_sections.insert("erase");
        if (mode == 4) {
            app.brush_active = true;
            app.edit.brush_target = ui::BrushTarget{"erase", "strokes"};
        }
        app.edit.left_tab = 0;
        app.mask_overlay = true;
        if (mode > 0) {
            app.mask_target = MaskTarget{MaskTarget::Kind::Edit, app.recipe.edits[0].id};
            app.mask_part = mode == 1 ? "r1" : "c1";
            app.edit.picking_mask_color = mode == 2;
        }
        frame();
        frame();
        return {};
    }

    void frame() {
        ui::gui::Input in;
        in.time = time;
        in.pointer = ImVec2(600, 330);  // on the photo, off the handles
        time += 1.0 / 60.0;
        headless.gui->begin_frame(in, ImVec2(kWidth, kHeight));
        headless.app->ui_frame(*headless.gui, {false});
        headless.gui->end_frame();
    }
};

void BM_EditViewFrameWithMaskTools(benchmark::State& state) {
    static std::map<int, std::unique_ptr<CanvasFrame>> made;
    const int mode = static_cast<int>(state.range(0));
    auto& f = made[mode];
    if (!f) {
        f = std::make_unique<CanvasFrame>();
        if (const std::string error = f->make(mode); !error.empty()) {
            f.reset();
            state.SkipWithError(error.c_str());
            return;
        }
    }
    for (auto _ : state) f->frame();
    ImGui::SetCurrentContext(f->headless.gui->context());
    const ImDrawData* data = ImGui::GetDrawData();
    state.counters["vertices"] = data ? data->TotalVtxCount : 0;
}
BENCHMARK(BM_EditViewFrameWithMaskTools)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One brush point into the erase marks: appended to the last of the 2,000 strokes.
void BM_BrushPointIntoTheMarks(benchmark::State& state) {
    CanvasFrame f;
    if (const std::string error = f.make(3, "append"); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    ui::App& app = *f.headless.app;
    const ui::BrushTarget target{"erase", "strokes"};
    const ui::ScreenRect screen{276, 122, 832, 555};
    std::uint64_t allocations = 0, points = 0;
    for (auto _ : state) {
        const std::uint64_t before = bench::allocations();
        ui::views::stroke_paint::paint_tool(app, target, {0.3f + float(points % 100) * 0.004f, 0.5f}, false, screen);
        allocations += bench::allocations() - before;
        ++points;
    }
    state.counters["allocations_per_point"] = points ? double(allocations) / double(points) : 0;
}
BENCHMARK(BM_BrushPointIntoTheMarks)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The preview of a 6000 x 4000 photo's 2560-px decode with a Light edit masked by a linear part.
struct DragRender {
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;

    // The Light edit masked by `mask`, its part `selected` selected.
    std::string make(Mask mask, std::string selected, std::string_view name) {
        auto options = edit_view_options(std::string(name));
        if (!options) return options.error();
        auto made_gui = bench::headless_gui("bench-masks-render");
        if (!made_gui) return made_gui.error();
        gui = std::move(*made_gui);
        auto made = ui::App::new_(*gui, engine::Engine::new_(gui->device_handle(), gui->device().queue()), *options);
        if (!made) return made.error().text();
        app = std::move(*made);
        if (!app->open_photo_id) return "no photo open";
        if (auto handed = bench::hand_in_large_decode(*app, *gui); !handed.empty()) return handed;
        json::Object light;
        light.insert_or_assign("exposure", 0.5);
        Recipe r;
        r.edits.push_back(Edit::new_("light", std::move(light), r));
        r.edits.back().mask = std::move(mask);
        app->recipe = std::move(r);
        app->mask_target = MaskTarget{MaskTarget::Kind::Edit, app->recipe.edits[0].id};
        app->mask_part = std::move(selected);
        app->mask_overlay = true;
        app->preview_dirty = true;
        app->render_preview(gui->textures());
        gui->device().poll(true);
        return {};
    }

    // One frame's drag of the end handle by a pixel or two, then the render it asks for.
    void step(int i) {
        MaskShape& shape = (*app->recipe.mask_slot(*app->mask_target))->nodes[0].shape;
        const float y = i % 2 ? 0.6f : 0.62f;
        ui::views::canvas_tools::drag_gradient_handle(shape, 1, {0.5f, y}, {0, 0});
        render();
    }
    // One brush point appended to the selected brush part's last stroke, then the render.
    void brush_step(int i) {
        ui::views::stroke_paint::paint_mask(*app, {0.2f + float(i % 300) * 0.002f, 0.4f}, false);
        render();
    }
    void render() {
        app->preview_dirty = true;
        app->render_preview(gui->textures());
        gui->device().poll(true);
    }
};

// The render fixture of the linear part (0) or of a brush part of 200 strokes of 50 points (1).
DragRender* drag_render(int kind, std::string& error) {
    static std::map<int, std::unique_ptr<DragRender>> made;
    static std::map<int, std::string> errors;
    auto& f = made[kind];
    if (!f && errors[kind].empty()) {
        f = std::make_unique<DragRender>();
        Mask m;
        if (kind == 0) {
            m.nodes.push_back(part_of("g1", MaskShape{MaskShape::Linear{{0.5f, 0.15f}, {0.5f, 0.55f}}}));
        } else {
            m.nodes.push_back(part_of("b1", MaskShape{MaskShape::Brush{zigzags(200, 50)}}));
        }
        errors[kind] = f->make(std::move(m), kind == 0 ? "g1" : "b1", kind == 0 ? "render" : "brush-render");
        if (!errors[kind].empty()) f.reset();
    }
    error = errors[kind];
    return f.get();
}

// The renders after each step of fixture `kind` (see drag_render), with their mean App::render_ms.
void render_steps(benchmark::State& state, int kind) {
    std::string error;
    DragRender* made = drag_render(kind, error);
    if (!made) {
        state.SkipWithError(error.c_str());
        return;
    }
    double render_ms = 0;
    int i = 0;
    for (auto _ : state) {
        if (kind == 0) made->step(i++);
        else made->brush_step(i++);
        render_ms += made->app->render_ms;
    }
    state.counters["render_ms"] = i ? render_ms / i : 0;
    state.counters["width"] = made->app->display_texture ? made->app->display_texture->width : 0;
}

void BM_RenderAfterABrushPoint(benchmark::State& state) { render_steps(state, 1); }
BENCHMARK(BM_RenderAfterABrushPoint)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The release of a stroke: the history step App::commit_history records with 100 rows before it.
void BM_StrokeReleaseCommit(benchmark::State& state) {
    std::string error;
    DragRender* made = drag_render(1, error);
    if (!made) {
        state.SkipWithError(error.c_str());
        return;
    }
    ui::App& app = *made->app;
    for (int i = static_cast<int>(app.history_rows.size()); i < 100; ++i) {
        ui::views::stroke_paint::paint_mask(app, {0.5f, float(i) / 100}, true);
        app.commit_history("Brush Mask");
    }
    int i = 0;
    for (auto _ : state) {
        ui::views::stroke_paint::paint_mask(app, {0.3f, float(i++ % 100) / 100}, true);
        app.commit_history("Brush Mask");
    }
    state.counters["history_rows"] = static_cast<double>(app.history_rows.size());
}
BENCHMARK(BM_StrokeReleaseCommit)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_RenderAfterAGradientDragStep(benchmark::State& state) { render_steps(state, 0); }
BENCHMARK(BM_RenderAfterAGradientDragStep)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
