#pragma once

// An edit view App over a photo of pure colours, rendered on the GPU, for the colour mixer's and
// the white balance's tests: where each part of the photo lies on the canvas.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/tool_cards.hpp"
#include "vantorel/ui/views/edit/canvas.hpp"

namespace vantorel::ui_test {

using Rgb = std::array<float, 3>;

constexpr std::uint32_t kMixerW = 1440, kMixerH = 900;
// The canvas of a 1440 x 900 window: between the side panels, the toolbar and the filmstrip.
inline const ui::views::Rect kMixerCanvas{{248, 68}, {1136, 812}};

// A 600 x 400 PNG of four areas: pure red, pure green / pure blue, mid grey.
inline void write_pure_quadrants(const std::filesystem::path& path) {
    constexpr std::uint32_t w = 600, h = 400;
    constexpr std::array<std::array<std::uint8_t, 3>, 4> colours{
        std::array<std::uint8_t, 3>{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}};
    std::vector<std::uint8_t> rgba;
    rgba.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto& c = colours[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)];
            rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
        }
    ExportOptions o;
    o.format = ExportFormat::Png;
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(path, w, h, rgba, o));
}

struct MixerApp {
    Library lib;
    std::unique_ptr<ui::App> app;
    testing::UiHarness& harness;
    std::int64_t photo = 0, other = 0;

    // The photo written by `write` (the pure quadrants by default) open in the edit view, and a
    // second photo.
    explicit MixerApp(testing::UiHarness& h, void (*write)(const std::filesystem::path&) = write_pure_quadrants,
                      const char* name = "q.png")
        : harness(h) {
        write(lib.photos / name);
        ui_test::write_jpeg(lib.photos / "z.jpg");
        {
            auto cat = catalog::Catalog::open(lib.catalog);
            EXPECT_TRUE(cat);
            auto report = catalog::import::import_files(
                *cat, std::vector{std::filesystem::canonical(lib.photos / name),
                                  std::filesystem::canonical(lib.photos / "z.jpg")});
            EXPECT_TRUE(report && report->added.size() == 2);
            if (report && report->added.size() == 2) {
                photo = report->added[0];
                other = report->added[1];
            }
        }
        auto o = lib.options();
        o.view = ui::ViewMode::Edit;
        auto made = make_app(h, o);
        EXPECT_TRUE(made);
        if (!made) return;
        app = std::move(*made);
        h.set_body([this](ui::gui::Gui& gui) { app->ui_frame(gui, {true}); });
        h.frames(1);
        if (app->open_photo_id != photo) app->open_photo(photo);
        EXPECT_TRUE(drain_until(*app, h.gui(), [&] { return app->source_photo == app->open_photo_id; }));
        h.frames(3);
    }
    bool ready() const { return app && app->open_photo_id == photo && app->display_texture; }

    ui::views::Rect image() const {
        const catalog::PhotoRecord* row = app->photo_row(photo);
        const std::uint32_t orig = row ? std::max(row->width, row->height) : 0;
        const auto& t = *app->display_texture;
        return ui::views::canvas_geometry(kMixerCanvas, t.width, t.height, orig, app->fit, app->zoom, app->edit.pan)
            .image;
    }
    // A point of the photo on the canvas, by fractions of its width and height.
    ImVec2 at(float fx, float fy) const {
        const ui::views::Rect r = image();
        return {r.min.x + fx * (r.max.x - r.min.x), r.min.y + fy * (r.max.y - r.min.y)};
    }
};

}  // namespace vantorel::ui_test
