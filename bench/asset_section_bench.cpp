// The asset picker's widgets in the tool column. One frame of the asset grid of 500 picture
// entries inside the section's 168-point scroll area, with 40 thumbnails resident (the rest failed
// to load, so their tiles show labels): at the top, where the resident thumbnails are drawn, and
// scrolled to the middle. One frame of the caption row with eight groups and a current value.
// Target: the grid under 0.2 ms of CPU time, since it is drawn every frame while a card is open.

#include <chrono>
#include <memory>
#include <optional>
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
#include "vantorel/contract/tools.hpp"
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

// ---- The asset section ----
// One frame of the section of the "overlay" tool's "asset" over a library of 500 overlays and
// objects (the 27 shipped names among the library's own), 40 thumbnails resident: its per-frame
// work alone (kind, choices, groups, the group's filter) and the whole section with its toolkit
// pass, for all groups and for one. Target: under 0.3 ms, since it is rebuilt every frame while
// the card is open.

namespace {

struct SectionFrame {
    bench::ScratchDir dir{"vantorel-bench-asset-section-app"};
    std::optional<bench::HeadlessApp> headless;
    json::Object params;
    double time = 0;

    std::string make() {
        auto options = bench::edit_view_options(dir.path() / "cat");
        if (!options) return options.error();
        auto made = bench::headless_app("bench-asset-section-app", std::move(*options));
        if (!made) return made.error();
        headless = std::move(*made);
        ui::App& app = *headless->app;
        app.render_assets = {};
        ExportOptions png;
        png.format = ExportFormat::Png;
        const auto shipped = picker::catalogue("overlay");
        for (std::size_t i = 0; i < kEntries; ++i) {
            const std::string name = i < shipped.size() ? std::string(shipped[i].name) : "own-" + std::to_string(i);
            const auto path = dir.path() / (name + ".png");
            if (i < kResident) {
                std::vector<std::uint8_t> rgba(48 * 32 * 4, static_cast<std::uint8_t>(40 + i * 5));
                if (!codecs::export_::encode_file_rgba8(path, 48, 32, rgba, png)) return "a picture was not written";
            }
            (i % 25 == 24 ? app.render_assets.objects : app.render_assets.overlays).push_back({name, path});
        }
        params = tools::default_params("overlay");
        params.insert_or_assign("asset", json::Value("moon-full"));
        // Every tile drawn once, until every load has come back.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            for (float scroll = 0; scroll < 16000; scroll += 150) section(scroll);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (app.picture_cache.loading() && std::chrono::steady_clock::now() < end);
        if (app.picture_cache.loading()) return "the thumbnails did not arrive";
        return {};
    }

    void section(float scroll = 0) {
        ui::gui::Gui& gui = *headless->gui;
        bench::headless_frame(gui, time, ImVec2(kColumn, kHeight), [&] {
            const ui::theme::Palette p = ui::theme::apply_theme(gui.context(), true);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(kColumn, kHeight));
            ImGui::Begin("card", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetNextWindowScroll(ImVec2(0, scroll));
            json::Object copy = params;
            benchmark::DoNotOptimize(picker::asset_section(gui, *headless->app, "overlay", "asset", "Image", copy, p));
            ImGui::End();
        });
    }
};

SectionFrame* section_frame(benchmark::State& state) { return bench::made_once<SectionFrame>(state); }

void BM_AssetSectionChoicesFiveHundredOverlays(benchmark::State& state) {
    SectionFrame* f = section_frame(state);
    if (!f) return;
    const codecs::assets::RenderAssets& assets = f->headless->app->render_assets;
    std::size_t shown = 0;
    for (auto _ : state) {
        const auto kind = picker::asset_kind("overlay", "asset");
        auto choices = picker::asset_choices(*kind, picker::library_lists(*kind, assets), "moon-full");
        const auto groups = picker::asset_groups(choices);
        shown = picker::group_choices(std::move(choices), "").size();
        benchmark::DoNotOptimize(groups);
    }
    state.counters["choices"] = double(shown);
}
BENCHMARK(BM_AssetSectionChoicesFiveHundredOverlays)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void section_with_group(benchmark::State& state, const std::string& group) {
    SectionFrame* f = section_frame(state);
    if (!f) return;
    ui::gui::Gui& gui = *f->headless->gui;
    gui.memory().insert<std::string>(picker::group_id("overlay"), group);
    f->section();
    f->section();
    for (auto _ : state) f->section();
    ImGui::SetCurrentContext(gui.context());
    state.counters["vertices"] = ImGui::GetDrawData() ? ImGui::GetDrawData()->TotalVtxCount : 0;
    state.counters["resident"] = double(kResident);
}

void BM_AssetSectionFiveHundredOverlaysAllGroups(benchmark::State& state) { section_with_group(state, ""); }
BENCHMARK(BM_AssetSectionFiveHundredOverlaysAllGroups)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_AssetSectionFiveHundredOverlaysSkyObjects(benchmark::State& state) { section_with_group(state, "Sky objects"); }
BENCHMARK(BM_AssetSectionFiveHundredOverlaysSkyObjects)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
