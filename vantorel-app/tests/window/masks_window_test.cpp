// The masks section in the real window: a photo opened in the edit view, a part added from the
// Layers tab's quick-add row by a click, its block shown selected with the part switched on.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "screenshot_probes.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/ui_harness.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

std::optional<Shot> shot_when(testing::DrivenWindow& window, const std::function<bool(const Shot&)>& ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (auto picture = window.capture(); picture && picture->width == kWidth) {
            Shot s{picture->width, picture->height, std::move(picture->pixels)};
            if (ready(s)) return s;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return std::nullopt;
}

bool near(std::array<std::uint8_t, 4> a, std::array<std::uint8_t, 4> b, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
}

TEST(MasksWindow, AClickOnPlusLinearAddsASelectedMaskBlock) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    write_quadrants(dir / "a.jpg");
    {
        auto cat = catalog::Catalog::open(catalog);
        ASSERT_TRUE(cat);
        const std::vector<fs::path> photos{fs::canonical(dir / "a.jpg")};
        ASSERT_TRUE(catalog::import::import_files(*cat, photos));
    }
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "edit"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const auto panel = bytes_of(p.panel), surface = bytes_of(p.surface), accent = bytes_of(p.accent);

    // The photo open; the Layers tab (the first) shows the quick-add row and no block.
    const float tab_w = (228.0f - 8) / 3;
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) { return s.at(500, 300)[0] > 100; })) << "no photo shown";
    ASSERT_TRUE(window.click(int(10 + tab_w / 2), 60));
    // "+ Linear" starts the quick-add row's second line, below the layer list and the base photo's
    // row: the second run of surface fill down the column at x 14.
    const auto linear_row = [&](const Shot& s) -> std::optional<std::uint32_t> {
        int runs = 0;
        for (std::uint32_t y = 80, start = 0; y < 700; ++y) {
            const bool on = s.at(14, y) == surface;
            if (on && !start) start = y;
            if (!on && start) {
                if (y - start >= 10 && ++runs == 2) return (start + y) / 2;
                start = 0;
            }
        }
        return std::nullopt;
    };
    std::optional<std::uint32_t> row;
    const auto first = shot_when(window, [&](const Shot& s) { return (row = linear_row(s)).has_value(); });
    ASSERT_TRUE(first && row) << "the quick-add row is not where it belongs";
    const std::uint32_t block_y = *row + 29, switch_y = *row + 39;
    EXPECT_EQ(first->at(14, block_y), panel) << "a block before any mask";

    ASSERT_TRUE(window.click(33, int(*row)));
    const auto added = shot_when(window, [&](const Shot& s) {
        return s.at(14, block_y) != panel;
    });
    ASSERT_TRUE(added) << "no block appeared";
    // The block selected: the soft accent over the panel; its one part's switch on (accent).
    const testing::Pixel blend = testing::over(p.accent_soft, p.panel);
    const std::array<std::uint8_t, 4> fill{blend.r, blend.g, blend.b, 255};
    EXPECT_TRUE(near(added->at(14, block_y), fill, 2))
        << int(added->at(14, block_y)[0]) << "," << int(added->at(14, block_y)[1]) << "," << int(added->at(14, block_y)[2]) << " want "
        << int(fill[0]) << "," << int(fill[1]) << "," << int(fill[2]);
    bool switch_on = false;
    for (std::uint32_t xx = 150; xx < 215 && !switch_on; ++xx)
        for (std::uint32_t yy = switch_y; yy < switch_y + 30 && !switch_on; ++yy) switch_on = added->at(xx, yy) == accent;
    EXPECT_TRUE(switch_on) << "the part row's switch is not on";
}

}  // namespace
}  // namespace vantorel::app_test
