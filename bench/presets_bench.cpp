// The user presets and the look suggestions: reading and saving "presets.json" with 1,000 user
// presets of ten edits each (targets: read within 50 ms, save within 100 ms);
// App::apply_preset_to_base as the strength slider runs it each frame with the pointer held: the
// merge, App::edit_changed, no save (target: 1 ms); preset_fit::measure and suggest on a 256 × 171
// copy (a centred 3:2 crop) of Elephants_5640x3172.jpg of Debian's mate-backgrounds (target: 2 ms).
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "scratch.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/contract/presets.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/gpu/gpu.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/preset_fit.hpp"

namespace {

using namespace vantorel;

// The list is built with this many presets, and a read must give back the same number for its
// benchmark to go on.
constexpr int kPresets = 1000;
constexpr const char* kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

// Reading, saving and the App each use a folder of their own below this one ("read", "save",
// "app"), so no benchmark meets another's files.
const std::filesystem::path& scratch() { return bench::scratch_dir("vantorel-presets-bench"); }

// Ten edits over the tool table, each with its default parameters.
Recipe ten_edits() {
    Recipe r;
    const auto table = tools::table();
    for (std::size_t i = 0; i < 10; ++i) {
        // The index wraps round, so a table of fewer than ten tools gives some of them twice: with
        // seven, edits 7, 8 and 9 use tools 0, 1 and 2 again. The table must not be empty.
        const ToolSpec& t = table[i % table.size()];
        // Edit::new_ is handed the recipe as built so far, so the edits have to be made and added
        // one after the other.
        r.edits.push_back(Edit::new_(t.id, tools::default_params(t.id), r));
    }
    return r;
}

// Built at the first call and kept, so reading and saving work on the same list. All presets share
// one recipe and differ in name; from_recipe is given the presets already in the list.
const std::vector<UserPreset>& thousand_presets() {
    static const std::vector<UserPreset> list = [] {
        std::vector<UserPreset> out;
        const Recipe look = ten_edits();
        for (int i = 0; i < kPresets; ++i)
            out.push_back(UserPreset::from_recipe(fmt::format("Preset {}", i), "My presets", look, out));
        return out;
    }();
    return list;
}

void BM_ReadUserPresets(benchmark::State& state) {
    const auto path = scratch() / "read" / "presets.json";
    if (!save_user_presets(path, thousand_presets())) return state.SkipWithError("cannot write presets.json");
    for (auto _ : state) {
        auto list = load_user_presets(path);
        // A short or empty list would otherwise be timed as a very quick read.
        if (list.size() != kPresets) return state.SkipWithError("presets.json did not read back");
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_ReadUserPresets)->Unit(benchmark::kMillisecond);

// Writing, flushing to disk and renaming into place (the present file read first to see that it reads).
void BM_SaveUserPresets(benchmark::State& state) {
    const auto path = scratch() / "save" / "presets.json";
    // Each iteration writes to the same path, so from the second on at the latest there is a
    // present file to read and replace.
    for (auto _ : state) {
        auto saved = save_user_presets(path, thousand_presets());
        if (!saved) return state.SkipWithError(saved.error().c_str());
    }
}
BENCHMARK(BM_SaveUserPresets)->Unit(benchmark::kMillisecond);

// An App with one small photo open, its recipe of ten edits.
struct OpenApp {
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;
    std::string error;

    OpenApp() {
        const auto dir = scratch() / "app";
        std::filesystem::create_directories(dir);
        const auto file = dir / "photo.jpg";
        std::vector<float> pixels(32 * 24 * 4, 0.5f);
        if (!codecs::export_::encode_file(file, 32, 24, pixels, ExportOptions(), true)) {
            error = "cannot write the photo";
            return;
        }
        ui::LaunchOptions options;
        options.catalog = dir / "catalog.sqlite";
        options.models = dir / "models";
        // The id outlives the block below, while the catalog opened there is destroyed at its end,
        // before the App is given the same path.
        std::int64_t photo = 0;
        {
            auto cat = catalog::Catalog::open(options.catalog);
            if (!cat) {
                error = cat.error().text();
                return;
            }
            const std::vector<std::filesystem::path> files{file};
            auto report = catalog::import::import_files(*cat, files);
            // An import can succeed and still add nothing, so the count is checked before added[0]
            // is read; the message tells the two cases apart.
            if (!report || report->added.size() != 1) {
                error = report ? fmt::format("the photo was not imported ({} added)", report->added.size())
                               : report.error().text();
                return;
            }
            photo = report->added[0];
            if (!cat->save_recipe(photo, ten_edits(), "Edits")) {
                error = "cannot save a recipe";
                return;
            }
        }
        auto adapter = gpu::Instance::create().request_adapter();
        if (!adapter) {
            error = "no headless GPU adapter";
            return;
        }
        auto device = adapter->request_device({"presets-bench", {}});
        if (!device) {
            error = device.error().message;
            return;
        }
        auto made_gui = ui::gui::Gui::create(*device);
        if (!made_gui) {
            error = made_gui.error();
            return;
        }
        gui = std::move(*made_gui);
        // No engine is passed, so the slider's frames are timed without one.
        auto made = ui::App::new_(*gui, std::nullopt, options);
        if (!made) {
            error = made.error().text();
            return;
        }
        app = std::move(*made);
        app->select_only_and_open(photo);
    }
};

// Made once: the benchmark runs its function several times.
OpenApp& open_app() {
    // A failed set-up is kept too: later calls get the same object with its null `app` and its
    // error, and nothing is tried again.
    static OpenApp app;
    return app;
}

void BM_SliderFrame(benchmark::State& state) {
    OpenApp& o = open_app();
    if (!o.app) return state.SkipWithError(o.error.c_str());
    ui::App& app = *o.app;
    const BuiltinPreset* look = presets::find_builtin("everyday-clean");
    app.apply_preset(std::string(look->name), look->recipe);
    // A copy, so every frame passes the same name, preset and earlier recipe, not what the frame
    // before it left in the App.
    const ui::LastPreset last = *app.last_preset;
    app.pending_label_step(true);
    int frame = 0;
    for (auto _ : state) {
        // Runs from 50 to 149 and starts again at 50 on frame 100, so no frame has the strength of
        // the one before it.
        app.preset_strength = 50 + frame++ % 100;
        app.apply_preset_to_base(last.name, last.preset, last.before);
        benchmark::DoNotOptimize(app.recipe.edits.data());
    }
    // Checked once, after the loop, and without returning, so the step begun before the loop is
    // ended on this path too; later runs use the same App.
    if (!app.status_text.empty()) state.SkipWithError(app.status_text.c_str());
    app.pending_label_step(false);
}
BENCHMARK(BM_SliderFrame)->Unit(benchmark::kMicrosecond);

// The centred 3:2 crop of the photo reduced to 256 × 171, as 8-bit sRGB.
struct SmallCopy {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0, height = 0;
};
// Decodes and reduces the photo at the first call only, and keeps a failure as well. The pointer
// is into the static copy and stays valid between benchmarks; it is null when the photo could not
// be decoded.
const SmallCopy* small_copy() {
    static const std::optional<SmallCopy> copy = []() -> std::optional<SmallCopy> {
        auto photo = codecs::decode_still(kPhoto);
        if (!photo) return std::nullopt;
        codecs::Picture crop;
        crop.height = photo->height;
        crop.width = photo->height * 3 / 2;
        // For 5640 × 3172 the crop is 4758 wide and starts at column 441. The photo must be at
        // least 3:2 wide, since the subtraction is unsigned.
        const std::uint32_t left = (photo->width - crop.width) / 2;
        crop.pixels.reserve(static_cast<std::size_t>(crop.width) * crop.height * 4);
        for (std::uint32_t y = 0; y < crop.height; ++y) {
            // Four floats a pixel: row 1 of the crop starts at float (5640 + 441) * 4 = 24324.
            const float* row = photo->pixels.data() + (static_cast<std::size_t>(y) * photo->width + left) * 4;
            crop.pixels.insert(crop.pixels.end(), row, row + static_cast<std::size_t>(crop.width) * 4);
        }
        const codecs::Picture small = crop.fit_within(256);
        return SmallCopy{small.to_rgba8(), small.width, small.height};
    }();
    return copy ? &*copy : nullptr;
}

void BM_MeasureAndSuggest(benchmark::State& state) {
    const SmallCopy* copy = small_copy();
    if (!copy) return state.SkipWithError("Elephants_5640x3172.jpg not found (package mate-backgrounds)");
    for (auto _ : state) {
        auto stats = ui::preset_fit::measure(copy->rgba, copy->width, copy->height);
        if (!stats) return state.SkipWithError("no measurements");
        auto picks = ui::preset_fit::suggest(*stats, false, 3);
        benchmark::DoNotOptimize(picks.data());
    }
    state.counters["width"] = copy->width;
    state.counters["height"] = copy->height;
}
BENCHMARK(BM_MeasureAndSuggest)->Unit(benchmark::kMicrosecond);

// The measurement is made once before the loop, so only suggest is timed. Its second argument is
// true here and false in BM_MeasureAndSuggest, so the difference between the two times is not
// purely the cost of measuring.
void BM_Suggest(benchmark::State& state) {
    const SmallCopy* copy = small_copy();
    if (!copy) return state.SkipWithError("Elephants_5640x3172.jpg not found (package mate-backgrounds)");
    const auto stats = ui::preset_fit::measure(copy->rgba, copy->width, copy->height);
    for (auto _ : state) {
        auto picks = ui::preset_fit::suggest(*stats, true, 3);
        benchmark::DoNotOptimize(picks.data());
    }
}
BENCHMARK(BM_Suggest)->Unit(benchmark::kMicrosecond);

}  // namespace
