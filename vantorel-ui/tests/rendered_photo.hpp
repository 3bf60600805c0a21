#pragma once

// A photo written by the test, imported and open in the edit view of an App whose frames render
// the preview; the canvas rectangle it is shown in.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/views/edit/canvas.hpp"
#include "vantorel/ui/views/edit/canvas_tools.hpp"

namespace vantorel::ui_test {

// The canvas of a 1440 x 900 window: between the side panels, the toolbar and the filmstrip.
inline const ui::views::Rect kEditCanvas{{248, 68}, {1136, 812}};

struct RenderedPhoto {
    Library lib;
    std::unique_ptr<ui::App> owned;
    ui::App* app = nullptr;
    testing::UiHarness& harness;
    std::vector<std::function<void()>> each_frame;  // after every frame's App::ui_frame

    // `write` makes the photo at the path given (in the library's folder, named `name`).
    RenderedPhoto(testing::UiHarness& h, const std::string& name,
                  const std::function<void(const std::filesystem::path&)>& write)
        : harness(h) {
        write(lib.photos / name);
        auto cat = catalog::Catalog::open(lib.catalog);
        EXPECT_TRUE(cat);
        const std::vector<std::filesystem::path> files{std::filesystem::canonical(lib.photos / name)};
        EXPECT_TRUE(catalog::import::import_files(*cat, files));
        auto o = lib.options();
        o.view = ui::ViewMode::Edit;
        auto made = make_app(h, o);
        EXPECT_TRUE(made);
        owned = std::move(*made);
        app = owned.get();
        h.set_body([this](ui::gui::Gui& gui) {
            app->ui_frame(gui, {true});
            for (auto& f : each_frame) f();
        });
        EXPECT_TRUE(drain_until(*app, h.gui(), [&] { return app->shown_picture && app->source_photo == app->open_photo_id; }));
        settle();
    }
    // Frames until the preview is rendered.
    void settle() {
        harness.frames(2);
        EXPECT_TRUE(drain_until(*app, harness.gui(), [&] {
            harness.frame();
            return !app->preview_dirty && app->display_texture && app->display_texture->photo == app->open_photo_id;
        }));
        harness.frames(2);
    }
    ui::views::canvas_tools::PhotoRect rect() const {
        const auto& t = *app->display_texture;
        const catalog::PhotoRecord* row = app->photo_row(*app->open_photo_id);
        const std::uint32_t orig = row ? std::max(row->width, row->height) : 0;
        const auto g = ui::views::canvas_geometry(kEditCanvas, t.width, t.height, orig, app->fit, app->zoom, app->edit.pan);
        return {g.image.min, g.image.max};
    }
    ImVec2 at(std::array<float, 2> p) const { return rect().screen(p); }
};

}  // namespace vantorel::ui_test
