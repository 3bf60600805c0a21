// Catalog speed: the edit view saves the recipe on every committed change and loads it on every
// photo it opens; every command and job opens its own catalog.

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <string>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/testing/recipes.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

using vantorel::Recipe;
using vantorel::catalog::Catalog;
using vantorel::testing::TempDir;

// A catalog file with one photo row (id 1).
std::filesystem::path make_catalog(const TempDir& dir) {
    // The row is inserted over a plain connection once the Catalog object is gone. It is the first
    // in a new table and so gets id 1, the id the recipe benchmarks pass.
    const auto path = dir / "catalog.sqlite";
    { auto cat = Catalog::open(path); }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "INSERT INTO photo(path, name, name_key, ext, folder, kind, added) "
                 "VALUES ('/p/a.jpg', 'a.jpg', 'a.jpg', 'jpg', '/p', 'image', 0)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

// Gives an empty recipe when the sample JSON cannot be read. Callers build it ahead of their
// loops, so parsing is not timed.
Recipe sample_recipe() {
    auto recipe = Recipe::read_json(vantorel::testing::sample_recipe_json(40));
    return recipe ? *recipe : Recipe();
}

void BM_SaveRecipe40Edits(benchmark::State& state) {
    // Declared before the catalog and so destroyed after it. Each call of the function starts from
    // a new directory and a new catalog file.
    TempDir dir("vantorel-bench");
    auto cat = Catalog::open(make_catalog(dir));
    if (!cat) return state.SkipWithError(cat.error().text().c_str());
    const Recipe recipe = sample_recipe();
    for (auto _ : state) {
        // Every iteration saves the same recipe for the same photo, under the same label.
        auto saved = cat->save_recipe(1, recipe, "Exposure");
        if (!saved) return state.SkipWithError(saved.error().text().c_str());
    }
}
BENCHMARK(BM_SaveRecipe40Edits)->Unit(benchmark::kMicrosecond);

void BM_SaveAndLoadRecipe40Edits(benchmark::State& state) {
    TempDir dir("vantorel-bench");
    auto cat = Catalog::open(make_catalog(dir));
    if (!cat) return state.SkipWithError(cat.error().text().c_str());
    const Recipe recipe = sample_recipe();
    for (auto _ : state) {
        auto saved = cat->save_recipe(1, recipe, "Exposure");
        if (!saved) return state.SkipWithError(saved.error().text().c_str());
        auto loaded = cat->load_recipe(1);
        // Compares only the number of edits, enough to stop the run if the round trip drops some:
        // 40 saved must come back as 40. The comparison is within the timed part, at negligible
        // cost.
        if (!loaded || loaded->edits.size() != recipe.edits.size())
            return state.SkipWithError("the loaded recipe lost its edits");
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_SaveAndLoadRecipe40Edits)->Unit(benchmark::kMicrosecond);

void BM_LoadRecipe40Edits(benchmark::State& state) {
    TempDir dir("vantorel-bench");
    auto cat = Catalog::open(make_catalog(dir));
    if (!cat) return state.SkipWithError(cat.error().text().c_str());
    // One save ahead of the loop, so that every load finds the same stored recipe and no write is
    // timed.
    if (!cat->save_recipe(1, sample_recipe())) return state.SkipWithError("save failed");
    for (auto _ : state) {
        auto loaded = cat->load_recipe(1);
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_LoadRecipe40Edits)->Unit(benchmark::kMicrosecond);

void BM_OpenExistingCatalog(benchmark::State& state) {
    TempDir dir("vantorel-bench");
    // Creates the file beforehand, so that no iteration pays for setting up a new catalog.
    const auto path = make_catalog(dir);
    for (auto _ : state) {
        // The object lives for one iteration, so the time covers destroying it as well as opening
        // it.
        auto cat = Catalog::open(path);
        if (!cat) return state.SkipWithError(cat.error().text().c_str());
        benchmark::DoNotOptimize(cat);
    }
}
BENCHMARK(BM_OpenExistingCatalog)->Unit(benchmark::kMicrosecond);

}  // namespace
