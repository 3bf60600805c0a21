// The AI jobs started from the edit view. One toolkit frame of the Tools tab's Enlarge card in its
// 284-point column, over a photo list of 10,000 rows with the last one open (the card and its hover
// texts look the open photo's row up every frame, a linear search of the list), beside the same
// frame without the card; and the export dialog's two readout texts. Target: the card under 0.1 ms
// of CPU time at 10,000 photos.
// The UI thread's part of a dust search's answer (a plane of 2000 marks turned into erase strokes,
// appended and recorded as a step), within one 16 ms frame; and one frame of the plain-language
// command box with a 60-character command parsed against a recipe of 40 edits, under 0.5 ms of CPU
// time.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/ui/views/export/export_readout.hpp"
#include "vantorel/ai/spots.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/views/masks/ai_enlarge.hpp"
#include "vantorel/ui/views/masks/spots_ui.hpp"
#include "vantorel/ui/views/masks/text_command.hpp"

namespace {

using namespace vantorel;
namespace readout = ui::views::export_readout;

constexpr float kColumn = 284, kHeight = 900;

struct CardFrame {
    bench::HeadlessApp headless;
    double time = 0;

    std::string make() {
        const auto dir = bench::scratch_dir("vantorel-bench-ai-jobs");
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        auto made = bench::ten_thousand_listed("bench-ai-jobs", dir / "catalog.sqlite");
        if (!made) return made.error();
        headless = std::move(*made);
        frame(true);
        frame(true);
        return {};
    }

    void frame(bool card) {
        bench::headless_frame(*headless.gui, time, ImVec2(kColumn, kHeight), [&] {
            const ui::theme::Palette& p = ui::theme::dark_palette();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(kColumn, kHeight));
            ImGui::Begin("tools", nullptr, ImGuiWindowFlags_NoDecoration);
            if (card) ui::views::ai_enlarge_card(*headless.app, p);
            ImGui::End();
        });
    }
};

void BM_EnlargeCardFrameAt10000Photos(benchmark::State& state) {
    CardFrame* f = bench::made_once<CardFrame>(state);
    if (!f) return;
    for (auto _ : state) f->frame(true);
    state.counters["photos"] = static_cast<double>(f->headless.app->photos.size());
}
BENCHMARK(BM_EnlargeCardFrameAt10000Photos)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The same frame without the card: what the toolkit's frame costs by itself.
void BM_EmptyColumnFrame(benchmark::State& state) {
    CardFrame* f = bench::made_once<CardFrame>(state);
    if (!f) return;
    for (auto _ : state) f->frame(false);
}
BENCHMARK(BM_EmptyColumnFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// An App in the edit view over ten catalog photos, the first open.
struct EditApp {
    bench::HeadlessApp headless;
    double time = 0;

    std::string open(const char* label) {
        const auto dir = bench::scratch_dir(label);
        std::filesystem::remove_all(dir);
        auto options = bench::edit_view_options(dir);
        if (!options) return options.error();
        auto made = bench::headless_app(label, *options);
        if (!made) return made.error();
        headless = std::move(*made);
        ui::App& app = *headless.app;
        if (app.photos.empty()) return "no photos listed";
        app.open_photo_id = app.photos.front().id;
        ui::theme::install_fonts(headless.gui->context());
        return {};
    }
};

// A 2000 x 1333 dust plane of 2000 marks: 4 x 4 blobs 24 px apart, 50 to a row.
std::shared_ptr<const ai::SpotFinding> dust_of_2000() {
    constexpr std::uint32_t w = 2000, h = 1333;
    ai::SpotFinding f;
    f.spots = ai::GrayMask{std::vector<std::uint8_t>(w * h, 0), w, h};
    f.lines = f.spots;
    for (std::size_t i = 0; i < 2000; ++i) {
        const std::size_t x0 = 8 + (i % 50) * 24 + (i / 50 % 2) * 12, y0 = 8 + (i / 50) * 24;
        for (std::size_t y = y0; y < y0 + 4 && y < h; ++y)
            for (std::size_t x = x0; x < x0 + 4; ++x) f.spots.pixels[y * w + x] = 255;
    }
    f.spot_count = 2000;
    return std::make_shared<const ai::SpotFinding>(std::move(f));
}

struct DustArrival : EditApp {
    std::shared_ptr<const ai::SpotFinding> finding = dust_of_2000();
    std::string make() { return open("vantorel-bench-dust-arrival"); }
};

void BM_DustArrival2000Marks(benchmark::State& state) {
    DustArrival* f = bench::made_once<DustArrival>(state);
    if (!f) return;
    ui::App& app = *f->headless.app;
    const std::int64_t photo = *app.open_photo_id;
    std::size_t strokes = 0;
    for (auto _ : state) {
        app.recipe = Recipe();
        app.apply_spot_detection(photo, false, f->finding);
        const json::Value* list = app.recipe.edits.empty() ? nullptr : app.recipe.edits.back().params.find("strokes");
        strokes = list && list->as_array() ? list->as_array()->size() : 0;
    }
    // The strokes a finding makes are capped by the marks' conversion.
    state.counters["strokes"] = static_cast<double>(strokes);
}
BENCHMARK(BM_DustArrival2000Marks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// 40 edits: each of the tool table's first tools at its defaults, repeated as needed.
Recipe recipe_of_40() {
    Recipe r;
    const auto table = tools::table();
    for (std::size_t i = 0; r.edits.size() < 40; ++i)
        r.edits.push_back(Edit::new_(table[i % table.size()].id, tools::default_params(table[i % table.size()].id), r));
    return r;
}

struct CommandFrame : EditApp {
    std::string make() {
        if (std::string error = open("vantorel-bench-command-box"); !error.empty()) return error;
        headless.app->recipe = recipe_of_40();
        frame(false);
        frame(false);
        return {};
    }
    void frame(bool box) {
        bench::headless_frame(*headless.gui, time, ImVec2(kColumn, kHeight), [&] {
            const ui::theme::Palette& p = ui::theme::dark_palette();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(kColumn, kHeight));
            ImGui::Begin("coach", nullptr, ImGuiWindowFlags_NoDecoration);
            if (box) ui::views::edit_panel::text_command_section(*headless.app, p);
            ImGui::End();
        });
    }
};

void BM_CommandBoxFrame60CharsOver40Edits(benchmark::State& state) {
    CommandFrame* f = bench::made_once<CommandFrame>(state);
    if (!f) return;
    ui::App& app = *f->headless.app;
    const std::string command = "warmer and brighter with more contrast and a bit more vivid.";
    for (auto _ : state) {
        app.command_text = command;
        f->frame(true);
    }
    state.counters["chars"] = static_cast<double>(command.size());
    state.counters["edits"] = static_cast<double>(app.recipe.edits.size());
}
BENCHMARK(BM_CommandBoxFrame60CharsOver40Edits)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// The same column without the box.
void BM_CommandColumnWithoutTheBox(benchmark::State& state) {
    CommandFrame* f = bench::made_once<CommandFrame>(state);
    if (!f) return;
    for (auto _ : state) f->frame(false);
}
BENCHMARK(BM_CommandColumnWithoutTheBox)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_ReadoutTexts(benchmark::State& state) {
    std::uint64_t estimate = 1'290'720;
    for (auto _ : state) {
        benchmark::DoNotOptimize(readout::size_text(6000, 4000));
        benchmark::DoNotOptimize(readout::file_size_text(estimate));
        estimate += 4097;
    }
}
BENCHMARK(BM_ReadoutTexts)->Unit(benchmark::kNanosecond);

}  // namespace
