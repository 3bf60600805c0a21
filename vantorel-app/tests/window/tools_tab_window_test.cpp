// The Tools tab in the real window, used as a photographer uses it: a tool switched on from its
// card, the Exposure slider dragged with the preview following, and the drag undone with the keys.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "screenshot_probes.hpp"
#include "tools_tab_probes.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "window_shots.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// The summed brightness of a grid of points over the middle of the fitted photo.
long photo_brightness(const Shot& s) {
    long sum = 0;
    for (std::uint32_t y = 200; y <= 700; y += 50)
        for (std::uint32_t x = 350; x <= 1030; x += 40) {
            const auto px = s.at(x, y);
            sum += px[0] + px[1] + px[2];
        }
    return sum;
}

TEST(ToolsTabWindow, ASwitchAddsAToolTheSliderMovesThePreviewAndUndoTakesTheDragBack) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_quadrants(dir / "a.jpg", catalog);
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE,
                                             {"--catalog", catalog.string(), "--view", "edit", "--demo-edit"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // The pointer rests on the right panel, so no pixel readout moves the tab down.
    ASSERT_TRUE(window.move_to(1300, 890));
    std::vector<CardFrame> cards;
    const auto tab = [&](const Shot& s) {
        const auto box = search_box_top(s, p);
        if (!box || s.at(500, 300)[0] < 100) return false;
        cards = card_frames(s, p, *box + 80);
        return cards.size() >= 5;
    };
    // Read from two pictures that agree: the panel's rows above the cards settle over the first
    // frames, moving the cards up.
    std::vector<std::uint32_t> last_tops;
    const auto settled_tab = [&](const Shot& s) {
        if (!tab(s)) return false;
        std::vector<std::uint32_t> tops;
        for (const CardFrame& c : cards) tops.push_back(c.top);
        const bool same = tops == last_tops;
        last_tops = std::move(tops);
        return same;
    };
    const auto first = shot_when(window, settled_tab);
    ASSERT_TRUE(first) << "the edit view never showed the photo and the Tools tab";
    ASSERT_TRUE(cards[1].open) << "Light starts open";
    ASSERT_FALSE(cards[4].open) << "Color starts closed";
    const long start_brightness = photo_brightness(*first);

    // Color switched on from its card: the card opens with its rows. A click within one slow frame
    // is not seen: clicked again only while the switch still shows off.
    std::uint32_t color_header = cards[4].header_middle();
    const auto color_on = [&](const Shot& s) {
        return tab(s) && cards[4].open && cards[4].bottom - cards[4].top > 60 &&
               s.at(kToolsLeft + 8 + 5, color_header) == bytes_of(p.accent);
    };
    bool switched = false;
    for (int attempt = 0; attempt < 3 && !switched; ++attempt) {
        const auto now = shot_when(window, settled_tab);
        ASSERT_TRUE(now) << "the Tools tab went";
        color_header = cards[4].header_middle();
        if (now->at(kToolsLeft + 8 + 5, color_header) != bytes_of(p.accent)) {
            ASSERT_TRUE(window.click(int(kToolsLeft) + 8 + 13, int(color_header)));
        }
        switched = shot_when(window, color_on, std::chrono::seconds(6)).has_value();
    }
    EXPECT_TRUE(switched) << "the Color card did not switch on and open";

    // Exposure, the Light card's first row, dragged towards its right end: the photo brightens.
    const int row = int(cards[1].header_middle()) + 9 + 6 + 12;
    ASSERT_TRUE(window.drag(1270, row, 1348, row, 10));
    ASSERT_TRUE(window.move_to(1300, 890));
    const auto brighter = shot_when(window, [&](const Shot& s) { return photo_brightness(s) > start_brightness + 3000; });
    EXPECT_TRUE(brighter) << "the preview did not follow the slider";

    // Cmd+Z (Ctrl on this platform) takes the whole drag back in one step. A key pressed and let go
    // within one slow frame is not seen: it is pressed again then (a second undo would take back
    // the neutral Color edit, which changes no pixel).
    long last = brighter ? photo_brightness(*brighter) : 0;
    bool undone = false;
    for (int attempt = 0; attempt < 3 && !undone; ++attempt) {
        ASSERT_TRUE(window.key_held("ctrl+z", std::chrono::milliseconds(150)));
        const auto back = [&](const Shot& s) {
            last = photo_brightness(s);
            return std::abs(last - start_brightness) < 300;
        };
        undone = shot_when(window, back, std::chrono::seconds(8)).has_value();
    }
    EXPECT_TRUE(undone) << "undo did not bring the photo back to the demonstration edit: " << last << " against "
                        << start_brightness << ", dragged " << (brighter ? photo_brightness(*brighter) : 0);
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
