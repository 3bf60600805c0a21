// Edits synced between photos in the real window, as a photographer does it: photos selected in
// the grid, D for the Edit view, the Sync edits window opened by its shortcut, "Sync" clicked.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <fmt/format.h>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "window_shots.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// The middle of the widest run of accent pixels in the middle of the window (the primary button
// of a window centred there); none when no run is 30 wide.
std::optional<std::pair<int, int>> accent_button(const Shot& s, const ui::theme::Palette& p) {
    const auto accent = bytes_of(p.accent);
    for (std::uint32_t y = 250; y < 650; ++y) {
        std::uint32_t run = 0;
        for (std::uint32_t x = 530; x < 910; ++x) {
            run = s.at(x, y) == accent ? run + 1 : 0;
            if (run == 30) return std::pair(int(x) - 15, int(y) + 6);
        }
    }
    return std::nullopt;
}

TEST(SyncWindow, ThreePhotosSelectedInTheGridAndTheOpenOnesEditsSyncedToTheOtherTwo) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    const std::vector<fs::path> photos = quadrant_photos(dir.path());
    std::vector<std::int64_t> ids;
    {
        auto cat = catalog::Catalog::open(catalog);
        ASSERT_TRUE(cat);
        auto report = catalog::import::import_files(*cat, photos);
        ASSERT_TRUE(report);
        ids = report->added;
        ASSERT_EQ(ids.size(), 3u);
        // The third photo was edited earlier: brighter and grainy.
        Recipe edited;
        edited.edits.push_back(Edit::new_("light", json::Object::from_members({{"exposure", json::Value(1.0)}})));
        edited.edits.push_back(Edit::new_("grain", {}));
        ASSERT_TRUE(cat->save_recipe(ids[2], edited, "Light"));
    }
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "library"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const auto accent = bytes_of(p.accent);
    const GridPlace place = library_grid_place(3);
    const auto border = [&](const Shot& s, std::size_t i) {
        return s.at(std::uint32_t(place.cell_x(i) + 40), std::uint32_t(place.top + 1));
    };
    const auto mid = [&](std::size_t i) {
        return std::pair{int(place.cell_x(i) + place.g.cell_width / 2), int(place.well_mid_y())};
    };
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) { return border(s, 2) == bytes_of(p.panel); }))
        << "the grid never showed its third cell";

    // A click on the first cell, a Shift-click on the third: the three selected, the third open.
    ASSERT_TRUE(window.click(mid(0).first, mid(0).second));
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) { return border(s, 0) == accent; }))
        << "the click did not select the first cell";
    ASSERT_TRUE(window.click_with(mid(2).first, mid(2).second, "shift"));
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) {
        return border(s, 0) == accent && border(s, 1) == accent && border(s, 2) == accent;
    })) << "the Shift-click did not select the three";

    // D: the Edit view, its filmstrip with the third photo open.
    ASSERT_TRUE(window.key("d"));
    auto edit = shot_when(window, [&](const Shot& s) {
        const auto cells = filmstrip_cells(s, p);
        return cells.size() == 3 && s.at(cells[2] + 45, 877) == accent;
    });
    ASSERT_TRUE(edit) << "D did not show the Edit view with the third photo open";

    // One Ctrl+Alt+S, typed to the focused window: the Sync edits window with its Sync button.
    ASSERT_TRUE(window.move_to(700, 300));
    ASSERT_TRUE(window.key("ctrl+alt+s"));
    auto open = shot_when(window, [&](const Shot& s) { return accent_button(s, p).has_value(); });
    ASSERT_TRUE(open) << "the Sync edits window with its Sync button never showed";
    const auto [sx, sy] = *accent_button(*open, p);
    ASSERT_TRUE(window.click(sx, sy));
    EXPECT_TRUE(shot_when(window, [&](const Shot& s) { return !accent_button(s, p); })) << "the window stayed";

    auto cat = catalog::Catalog::open(catalog);
    ASSERT_TRUE(cat);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (std::size_t i : {0u, 1u}) {
        SCOPED_TRACE(i);
        std::int64_t rows = 0;
        while (std::chrono::steady_clock::now() < end) {
            auto history = cat->history(ids[i]);
            ASSERT_TRUE(history);
            rows = std::count_if(history->begin(), history->end(),
                                 [](const catalog::HistoryEntry& h) { return h.label == "Sync edits"; });
            if (rows > 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(rows, 1);
        auto recipe = cat->load_recipe(ids[i]);
        ASSERT_TRUE(recipe);
        ASSERT_EQ(recipe->edits.size(), 2u);
        EXPECT_EQ(recipe->edits[0].tool, "light");
        EXPECT_EQ(*recipe->edits[0].params.find("exposure"), json::Value(1.0));
        EXPECT_EQ(recipe->edits[1].tool, "grain");
    }
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
