// The real window driven as a user drives it, and read back while it runs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "screenshot_probes.hpp"
#include "window_capture.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

TEST(DrivenWindow, AKeyTypedIntoTheRunningWindowShowsTheEditViewAsXwdReadsIt) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "quadrants.jpg";
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_quadrants(photo, catalog);
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "library"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // The library first: its left panel where the edit view's canvas will be.
    auto library = capture_when(window, [&](const codecs::Rgba8Image& i) {
        return i.width == kWidth && shot_of(i).at(240, 400) == bytes_of(p.canvas);
    });
    ASSERT_TRUE(library) << "the library view never showed";
    ASSERT_TRUE(window.move_to(700, 400));
    ASSERT_TRUE(window.key("d"));
    // The edit view with the photo's preview drawn: its red quadrant in the canvas.
    auto edit = capture_when(window, [&](const codecs::Rgba8Image& i) {
        const Shot s = shot_of(i);
        return s.at(240, 400) == bytes_of(p.panel) && s.at(500, 300)[0] > 150;
    });
    ASSERT_TRUE(edit) << "the edit view never showed the photo";
    expect_quadrants_in_edit_view(shot_of(*edit), photo);
    EXPECT_TRUE(window.running());
}

// A click whose press and release reach the window in one batch, the pointer resting on the tab
// since before: what it changed is drawn without any further input (the tab's underline moves).
TEST(DrivenWindow, ATabClickedWithThePointerAtRestIsDrawn) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    // An empty catalog: the welcome screen first, and no background work behind either view.
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", (dir / "catalog.sqlite").string()});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    ASSERT_TRUE(capture_when(window, [&](const codecs::Rgba8Image& i) { return i.width == kWidth; }));
    // The tabs' middles (54 points wide, 6 apart); the current one has a 2-point accent line at
    // rows 34-35.
    struct Tab {
        const char* name;
        int x;
        bool library_panels;  // the library's left panel ends at 236, the edit view's at 248
    };
    const Tab library{"Library", 148, true}, edit{"Edit", 208, false};
    for (int round = 0; round < 3; ++round) {
        for (const Tab& tab : {edit, library}) {
            SCOPED_TRACE(std::string(tab.name) + " #" + std::to_string(round));
            ASSERT_TRUE(window.move_to(tab.x, 19));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // A click where the pointer rests, as "xdotool click 1" gives it (no move first).
            const auto clicked = testing::run_process({"/usr/bin/xdotool", "click", "1"}, {x.display_variable()});
            ASSERT_EQ(clicked.status, 0) << clicked.err;
            // Nothing moves any more: the frame showing the click must come on its own.
            std::optional<Shot> seen;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            bool drawn = false;
            while (!drawn && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                auto picture = window.capture();
                if (!picture) continue;
                seen = shot_of(*picture);
                const bool underline = seen->at(tab.x, 34) == bytes_of(p.accent) &&
                                       seen->at(tab.x == edit.x ? library.x : edit.x, 34) != bytes_of(p.accent);
                const bool panels = seen->at(240, 400) == bytes_of(tab.library_panels ? p.canvas : p.panel);
                drawn = underline && panels;
            }
            EXPECT_TRUE(drawn) << "the click was not drawn";
        }
    }
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
