// The asset picker's widgets in the tool column. One frame of the asset grid of 500 picture
// entries inside the section's 168-point scroll area, with 40 thumbnails resident (the rest failed
// to load, so their tiles show labels): at the top, where the resident thumbnails are drawn, and
// scrolled to the middle. One frame of the caption row with eight groups and a current value.
// Target: the grid under 0.2 ms of CPU time, since it is drawn every frame while a card is open.

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/ui/views/edit/asset_picker.hpp"

namespace {

using namespace vantorel;
namespace picker = ui::views::asset_picker;

constexpr float kColumn = 284, kHeight = 600, kGridHeight = 168;
constexpr std::size_t kEntries = 500, kResident = 40, kGroups = 8;

struct PickerFrame {
    bench::ScratchDir dir{"vantorel-bench-asset-section"};
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::AssetCache> cache;
    std::vector<picker::AssetEntry> entries;
    picker::PickerSlots slots;
    double time = 0;

    std::string make() {
        auto made = bench::headless_gui("bench-asset-section");
        if (!made) return made.error();
        gui = std::move(*made);
        ui::theme::install_fonts(gui->context());
        cache = std::make_unique<ui::AssetCache>();
        ExportOptions png;
        png.format = ExportFormat::Png;
        for (std::size_t i = 0; i < kEntries; ++i) {
            const auto path = dir.path() / ("asset-" + std::to_string(i) + ".png");
            if (i < kResident) {
                std::vector<std::uint8_t> rgba(48 * 32 * 4, static_cast<std::uint8_t>(40 + i * 5));
                if (!codecs::export_::encode_file_rgba8(path, 48, 32, rgba, png)) return "a picture was not written";
            }
            const std::string name = "asset-" + std::to_string(i);
            entries.push_back({name, "Asset " + std::to_string(i), path.string(), "Group " + std::to_string(i % kGroups)});
        }
        for (std::size_t g = 0; g < kGroups; ++g) slots.groups.push_back("Group " + std::to_string(g));
        slots.current_value = entries[3].value;
        slots.section_id = 0x5ec7104u;
        // Every path asked for once, until every load has come back.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            bench::headless_frame(*gui, time, ImVec2(kColumn, kHeight), [&] {
                for (const auto& e : entries) (void)cache->get_or_load(*gui, *e.picture);
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (cache->loading() && std::chrono::steady_clock::now() < end);
        if (cache->loading()) return "the thumbnails did not arrive";
        return {};
    }

    // One frame of the tool column holding only the widget.
    void frame(const std::function<void(const ui::theme::Palette&)>& body) {
        bench::headless_frame(*gui, time, ImVec2(kColumn, kHeight), [&] {
            const ui::theme::Palette p = ui::theme::apply_theme(gui->context(), true);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(kColumn, kHeight));
            ImGui::Begin("card", nullptr, ImGuiWindowFlags_NoDecoration);
            body(p);
            ImGui::End();
        });
    }
    void grid(float scroll) {
        frame([&](const ui::theme::Palette& p) {
            ImGui::SetNextWindowScroll(ImVec2(0, scroll));
            ImGui::BeginChild("asset_grid", ImVec2(0, kGridHeight));
            std::optional<std::string> picked;
            picker::asset_grid(*gui, entries, "overlay", slots.current_value, p, *cache, picked);
            benchmark::DoNotOptimize(picked);
            ImGui::EndChild();
        });
    }
};

PickerFrame* picker_frame(benchmark::State& state) { return bench::made_once<PickerFrame>(state); }

void report(benchmark::State& state, PickerFrame& f) {
    ImGui::SetCurrentContext(f.gui->context());
    state.counters["vertices"] = ImGui::GetDrawData() ? ImGui::GetDrawData()->TotalVtxCount : 0;
    state.counters["resident"] = double(kResident);
}

void grid_at(benchmark::State& state, float scroll) {
    PickerFrame* f = picker_frame(state);
    if (!f) return;
    f->grid(scroll);
    f->grid(scroll);
    for (auto _ : state) f->grid(scroll);
    report(state, *f);
}

void BM_AssetGridFiveHundredPicturesTop(benchmark::State& state) { grid_at(state, 0); }
BENCHMARK(BM_AssetGridFiveHundredPicturesTop)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_AssetGridFiveHundredPicturesMiddle(benchmark::State& state) { grid_at(state, 2500); }
BENCHMARK(BM_AssetGridFiveHundredPicturesMiddle)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_CaptionRowEightGroups(benchmark::State& state) {
    PickerFrame* f = picker_frame(state);
    if (!f) return;
    const auto row = [&] {
        f->frame([&](const ui::theme::Palette& p) {
            picker::PickerSlots slots = f->slots;
            picker::caption_row(*f->gui, "Overlay", p, "overlay", slots);
            benchmark::DoNotOptimize(slots.picked);
        });
    };
    row();
    row();
    for (auto _ : state) row();
    report(state, *f);
}
BENCHMARK(BM_CaptionRowEightGroups)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
