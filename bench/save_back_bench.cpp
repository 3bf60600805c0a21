// Save-back of one real photograph (Elephants_5640x3172.jpg of mate-backgrounds) under an exposure
// recipe: `save_back::run` on a worker thread with its own engine on a shared headless device, as
// the window runs it (render, old file to the recycle bin, rename), beside `vantorel-native cli
// export` of the same photo to a JPEG at quality 95 as a whole process. Target: the save-back
// within 1.1 times the command line. The recycle bin lies under a scratch XDG_DATA_HOME on the
// photo's file system, emptied outside the timing.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/process.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/ui/export/export_queue.hpp"
#include "vantorel/ui/export/save_back.hpp"
#include "scratch.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel;

const fs::path kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

const fs::path& scratch() { return bench::scratch_dir("vantorel-save-back-bench"); }
fs::path catalog_path() { return scratch() / "catalog.sqlite"; }
fs::path handed() { return scratch() / "photos" / "Elephants.jpg"; }
fs::path native() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "vantorel-app/vantorel-native"; }

Recipe exposure_recipe() {
    Recipe r;
    r.edits.push_back(Edit::new_("light", json::Object::from_members({{"exposure", 0.5}})));
    return r;
}

struct Setup {
    std::string error;
    catalog::PhotoRecord record;
    std::optional<engine::Engine> engine;
};

// The handed-over copy catalogued with the recipe, the recycle bin's home and the device.
const Setup& setup() {
    static const Setup s = [] {
        Setup out;
        const auto failed = [&out](std::string why) {
            out.error = std::move(why);
            return std::move(out);
        };
        if (!fs::exists(kPhoto)) return failed("missing " + kPhoto.string());
        fs::create_directories(handed().parent_path());
        fs::create_directories(scratch() / "home");
        setenv("HOME", (scratch() / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (scratch() / "home" / "data").c_str(), 1);
        fs::copy_file(kPhoto, handed(), fs::copy_options::overwrite_existing);
        auto cat = catalog::Catalog::open(catalog_path());
        if (!cat) return failed("catalog");
        auto report = catalog::import::import_files(*cat, std::vector<fs::path>{fs::canonical(handed())});
        if (!report || report->added.size() != 1) return failed("import");
        if (!cat->save_recipe(report->added[0], exposure_recipe())) return failed("recipe");
        auto rows = cat->photos_by_ids(report->added);
        if (!rows || rows->size() != 1) return failed("record");
        out.record = rows->front();
        auto engine = engine::Engine::new_headless();
        if (!engine) return failed("no headless GPU device");
        out.engine.emplace(std::move(*engine));
        return out;
    }();
    return s;
}

// A fresh copy of the original at the handed-over path and an empty recycle bin.
void reset_files() {
    fs::remove_all(scratch() / "home" / "data" / "Trash");
    fs::copy_file(kPhoto, handed(), fs::copy_options::overwrite_existing);
}

void BM_SaveBack(benchmark::State& state) {
    const Setup& s = setup();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    for (auto _ : state) {
        state.PauseTiming();
        reset_files();
        state.ResumeTiming();
        // As App::spawn_save_back builds the job.
        auto options = ui::save_back::options_for_file(s.record.path);
        if (!options) return state.SkipWithError(options.error().c_str());
        ui::save_back::SaveBackJob job;
        job.source = s.record.path;
        job.options = ui::export_queue::export_options_for_photo(*options, s.record);
        job.recipe = exposure_recipe();
        job.device = s.engine->device_handle();
        job.queue = s.engine->queue_handle();
        job.models_dir = scratch() / "models";
        job.photo = s.record.id;
        if (!ui::save_back::begin()) return state.SkipWithError("a save-back is running");
        std::thread worker(ui::save_back::run, std::move(job));
        worker.join();
        auto taken = ui::save_back::take_results();
        if (taken.results.size() != 1 || !taken.results[0])
            return state.SkipWithError(taken.results.empty() ? "no result" : taken.results[0].error().c_str());
    }
}
BENCHMARK(BM_SaveBack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CliExportQuality95(benchmark::State& state) {
    const Setup& s = setup();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    const fs::path out = scratch() / "export.jpg";
    const std::vector<std::string> args = {"--catalog", catalog_path().string(), "cli", "export",
                                           std::to_string(s.record.id), out.string(), "--quality", "95"};
    for (auto _ : state) {
        state.PauseTiming();
        reset_files();
        fs::remove(out);
        state.ResumeTiming();
        auto done = codecs::process::run(native().string(), args);
        if (!done || !WIFEXITED(done->status) || WEXITSTATUS(done->status) != 0)
            return state.SkipWithError(done ? done->err.substr(0, 200).c_str() : "cli export did not start");
    }
}
BENCHMARK(BM_CliExportQuality95)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
