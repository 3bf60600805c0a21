// Importing preset files into the user presets, in the frame of the click: 50 ".vpreset" files of
// four presets each and 50 XMP presets into a list of 1,000 user presets, the list written after
// each of the 250 presets (target: under 2 s, saves included; the saves' share is reported).
// Then App::suggested_looks in a frame where nothing changed (target: under 20 µs).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/contract/preset_file.hpp"
#include "vantorel/contract/presets.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/dialogs.hpp"

namespace {

using namespace vantorel;
namespace fs = std::filesystem;

// 50 × 4 presets from the JSON files and 50 from the XMP files make the 250, so the list grows
// from 1,000 to 1,250.
constexpr int kUserPresets = 1000, kFiles = 50, kPerFile = 4;

// One directory for the process, made at first use; it holds the preset files and a subdirectory
// for each benchmark's app.
bench::ScratchDir& scratch() {
    static bench::ScratchDir dir("vantorel-bench-preset-import");
    return dir;
}

std::vector<UserPreset> user_presets() {
    const auto looks = presets::builtin();
    std::vector<UserPreset> out;
    for (int i = 0; i < kUserPresets; ++i) {
        // Goes round the built-in looks, whose list must not be empty. The running number in id
        // and name keeps the entries distinct although recipes repeat.
        const BuiltinPreset& look = looks[static_cast<std::size_t>(i) % looks.size()];
        out.push_back(UserPreset{fmt::format("u{}", i), fmt::format("{} {}", look.name, i), "My presets", look.recipe});
    }
    return out;
}

// Preset 47 gets exposure +0.7, contrast 7 and a name ending in 47. The text is a fmt pattern, so
// a literal brace added to it would have to be doubled.
std::string xmp_preset(int i) {
    return fmt::format(
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n"
        "    crs:Exposure2012=\"+0.{}\" crs:Contrast2012=\"{}\" crs:Vibrance=\"12\" crs:LensProfileEnable=\"1\">\n"
        "   <crs:Name><rdf:Alt><rdf:li xml:lang=\"x-default\">Lightroom {}</rdf:li></rdf:Alt></crs:Name>\n"
        "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n",
        i % 10, i % 40, i);
}

// The 100 files, written once.
std::vector<fs::path> preset_files() {
    static std::vector<fs::path> files;
    // A filled list means the files are on disk, so later calls return a copy of the paths without
    // writing again.
    if (!files.empty()) return files;
    const fs::path dir = scratch().path() / "files";
    fs::create_directories(dir);
    const auto looks = presets::builtin();
    for (int f = 0; f < kFiles; ++f) {
        std::vector<preset_file::Preset> four;
        for (int k = 0; k < kPerFile; ++k) {
            // Four consecutive looks a file, going round the list: file 2 takes entries 8 to 11
            // when there are that many.
            const BuiltinPreset& look = looks[static_cast<std::size_t>(f * kPerFile + k) % looks.size()];
            four.push_back({fmt::format("{} {}", look.name, f), std::string(look.group), look.recipe});
        }
        files.push_back(dir / fmt::format("set{}.vpreset", f));
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before anything reads it.
        std::ofstream(files.back(), std::ios::binary) << preset_file::to_json(four);
    }
    for (int i = 0; i < kFiles; ++i) {
        files.push_back(dir / fmt::format("lr{}.xmp", i));
        std::ofstream(files.back(), std::ios::binary) << xmp_preset(i);
    }
    return files;
}

// A headless app with its window system. gui is declared before app so that app, which was built
// on it, is destroyed first.
struct ImportFrame {
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;

    // Returns an empty string on success and the error text otherwise. Each name has its own
    // directory, so the benchmarks do not share a catalog or a preset list.
    std::string make(const std::string& name) {
        auto made = bench::headless_gui("bench-preset-import");
        if (!made) return made.error();
        gui = std::move(*made);
        const fs::path dir = scratch().path() / name;
        fs::create_directories(dir);
        ui::LaunchOptions options;
        options.catalog = dir / "catalog.sqlite";
        options.models = dir / "models";
        auto a = ui::App::new_(*gui, std::nullopt, options);
        if (!a) return a.error().text();
        app = std::move(*a);
        return {};
    }
};

void BM_PresetImport250IntoAThousand(benchmark::State& state) {
    ImportFrame f;
    if (const std::string error = f.make("import"); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    ui::App& app = *f.app;
    const std::vector<fs::path> files = preset_files();
    const std::vector<UserPreset> start = user_presets();
    const fs::path list = ui::user_presets_path(app.catalog.path());
    double saves = 0, total = 0;
    std::size_t added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Puts the list in memory and the one on disk back to the 1,000 presets; without this the
        // second round would start from 1,250.
        app.user_presets() = start;
        (void)vantorel::save_user_presets(list, start);
        ui::dialogs::Scripted dialog;
        // The answer is set before the import asks for files, so no real dialog has to be
        // operated.
        dialog.answer_paths(files);
        state.ResumeTiming();
        // A clock of its own beside the benchmark's, because the share below needs the import's
        // total in the same terms as the saves.
        const auto t0 = std::chrono::steady_clock::now();
        app.import_preset_files();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.PauseTiming();
        // Counted from the result and not assumed, so the replay below makes as many writes as
        // presets really came in.
        added = app.user_presets().size() - start.size();
        // The saves alone: the same 250 writes of the growing list.
        std::vector<UserPreset> grown = start;
        const auto s0 = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < added; ++i) {
            // Relies on the import appending at the end: added preset i sits at start.size() + i.
            // The whole list is written each time, first with 1,001 entries and at last with
            // 1,250.
            grown.push_back(app.user_presets()[start.size() + i]);
            (void)vantorel::save_user_presets(list, grown);
        }
        saves += std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count();
        state.ResumeTiming();
    }
    state.counters["presets_added"] = static_cast<double>(added);
    // Saves of 0.6 s in an import of 1.0 s give 0.6. The saves are timed in the replay, not inside
    // the import, so this is an estimate.
    state.counters["saves_share"] = total > 0 ? saves / total : 0;
    state.counters["list_bytes"] = static_cast<double>(fs::file_size(list));
}
BENCHMARK(BM_PresetImport250IntoAThousand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A photo open with its small copy and its face answer in: every frame gives the cached looks.
void BM_SuggestedLooksUnchangedFrame(benchmark::State& state) {
    ImportFrame f;
    if (const std::string error = f.make("looks"); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    ui::App& app = *f.app;
    // The same number as in the face answer below, which has to belong to the open photo.
    app.open_photo_id = 1;
    auto& c = app.preview_copies;
    c.preview_width = 256;
    c.preview_height = 171;
    c.preview_pixels.resize(std::size_t{256} * 171 * 4);
    // 7 and 251 share no factor, so the bytes run through all values from 0 to 250 before
    // repeating, and the picture is not one flat colour.
    for (std::size_t i = 0; i < c.preview_pixels.size(); ++i) c.preview_pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
    app.looks.answer = ui::SuggestedLooks::Answer{1, ui::FaceState::NoFaces};
    (void)app.suggested_looks();
    // Read after the first call, which does the real work. The counter reported at the end is
    // therefore 0 as long as the loop is served from the cache.
    const std::uint64_t worked = app.looks.worked_out;
    std::size_t n = 0;
    for (auto _ : state) {
        auto ids = app.suggested_looks();
        n = ids.size();
        benchmark::DoNotOptimize(ids);
    }
    state.counters["looks"] = static_cast<double>(n);
    state.counters["worked_out_again"] = static_cast<double>(app.looks.worked_out - worked);
}
BENCHMARK(BM_SuggestedLooksUnchangedFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
