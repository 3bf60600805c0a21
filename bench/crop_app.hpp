/*
 * Builds a scratch catalog holding one photo, opens an App on it and runs whole frames until the
 * crop picture is on show, so that benchmarks can then work on a warmed-up App. make() has to
 * succeed before frame() is called from outside, because it creates the Gui, App and target that
 * frame() uses. It reports failure as text, and an empty string means ready.
 */
#pragma once

// A headless App in crop mode over Elephants_5640x3172.jpg of Debian's mate-backgrounds, its
// picture shown and rendered, with the toolkit frames of a 1440 x 900 window.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <imgui.h>

#include "headless_app.hpp"
#include "scratch.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/ui/app/frame.hpp"

namespace vantorel::bench {

inline const std::filesystem::path kPhoto = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
inline constexpr float kWindowW = 1440, kWindowH = 900;

struct Cropping {
    // Members are destroyed in reverse order, so the App goes before the Gui it was made on, and
    // both before the directory object that holds the catalog.
    ScratchDir dir{"vantorel-bench-crop"};
    std::unique_ptr<ui::gui::Gui> gui;
    std::unique_ptr<ui::App> app;
    gpu::Texture target;
    double time = 0;

    std::string make() {
        // The final 0 keeps a value already set in the environment. It comes before the Gui so
        // that llvmpipe finds it when the device is made.
        setenv("LP_NUM_THREADS", "2", 0);
        if (!std::filesystem::exists(kPhoto)) return "Elephants_5640x3172.jpg not found (package mate-backgrounds)";
        const auto catalog_path = dir.path() / "catalog.sqlite";
        if (auto one = catalog_of_one(catalog_path, kPhoto); !one) return one.error();
        auto made_gui = headless_gui("bench-crop");
        if (!made_gui) return made_gui.error();
        gui = std::move(*made_gui);
        ui::theme::install_fonts(gui->context());
        target = ui::gui::create_ui_target(gui->device(), kWindowW, kWindowH);
        ui::LaunchOptions options;
        options.catalog = catalog_path;
        options.models = dir.path() / "models";
        options.view = ui::ViewMode::Edit;
        options.crop = true;
        auto made = ui::App::new_(*gui, engine::Engine::new_(gui->device_handle(), gui->device().queue()), options);
        if (!made) return made.error().text();
        app = std::move(*made);
        // Frames until the crop panel's picture is shown and rendered, so that every pipeline exists.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            frame();
            // A texture alone is not enough: with preview_dirty still set, a render would be left
            // over for the first measured pass.
            if (app->crop_picture() && app->display_texture && !app->preview_dirty) return {};
        }
        return "the photo never showed";
    }

    void frame() {
        headless_frame(*gui, time, ImVec2(kWindowW, kWindowH), [&] { app->ui_frame(*gui, {true}); });
        gui->draw(target);
        // Waits for the device, so that no GPU work of this frame runs on into the next.
        gui->device().poll(true);
    }
};

}  // namespace vantorel::bench
