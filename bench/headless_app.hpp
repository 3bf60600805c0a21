#pragma once

// The toolkit context of the benchmarks that run an App without a window, on a headless device of
// its own, and such an App.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/gpu/gpu.hpp"
#include "vantorel/testing/library_catalog.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/gui.hpp"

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

}  // namespace vantorel::bench
