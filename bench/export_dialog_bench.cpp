// The export dialog's pieces. The presets block's toolkit frame with 100 saved presets, the file
// read and parsed in every frame as the block does; and the preview column's frame over a photo
// list of 10,000 rows with the last one open (found by id in the list every frame). Targets: the
// block under 0.5 ms of CPU time, the column under 0.1 ms.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/ui/views/export/export_presets_ui.hpp"
#include "vantorel/ui/views/export/export_preview.hpp"

namespace {

using namespace vantorel;

struct DialogPieces {
    bench::HeadlessApp headless;
    double time = 0;

    std::string make() {
        const auto dir = bench::scratch_dir("vantorel-bench-export-dialog");
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        auto made = bench::ten_thousand_listed("bench-export-dialog", dir / "catalog.sqlite");
        if (!made) return made.error();
        headless = std::move(*made);
        std::vector<ExportPreset> saved;
        for (int i = 0; i < 100; ++i) {
            ExportPreset preset{"Preset " + std::to_string(i), ExportOptions()};
            preset.opts.quality = static_cast<std::uint8_t>(1 + i);
            preset.opts.max_edge = 1000 + i;
            saved.push_back(std::move(preset));
        }
        const auto path = ui::views::export_presets_path(dir / "catalog.sqlite");
        if (auto written = save_export_presets(path, saved); !written) return written.error();
        if (load_export_presets(path).size() != 100) return "the presets file does not read back";
        presets();
        preview();
        return {};
    }
    void in_window(float width, const std::function<void(const ui::theme::Palette&)>& body) {
        bench::headless_frame(*headless.gui, time, ImVec2(1440, 900), [&] {
            const ui::theme::Palette& p = ui::theme::dark_palette();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 900));
            ImGui::Begin("export", nullptr, ImGuiWindowFlags_NoDecoration);
            body(p);
            ImGui::End();
        });
    }
    void presets() {
        in_window(440, [&](const ui::theme::Palette& p) {
            ui::views::edit_panel::export_presets(*headless.gui, *headless.app, p);
        });
    }
    void preview() {
        in_window(260, [&](const ui::theme::Palette& p) { ui::views::export_preview(*headless.app, p); });
    }
};

void BM_PresetsBlockWith100Saved(benchmark::State& state) {
    DialogPieces* f = bench::made_once<DialogPieces>(state);
    if (!f) return;
    for (auto _ : state) f->presets();
}
BENCHMARK(BM_PresetsBlockWith100Saved)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// What of the block's frame the file costs: read and parse of the 100 presets alone.
void BM_LoadOf100SavedPresets(benchmark::State& state) {
    DialogPieces* f = bench::made_once<DialogPieces>(state);
    if (!f) return;
    const auto path = ui::views::export_presets_path(f->headless.app->catalog.path());
    for (auto _ : state) benchmark::DoNotOptimize(load_export_presets(path));
}
BENCHMARK(BM_LoadOf100SavedPresets)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_PreviewColumnAt10000Photos(benchmark::State& state) {
    DialogPieces* f = bench::made_once<DialogPieces>(state);
    if (!f) return;
    for (auto _ : state) f->preview();
    state.counters["photos"] = static_cast<double>(f->headless.app->photos.size());
}
BENCHMARK(BM_PreviewColumnAt10000Photos)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
