// An object's mask turned into erase strokes, as the job pump does on the UI thread when an
// object selection arrives: a 6000 x 4000 plane with an object over 40 % of it, and a
// 1000 x 1000 plane fully covered. One thread; target under 10 ms for the large plane.
// The object clicks on the open photo: the UI thread's whole work when the erase tool's selection
// of a 2560 x 1707 mask half covered arrives (strokes made, appended, the step recorded; target
// one 16 ms frame), that mask written as a grey PNG (target under 30 ms), and a click on an object
// part through the click-to-select stand-ins, first (the image encoded) and with the photo's
// embedding kept.

#include <cmath>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/codecs/encode/rgba8_file.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/ui/app/strokes.hpp"

namespace {

namespace ai = vantorel::ai;

// An ellipse centred on the plane covering about `fraction` of it.
ai::GrayMask ellipse_plane(std::uint32_t w, std::uint32_t h, double fraction) {
    ai::GrayMask m{std::vector<std::uint8_t>(std::size_t(w) * h, 0), w, h};
    // The ellipse's area pi a b equals fraction w h, with the plane's aspect.
    const double scale = std::sqrt(fraction / 3.14159265358979);
    const double a = w * scale, b = h * scale;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const double dx = (x + 0.5 - w / 2.0) / a, dy = (y + 0.5 - h / 2.0) / b;
            if (dx * dx + dy * dy <= 1) m.pixels[std::size_t(y) * w + x] = 255;
        }
    return m;
}

void strokes_of(benchmark::State& state, const ai::GrayMask& plane, bool take_out) {
    std::size_t strokes = 0;
    for (auto _ : state) {
        auto out = vantorel::ui::mask_to_brush_strokes(plane, 0, take_out);
        strokes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["strokes"] = double(strokes);
}

void BM_LargeObject(benchmark::State& state) {
    static const ai::GrayMask plane = ellipse_plane(6000, 4000, 0.4);
    strokes_of(state, plane, false);
}
BENCHMARK(BM_LargeObject)->Unit(benchmark::kMillisecond);

void BM_FullMegapixel(benchmark::State& state) {
    static const ai::GrayMask plane{std::vector<std::uint8_t>(1000 * 1000, 255), 1000, 1000};
    strokes_of(state, plane, true);
}
BENCHMARK(BM_FullMegapixel)->Unit(benchmark::kMillisecond);

// ---- Object clicks on the open photo ----

constexpr std::uint32_t kMaskW = 2560, kMaskH = 1707;

// An App on the edit view of a bench catalog with its first photo open, a 2560 x 1707 picture
// loaded for it and the click-to-select stand-ins in its models folder.
struct ClickApp {
    vantorel::bench::HeadlessApp headless;
    std::filesystem::path dir;
    std::int64_t photo = 0;

    std::string make() {
        dir = vantorel::bench::scratch_dir("vantorel-bench-object-clicks") / "app";
        auto options = vantorel::bench::edit_view_options(dir);
        if (!options) return options.error();
        std::filesystem::create_directories(options->models);
        vantorel::testing::copy_stand_in("sam_encoder_shape.onnx", options->models, "sam-encoder.onnx");
        vantorel::testing::copy_stand_in("sam_decoder_squares.onnx", options->models, "sam-decoder.onnx");
        auto made = vantorel::bench::headless_app("bench-object-clicks", *options);
        if (!made) return made.error();
        headless = std::move(*made);
        vantorel::ui::App& app = *headless.app;
        if (app.photos.empty()) return "no photos";
        photo = app.photos.front().id;
        app.open_photo_id = photo;
        vantorel::codecs::Picture picture;
        picture.width = kMaskW;
        picture.height = kMaskH;
        picture.pixels.assign(std::size_t{kMaskW} * kMaskH * 4, 0.5f);
        app.shown_picture.emplace(photo, std::make_shared<const vantorel::codecs::Picture>(std::move(picture)));
        return {};
    }
};

void BM_EraseSelectionArrives(benchmark::State& state) {
    ClickApp* c = vantorel::bench::made_once<ClickApp>(state);
    if (!c) return;
    vantorel::ui::App& app = *c->headless.app;
    static const ai::GrayMask half = ellipse_plane(kMaskW, kMaskH, 0.5);
    std::size_t strokes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        app.recipe = vantorel::Recipe{};
        app.job_sender().send(vantorel::ui::job::ObjectErase{c->photo, false, vantorel::ui::job::ObjectSelection{half, nullptr}});
        state.ResumeTiming();
        vantorel::ui::actions::drain_jobs(app, *c->headless.gui);
        state.PauseTiming();
        strokes = app.recipe.edits.empty() ? 0 : app.recipe.edits[0].params.find("strokes")->as_array()->size();
        state.ResumeTiming();
    }
    state.counters["strokes"] = double(strokes);
}
BENCHMARK(BM_EraseSelectionArrives)->Unit(benchmark::kMillisecond);

void BM_ObjectMaskPng(benchmark::State& state) {
    static const ai::GrayMask half = ellipse_plane(kMaskW, kMaskH, 0.5);
    const std::filesystem::path folder = vantorel::bench::scratch_dir("vantorel-bench-object-clicks") / "png";
    std::filesystem::create_directories(folder);
    for (auto _ : state) {
        auto saved = vantorel::codecs::save_gray8(folder / "1-object-n1-1.png", kMaskW, kMaskH, half.pixels);
        if (!saved) state.SkipWithError(saved.error().message().c_str());
    }
    state.counters["bytes"] = double(std::filesystem::file_size(folder / "1-object-n1-1.png"));
}
BENCHMARK(BM_ObjectMaskPng)->Unit(benchmark::kMillisecond);

// One click on an object part until its mask picture is the part's asset; `cached`: the photo's
// embedding kept from the click before.
void object_click(benchmark::State& state, bool cached) {
    ClickApp* c = vantorel::bench::made_once<ClickApp>(state);
    if (!c) return;
    vantorel::ui::App& app = *c->headless.app;
    for (auto _ : state) {
        state.PauseTiming();
        vantorel::Recipe r;
        vantorel::Edit light = vantorel::Edit::new_("light", vantorel::tools::default_params("light"));
        light.mask = vantorel::Mask{};
        vantorel::MaskNode node;
        node.id = "o1";
        node.name = "Object";
        node.shape = vantorel::MaskShape{vantorel::MaskShape::Object{}};
        light.mask->nodes.push_back(node);
        r.edits.push_back(std::move(light));
        app.recipe = std::move(r);
        app.mask_part = "o1";
        if (!cached) app.sam_cache.reset();
        state.ResumeTiming();
        app.start_object_mask(0.6f, 0.5f, true);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            vantorel::ui::actions::drain_jobs(app, *c->headless.gui);
            const auto* object = std::get_if<vantorel::MaskShape::Object>(&app.recipe.edits[0].mask->nodes[0].shape.shape);
            if ((object && !object->asset.empty()) || app.status_text.starts_with("Object mask")) break;
            if (std::chrono::steady_clock::now() > end) {
                state.SkipWithError("no mask came");
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (app.status_text.starts_with("Object mask")) {
            state.SkipWithError(app.status_text.c_str());
            return;
        }
    }
}
void BM_ObjectClickFirst(benchmark::State& state) { object_click(state, false); }
void BM_ObjectClickCached(benchmark::State& state) { object_click(state, true); }
BENCHMARK(BM_ObjectClickFirst)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ObjectClickCached)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
