// The merge job against its own steps: `merge_ui::run_merge_job` of three 2000-px JPEG brackets of one
// real photograph (Elephants_5640x3172.jpg of mate-backgrounds at x0.25, x1 and x4, clipped at 1,
// the outer two shifted a few pixels) in HDR mode, beside the same steps called directly in the
// same run: three `open_picture` decodes, `merge::merge_hdr`, `encode_file` of the 32-bit TIFF and
// the preview's `fit_within`. The job should add only its bookkeeping (target: within 1.05x).
//
// The merge view: one headless frame's toolkit pass (thread CPU time) at 1440 x 900 in the Merge view
// with 100 photos selected evenly across 10,000 and 100,000 and their thumbnails resident; the
// candidates are filtered from the list and sorted in every frame, measured alone beside it.
// Targets: the pass under 2 ms at 10,000 photos, under 16 ms at 100,000.
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "brackets.hpp"
#include "in_turn.hpp"
#include "library_frame.hpp"
#include "scratch.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/merge/lib.hpp"
#include "vantorel/ui/app/channel.hpp"
#include "vantorel/ui/app/thumb_pool.hpp"
#include "vantorel/ui/views/merge/merge_ui.hpp"

namespace {

namespace fs = std::filesystem;
using vantorel::codecs::Picture;
namespace merge_ui = vantorel::ui::merge_ui;

const fs::path kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
constexpr std::uint32_t kSide = 2000;

const fs::path& scratch() { return vantorel::bench::scratch_dir("vantorel-merge-ui-bench"); }

// A picture as display floats for the JPEG writer.
std::vector<float> display_floats(const Picture& p) {
    const std::vector<std::uint8_t> bytes = p.to_rgba8();
    std::vector<float> display(bytes.begin(), bytes.end());
    for (float& v : display) v /= 255.0f;
    return display;
}

// The three bracket files, written once.
const std::vector<std::string>& brackets() {
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> out;
        auto photo = vantorel::codecs::open_picture(kPhoto, kSide);
        if (!photo) return out;
        int k = 0;
        for (const Picture& frame : vantorel::bench::bracket(*photo)) {
            const fs::path path = scratch() / ("bracket" + std::to_string(++k) + ".jpg");
            vantorel::ExportOptions options;
            options.quality = 95;
            if (!vantorel::codecs::export_::encode_file(path, frame.width, frame.height, display_floats(frame), options,
                                                        true))
                return std::vector<std::string>{};
            out.push_back(path.string());
        }
        return out;
    }();
    return paths;
}

void BM_RunMergeJob(benchmark::State& state) {
    const auto& paths = brackets();
    if (paths.empty()) {
        state.SkipWithError("the photograph could not be read or the brackets written");
        return;
    }
    auto [tx, rx] = vantorel::ui::channel<vantorel::ui::JobMsg>();
    for (auto _ : state) {
        merge_ui::MergeJob job(tx);
        job.paths = paths;
        job.mode = merge_ui::MergeMode::Hdr;
        merge_ui::run_merge_job(std::move(job));
        auto msg = rx.try_recv();
        auto* merged = msg ? std::get_if<vantorel::ui::job::Merged>(&*msg) : nullptr;
        if (!merged || !merged->result) {
            state.SkipWithError(merged ? merged->result.error().c_str() : "no message");
            return;
        }
        benchmark::DoNotOptimize(merged->result->preview.pixels.data());
        fs::remove(merged->result->path);
    }
}
BENCHMARK(BM_RunMergeJob)->Unit(benchmark::kMillisecond)->MinTime(4);

void BM_DirectSteps(benchmark::State& state) {
    const auto& paths = brackets();
    if (paths.empty()) {
        state.SkipWithError("the photograph could not be read or the brackets written");
        return;
    }
    vantorel::ExportOptions options;
    options.format = vantorel::ExportFormat::Tiff;
    options.space = vantorel::ColorSpace::Rec2020;
    options.quality = 100;
    options.bits = 32;
    const fs::path out = scratch() / "direct-HDR.tif";
    for (auto _ : state) {
        std::vector<Picture> frames;
        for (const std::string& path : paths) frames.push_back(*vantorel::codecs::open_picture(path));
        auto merged = vantorel::merge::merge_hdr(frames, 0.42f, true);
        frames.clear();
        if (!merged) {
            state.SkipWithError("the merge failed");
            return;
        }
        const Picture& p = merged->picture;
        if (!vantorel::codecs::export_::encode_file(out, p.width, p.height, p.pixels, options, false)) {
            state.SkipWithError("the TIFF could not be written");
            return;
        }
        Picture preview = p.fit_within(2048);
        benchmark::DoNotOptimize(preview.pixels.data());
        fs::remove(out);
    }
}
BENCHMARK(BM_DirectSteps)->Unit(benchmark::kMillisecond)->MinTime(4);

// The Merge view over a catalog of the shared shape with every n-th listed photo selected, made
// once per size, thumbnails of 160 x 107 registered for the selected ones.
struct MergeFrame : vantorel::bench::LibraryFrame {
    static constexpr std::size_t kSelected = 100;

    static vantorel::testing::LibraryShape shape_of(int photos) {
        vantorel::testing::LibraryShape shape;
        shape.photos = photos;
        return shape;
    }
    explicit MergeFrame(int photos)
        : LibraryFrame("vantorel-merge-view-bench-" + std::to_string(photos), shape_of(photos)) {
        if (!error.empty()) return;
        app->view = vantorel::ui::ViewMode::Merge;
        app->selection.clear();
        const std::size_t step = std::max<std::size_t>(app->photos.size() / kSelected, 1);
        const std::vector<std::uint8_t> rgba(160 * 107 * 4, 128);
        for (std::size_t i = 0; i < app->photos.size() && app->selection.size() < kSelected; i += step) {
            const std::int64_t id = app->photos[i].id;
            app->selection.insert(id);
            app->thumb_cache.textures[id] = gui->textures().upload(vantorel::ui::thumb_texture_name(id), 160, 107, rgba);
        }
        pass();
        draw();
    }
};

MergeFrame* merge_frame(benchmark::State& state) {
    static std::map<int, std::unique_ptr<MergeFrame>> made;
    const int photos = static_cast<int>(state.range(0));
    auto& entry = made[photos];
    if (!entry) entry = std::make_unique<MergeFrame>(photos);
    if (!entry->error.empty()) {
        state.SkipWithError(entry->error.c_str());
        return nullptr;
    }
    return entry.get();
}

void BM_MergeViewToolkitPass(benchmark::State& state) {
    MergeFrame* f = merge_frame(state);
    if (!f) return;
    for (auto _ : state) {
        const double start = vantorel::bench::thread_cpu_ms();
        f->pass();
        state.SetIterationTime((vantorel::bench::thread_cpu_ms() - start) / 1e3);
        state.PauseTiming();
        f->draw();
        state.ResumeTiming();
    }
    state.counters["candidates"] = static_cast<double>(f->app->merge_candidates().size());
    state.counters["requests_left"] = static_cast<double>(f->app->thumb_cache.in_flight.size());
}
BENCHMARK(BM_MergeViewToolkitPass)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

// The candidates alone: the filter over the whole list and the sort, as each frame runs it.
void BM_MergeCandidates(benchmark::State& state) {
    MergeFrame* f = merge_frame(state);
    if (!f) return;
    for (auto _ : state) benchmark::DoNotOptimize(f->app->merge_candidates());
}
BENCHMARK(BM_MergeCandidates)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
