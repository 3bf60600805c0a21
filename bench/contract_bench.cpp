// Reading stored recipes: a slider drag reads and writes the recipe every frame.

#include <benchmark/benchmark.h>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/contract/recipe_writer.hpp"
#include "vantorel/testing/recipes.hpp"

namespace {

// The sample text is made once before the loop, so the time is read_json's alone, from text to
// recipe. BM_ReadRecipeValue40Edits starts from a parsed value, so the gap between the two shows
// what the text itself costs.
void BM_ReadRecipeText40Edits(benchmark::State& state) {
    const std::string text = vantorel::testing::sample_recipe_json(40);
    for (auto _ : state) {
        auto recipe = vantorel::Recipe::read_json(text);
        if (!recipe) state.SkipWithError(recipe.error().text().c_str());
        benchmark::DoNotOptimize(recipe);
    }
    // Each pass reads the whole text, so the total is passes times its length, which the library
    // turns into bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadRecipeText40Edits)->Unit(benchmark::kMicrosecond);

void BM_ReadRecipeValue40Edits(benchmark::State& state) {
    // Parsed ahead of the loop, so that only from_value is timed.
    const auto value = *vantorel::json::parse(vantorel::testing::sample_recipe_json(40));
    for (auto _ : state) {
        auto recipe = vantorel::Recipe::from_value(value);
        benchmark::DoNotOptimize(recipe);
    }
}
BENCHMARK(BM_ReadRecipeValue40Edits)->Unit(benchmark::kMicrosecond);

void BM_WriteRecipeDocument40Edits(benchmark::State& state) {
    const auto recipe = *vantorel::Recipe::read_json(vantorel::testing::sample_recipe_json(40));
    for (auto _ : state) {
        auto doc = vantorel::recipe_to_json(recipe);
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_WriteRecipeDocument40Edits)->Unit(benchmark::kMicrosecond);

// A round trip through the JSON value with no Recipe built, on the same text as
// BM_ReadRecipeText40Edits, to set the JSON layer's share apart.
void BM_ParseAndPrintValue40Edits(benchmark::State& state) {
    const std::string text = vantorel::testing::sample_recipe_json(40);
    for (auto _ : state) {
        auto value = vantorel::json::parse(text);
        auto printed = vantorel::json::to_string(*value);
        benchmark::DoNotOptimize(printed);
    }
}
BENCHMARK(BM_ParseAndPrintValue40Edits)->Unit(benchmark::kMicrosecond);

}  // namespace
