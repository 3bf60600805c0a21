// The mask settings and the gradient handles in the real window: the demonstration's linear part
// selected by a click on its block's title, its guides and handles shown on the photo, the lower
// handle dragged as a user drags it, and the step in the catalog once the program has ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "screenshot_probes.hpp"
#include "window_capture.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;
using Px = std::array<std::uint8_t, 4>;

template <class Ready>
std::optional<Shot> shot_when(testing::DrivenWindow& window, Ready ready) {
    auto picture = capture_when(window, [&](const codecs::Rgba8Image& i) { return i.width == kWidth && ready(shot_of(i)); });
    if (!picture) return std::nullopt;
    return shot_of(*picture);
}

bool near(Px a, Px b, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
}
Px px_of(const testing::Pixel& p) { return {p.r, p.g, p.b, 255}; }

// The first mask block in the left panel: its frame's border above a fill reaching both sides.
struct Block {
    std::uint32_t top = 0, bottom = 0;
};
std::optional<Block> find_block(const Shot& s, Px fill) {
    const std::uint32_t inner_right = std::uint32_t(ui::views::kEditLeftWidth) - 16;
    for (std::uint32_t y = 90; y < 700; ++y) {
        if (!(near(s.at(14, y), fill, 2) && near(s.at(inner_right, y), fill, 2) && near(s.at(14, y + 3), fill, 2)))
            continue;
        if (s.at(14, y - 1) == s.at(14, y)) continue;
        std::uint32_t bottom = y;
        while (bottom < 800 && near(s.at(14, bottom + 1), fill, 2)) ++bottom;
        return Block{y - 1, bottom + 1};
    }
    return std::nullopt;
}

// The rows of a column whose darkest channel is bright (the white guides over the coloured photo),
// gathered into runs: the middle of each run.
std::vector<float> bright_rows(const Shot& s, const CanvasPhoto& photo, float fx) {
    std::vector<float> mids;
    std::optional<std::uint32_t> start;
    const auto x = std::uint32_t(photo.x(fx));
    for (auto y = std::uint32_t(photo.top) + 2; y < std::uint32_t(photo.bottom) - 2; ++y) {
        const Px c = s.at(x, y);
        const bool bright = std::min({c[0], c[1], c[2]}) >= 150;
        if (bright && !start) start = y;
        if (!bright && start) {
            mids.push_back((float(*start) + float(y - 1)) / 2);
            start.reset();
        }
    }
    return mids;
}

bool accent_like(Px c) { return int(c[1]) > int(c[0]) + 30 && int(c[2]) > int(c[0]) + 20; }

