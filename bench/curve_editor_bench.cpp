// The tone curve and colour grading editors. The toolkit pass of the curves editor in the tools
// column with twelve points on the selected channel and its zones set (65 samples of the zone
// curve over the point curve, the preview histogram's channel behind), and of the grading editor's
// "All" tab with its three wheels. Target: under 0.3 ms each.

#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "headless_app.hpp"
#include "vantorel/contract/mask.hpp"
#include "vantorel/ui/views/edit/curves_ui.hpp"
#include "vantorel/ui/views/edit/editors.hpp"

namespace {

using namespace vantorel;
namespace cu = ui::views::curves_ui;
namespace editors = ui::views::editors;

constexpr float kColumn = 284, kHeight = 600;

// Shared by both benchmarks through editor_frame(): the clock and params carry on from one to the
// other.
struct EditorFrame {
    std::unique_ptr<ui::gui::Gui> gui;
    json::Object params;
    engine::Histogram histogram;
    double time = 0;

    std::string make() {
        auto made = bench::headless_gui("bench-curve-editor");
        if (!made) return made.error();
        gui = std::move(*made);
        ui::theme::install_fonts(gui->context());
        ui::theme::apply_theme(gui->context(), true);
        // A fixed uneven pattern from 0 to 0.99 in which neighbouring bins jump: in channel 1, bin
        // 3 gives 122 % 100, so 0.22, and bin 4 gives 0.59.
        for (std::size_t c = 0; c < 4; ++c)
            for (std::size_t i = 0; i < 256; ++i) histogram.channels[c][i] = float((i * 37 + c * 11) % 100) / 100.0f;
        json::Array points;
        // Dividing by 11 puts the twelve points from 0 to 1 with both ends included. They lie on y
        // = x * x, so point 5 is at about (0.455, 0.207).
        for (int i = 0; i < 12; ++i) {
            const float x = float(i) / 11.0f;
            points.push_back(value_from_f32_pair(x, x * x));
        }
        // The defaults come first because this assignment replaces the whole object; points or
        // zones written earlier would be lost.
        params = tools::default_params("curves");
        params.insert_or_assign("rgb", std::move(points));
        cu::write_zones(params, "rgb", {30, -10, 15, -25});
        return {};
    }

    void frame(bool grading) {
        ui::gui::Input input;
        input.time = time;
        input.pointer = ImVec2(120, 120);  // over the curve area: the readout is drawn
        // The toolkit is told that 1/60 s passes per frame however fast the loop runs, so anything
        // timed in it behaves the same in each run.
        time += 1.0 / 60.0;
        gui->begin_frame(std::move(input), ImVec2(kColumn, kHeight));
        // Position and size are given anew each frame, so the one window fills the display and its
        // layout stays fixed.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kColumn, kHeight));
        ImGui::Begin("card", nullptr, ImGuiWindowFlags_NoDecoration);
        // Both editors are drawn in the same "card" window; separate ID scopes keep their widgets'
        // state apart.
        ImGui::PushID(grading ? "grade" : "curves");
        if (grading) benchmark::DoNotOptimize(editors::color_grading(gui->memory(), params, ui::theme::dark_palette()));
        else benchmark::DoNotOptimize(cu::show(gui->memory(), params, histogram, ui::theme::dark_palette()));
        ImGui::PopID();
        ImGui::End();
        // The frame ends here with nothing drawn to a target, so the time is the toolkit pass
        // alone.
        gui->end_frame();
    }
};

EditorFrame* editor_frame(benchmark::State& state) {
    static std::unique_ptr<EditorFrame> made;
    if (!made) {
        made = std::make_unique<EditorFrame>();
        if (const std::string error = made->make(); !error.empty()) {
            // A half-made frame is dropped, so the next benchmark tries again instead of using it.
            made.reset();
            state.SkipWithError(error.c_str());
            return nullptr;
        }
    }
    return made.get();
}

void BM_CurvesEditorTwelvePointsAndZones(benchmark::State& state) {
    EditorFrame* f = editor_frame(state);
    if (!f) return;
    // Two frames outside the timing take the first-use work, such as creating the window.
    f->frame(false);
    f->frame(false);
    for (auto _ : state) f->frame(false);
    state.counters["points"] = double(engine::curves::points_param(f->params, "rgb").size());
    // GetDrawData reads ImGui's current context, so the Gui's own is made current first. It
    // returns null when that context has no finished frame, and the counter is then 0.
    ImGui::SetCurrentContext(f->gui->context());
    state.counters["vertices"] = ImGui::GetDrawData() ? ImGui::GetDrawData()->TotalVtxCount : 0;
}
BENCHMARK(BM_CurvesEditorTwelvePointsAndZones)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ColorGradingAllTabThreeWheels(benchmark::State& state) {
    EditorFrame* f = editor_frame(state);
    if (!f) return;
    f->frame(true);
    f->frame(true);
    for (auto _ : state) f->frame(true);
    ImGui::SetCurrentContext(f->gui->context());
    state.counters["vertices"] = ImGui::GetDrawData() ? ImGui::GetDrawData()->TotalVtxCount : 0;
}
BENCHMARK(BM_ColorGradingAllTabThreeWheels)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
