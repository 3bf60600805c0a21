// The library's Trash and undo in the real window: Delete, the toast's "Undo", F2.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "screenshot_probes.hpp"
#include "window_capture.hpp"
#include "window_shots.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "vantorel/ui/views/toast/toast.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// A key through the X test extension to the window, focused first: a key sent to a window id
// (xdotool's --window, a synthetic event) is lost now and then.
void press(const testing::Xvfb& x, const testing::DrivenWindow& window, const std::string& keys) {
    const auto focused =
        testing::run_process({"/usr/bin/xdotool", "windowfocus", "--sync", window.window_id()}, {x.display_variable()});
    ASSERT_EQ(focused.status, 0) << focused.err;
    const auto sent = testing::run_process({"/usr/bin/xdotool", "key", keys}, {x.display_variable()});
    ASSERT_EQ(sent.status, 0) << sent.err;
}

std::int64_t trashed(const fs::path& catalog) {
    auto cat = catalog::Catalog::open(catalog);
    if (!cat) return -1;
    auto ids = cat->trashed_ids();
    return ids ? static_cast<std::int64_t>(ids->size()) : -1;
}

// The toast's rows just above the window's bottom edge, as [top, bottom]: its `border` stroke at
// the bottom centre with its `raised` fill above it; none when it is not there.
std::optional<std::pair<std::uint32_t, std::uint32_t>> toast_rows(const Shot& s, const ui::theme::Palette& p) {
    const std::uint32_t x = kWidth / 2, bottom = kHeight - static_cast<std::uint32_t>(ui::views::kToastOffset) - 1;
    if (s.at(x, bottom) != bytes_of(p.border) || s.at(x, bottom - 2) != bytes_of(p.raised)) return std::nullopt;
    std::uint32_t top = bottom - 2;
    while (top > bottom - 80 && s.at(x + 0, top - 1) != bytes_of(p.border)) --top;
    return std::pair{top, bottom};
}

// The middles of the runs of button fill along the row inside the toast, left to right, letting
// gaps of up to 8 pixels (the letters) pass.
std::vector<std::uint32_t> button_middles(const Shot& s, std::uint32_t y, const ui::theme::Palette& p) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    for (std::uint32_t x = 0; x < kWidth; ++x) {
        if (s.at(x, y) != bytes_of(p.surface)) continue;
        if (!runs.empty() && x - runs.back().second <= 8) runs.back().second = x;
        else runs.push_back({x, x});
    }
    std::vector<std::uint32_t> middles;
    for (const auto& [a, b] : runs)
        if (b - a >= 10) middles.push_back((a + b) / 2);
    return middles;
}

TEST(LibraryUndoWindow, DeleteTrashesTheSelectedCellAndTheToastsUndoBringsItBack) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_colour_photos(dir / "photos", catalog);
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "library"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();

    auto shown = shot_when(window, [&](const Shot& s) {
        return colour_in_cell(s, 0) && colour_in_cell(s, 1) && colour_in_cell(s, 2);
    });
    ASSERT_TRUE(shown) << "the thumbnails never showed";
    const std::string first = colour_in_cell(*shown, 0)->name;
    const std::string second = colour_in_cell(*shown, 1)->name;

    // The first photo is selected at start: Delete takes its cell away and the toast offers "Undo".
    ASSERT_NO_FATAL_FAILURE(press(x, window, "Delete"));
    auto gone = shot_when(window, [&](const Shot& s) {
        return !colour_in_cell(s, 2) && colour_in_cell(s, 0) && colour_in_cell(s, 0)->name == second &&
               toast_rows(s, p);
    });
    ASSERT_TRUE(gone) << "the cell did not go, or no toast showed";
    EXPECT_EQ(trashed(catalog), 1);
    const auto rows = toast_rows(*gone, p);
    // A row through both buttons, above the middle line of the letters: "Undo" and the lower "×".
    const std::uint32_t middle = (rows->first + rows->second) / 2 - 3;
    std::vector<std::uint32_t> buttons = button_middles(*gone, middle, p);
    ASSERT_GE(buttons.size(), 2u) << "no Undo button in the toast";
    const std::uint32_t undo = buttons[buttons.size() - 2];

    ASSERT_TRUE(window.click(int(undo), int(middle)));
    auto back = shot_when(window, [&](const Shot& s) {
        return colour_in_cell(s, 2) && colour_in_cell(s, 0) && colour_in_cell(s, 0)->name == first;
    });
    ASSERT_TRUE(back) << "the Undo click did not bring the cell back";
    EXPECT_EQ(trashed(catalog), 0);

    // F2 over a selected cell: the Rename photos window over the grid, its fill across the middle.
    const GridPlace place = library_grid_place(3);
    ASSERT_TRUE(window.click(int(place.cell_x(1) + place.g.cell_width / 2), int(place.well_mid_y())));
    const auto window_fill = [&](const Shot& s) {
        int n = 0;
        for (std::uint32_t px = kWidth / 2 - 270; px < kWidth / 2 + 270; ++px)
            if (s.at(px, kHeight / 2) == bytes_of(p.surface)) ++n;
        return n;
    };
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) { return window_fill(s) == 0; }));
    ASSERT_NO_FATAL_FAILURE(press(x, window, "F2"));
    EXPECT_TRUE(shot_when(window, [&](const Shot& s) { return window_fill(s) > 300; }))
        << "the Rename photos window did not show";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