TEST(MaskSettingsWindow, ALinearPartSelectedShowsItsHandlesAndADragMovesItsEnd) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_quadrants(dir / "a.jpg", catalog);
    auto made = testing::DrivenWindow::start(
        x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "edit", "--demo-edit", "--mask-overlay"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const Px surface = bytes_of(p.surface);
    const Px selected_fill = px_of(testing::over(p.accent_soft, p.panel));

    // The first capture: the photo by its quadrants (red at the top left) and the block by its frame.
    std::optional<CanvasPhoto> photo;
    std::optional<Block> block;
    const auto first = shot_when(window, [&](const Shot& s) {
        photo = find_photo(s, p);
        block = find_block(s, surface);
        return photo && block && s.at(std::uint32_t(photo->x(0.25f)), std::uint32_t(photo->y(0.9f)))[2] > 150;
    });
    ASSERT_TRUE(first) << "the photo and its mask block never showed";
    EXPECT_TRUE(bright_rows(*first, *photo, 0.25f).empty()) << "no guides while no part is selected";

    // The block's title clicked: the block and its last part, "Linear", selected.
    ASSERT_TRUE(window.click(26, int(block->top) + 14));
    const std::uint32_t part_row = block->top + 6 + 17 + 4 + 11;
    const auto selected = shot_when(window, [&](const Shot& s) {
        if (!near(s.at(14, block->top + 3), selected_fill, 2)) return false;
        int accent = 0;
        for (std::uint32_t y = part_row - 7; y <= part_row + 7; ++y)
            for (std::uint32_t xx = 18; xx < 80; ++xx) accent += s.at(xx, y) == bytes_of(p.accent);
        return accent >= 4 && bright_rows(s, *photo, 0.25f).size() == 2;
    });
    ASSERT_TRUE(selected) << "the part was not shown selected with its guides";
    const auto now = find_block(*selected, selected_fill);
    ASSERT_TRUE(now);
    // The part settings below the blocks: its selected "Add" among the combine buttons.
    int add_fill = 0;
    for (std::uint32_t y = now->bottom + 8; y < now->bottom + 140; ++y)
        for (std::uint32_t xx = 60; xx < std::uint32_t(ui::views::kEditLeftWidth) - 10; ++xx)
            add_fill += near(selected->at(xx, y), selected_fill, 1);
    EXPECT_GT(add_fill, 150) << "no selected combine button below the block";

    // Two guides across the photo at 15 % and 72 % of its height, three handles down its middle.
    const std::vector<float> guides = bright_rows(*selected, *photo, 0.25f);
    ASSERT_EQ(guides.size(), 2u);
    EXPECT_NEAR(guides[0], photo->y(0.15f), 3);
    EXPECT_NEAR(guides[1], photo->y(0.72f), 3);
    for (const float fy : {0.15f, 0.435f, 0.72f}) {
        const auto hx = std::uint32_t(photo->x(0.5f)), hy = std::uint32_t(photo->y(fy));
        EXPECT_TRUE(accent_like(selected->at(hx, hy))) << "no handle at " << fy;
        EXPECT_FALSE(accent_like(selected->at(hx - 14, hy))) << "a handle wider than it is at " << fy;
    }

    // The lower handle dragged to 90 %: its guide goes with it and the tint reaches further down.
    const auto tint_probe = [&](const Shot& s, float fy) {
        return int(s.at(std::uint32_t(photo->x(0.25f)), std::uint32_t(photo->y(fy)))[0]);
    };
    ASSERT_TRUE(window.drag_and_hold(int(photo->x(0.5f)), int(photo->y(0.72f)), int(photo->x(0.5f)),
                                     int(photo->y(0.9f)), 12, std::chrono::milliseconds(1500)));
    const auto dragged = shot_when(window, [&](const Shot& s) {
        const auto rows = bright_rows(s, *photo, 0.25f);
        return rows.size() == 2 && std::abs(rows[1] - photo->y(0.9f)) <= 4;
    });
    ASSERT_TRUE(dragged) << "the guide never followed the handle";
    EXPECT_GE(tint_probe(*dragged, 0.6f), tint_probe(*selected, 0.6f) + 10) << "the tint did not reach further down";
    EXPECT_NEAR(tint_probe(*dragged, 0.96f), tint_probe(*selected, 0.96f), 4) << "below the end nothing changed";
    EXPECT_TRUE(accent_like(dragged->at(std::uint32_t(photo->x(0.5f)), std::uint32_t(photo->y(0.9f)))));

    // The program ended: the catalog holds the moved end and one step for the drag.
    made->reset();
    auto cat = catalog::Catalog::open(catalog);
    ASSERT_TRUE(cat);
    auto recipe = cat->load_recipe(1);
    ASSERT_TRUE(recipe);
    const Mask* mask = nullptr;
    for (const Edit& e : recipe->edits)
        if (e.mask) mask = &*e.mask;
    ASSERT_TRUE(mask);
    ASSERT_EQ(mask->nodes.size(), 1u);
    const auto* linear = std::get_if<MaskShape::Linear>(&mask->nodes[0].shape.shape);
    ASSERT_TRUE(linear);
    EXPECT_NEAR(linear->to[1], 0.9f, 0.02f);
    EXPECT_NEAR(linear->to[0], 0.5f, 0.02f);
    EXPECT_NEAR(linear->from[1], 0.15f, 1e-6f);
    auto history = cat->history(1);
    ASSERT_TRUE(history);
    EXPECT_EQ(std::ranges::count(*history, std::string("Mask: linear gradient"), &catalog::HistoryEntry::label), 1);
    EXPECT_EQ(history->front().label, "Mask: linear gradient");
}

}  // namespace
}  // namespace vantorel::app_test
