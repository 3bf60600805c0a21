// The crop tool's analyses on the analysis picture of Elephants_5640x3172.jpg (Debian's
// mate-backgrounds; 512 px on its long side): the tilt detector and the frame search, the
// analysis render itself on llvmpipe, and the whole "Auto" and "Find" clicks (render, read back,
// analysis) on a headless App in crop mode.
// Targets: detect_tilt under 5 ms, suggest_crops under 25 ms, a whole "Find" click under 100 ms.

#include <benchmark/benchmark.h>

#include "crop_app.hpp"
#include "vantorel/ui/views/edit/crop_math.hpp"

namespace {

using namespace vantorel;
namespace cm = ui::views::crop_math;

// The App with the two analysis pictures made once: level (for "Auto") and straightened by
// 3 degrees (for "Find").
struct Analysed : bench::Cropping {
    ui::AnalysisPicture level, straightened;
    std::string make() {
        if (std::string why = Cropping::make(); !why.empty()) return why;
        const auto picture = app->crop_picture();
        app->recipe.geometry = cm::set_crop_angle(app->recipe.geometry, picture->width, picture->height, 3);
        auto a = app->render_analysis_picture(true), b = app->render_analysis_picture(false);
        if (!a || !b) return "the analysis render failed";
        level = std::move(*a);
        straightened = std::move(*b);
        return {};
    }
};

void BM_DetectTilt(benchmark::State& state) {
    Analysed* a = bench::made_once<Analysed>(state);
    if (!a) return;
    for (auto _ : state) {
        auto angle = cm::detect_tilt(a->level.pixels, a->level.width, a->level.height, cm::kTiltBound);
        benchmark::DoNotOptimize(angle);
    }
    state.counters["width"] = a->level.width;
    state.counters["height"] = a->level.height;
}
BENCHMARK(BM_DetectTilt)->Unit(benchmark::kMillisecond);

void BM_SuggestCrops(benchmark::State& state) {
    Analysed* a = bench::made_once<Analysed>(state);
    if (!a) return;
    const auto picture = a->app->crop_picture();
    for (auto _ : state) {
        auto list = cm::suggest_crops(a->straightened.pixels, a->straightened.width, a->straightened.height,
                                      a->app->recipe.geometry, picture->width, picture->height);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_SuggestCrops)->Unit(benchmark::kMillisecond);

void BM_RenderAnalysisPicture(benchmark::State& state) {
    Analysed* a = bench::made_once<Analysed>(state);
    if (!a) return;
    for (auto _ : state) {
        auto picture = a->app->render_analysis_picture(false);
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(BM_RenderAnalysisPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// "Find" as the panel runs it: the straightened render read back, then the search.
void BM_FindClick(benchmark::State& state) {
    Analysed* a = bench::made_once<Analysed>(state);
    if (!a) return;
    const auto shown = a->app->crop_picture();
    for (auto _ : state) {
        auto picture = a->app->render_analysis_picture(false);
        auto list = cm::suggest_crops(picture->pixels, picture->width, picture->height, a->app->recipe.geometry,
                                      shown->width, shown->height);
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_FindClick)->Unit(benchmark::kMillisecond)->UseRealTime();

// "Auto": the level render, the detector and the angle set (the same angle each time after the first).
void BM_AutoClick(benchmark::State& state) {
    Analysed* a = bench::made_once<Analysed>(state);
    if (!a) return;
    for (auto _ : state) a->app->auto_level();
}
BENCHMARK(BM_AutoClick)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
