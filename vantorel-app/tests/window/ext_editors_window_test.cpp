// A photo handed to an external editor in the real window: the context menu's entry, the editor
// started on the copy beside the photo, and the editor's save coming back.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "screenshot_probes.hpp"
#include "window_capture.hpp"
#include "window_shots.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// A 64 x 48 picture of one colour.
void write_colour(const fs::path& path, std::array<std::uint8_t, 3> rgb, ExportFormat format) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 64 * 48; ++i) rgba.insert(rgba.end(), {rgb[0], rgb[1], rgb[2], 255});
    ExportOptions o;
    o.format = format;
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(path, 64, 48, rgba, o));
}

// The shot as a PNG in $VANTOREL_UI_SHOTS, for a person to look at.
void keep(const Shot& s, const std::string& name) {
    const char* folder = std::getenv("VANTOREL_UI_SHOTS");
    if (!folder || !*folder) return;
    ExportOptions png;
    png.format = ExportFormat::Png;
    (void)codecs::export_::encode_file_rgba8(fs::path(folder) / (name + ".png"), s.width, s.height, s.rgba, png);
}

bool bluish(std::array<std::uint8_t, 4> c) { return c[2] > c[0] + 80 && c[2] > c[1] + 50; }

TEST(ExtEditorsWindow, APhotoOpenedInAnEditorComesBackBesideItAndItsSavesShow) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    const fs::path photos = dir / "photos";
    fs::create_directories(photos);
    fs::create_directories(catalog.parent_path());
    write_colour(photos / "blue.jpg", {30, 60, 210}, ExportFormat::Jpeg);
    {
        auto cat = catalog::Catalog::open(catalog);
        ASSERT_TRUE(cat);
        const std::vector<fs::path> paths{fs::canonical(photos / "blue.jpg")};
        ASSERT_TRUE(catalog::import::import_files(*cat, paths));
    }
    // The fake editor records its arguments, then saves a red picture over the copy.
    write_colour(dir / "red.tif", {210, 30, 30}, ExportFormat::Tiff);
    const fs::path record = dir / "editor-args.txt";
    const fs::path script = dir / "fake-editor";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << record.native() << ".tmp\nmv "
                          << record.native() << ".tmp " << record.native() << "\nsleep 1\ncp "
                          << (dir / "red.tif").native() << " \"$1\"\ntouch -d '3 seconds ago' \"$1\"\n";
    fs::permissions(script, fs::perms::owner_all);
    const Editor fake = Editor::new_("Fake", script.string());
    std::ofstream(catalog.parent_path() / "external-editors.json") << editors_to_pretty_json(std::span(&fake, 1));

    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "library"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    GridPlace place = library_grid_place(1);
    const auto well = [&](const Shot& s, std::size_t i) {
        return s.at(std::uint32_t(place.cell_x(i) + place.g.cell_width / 2), std::uint32_t(place.well_mid_y()));
    };
    const auto before = shot_when(window, [&](const Shot& s) { return bluish(well(s, 0)); });
    ASSERT_TRUE(before) << "the blue thumbnail never showed";

    // A secondary click on the cell opens the menu; "Edit in Fake…" is its last entry.
    const int mx = int(place.cell_x(0) + place.g.cell_width / 2), my = int(place.well_mid_y());
    ASSERT_TRUE(window.click(mx, my, 3));
    const int column = mx + 60;
    auto menu = shot_when(window, [&](const Shot& s) { return s.at(column, my + 12) != before->at(column, my + 12); });
    ASSERT_TRUE(menu) << "no menu opened";
    int bottom = my + 12;
    while (bottom + 1 < int(kHeight) && menu->at(column, bottom + 1) != before->at(column, bottom + 1)) ++bottom;
    ASSERT_TRUE(window.click(column, bottom - 14));

    // The editor is started on the copy beside the photo.
    const fs::path copy = fs::canonical(photos) / "blue-Edit.tif";
    std::optional<std::string> args;
    for (int i = 0; i < 300 && !args; ++i) {
        args = files::read_file(record);
        if (!args) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(args) << "the editor was not started";
    EXPECT_EQ(*args, copy.string() + "\n");

    // The copy joined the photo's stack, which the grid shows folded under the photo; the toast
    // says the editor opened (a long sentence), then, after the editor's save, that the copy was
    // updated (a short one).
    const auto toast_width = [&](const Shot& s) {
        int columns = 0;
        for (std::uint32_t x = 0; x < kWidth; x += 2)
            for (std::uint32_t y = kHeight - 60; y < kHeight - 16; y += 4)
                if (s.at(x, y) != before->at(x, y)) {
                    columns += 2;
                    break;
                }
        return columns;
    };
    auto opened = shot_when(window, [&](const Shot& s) { return toast_width(s) > 380 && bluish(well(s, 0)); });
    ASSERT_TRUE(opened) << "no toast said the editor opened";
    keep(*opened, "ext-editors-opened");
    auto updated = shot_when(window, [&](const Shot& s) {
        const int w = toast_width(s);
        return w > 60 && w < 330;
    });
    ASSERT_TRUE(updated) << "the editor's save never came back";
    keep(*updated, "ext-editors-updated");
    {
        auto cat = catalog::Catalog::open(catalog);
        ASSERT_TRUE(cat);
        catalog::GridQuery all;
        all.stacks_open = true;
        auto rows = cat->query_photos(all);
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 2u);
        for (const auto& r : *rows) EXPECT_EQ(r.stack, (*rows)[0].stack) << r.path;
    }
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
