// Lightroom catalog import: a Lightroom catalog naming the 10,000 JPEGs of the folder import
// benchmark, each with develop settings, two keywords and a collection membership, imported into a
// fresh catalog with sidecars on, beside the folder import of the same folder. The parts of the
// Lightroom import are measured on their own: reading the file, the metadata pass (a second import,
// which adds nothing and writes no recipe or sidecar), the conversions, the recipe saves and the
// sidecars.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "../vantorel-catalog/src/sqlite.hpp"
#include "exif_photos.hpp"
#include "lrcat_file.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/catalog/lightroom/catalog_reader.hpp"
#include "vantorel/catalog/lightroom/crs.hpp"
#include "vantorel/testing/lightroom_catalog.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantorel::catalog;
using vantorel::testing::TempDir;
using bench_photos::kFiles;
using bench_lrcat::kSettings;
using bench_lrcat::lightroom_file;

std::vector<fs::path> folder_files() {
    fs::recursive_directory_iterator walk(bench_photos::photo_folder(), fs::directory_options::skip_permission_denied);
    std::vector<fs::path> files;
    while (auto next = next_picture_file(walk)) files.push_back(std::move(*next));
    return files;
}

void remove_sidecars() {
    for (const fs::path& file : folder_files()) {
        std::error_code ec;
        fs::remove(xmp::sidecar_path(file), ec);
    }
}

bool have_photograph(benchmark::State& state) {
    if (fs::exists(bench_photos::kPhotograph)) return true;
    state.SkipWithError("the photograph is missing");
    return false;
}

// A new catalog in a folder of its own with no sidecars beside the photos, made outside the timing.
struct Fresh {
    benchmark::State& state;
    TempDir dir;
    Result<Catalog> cat;
    explicit Fresh(benchmark::State& s) : state((s.PauseTiming(), remove_sidecars(), s)), dir("vantorel-bench"),
                                          cat(Catalog::open(dir / "catalog.sqlite")) {
        state.ResumeTiming();
    }
};

// The peer: the folder import of the same files.
void BM_FolderImport10000(benchmark::State& state) {
    if (!have_photograph(state)) return;
    const std::vector<fs::path> files = folder_files();
    for (auto _ : state) {
        Fresh fresh(state);
        if (!fresh.cat) return state.SkipWithError(fresh.cat.error().text().c_str());
        auto report = import::import_files(*fresh.cat, files);
        if (!report) return state.SkipWithError(report.error().text().c_str());
        state.counters["photos"] = static_cast<double>(report->added.size());
    }
}
BENCHMARK(BM_FolderImport10000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_LightroomImport10000(benchmark::State& state) {
    if (!have_photograph(state)) return;
    const fs::path& lrcat = lightroom_file();
    for (auto _ : state) {
        Fresh fresh(state);
        if (!fresh.cat) return state.SkipWithError(fresh.cat.error().text().c_str());
        auto report = import::import_lightroom(*fresh.cat, lrcat);
        if (!report) return state.SkipWithError(report.error().text().c_str());
        state.counters["photos"] = static_cast<double>(report->photos);
        state.counters["edits"] = static_cast<double>(report->edits);
        state.counters["tags"] = static_cast<double>(report->keyword_tags);
    }
    remove_sidecars();
}
BENCHMARK(BM_LightroomImport10000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ReadLightroomFile(benchmark::State& state) {
    if (!have_photograph(state)) return;
    const fs::path& lrcat = lightroom_file();
    for (auto _ : state) {
        auto conn = sql::Connection::open_read_only(lrcat.native());
        if (!conn) return state.SkipWithError(conn.error().text().c_str());
        auto images = lightroom::read_images(*conn);
        auto keywords = lightroom::read_keywords(*conn);
        if (!images || !keywords) return state.SkipWithError("read failed");
        benchmark::DoNotOptimize(images->size() + keywords->size());
    }
}
BENCHMARK(BM_ReadLightroomFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A second import of the same file: reading plus the metadata pass (fields, keywords, search
// text, albums) with nothing to add, convert or write beside the photos.
void BM_LightroomReimport10000(benchmark::State& state) {
    if (!have_photograph(state)) return;
    const fs::path& lrcat = lightroom_file();
    TempDir dir("vantorel-bench");
    auto cat = Catalog::open(dir / "catalog.sqlite");
    if (!cat) return state.SkipWithError(cat.error().text().c_str());
    if (auto first = import::import_lightroom(*cat, lrcat); !first) return state.SkipWithError(first.error().text().c_str());
    for (auto _ : state) {
        auto report = import::import_lightroom(*cat, lrcat);
        if (!report) return state.SkipWithError(report.error().text().c_str());
    }
    remove_sidecars();
}
BENCHMARK(BM_LightroomReimport10000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_Conversions10000(benchmark::State& state) {
    for (auto _ : state)
        for (int i = 0; i < kFiles; ++i)
            benchmark::DoNotOptimize(lightroom::develop_to_recipe(lightroom::parse_develop_settings(kSettings), true));
}
BENCHMARK(BM_Conversions10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The recipe saves and the sidecars of 10,000 folder-imported photos.
void BM_RecipeSavesAndSidecars10000(benchmark::State& state) {
    if (!have_photograph(state)) return;
    remove_sidecars();
    TempDir dir("vantorel-bench");
    auto cat = Catalog::open(dir / "catalog.sqlite");
    if (!cat) return state.SkipWithError(cat.error().text().c_str());
    auto report = import::import_files(*cat, folder_files());
    if (!report) return state.SkipWithError(report.error().text().c_str());
    const vantorel::Recipe recipe = lightroom::develop_to_recipe(lightroom::parse_develop_settings(kSettings), true).recipe;
    const auto which = state.range(0);
    for (auto _ : state) {
        if (which == 0) {
            for (const std::int64_t id : report->added)
                if (auto saved = cat->save_recipe(id, recipe, "From Lightroom"); !saved)
                    return state.SkipWithError(saved.error().text().c_str());
        } else {
            cat->sync_sidecars(report->added);
        }
    }
    remove_sidecars();
}
BENCHMARK(BM_RecipeSavesAndSidecars10000)->ArgName("sidecars")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
    ->Iterations(1)->UseRealTime();

}  // namespace
