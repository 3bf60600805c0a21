#pragma once

// A headless App in the Library view over a catalog of the shared shape, with one frame of the
// whole window's layout split into the toolkit pass and the draw on llvmpipe.

#include <cstdlib>
#include <memory>
#include <string>

#include "headless_app.hpp"
#include "in_turn.hpp"
#include "scratch.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/library_catalog.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/app/layout.hpp"

namespace vantorel::bench {

struct LibraryFrame {
    static constexpr std::uint32_t kWidth = 1440, kHeight = 900;

    ScratchDir dir;
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;
    gpu::Texture target;
    std::string error;  // set when the App could not be made
    double time = 0;

    // The shape's photos under the scratch folder's "photos".
    LibraryFrame(const std::string& prefix, testing::LibraryShape shape) : dir(prefix) {
        setenv("LP_NUM_THREADS", "2", 0);
        ui::LaunchOptions options;
        options.catalog = dir.path() / "catalog.sqlite";
        options.models = dir.path() / "models";
        shape.root = dir.path() / "photos";
        if (auto cat = catalog::Catalog::open(options.catalog); !cat) {
            error = cat.error().text();
            return;
        }
        if (auto filled = testing::fill_library_catalog(options.catalog, shape); !filled) {
            error = filled.error();
            return;
        }
        auto made = headless_app(prefix, options);
        if (!made) {
            error = made.error();
            return;
        }
        gui = std::move(made->gui);
        app = std::move(made->app);
        app->view = ui::ViewMode::Library;
        ui::theme::install_fonts(gui->context());
        target = ui::gui::create_ui_target(gui->device(), kWidth, kHeight);
    }

    // One frame's toolkit pass: the whole window's layout, the pointer outside it.
    void pass() {
        ui::gui::Input input;
        input.time = time;
        input.pointer = ImVec2(-100, -100);
        time += 1.0 / 60.0;
        gui->begin_frame(std::move(input), ImVec2(kWidth, kHeight));
        ui::app_layout(*app, *gui);
        gui->end_frame();
    }
    void draw() {
        gui->draw(target);
        gui->device().poll(true);
    }
};

}  // namespace vantorel::bench
