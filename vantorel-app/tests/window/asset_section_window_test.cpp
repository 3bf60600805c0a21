// The Film looks card in the real window, used as a photographer uses it: a look chosen from its
// tiles shows outlined and the photo takes it; the undo keys take it back.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "screenshot_probes.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "window_shots.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// The canvas's colour sums over a few points of the fitted photo.
long photo_ink(const Shot& s) {
    long sum = 0;
    for (std::uint32_t y = 250; y <= 650; y += 50)
        for (std::uint32_t x = 320; x <= 1060; x += 40) {
            const auto px = s.at(x, y);
            sum += px[0] * 3 + px[1] * 5 + px[2] * 7;
        }
    return sum;
}

bool near(std::array<std::uint8_t, 4> got, ui::gui::Rgba want, int tolerance) {
    const auto w = bytes_of(want);
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(got[c]) - int(w[c])) > tolerance) return false;
    return true;
}

TEST(AssetSectionWindow, ALookChosenFromItsTileIsOutlinedAndUndone) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "p.jpg";
    write_quadrants(photo);
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE,
                                             {"--catalog", (dir / "cat" / "catalog.sqlite").string(), "--view", "edit",
                                              "--open-tool", "lut", photo.string()});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    ASSERT_TRUE(window.move_to(1300, 890));
    std::vector<TileColumn> grid;
    const auto looks_shown = [&](const Shot& s) {
        grid = lut_grid(s, p);
        return s.at(500, 300)[0] > 120 && grid.size() == 2 && grid[0].tops.size() == 6 && grid[1].tops == grid[0].tops;
    };
    const auto first = shot_when(window, looks_shown);
    if (!first) keep_window(window, "asset_section_window_no_looks");
    ASSERT_TRUE(first) << "the Film looks card never showed its twelve looks";
    // Read again once the panel has settled: the same grid in two pictures in a row.
    std::vector<TileColumn> seen = grid;
    const auto settled = shot_when(window, [&](const Shot& s) {
        if (!looks_shown(s)) return false;
        const bool same = grid[1].first == seen[1].first && grid[1].tops == seen[1].tops &&
                          grid[0].tops == seen[0].tops;
        seen = grid;
        return same;
    });
    ASSERT_TRUE(settled) << "the Film looks card did not settle";
    const long plain = photo_ink(*settled);

    // "Dusk": the second column of the fifth row.
    const std::uint32_t tx = (grid[1].first + grid[1].last) / 2, top = grid[1].tops[4];
    // A click within one slow frame is not seen: clicked again only while no tile shows chosen.
    const auto outlined = [&](const Shot& s) { return near(s.at(tx, top), p.accent, 40) && photo_ink(s) != plain; };
    std::optional<Shot> chosen;
    // The pointer rests on the tile until it shows hovered, then clicks.
    const auto hovered = [&](const Shot& s) { return s.at(tx, top) == bytes_of(p.border_strong); };
    for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
        ASSERT_TRUE(window.move_to(int(tx) - 2, int(top + 10)));
        ASSERT_TRUE(window.move_to(int(tx), int(top + 12)));
        (void)shot_when(window, hovered, std::chrono::seconds(4));
        ASSERT_TRUE(window.click(int(tx), int(top + 12)));
        chosen = shot_when(window, outlined, std::chrono::seconds(8));
    }
    keep_window(window, "asset_section_window_dusk");
    ASSERT_TRUE(chosen) << "the chosen look was not outlined over a changed photo";
    EXPECT_TRUE(near(chosen->at(tx, top + 1), p.accent, 90)) << "two points of outline";
    EXPECT_FALSE(near(chosen->at(tx, top + 3), p.accent, 90)) << "no more";
    EXPECT_EQ(chosen->at(grid[0].first + 2, top), bytes_of(p.border)) << "its neighbour stays plain";

    // Undone: no tile outlined, the photo as it was. The pointer leaves the tile for the panel's
    // foot (over the canvas a pixel readout would move the tab down).
    ASSERT_TRUE(window.move_to(1300, 890));
    const auto as_before = [&](const Shot& s) { return s.at(tx, top) == bytes_of(p.border) && photo_ink(s) == plain; };
    std::optional<Shot> undone;
    for (int attempt = 0; attempt < 3 && !undone; ++attempt) {
        ASSERT_TRUE(window.key_held("ctrl+z", std::chrono::milliseconds(120)));
        undone = shot_when(window, as_before, std::chrono::seconds(8));
    }
    if (!undone) keep_window(window, "asset_section_window_not_undone");
    EXPECT_TRUE(undone) << "the undo keys did not take the look back";
}

}  // namespace
}  // namespace vantorel::app_test
