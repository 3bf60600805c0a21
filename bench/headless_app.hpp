#pragma once

// The toolkit context of the benchmarks that run an App without a window, on a headless device of
// its own, and such an App.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "vantorel/gpu/gpu.hpp"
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

// One toolkit frame at 1440 x 900, the clock `time` on by a 60th of a second, the pointer away
// from the window: a 440 x 560 "Settings" window at (60, 60), dark theme, filled by `body`.
inline void settings_frame(ui::gui::Gui& gui, double& time, const std::function<void(const ui::theme::Palette&)>& body) {
    ui::gui::Input input;
    time += 1.0 / 60.0;
    input.time = time;
    input.pointer = ImVec2(1200, 800);
    gui.begin_frame(std::move(input), ImVec2(1440, 900));
    const ui::theme::Palette p = ui::theme::apply_theme(gui.context(), true);
    ImGui::SetNextWindowPos(ImVec2(60, 60));
    ImGui::SetNextWindowSize(ImVec2(440, 560));
    ImGui::Begin("Settings", nullptr, ImGuiWindowFlags_NoSavedSettings);
    body(p);
    ImGui::End();
    gui.end_frame();
}

}  // namespace vantorel::bench
