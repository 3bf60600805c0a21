// The export dialog's pieces. The presets block's toolkit frame with 100 saved presets (the file
// read again only when it changed; its read and parse measured apart); and the preview column's
// frame over a photo list of 10,000 rows with the last one open (found by id in the list every
// frame). Targets: the block under 0.5 ms of CPU time, the column under 0.1 ms. The whole
// dialog's frame (presets, options, file name preview, preview column) with 10,000 rows listed and
// 5,000 selected: under 2 ms; with 100,000 rows and 50,000 selected (the folder button counts them
// every frame): under 16 ms.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/ui/views/export/export_dialog.hpp"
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
    void dialog() {
        in_window(720, [&](const ui::theme::Palette& p) { ui::views::export_dialog(*headless.gui, *headless.app, p); });
    }
    // `rows` listed (the 10,000 of the catalog repeated under new ids), every other one selected,
    // the last one open.
    void list(std::size_t rows) {
        ui::App& app = *headless.app;
        const std::vector<catalog::PhotoRecord> base(app.photos.begin(), app.photos.begin() + 10'000);
        app.photos.clear();
        app.selection.clear();
        for (std::size_t i = 0; i < rows; ++i) {
            catalog::PhotoRecord row = base[i % base.size()];
            row.id = static_cast<std::int64_t>(i + 1);
            if (i % 2 == 1) app.selection.insert(row.id);
            app.photos.push_back(std::move(row));
        }
        app.open_photo_id = app.photos.back().id;
    }
};

void dialog_frames(benchmark::State& state) {
    DialogPieces* f = bench::made_once<DialogPieces>(state);
    if (!f) return;
    const auto rows = static_cast<std::size_t>(state.range(0));
    f->list(rows);
    f->dialog();
    for (auto _ : state) f->dialog();
    state.counters["photos"] = static_cast<double>(f->headless.app->photos.size());
    state.counters["selected"] = static_cast<double>(f->headless.app->selected_ids().size());
    f->list(10'000);
}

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

void BM_ExportDialogFrame(benchmark::State& state) { dialog_frames(state); }
BENCHMARK(BM_ExportDialogFrame)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
