// Albums in the real window: the albums header's "New Album", a name typed and Enter.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "screenshot_probes.hpp"
#include "window_shots.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/photo_files.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/ui_harness.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// At 1440 x 900 with the date tree closed: the albums header's middle line 14 points below the
// Trash row (the ninth after "All photos", 28 apart), its "New Album" button left of the
// "New Smart Album" one at the sidebar's right edge (226), and the first album row below it.
constexpr int kHeaderY = 123 + 9 * 28 + 12 + 4 + 14 + 12;
constexpr int kNewAlbumX = 226 - 17 - 6 - 9;
constexpr int kFirstAlbumY = kHeaderY + 12 + 4 + 3 + 12;

// The share of the row across the window's middle that the dialog's `surface` fills.
int dialog_fill(const Shot& s, const ui::theme::Palette& p) {
    int n = 0;
    for (std::uint32_t x = kWidth / 2 - 250; x < kWidth / 2 + 250; ++x)
        if (s.at(x, kHeight / 2) == bytes_of(p.surface)) ++n;
    return n;
}

TEST(AlbumsWindow, NewAlbumTypedAndEnteredHoldsTheOpenPhotoAndIsShown) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_colour_photos(dir / "photos", catalog);
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "library"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const testing::Pixel selected_row = testing::over(p.accent_soft, p.panel);
    const auto album_row_selected = [&](const Shot& s) {
        const auto px = s.at(150, kFirstAlbumY);
        return px == std::array<std::uint8_t, 4>{selected_row.r, selected_row.g, selected_row.b, 255};
    };

    auto shown = shot_when(window, [&](const Shot& s) {
        return colour_in_cell(s, 0) && colour_in_cell(s, 1) && colour_in_cell(s, 2);
    });
    ASSERT_TRUE(shown) << "the thumbnails never showed";
    // The photo open at start, in the first cell, is the selection "New Album" takes.
    const std::string first = colour_in_cell(*shown, 0)->name;
    EXPECT_FALSE(album_row_selected(*shown));
    EXPECT_EQ(dialog_fill(*shown, p), 0);

    ASSERT_TRUE(window.click(kNewAlbumX, kHeaderY));
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) { return dialog_fill(s, p) > 300; }))
        << "the New Album dialog did not show";
    // Its name field has the keyboard and its text selected: the typed name replaces it.
    ASSERT_TRUE(window.type("Trip"));
    ASSERT_TRUE(window.key_held("Return", std::chrono::milliseconds(120)));
    auto done = shot_when(window, [&](const Shot& s) {
        return dialog_fill(s, p) == 0 && album_row_selected(s) && colour_in_cell(s, 0) && !colour_in_cell(s, 1);
    });
    ASSERT_TRUE(done) << "Trip was not shown selected with its one photo";
    EXPECT_EQ(colour_in_cell(*done, 0)->name, first);

    auto cat = catalog::Catalog::open(catalog);
    ASSERT_TRUE(cat);
    const auto albums = cat->albums();
    ASSERT_EQ(albums.size(), 1u);
    EXPECT_EQ(albums[0].name, "Trip");
    EXPECT_EQ(albums[0].count, 1);
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
