// The merge view in the real window: three photos picked in the grid with a click and a
// Shift-click, the top bar's Merge tab, the strip's tiles and the preview read back, and one tile
// clicked out of the merge.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "screenshot_probes.hpp"
#include "window_capture.hpp"
#include "window_shots.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/ui_harness.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/views/merge/merge_ui.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;
namespace merge_ui = ui::merge_ui;
using Rgb = std::array<std::uint8_t, 3>;

// a.jpg red, b.jpg green, c.jpg blue: merge order, as they share one (absent) capture time.
constexpr Rgb kColours[] = {{210, 30, 30}, {30, 190, 60}, {30, 60, 210}};

void import_three(const fs::path& folder, const fs::path& catalog) {
    fs::create_directories(folder);
    std::vector<fs::path> paths;
    const char* names[] = {"a.jpg", "b.jpg", "c.jpg"};
    for (int k = 0; k < 3; ++k) {
        std::vector<std::uint8_t> rgba;
        rgba.reserve(1200 * 800 * 4);
        for (int i = 0; i < 1200 * 800; ++i) rgba.insert(rgba.end(), {kColours[k][0], kColours[k][1], kColours[k][2], 255});
        ASSERT_TRUE(codecs::export_::encode_file_rgba8(folder / names[k], 1200, 800, rgba, ExportOptions()));
        paths.push_back(fs::canonical(folder / names[k]));
    }
    auto cat = catalog::Catalog::open(catalog);
    ASSERT_TRUE(cat);
    ASSERT_TRUE(catalog::import::import_files(*cat, paths));
}

bool near(const std::array<std::uint8_t, 4>& a, const Rgb& b, int tolerance = 14) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
}
std::optional<std::size_t> colour_at(const Shot& s, float x, float y) {
    const auto px = s.at(std::uint32_t(x), std::uint32_t(y));
    for (std::size_t k = 0; k < 3; ++k)
        if (near(px, kColours[k])) return k;
    return std::nullopt;
}
std::array<std::uint8_t, 4> bytes_over(ui::gui::Rgba top, ui::gui::Rgba below) {
    const testing::Pixel p = testing::over(top, below);
    return {p.r, p.g, p.b, p.a};
}

// Where the merge view lies at 1440 x 900.
constexpr float kSideLeft = float(kWidth) - ui::views::kMergeRightWidth;
constexpr float kTabTop = ui::views::kTopBarHeight;
constexpr float kStripTop = float(kHeight) - merge_ui::kStripHeight;
float tile_x(std::size_t k) { return 14 + merge_ui::kStripHeaderWidth + 8 + float(k) * (merge_ui::kTile.x + merge_ui::kTileGap); }
constexpr float kTileTop = kStripTop + 10;

// Runs of one colour along a line: [first, last] of each at least `min_length` long.
struct ColourRun {
    std::array<std::uint8_t, 4> colour;
    std::uint32_t first, last;
};
std::vector<ColourRun> runs_along(const Shot& s, std::uint32_t fixed, std::uint32_t from, std::uint32_t to, bool vertical,
                            std::uint32_t min_length) {
    std::vector<ColourRun> out;
    std::optional<ColourRun> run;
    for (std::uint32_t i = from; i <= to; ++i) {
        const auto c = i < to ? (vertical ? s.at(fixed, i) : s.at(i, fixed)) : std::array<std::uint8_t, 4>{};
        if (run && c == run->colour && i < to) {
            run->last = i;
            continue;
        }
        if (run && run->last - run->first + 1 >= min_length) out.push_back(*run);
        run = ColourRun{c, i, i};
    }
    return out;
}
std::size_t count_runs(const std::vector<ColourRun>& runs, const std::array<std::uint8_t, 4>& colour, std::uint32_t length) {
    std::size_t n = 0;
    for (const ColourRun& r : runs) n += r.colour == colour && r.last - r.first + 1 == length;
    return n;
}

// A tile in the merge: an `accent` outline and the check badge 5 in from its top right corner;
// left out: a `border` outline and no badge.
bool tile_drawn(const Shot& s, std::size_t k, bool in_merge, const ui::theme::Palette& p) {
    const float x = tile_x(k), right = x + merge_ui::kTile.x;
    const auto outline = in_merge ? bytes_of(p.accent) : bytes_of(p.border);
    const bool frame = s.at(std::uint32_t(x + 30), std::uint32_t(kTileTop)) == outline &&
                       s.at(std::uint32_t(x), std::uint32_t(kTileTop + 36)) == outline;
    const auto badge = s.at(std::uint32_t(right - merge_ui::kBadgeInset - 1), std::uint32_t(kTileTop + merge_ui::kBadgeInset + 6));
    return frame && (badge == bytes_of(p.accent)) == in_merge;
}

