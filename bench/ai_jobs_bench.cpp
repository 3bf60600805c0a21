// The AI jobs started from the edit view. One toolkit frame of the Tools tab's Enlarge card in its
// 284-point column, over a photo list of 10,000 rows with the last one open (the card and its hover
// texts look the open photo's row up every frame, a linear search of the list), beside the same
// frame without the card; and the export dialog's two readout texts. Target: the card under 0.1 ms
// of CPU time at 10,000 photos.

#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/ui/views/export/export_readout.hpp"
#include "vantorel/ui/views/masks/ai_enlarge.hpp"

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
