// The colour mixer's on-photo drag and the white balance's drop-down. A press: the pressed pixel
// read back from the display texture (one pixel), its bands and their base values, on an 1800-px
// and on a 6000 x 4000 display texture, beside a read-back of the whole texture as a first design
// had it; one drag frame with the pointer held (eight values rewritten in the "hsl" edit and
// App::edit_changed); the preset drop-down's closed text each frame. Targets on llvmpipe: a press
// under 5 ms at either size, a drag frame under 0.2 ms.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/engine/render.hpp"
#include "vantorel/ui/app/tool_cards.hpp"
#include "vantorel/ui/views/edit/hue_drag.hpp"
#include "vantorel/ui/views/edit/white_balance_row.hpp"

namespace {

using namespace vantorel;
namespace drag = ui::views::hue_drag;
namespace panel = ui::views::edit_panel;

// An App with a GPU engine whose open photo shows a display texture of the size asked for.
struct Pressed {
    bench::ScratchDir dir{"vantorel-bench-hue-drag"};
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;

    std::string make(std::uint32_t width, std::uint32_t height) {
        auto made_gui = bench::headless_gui("bench-hue-drag");
        if (!made_gui) return made_gui.error();
        gui = std::move(*made_gui);
        ui::LaunchOptions options;
        options.catalog = dir.path() / "catalog.sqlite";
        options.models = dir.path() / "models";
        auto made = ui::App::new_(*gui, engine::Engine::new_(gui->device_handle(), gui->device().queue()), options);
        if (!made) return made.error().text();
        app = std::move(*made);
        if (!app->engine) return "no engine";
        // A wheel of colours: every press finds bands.
        std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint8_t* px = &rgba[(std::size_t{y} * width + x) * 4];
                px[0] = static_cast<std::uint8_t>(255 * x / width);
                px[1] = static_cast<std::uint8_t>(255 * y / height);
                px[2] = 40;
                px[3] = 255;
            }
        app->open_photo_id = 1;
        // Rendered into an 8-bit target, as the preview's display texture is.
        engine::RenderOptions o;
        o.width = width;
        o.height = height;
        o.plain = true;
        engine::RenderTarget shown = app->engine->render(app->engine->upload_srgb8(width, height, rgba), false, Recipe(),
                                                        app->asset_cache, o, gpu::TextureFormat::Rgba8Unorm, false);
        app->display_texture = ui::ShownTexture{std::move(shown), nullptr, 1, width, height};
        if (app->display_texture->texture.format != gpu::TextureFormat::Rgba8Unorm) return "not an 8-bit texture";
        // The render has finished before the first press is timed.
        if (!app->engine->read_texture(app->display_texture->texture, 4, engine::TextureRegion{0, 0, 1, 1}))
            return "the display texture cannot be read";
        json::Object hsl;
        for (std::size_t band = 0; band < drag::kBands.size(); ++band) hsl.insert_or_assign(drag::param_key(band, 'S'), 10.0);
        app->recipe.edits.push_back(Edit::new_("hsl", std::move(hsl)));
        return {};
    }

    // The press: its colour, bands and base values.
    std::size_t press(double u, double v) {
        const auto colour = app->sample_preview_color(u, v);
        if (!colour) return 0;
        return with_bands(*colour);
    }
    std::size_t with_bands(const std::array<float, 3>& colour) {
        const std::vector<drag::Item> items = drag::band_weights(colour);
        const auto hsl = ui::first_edit_of(app->recipe.edits, "hsl");
        std::vector<double> base;
        for (const drag::Item& item : items) {
            const json::Value* value = app->recipe.edits[*hsl].params.find(drag::param_key(item.band, 'S'));
            base.push_back(value && value->as_number() ? value->as_number()->to_f64() : 0.0);
        }
        benchmark::DoNotOptimize(base.data());
        return items.size();
    }
};

Pressed* pressed(benchmark::State& state, std::uint32_t width, std::uint32_t height) {
    static std::unique_ptr<Pressed> made;
    static std::uint32_t made_width = 0;
    if (made && made_width == width) return made.get();
    made.reset();
    auto fresh = std::make_unique<Pressed>();
    if (const std::string error = fresh->make(width, height); !error.empty()) {
        state.SkipWithError(error.c_str());
        return nullptr;
    }
    made = std::move(fresh);
    made_width = width;
    return made.get();
}

void sizes(benchmark::internal::Benchmark* b) { b->Args({1800, 1200})->Args({6000, 4000}); }

void BM_PressOnePixel(benchmark::State& state) {
    Pressed* p = pressed(state, std::uint32_t(state.range(0)), std::uint32_t(state.range(1)));
    if (!p) return;
    double u = 0.1;
    std::size_t bands = 0;
    for (auto _ : state) {
        u = u > 0.9 ? 0.1 : u + 0.013;
        bands += p->press(u, 0.6);
    }
    if (bands == 0) state.SkipWithError("no press found a band");
}
BENCHMARK(BM_PressOnePixel)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same press by a read-back of the whole display texture.
void BM_PressWholeTexture(benchmark::State& state) {
    Pressed* p = pressed(state, std::uint32_t(state.range(0)), std::uint32_t(state.range(1)));
    if (!p) return;
    const engine::RenderTarget& texture = p->app->display_texture->texture;
    std::size_t bands = 0;
    for (auto _ : state) {
        const auto bytes = p->app->engine->read_texture(texture, 4);
        if (!bytes) {
            state.SkipWithError("the read-back failed");
            return;
        }
        const std::size_t at = (std::size_t(0.6 * texture.height) * texture.width + texture.width / 3) * 4;
        const auto lin = [](std::uint8_t c) { return std::pow(c / 255.0f, 2.2f); };
        bands += p->with_bands({lin((*bytes)[at]), lin((*bytes)[at + 1]), lin((*bytes)[at + 2])});
    }
    state.counters["MiB"] = double(texture.width) * texture.height * 4 / (1 << 20);
    if (bands == 0) state.SkipWithError("no press found a band");
}
BENCHMARK(BM_PressWholeTexture)->Apply(sizes)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame of a drag with the pointer held: eight values and the change.
void BM_DragFrame(benchmark::State& state) {
    Pressed* p = pressed(state, 1800, 1200);
    if (!p) return;
    ui::App& app = *p->app;
    app.pointer_down = true;
    std::vector<drag::Item> items;
    for (std::uint32_t band = 0; band < 8; ++band) items.push_back({band, 1.0f - 0.1f * float(band)});
    const std::vector<double> base(8, 10.0);
    float distance = 0;
    for (auto _ : state) {
        distance = distance > 200 ? -200 : distance + 1;
        const auto values = drag::drag_values(items, base, 'S', distance, false);
        app.status_text = drag::status_text(values);
        Edit& edit = app.recipe.edits[*ui::first_edit_of(app.recipe.edits, "hsl")];
        for (const auto& [key, value] : values) edit.params.insert_or_assign(key, json::Value(value));
        edit.enabled = true;
        app.edit_changed(drag::kHistoryLabel);
    }
    app.pointer_down = false;
}
BENCHMARK(BM_DragFrame)->Unit(benchmark::kMicrosecond);

// The drop-down's closed text as each frame computes it, for a custom balance (every preset tried).
void BM_PresetMenuClosedText(benchmark::State& state) {
    double temp = 0;
    for (auto _ : state) {
        temp = temp > 90 ? -90 : temp + 0.37;
        benchmark::DoNotOptimize(panel::matching_wb_preset(temp, 3, 4800));
    }
}
BENCHMARK(BM_PresetMenuClosedText)->Unit(benchmark::kMicrosecond);

}  // namespace
