// The library sidebar in the real window: its entries and the date tree choose what the grid shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "screenshot_probes.hpp"
#include "window_shots.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/photo_files.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// The sidebar's rows at 1440 x 900 while the date tree is closed, their middles 28 apart from
// "All photos" down (the import button and "LIBRARY" above them); x 100 lies on every row's name.
constexpr int kRowX = 100, kAllPhotosY = 123, kPitch = 28;
constexpr int row_y(int index) { return kAllPhotosY + index * kPitch; }
constexpr int kByDateY = row_y(6), kTrashY = row_y(9);
// With "By date" open, its years follow it, newest first.
constexpr int kSecondYearY = row_y(8);

// What the grid's first two cells show: the colour photos' names, "" for an empty cell.
std::pair<std::string, std::string> first_two(const Shot& s) {
    const auto name = [&](std::size_t i) {
        const ColourPhoto* c = colour_in_cell(s, i);
        return c ? std::string(c->name) : std::string();
    };
    return {name(0), name(1)};
}

TEST(LibraryPanelsWindow, TheTrashAndADateTreeYearChooseTheGridsPhotos) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_colour_photos(dir / "photos", catalog);
    // Red was taken in 2023, green in 2024; blue lies in the trash.
    testing::exec_sql(catalog,
                      "UPDATE photo SET day = '2023-05-17', taken = 1684324800000 WHERE name = 'red.jpg';"
                      "UPDATE photo SET day = '2024-02-02', taken = 1706875200000 WHERE name = 'green.jpg';"
                      "UPDATE photo SET day = '2023-06-01', taken = 1685620800000, trashed = 1 WHERE name = 'blue.jpg'");
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "library"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const auto showing = [&](std::pair<std::string, std::string> cells) {
        return shot_when(window, [&](const Shot& s) { return first_two(s) == cells; });
    };
    const auto either_order = [&](const Shot& s) {
        const auto cells = first_two(s);
        return cells == std::pair<std::string, std::string>{"red.jpg", "green.jpg"} ||
               cells == std::pair<std::string, std::string>{"green.jpg", "red.jpg"};
    };
    ASSERT_TRUE(shot_when(window, either_order)) << "the two photos outside the trash never showed";

    ASSERT_TRUE(window.click(kRowX, kTrashY));
    ASSERT_TRUE(showing({"blue.jpg", ""})) << "the Trash did not list only the trashed photo";

    // "By date" opens its years and shows every photo newest first; 2023 then only red.
    ASSERT_TRUE(window.click(kRowX, kByDateY));
    ASSERT_TRUE(showing({"green.jpg", "red.jpg"})) << "By date did not list everything newest first";
    ASSERT_TRUE(window.move_to(700, 500));
    ASSERT_TRUE(window.click(kRowX, kSecondYearY));
    ASSERT_TRUE(showing({"red.jpg", ""})) << "the year 2023 did not list only its photo";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
