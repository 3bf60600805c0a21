#pragma once

// The toolkit context of the benchmarks that run an App without a window, on a headless device of
// its own, and such an App.

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/gpu/gpu.hpp"
#include "vantorel/testing/library_catalog.hpp"
#include "vantorel/ui/app/actions.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/gui.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::bench {

inline std::expected<std::unique_ptr<ui::gui::Gui>, std::string> headless_gui(const std::string& label) {
    auto adapter = gpu::Instance::create().request_adapter();
    if (!adapter) return std::unexpected(std::string("no headless GPU adapter"));
    auto device = adapter->request_device({label, {}});
    if (!device) return std::unexpected(device.error().message);
    return ui::gui::Gui::create(*device);
}

// A new catalog at `catalog` holding the one file: its photo id, or why not.
inline std::expected<std::int64_t, std::string> catalog_of_one(const std::filesystem::path& catalog,
                                                              const std::filesystem::path& file) {
    auto cat = catalog::Catalog::open(catalog);
    if (!cat) return std::unexpected(std::string("the catalog did not open"));
    auto added = catalog::import::import_files(*cat, std::vector<std::filesystem::path>{file});
    if (!added || added->added.empty()) return std::unexpected("the file was not imported: " + file.filename().string());
    return added->added.front();
}

// The launch options of an edit view over a new catalog of ten generated photos in `dir`.
inline std::expected<ui::LaunchOptions, std::string> edit_view_options(const std::filesystem::path& dir) {
    setenv("LP_NUM_THREADS", "2", 0);
    std::filesystem::create_directories(dir);
    const auto catalog_path = dir / "catalog.sqlite";
    if (!catalog::Catalog::open(catalog_path)) return std::unexpected(std::string("the catalog did not open"));
    testing::LibraryShape shape;
    shape.photos = 10;
    shape.folders = 1;
    shape.trash_every = 0;
    if (auto filled = testing::fill_library_catalog(catalog_path, shape); !filled) return std::unexpected(filled.error());
    ui::LaunchOptions options;
    options.catalog = catalog_path;
    options.models = dir / "models";
    options.view = ui::ViewMode::Edit;
    return options;
}

// The 2560-px decode of a 6000 x 4000 photo (a gradient) handed to the App as its open photo's
// picture, since the bench catalogs' rows name no real files; empty, or why it did not become
// the source.
inline std::string hand_in_large_decode(ui::App& app, ui::gui::Gui& gui) {
    codecs::Picture picture;
    picture.width = 2560;
    picture.height = 1707;
    picture.source_width = 6000;
    picture.source_height = 4000;
    picture.pixels.resize(std::size_t{picture.width} * picture.height * 4);
    for (std::uint32_t y = 0; y < picture.height; ++y)
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            float* px = &picture.pixels[(std::size_t{y} * picture.width + x) * 4];
            px[0] = float(x) / float(picture.width);
            px[1] = float(y) / float(picture.height);
            px[2] = 0.3f;
            px[3] = 1;
        }
    app.job_sender().send(ui::job::Loaded{*app.open_photo_id, std::move(picture), false});
    ui::actions::drain_jobs(app, gui);
    return app.source_photo == app.open_photo_id ? std::string() : "the picture did not become the source";
}

// An App with an engine on a headless toolkit context of its own, in the edit view of `options`,
// its open photo's picture the 2560-px decode of a 6000 x 4000 photo (hand_in_large_decode).
struct EngineApp {
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;
};
inline std::expected<EngineApp, std::string> large_photo_app(const std::string& label, ui::LaunchOptions options) {
    auto gui = headless_gui(label);
    if (!gui) return std::unexpected(gui.error());
    auto app = ui::App::new_(**gui, engine::Engine::new_((*gui)->device_handle(), (*gui)->device().queue()),
                             std::move(options));
    if (!app) return std::unexpected(app.error().text());
    if (!(*app)->open_photo_id) return std::unexpected("no photo open");
    if (auto handed = hand_in_large_decode(**app, **gui); !handed.empty()) return std::unexpected(handed);
    return EngineApp{std::move(*gui), std::move(*app)};
}

// An App without an engine; it goes before its toolkit context.
struct HeadlessApp {
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;
};

