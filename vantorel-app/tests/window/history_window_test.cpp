// The History tab of the real window, used as a user uses it: an edit switched in the edits list,
// an older step picked, a snapshot saved, "Original" picked and the edit brought back by its key.
#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "screenshot_probes.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// Reads the window until `ready` holds for a picture of it, for up to 30 s.
template <class Ready>
std::optional<Shot> shot_when(testing::DrivenWindow& window, Ready ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        auto picture = window.capture();
        if (picture) {
            Shot s{picture->width, picture->height, picture->pixels};
            if (s.width == kWidth && ready(s)) return s;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::nullopt;
}

// The middles of the text buttons (22 high, unlike the texts) down the History tab's left edge,
// below `from`.
std::vector<std::uint32_t> button_rows(const Shot& s, const ui::theme::Palette& p, std::uint32_t from) {
    std::vector<std::uint32_t> mids;
    std::uint32_t start = 0;
    bool in = false;
    for (std::uint32_t y = from; y < 600; ++y) {
        const bool fill = s.at(12, y) != bytes_of(p.panel);
        if (fill && !in) start = y;
        if (!fill && in && y - start >= 18) mids.push_back((start + y) / 2);
        in = fill;
    }
    return mids;
}

// Inside the red quadrant of the fitted photo, and the edits list's one row's switch.
constexpr std::uint32_t kCx = 400, kCy = 250, kSwitchX = 16, kSwitchY = 827;

// The program on the quadrants photo with the demonstration edit, in the Edit view.
struct DemoEdit {
    vantorel::testing::TempDir dir;
    std::unique_ptr<testing::DrivenWindow> window;
    std::optional<Shot> edited;  // the window once it shows the edit, its switch on

    explicit DemoEdit(const testing::Xvfb& x) {
        const fs::path photo = dir / "quadrants.jpg";
        import_quadrants(photo, catalog());
        auto made = testing::DrivenWindow::start(
            x, VANTOREL_NATIVE, {"--catalog", catalog().string(), "--view", "edit", "--demo-edit"});
        EXPECT_TRUE(made) << made.error();
        if (!made) return;
        window = std::move(*made);
        const ui::theme::Palette& p = ui::theme::dark_palette();
        edited = shot_when(*window, [&](const Shot& s) {
            return s.at(kSwitchX, kSwitchY) == bytes_of(p.accent) && s.at(kCx, kCy)[0] > 150;
        });
        EXPECT_TRUE(edited) << "the edit view never showed the demonstration edit";
    }
    fs::path catalog() const { return dir / "cat" / "catalog.sqlite"; }
};

// A click on the History tab of the left panel.
std::expected<void, std::string> click_history_tab(testing::DrivenWindow& window) {
    const float tab_width = (228.0f - 8) / 3;
    return window.click(int(10 + tab_width + 4 + tab_width / 2), 60);
}

TEST(HistoryWindow, AnOlderStepPickedInHistoryComesBackAndASnapshotIsSaved) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    DemoEdit demo(x);
    ASSERT_TRUE(demo.edited);
    testing::DrivenWindow& window = *demo.window;
    const fs::path catalog = demo.catalog();
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const std::uint32_t cx = kCx, cy = kCy, switch_x = kSwitchX, switch_y = kSwitchY;
    const auto& edited = demo.edited;

    // Switched off in the edits list: the unedited picture.
    ASSERT_TRUE(window.click(int(switch_x) + 4, int(switch_y)));
    const auto off = shot_when(window, [&](const Shot& s) {
        return s.at(switch_x, switch_y) != bytes_of(p.accent) && s.at(cx, cy) != edited->at(cx, cy);
    });
    ASSERT_TRUE(off) << "the switch did not turn the edit off";

    // History lists "Edit toggle", "Light" and "Original"; "Light" brings the edit back.
    ASSERT_TRUE(click_history_tab(window));
    std::vector<std::uint32_t> rows;
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) {
        rows = button_rows(s, p, 150);
        return rows.size() == 3;
    })) << "the History tab did not list three steps";
    ASSERT_TRUE(window.click(14, int(rows[1])));
    const auto back = shot_when(window, [&](const Shot& s) {
        return s.at(switch_x, switch_y) == bytes_of(p.accent) && s.at(cx, cy) == edited->at(cx, cy);
    });
    EXPECT_TRUE(back) << "the older step did not come back";

    // "+ Save snapshot": a row "Version 1" under the section's title, then "Light" and "Original"
    // ("Edit toggle" is the dimmed redo tail, no button), and the snapshot in the catalog.
    ASSERT_TRUE(window.click(225, 100));
    std::size_t shown = 0;
    EXPECT_TRUE(shot_when(window, [&](const Shot& s) {
        rows = button_rows(s, p, 110);
        shown = rows.size();
        return shown == 3 && rows[0] < 150;
    })) << "no snapshot row appeared: " << shown << " rows";
    auto cat = catalog::Catalog::open(catalog);
    ASSERT_TRUE(cat);
    auto photos = cat->snapshots(1);
    ASSERT_TRUE(photos);
    ASSERT_EQ(photos->size(), 1u);
    EXPECT_EQ((*photos)[0].name, "Version 1");
    ASSERT_EQ((*photos)[0].recipe.edits.size(), 1u);
    EXPECT_TRUE((*photos)[0].recipe.edits[0].enabled);
    auto history = cat->history(1);
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 2u) << "the jump back writes no history row";
    EXPECT_EQ((*history)[0].label, "Edit toggle");
    EXPECT_TRUE(window.running());
}

TEST(HistoryWindow, OriginalShowsTheUneditedPictureAndCtrlShiftZBringsTheEditBack) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    DemoEdit demo(x);
    ASSERT_TRUE(demo.edited);
    testing::DrivenWindow& window = *demo.window;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const std::uint32_t cx = kCx, cy = kCy;
    const auto& edited = demo.edited;

    // History: "Light", selected, above "Original".
    ASSERT_TRUE(click_history_tab(window));
    std::vector<std::uint32_t> rows;
    const auto listed = shot_when(window, [&](const Shot& s) {
        rows = button_rows(s, p, 150);
        return rows.size() == 2;
    });
    ASSERT_TRUE(listed) << "the History tab did not list Light and Original";
    ASSERT_TRUE(window.move_to(700, 600));
    // The rows as two pictures in turn agree on them: the first listing may be caught mid-layout.
    std::vector<std::uint32_t> last;
    const auto rested = shot_when(window, [&](const Shot& s) {
        std::vector<std::uint32_t> now = button_rows(s, p, 150);
        const bool same = now.size() == 2 && now == last;
        last = std::move(now);
        return same;
    });
    ASSERT_TRUE(rested);
    rows = last;
    EXPECT_NE(rested->at(12, rows[0]), rested->at(12, rows[1])) << "the current step drawn selected";

    // "Original": the unedited picture, the step above it dimmed (no button any more).
    ASSERT_TRUE(window.click(14, int(rows[1])));
    const auto original = shot_when(window, [&](const Shot& s) {
        return s.at(cx, cy) != edited->at(cx, cy) && button_rows(s, p, 150).size() == 1;
    });
    ASSERT_TRUE(original) << "Original did not show the unedited picture";

    // Ctrl+Shift+Z: the edit back, as it was.
    ASSERT_TRUE(window.move_to(700, 300));
    ASSERT_TRUE(window.key("ctrl+shift+z"));
    EXPECT_TRUE(shot_when(window, [&](const Shot& s) {
        return s.at(cx, cy) == edited->at(cx, cy) && button_rows(s, p, 150).size() == 2;
    })) << "Ctrl+Shift+Z did not bring the edit back";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
