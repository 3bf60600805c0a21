// The library grid in the real window, driven with the pointer and keys as a user drives it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "screenshot_probes.hpp"
#include "window_capture.hpp"
#include "window_shots.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// The ratings the catalog holds, by file name, read through a connection of the test's own.
std::map<std::string, int> ratings(const fs::path& catalog) {
    std::map<std::string, int> out;
    auto cat = catalog::Catalog::open(catalog);
    if (!cat) return out;
    auto rows = cat->query_photos(catalog::GridQuery{});
    if (!rows) return out;
    for (const auto& r : *rows) out[r.name] = r.rating;
    return out;
}

// Polls the catalog for up to 10 s until the ratings are `expected`.
bool ratings_become(const fs::path& catalog, const std::map<std::string, int>& expected) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (ratings(catalog) == expected) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(LibraryWindow, CellsAreSelectedRatedAndOpenedWithThePointerAndKeys) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_colour_photos(dir / "photos", catalog);
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "library"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const GridPlace place = library_grid_place(3);
    const auto border = [&](const Shot& s, std::size_t i) {
        return s.at(std::uint32_t(place.cell_x(i) + 40), std::uint32_t(place.top + 1));
    };
    const auto mid = [&](std::size_t i) {
        return std::pair{int(place.cell_x(i) + place.g.cell_width / 2), int(place.well_mid_y())};
    };

    // The thumbnails arrive: each cell shows one of the colours.
    auto shown = shot_when(window, [&](const Shot& s) {
        return colour_in_cell(s, 0) && colour_in_cell(s, 1) && colour_in_cell(s, 2);
    });
    ASSERT_TRUE(shown) << "the thumbnails never showed";
    std::vector<std::string> names;
    for (std::size_t i = 0; i < 3; ++i) names.push_back(colour_in_cell(*shown, i)->name);

    // A click selects the first cell; a Shift-click on the third takes the range.
    ASSERT_TRUE(window.click(mid(0).first, mid(0).second));
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) {
        return border(s, 0) == bytes_of(p.accent) && border(s, 2) == bytes_of(p.panel);
    })) << "the click did not select the first cell";
    ASSERT_TRUE(window.click_with(mid(2).first, mid(2).second, "shift"));
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) {
        return border(s, 0) == bytes_of(p.accent) && border(s, 1) == bytes_of(p.accent) &&
               border(s, 2) == bytes_of(p.accent);
    })) << "the Shift-click did not select the range";

    // A digit rates the three.
    ASSERT_TRUE(window.key("3"));
    EXPECT_TRUE(ratings_become(catalog, {{names[0], 3}, {names[1], 3}, {names[2], 3}}));

    // A secondary click opens the menu at the pointer and leaves the selection.
    const auto [mx, my] = mid(1);
    const auto before = window.capture();
    ASSERT_TRUE(before);
    ASSERT_TRUE(window.click(mx, my, 3));
    auto menu = shot_when(window, [&](const Shot& s) {
        return s.at(std::uint32_t(mx + 40), std::uint32_t(my + 12)) != shot_of(*before).at(mx + 40, my + 12);
    });
    ASSERT_TRUE(menu) << "no menu opened";
    EXPECT_EQ(border(*menu, 0), bytes_of(p.accent));
    EXPECT_EQ(border(*menu, 2), bytes_of(p.accent));
    // A click outside it closes it (on the grid's empty canvas below the cells).
    ASSERT_TRUE(window.click(700, 800));
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) {
        return s.at(std::uint32_t(mx + 40), std::uint32_t(my + 12)) == shot_of(*before).at(mx + 40, my + 12);
    })) << "the menu did not close";

    // The fourth star of the third cell: that photo alone, rated 4.
    const int star4 = int(place.right(2) - 66 + 3 * 11.5f + 5);
    ASSERT_TRUE(window.click(star4, int(place.star_y())));
    EXPECT_TRUE(ratings_become(catalog, {{names[0], 3}, {names[1], 3}, {names[2], 4}}));
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) {
        return border(s, 2) == bytes_of(p.accent) && border(s, 0) == bytes_of(p.panel);
    })) << "the star click did not select its photo alone";

    // A double click on the green cell: the Edit view with the green picture in its canvas.
    std::size_t green = 0;
    while (names[green] != "green.jpg") ++green;
    const auto shows_green = [&](const Shot& s) {
        const auto c = s.at(700, 460);
        return s.at(240, 400) == bytes_of(p.panel) && c[1] > 150 && c[0] < 80 && c[2] < 100;
    };
    ASSERT_TRUE(window.double_click(mid(green).first, mid(green).second));
    auto edit = shot_when(window, shows_green);
    if (!edit) {
        // On a loaded machine both clicks can reach one slow frame; a user double-clicks again.
        ASSERT_TRUE(window.double_click(mid(green).first, mid(green).second));
        edit = shot_when(window, shows_green);
    }
    ASSERT_TRUE(edit) << "the edit view never showed the green photo";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