inline std::expected<HeadlessApp, std::string> headless_app(const std::string& label, ui::LaunchOptions options,
                                                            std::function<void()> wake = {}) {
    auto gui = headless_gui(label);
    if (!gui) return std::unexpected(gui.error());
    auto app = ui::App::new_(**gui, std::nullopt, std::move(options), std::move(wake));
    if (!app) return std::unexpected(app.error().text());
    return HeadlessApp{std::move(*gui), std::move(*app)};
}

// Such an App over a new catalog at the options' path filled with the library of the shape.
inline std::expected<HeadlessApp, std::string> library_headless_app(const std::string& label, ui::LaunchOptions options,
                                                                    const testing::LibraryShape& shape) {
    {
        auto cat = catalog::Catalog::open(options.catalog);
        if (!cat) return std::unexpected(cat.error().text());
    }
    if (auto filled = testing::fill_library_catalog(options.catalog, shape); !filled)
        return std::unexpected(filled.error());
    return headless_app(label, std::move(options));
}

// One frame of the headless toolkit: the pointer resting at (700, 400), the clock a 60th of a
// second on, `body` laying out the frame.
inline void headless_frame(ui::gui::Gui& gui, double& time, ImVec2 display, const std::function<void()>& body) {
    ui::gui::Input input;
    input.time = time;
    input.pointer = ImVec2(700, 400);
    time += 1.0 / 60.0;
    gui.begin_frame(std::move(input), display);
    body();
    gui.end_frame();
}

// One frame of the App's own: App::ui_frame without a render state.
inline void app_frame(HeadlessApp& headless, double& time, ImVec2 display) {
    headless_frame(*headless.gui, time, display, [&] { headless.app->ui_frame(*headless.gui, {false}); });
}

// One frame of the App's own as the window draws it: the preview rendered, the frame drawn into
// `target` and the device waited for.
inline void drawn_app_frame(ui::gui::Gui& gui, ui::App& app, double& time, const gpu::Texture& target, ImVec2 display) {
    headless_frame(gui, time, display, [&] { app.ui_frame(gui, {true}); });
    gui.draw(target);
    gui.device().poll(true);
}

// A benchmark's fixture, made by its `make` (the error text, empty on success) on first use and
// kept for the program's run; null, with the benchmark skipped, when it could not be made.
template <class Fixture>
Fixture* made_once(benchmark::State& state) {
    static std::unique_ptr<Fixture> made;
    if (!made) {
        made = std::make_unique<Fixture>();
        if (const std::string error = made->make(); !error.empty()) {
            made.reset();
            state.SkipWithError(error.c_str());
            return nullptr;
        }
    }
    return made.get();
}

// One toolkit frame at 1440 x 900: a 440 x 560 "Settings" window at (60, 60), dark theme, filled
// by `body`.
inline void settings_frame(ui::gui::Gui& gui, double& time, const std::function<void(const ui::theme::Palette&)>& body) {
    headless_frame(gui, time, ImVec2(1440, 900), [&] {
        const ui::theme::Palette p = ui::theme::apply_theme(gui.context(), true);
        ImGui::SetNextWindowPos(ImVec2(60, 60));
        ImGui::SetNextWindowSize(ImVec2(440, 560));
        ImGui::Begin("Settings", nullptr, ImGuiWindowFlags_NoSavedSettings);
        body(p);
        ImGui::End();
    });
}

// An App over a new catalog at `catalog` whose photo list holds exactly 10,000 rows, the last of
// them open and the fonts installed: every tenth photo of the library shape is stacked under the
// one before, which hides it, so 11,111 rows list 10,000.
inline std::expected<HeadlessApp, std::string> ten_thousand_listed(const std::string& label,
                                                                   const std::filesystem::path& catalog) {
    ui::LaunchOptions options;
    options.catalog = catalog;
    options.models = catalog.parent_path() / "models";
    testing::LibraryShape shape;
    shape.photos = 11'111;
    shape.trash_every = 0;
    auto made = library_headless_app(label, options, shape);
    if (!made) return made;
    ui::App& app = *made->app;
    if (app.photos.size() != 10'000)
        return std::unexpected("the photo list holds " + std::to_string(app.photos.size()) + " rows, not 10,000");
    app.open_photo_id = app.photos.back().id;
    ui::theme::install_fonts(made->gui->context());
    return made;
}

}  // namespace vantorel::bench
