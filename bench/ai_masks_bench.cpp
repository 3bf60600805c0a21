// The pixel work around the scene model on a 150 x 512 x 512 logits tensor made here: the class
// probabilities beside a bare loop that reads every logit once and takes one exp of each, and the
// eight refinements at 2048 x 1365 on 8 threads against one. Targets: the probability step within
// 1.5x the bare loop; the refinements at least 5x faster on 8 cores than on one.

#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include "vantorel/ai/scene.hpp"
#include "vantorel/testing/random.hpp"

namespace {

namespace scene = vantorel::ai::scene;

constexpr std::size_t kLogits = std::size_t{150} * 512 * 512;
constexpr std::size_t kWidth = 2048, kHeight = 1365;

const std::vector<float>& logits() {
    static const std::vector<float> values = vantorel::testing::random_floats(kLogits, 7, -8.0f, 8.0f);
    return values;
}

const vantorel::ai::RgbFloatImage& picture() {
    static const vantorel::ai::RgbFloatImage image{vantorel::testing::random_floats(kWidth * kHeight * 3, 8), kWidth,
                                                   kHeight};
    return image;
}

const scene::ScenePlanes& planes() {
    static const scene::ScenePlanes made = scene::class_probabilities(logits());
    return made;
}

void BM_BareExpLoop(benchmark::State& state) {
    const auto& values = logits();
    for (auto _ : state) {
        float sum = 0.0f;
        for (float v : values) sum += std::exp(v);
        benchmark::DoNotOptimize(sum);
    }
}

void BM_ClassProbabilities(benchmark::State& state) {
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(scene::class_probabilities(logits()));
}

void BM_RefineEightPlanes(benchmark::State& state) {
    tbb::global_control threads(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(scene::refine_scene_planes(picture(), planes(), std::nullopt));
}

void BM_WholePostProcessing(benchmark::State& state) {
    for (auto _ : state) {
        auto made = scene::class_probabilities(logits());
        std::vector<float> colour(512 * 512 * 3, 0.4f);
        scene::split_plants_and_ground(made, colour, std::nullopt);
        benchmark::DoNotOptimize(scene::refine_scene_planes(picture(), made, std::nullopt));
    }
}

}  // namespace

BENCHMARK(BM_BareExpLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClassProbabilities)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RefineEightPlanes)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholePostProcessing)->Unit(benchmark::kMillisecond)->UseRealTime();
