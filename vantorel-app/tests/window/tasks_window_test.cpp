// The Tasks window in the real window, opened from the top bar as a user opens it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "screenshot_probes.hpp"
#include "window_capture.hpp"
#include "window_shots.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

bool near(const std::array<std::uint8_t, 4>& a, const std::array<std::uint8_t, 4>& b, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
}

// The shot as a PNG in $VANTOREL_UI_SHOTS, for a person to look at.
void keep(const Shot& s, const std::string& name) {
    const char* folder = std::getenv("VANTOREL_UI_SHOTS");
    if (!folder || !*folder) return;
    ExportOptions png;
    png.format = ExportFormat::Png;
    (void)codecs::export_::encode_file_rgba8(fs::path(folder) / (name + ".png"), s.width, s.height, s.rgba, png);
}

TEST(TasksWindowInTheWindow, TheTopBarLabelOpensItAtTheTopRight) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_quadrants(dir / "quadrants.jpg", catalog);
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "library"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // The library's right panel, plain where the Tasks window will be.
    auto before = shot_when(window, [&](const Shot& s) { return s.at(1250, 120) == bytes_of(p.panel); });
    ASSERT_TRUE(before) << "the library view never showed";
    keep(*before, "window_before_tasks");
    // "Tasks" ends 6 points left of the theme button.
    ASSERT_TRUE(window.click(1290, 19));
    ASSERT_TRUE(window.move_to(700, 500));  // the label's hover text goes
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    auto open = shot_when(window, [&](const Shot& s) {
        return s.at(1250, 80) != bytes_of(p.panel) && s.at(1434, 60) == bytes_of(p.panel);
    });
    ASSERT_TRUE(open) << "the Tasks window never showed";
    keep(*open, "window_tasks");
    const Shot& s = *open;
    const auto differs = [&](std::uint32_t x, std::uint32_t y, ui::gui::Rgba from) {
        return !near(s.at(x, y), bytes_of(from), 2);
    };
    // Its frame, scanned from inside the right panel's outline: right edge 12 in from the window's,
    // 344 wide (320 of content and margins of 12), top 44 down.
    std::uint32_t right = 0, left = 0, top = 0;
    for (std::uint32_t x = kWidth - 3; x > 1300 && !right; --x)
        if (differs(x, 80, p.panel)) right = x + 1;
    for (std::uint32_t x = 1000; x < 1152 && !left; ++x)
        if (differs(x, 80, p.canvas)) left = x;
    for (std::uint32_t y = 40; y < 100 && !top; ++y)
        if (differs(1250, y, p.panel)) top = y;
    EXPECT_NEAR(right, kWidth - 12, 1);
    EXPECT_NEAR(right - left, 320 + 2 * 12, 1);
    EXPECT_NEAR(top, 44, 1);
    // Below the title bar only the note, in the dimmed colour: no pixel as bright as the primary text.
    bool muted = false, primary = false;
    for (std::uint32_t y = top + 24; y < top + 60; ++y)
        for (std::uint32_t x = left + 2; x + 2 < right; ++x) {
            muted = muted || near(s.at(x, y), bytes_of(p.text_muted), 12);
            primary = primary || near(s.at(x, y), bytes_of(p.text), 30);
        }
    EXPECT_TRUE(muted);
    EXPECT_FALSE(primary);
    // The label still reads "Tasks": its ink spans about 26 points, not a running count's 90.
    std::uint32_t ink_left = 0, ink_right = 0;
    for (std::uint32_t x = 1150; x < 1308; ++x)
        for (std::uint32_t y = 8; y < 30; ++y)
            if (!near(s.at(x, y), bytes_of(p.bar), 30)) {
                if (!ink_left) ink_left = x;
                ink_right = x;
            }
    ASSERT_GT(ink_left, 0u);
    EXPECT_GT(ink_right - ink_left, 15u);
    EXPECT_LT(ink_right - ink_left, 40u);
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
