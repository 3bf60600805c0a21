// The crop tool's geometry operations on a 6000 x 4000 picture straightened by 7.5 degrees with a
// vertical perspective of 30: a handle drag's move and resize (at most 1 + 24 fit tests per axis),
// a ratio chip's set_aspect and the angle's set_crop_angle (28-step fits). And one frame of an
// Angle drag on a headless App in crop mode with Elephants_5640x3172.jpg of Debian's
// mate-backgrounds open: set_crop_angle, then App::render_preview at the fit size of a 1440 x 900
// window (llvmpipe).
// Targets: under 20 us a call, so a handle drag never costs a frame; the drag frame within 150 ms.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "crop_app.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/engine/geometry.hpp"
#include "vantorel/ui/app/frame.hpp"
#include "vantorel/ui/views/edit/crop_math.hpp"

namespace {

using namespace vantorel;
namespace cm = ui::views::crop_math;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kW = 6000, kH = 4000;

Geometry tilted() {
    Geometry g;
    g.angle = 7.5f;
    g.vertical = 30;
    g.aspect = "free";
    g.crop = engine::geometry::fit_crop(g, kW, kH, {0.3f, 0.3f, 0.4f, 0.4f});
    return g;
}

// A drag that runs into the tilted border on both axes, so every call bisects.
void BM_MoveCrop(benchmark::State& state) {
    const Geometry g = tilted();
    for (auto _ : state) {
        auto crop = cm::move_crop(g, kW, kH, g.crop, {0.5f, 0.5f});
        benchmark::DoNotOptimize(crop);
    }
}
BENCHMARK(BM_MoveCrop)->Unit(benchmark::kMicrosecond);

void BM_ResizeCrop(benchmark::State& state) {
    Geometry g = tilted();
    g.aspect = "3:2";
    for (auto _ : state) {
        auto crop = cm::resize_crop(g, kW, kH, g.crop, {1, 1}, {0.6f, 0.6f});
        benchmark::DoNotOptimize(crop);
    }
}
BENCHMARK(BM_ResizeCrop)->Unit(benchmark::kMicrosecond);

void BM_SetAspect(benchmark::State& state) {
    const Geometry g = tilted();
    for (auto _ : state) {
        auto out = cm::set_aspect(g, kW, kH, "16:9");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_SetAspect)->Unit(benchmark::kMicrosecond);

void BM_SetCropAngle(benchmark::State& state) {
    Geometry g = tilted();
    g.crop = {0, 0, 1, 1};
    float angle = 7.5f;
    for (auto _ : state) {
        angle = angle > 20 ? 7.5f : angle + 0.1f;
        auto out = cm::set_crop_angle(g, kW, kH, angle);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_SetCropAngle)->Unit(benchmark::kMicrosecond);

// ---- One frame of an Angle drag ----

// The angle moved as a slider drag moves it, then the preview rendered with its copies; the
// device waited on so that the time is the render's.
void BM_AngleDragFrame(benchmark::State& state) {
    bench::Cropping* c = bench::made_once<bench::Cropping>(state);
    if (!c) return;
    ui::App& app = *c->app;
    float angle = 0;
    for (auto _ : state) {
        angle = angle > 10 ? -10.0f : angle + 0.7f;
        const auto picture = app.crop_picture();
        app.recipe.geometry = cm::set_crop_angle(app.recipe.geometry, picture->width, picture->height, angle);
        app.preview_dirty = true;
        app.render_preview(c->gui->textures());
        c->gui->device().poll(true);
    }
    state.counters["preview_w"] = app.display_texture ? app.display_texture->width : 0;
}
BENCHMARK(BM_AngleDragFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