TEST(MergeWindow, ThreePhotosPickedInTheGridAndOneTakenOutOfTheMerge) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_three(dir / "photos", catalog);
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "library"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();

    // The three thumbnails in the grid; a click on the first cell, a Shift-click on the third.
    const GridPlace place = library_grid_place(3);
    const auto mid = [&](std::size_t i) {
        return std::pair{int(place.cell_x(i) + place.g.cell_width / 2), int(place.well_mid_y())};
    };
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) {
        for (std::size_t i = 0; i < 3; ++i)
            if (!colour_at(s, float(mid(i).first), float(mid(i).second))) return false;
        return true;
    })) << "the thumbnails never showed";
    const auto border = [&](const Shot& s, std::size_t i) {
        return s.at(std::uint32_t(place.cell_x(i) + 40), std::uint32_t(place.top + 1));
    };
    ASSERT_TRUE(window.click(mid(0).first, mid(0).second));
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) { return border(s, 0) == bytes_of(p.accent); }));
    ASSERT_TRUE(window.click_with(mid(2).first, mid(2).second, "shift"));
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) {
        return border(s, 1) == bytes_of(p.accent) && border(s, 2) == bytes_of(p.accent);
    })) << "the Shift-click did not select the three";

    // The top bar's fourth tab: Merge.
    ASSERT_TRUE(window.click(148 + 3 * 60, 19));
    ASSERT_TRUE(window.move_to(600, 300));
    const auto merge_view = [&](const Shot& s) {
        for (std::size_t k = 0; k < 3; ++k)
            if (colour_at(s, tile_x(k) + 54, kTileTop + 36) != k || !tile_drawn(s, k, true, p)) return false;
        return s.at(std::uint32_t(kSideLeft), 400) == bytes_of(p.line);
    };
    auto first = shot_when(window, merge_view);
    if (!first) keep_window(window, "window_merge_failed");
    ASSERT_TRUE(first) << "the merge view never showed the three tiles";
    keep_window(window, "window_merge");
    const Shot& s = *first;

    // The side panel at the right, 304 wide: `panel` inside its `line`.
    EXPECT_EQ(s.at(std::uint32_t(kSideLeft - 1), 400), bytes_of(p.canvas));
    EXPECT_EQ(s.at(std::uint32_t(kSideLeft + 1), 400), bytes_of(p.panel));
    // Down its column: the RESULT box in `field`, the 3-point bar and the 30-point merge button in `accent`.
    bool result_box = false;
    for (const ColourRun& r : runs_along(s, kWidth - 22, std::uint32_t(kTabTop), kHeight, true, 3))
        result_box = result_box || (r.colour == bytes_of(p.field) && r.last - r.first > 10);
    EXPECT_TRUE(result_box);
    const auto column = runs_along(s, std::uint32_t(kSideLeft + 12 + 60), std::uint32_t(kTabTop), kHeight, true, 3);
    EXPECT_EQ(count_runs(column, bytes_of(p.accent), 3), 1u);
    EXPECT_EQ(count_runs(column, bytes_of(p.accent), merge_ui::kMergeButtonHeight), 1u);
    // The tab bar: HDR Merge, Panorama (selected), Focus Stack.
    const auto tabs = runs_along(s, std::uint32_t(kTabTop + 6), 0, std::uint32_t(kSideLeft), false, 30);
    std::vector<std::array<std::uint8_t, 4>> fills;
    for (const ColourRun& r : tabs)
        if (r.colour != bytes_of(p.bar)) fills.push_back(r.colour);
    EXPECT_EQ(fills, (std::vector{bytes_of(p.surface), bytes_over(p.accent_soft, p.bar), bytes_of(p.surface)}))
        << "the three tabs, the second selected";
    // The red photo's thumbnail fitted in the preview area: 3:2 in the room less 40 and the margins.
    const float room_w = kSideLeft - 32, room_h = kStripTop - (kTabTop + merge_ui::kTabBarHeight) - 32;
    const float scale = std::min((room_w - 40) / 3, (room_h - 40) / 2);
    const float cx = 16 + room_w / 2, cy = kTabTop + merge_ui::kTabBarHeight + 16 + room_h / 2;
    EXPECT_EQ(colour_at(s, cx, cy), 0u);
    EXPECT_EQ(colour_at(s, cx - 1.5f * scale + 3, cy), 0u);
    EXPECT_EQ(colour_at(s, cx, cy + scale - 3), 0u);
    EXPECT_EQ(s.at(std::uint32_t(cx - 1.5f * scale - 3), std::uint32_t(cy)), bytes_of(p.canvas));
    EXPECT_EQ(s.at(std::uint32_t(cx), std::uint32_t(cy - scale - 3)), bytes_of(p.canvas));

    // The first tile clicked: out of the merge, the count down to 2 and the green photo in the preview.
    ASSERT_TRUE(window.click(int(tile_x(0) + 54), int(kTileTop + 36)));
    ASSERT_TRUE(window.move_to(600, 300));
    auto second = shot_when(window, [&](const Shot& t) {
        return tile_drawn(t, 0, false, p) && tile_drawn(t, 1, true, p) && tile_drawn(t, 2, true, p) &&
               colour_at(t, cx, cy) == 1u;
    });
    if (!second) keep_window(window, "window_merge_left_out_failed");
    ASSERT_TRUE(second) << "the tile never left the merge";
    keep_window(window, "window_merge_left_out");
    // "3 photos" became "2 photos": columns left of the word changed, the word's did not.
    const float count_right = kSideLeft - 12;
    const auto changed = [&](float x) {
        for (float y = kTabTop + 4; y < kTabTop + 26; ++y)
            if (s.at(std::uint32_t(x), std::uint32_t(y)) != second->at(std::uint32_t(x), std::uint32_t(y))) return true;
        return false;
    };
    bool digit_changed = false, word_changed = false;
    for (float x = count_right - 60; x < count_right - 20; ++x) digit_changed = digit_changed || changed(x);
    for (float x = count_right - 20; x < count_right; ++x) word_changed = word_changed || changed(x);
    EXPECT_TRUE(digit_changed);
    EXPECT_FALSE(word_changed);
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
