// AI enlarge in the real window: the Enlarge card after the Quality group's tool cards, and its
// "2x" button clicked as a photographer clicks it, making a TIFF beside the photo that joins the
// library.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "screenshot_probes.hpp"
#include "tools_tab_probes.hpp"
#include "vantorel/ai/runtime.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "window_shots.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// The factor buttons of the card: runs of their `surface` fill along the row through their
// middles (the text between their edges is off the fill too, so a run is one button's inside).
std::vector<std::pair<std::uint32_t, std::uint32_t>> enlarge_buttons(const Shot& s, const ui::theme::Palette& p,
                                                                   const CardFrame& card, std::uint32_t* row) {
    const auto buttons_at = [&](std::uint32_t y) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> buttons;
        std::optional<std::uint32_t> start;
        for (std::uint32_t x = kToolsLeft + 2; x < kToolsLeft + 200; ++x) {
            const bool fill = s.at(x, y) != bytes_of(p.panel);
            if (fill && !start) start = x;
            if (!fill && start) {
                if (x - *start >= 20) buttons.emplace_back(*start, x - 1);
                start.reset();
            }
        }
        if (buttons.size() != 3 || s.at(buttons[0].first + 2, y) != bytes_of(p.surface)) buttons.clear();
        return buttons;
    };
    // The lowest row of three buttons, then up to its top: the row's middle is where a click lands.
    for (std::uint32_t y = card.bottom; y > card.top; --y) {
        auto buttons = buttons_at(y);
        if (buttons.empty()) continue;
        std::uint32_t top = y;
        while (top > card.top && !buttons_at(top - 1).empty()) --top;
        *row = (top + y) / 2;
        return buttons;
    }
    return {};
}

testing::ProcessResult run_screenshot(const testing::Xvfb& x, std::vector<std::string> more) {
    std::vector<std::string> args{"/usr/bin/timeout", "120", VANTOREL_NATIVE};
    args.insert(args.end(), more.begin(), more.end());
    return testing::run_process(args, {x.display_variable(), "WAYLAND_DISPLAY"});
}

std::int64_t photos_with_path(const fs::path& catalog_file, const fs::path& path) {
    auto cat = catalog::Catalog::open(catalog_file);
    if (!cat) return -1;
    auto listed = cat->query_photos(catalog::GridQuery{});
    if (!listed) return -1;
    std::int64_t n = 0;
    for (const auto& row : *listed) n += row.path == path.string();
    return n;
}

TEST(EnlargeWindow, TheCardFollowsTheQualityCardsAndTwoTimesAddsATiffBesideThePhoto) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    if (auto runtime = ai::init_onnx_runtime(); !runtime)
        GTEST_SKIP() << "no ONNX Runtime (scripts/setup): " << runtime.error().message();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    fs::create_directories(dir / "photos");
    const fs::path photo = dir / "photos" / "a.jpg";
    import_quadrants(photo, catalog);
    const std::vector<std::uint8_t> original = file_bytes(photo);
    const fs::path models = dir / "models";
    fs::create_directories(models);
    testing::copy_stand_in("upscale_nearest.onnx", models, "upscale.onnx");
    const std::vector<std::string> start{"--catalog", catalog.string(), "--models", models.string(), "--view", "edit",
                                         "--open-tool", "aisharpen"};
    const ui::theme::Palette& p = ui::theme::dark_palette();

    // The screenshot with the Quality group's tools shown: their four cards, AI sharpen open,
    // then the Enlarge card's panel inside its line with the three buttons.
    const fs::path shot_file = dir / "quality.png";
    std::vector<std::string> shoot = start;
    shoot.insert(shoot.end(), {"--screenshot", shot_file.string()});
    const auto r = run_screenshot(x, shoot);
    ASSERT_EQ(r.status, 0) << r.err;
    const Shot shot = read_shot(shot_file);
    const auto box = search_box_top(shot, p);
    ASSERT_TRUE(box);
    const std::vector<CardFrame> cards = card_frames(shot, p, *box + 80);
    ASSERT_EQ(cards.size(), 5u) << "Raw detail, AI noise removal, AI sharpen, Restore old photo, Enlarge";
    EXPECT_TRUE(cards[2].open) << "AI sharpen";
    const CardFrame& card = cards[4];
    EXPECT_FALSE(card.open) << "the card's own colours: panel inside line";
    EXPECT_EQ(shot.at(kToolsLeft + 100, card.top), bytes_of(p.line));
    EXPECT_EQ(shot.at(kToolsLeft + 100, card.top + 2), bytes_of(p.panel));
    std::uint32_t row = 0;
    const auto buttons = enlarge_buttons(shot, p, card, &row);
    ASSERT_EQ(buttons.size(), 3u) << "2x, 4x and 6x in one row";
    EXPECT_GT(buttons[1].first, buttons[0].second);
    EXPECT_GT(buttons[2].first, buttons[1].second);

    // The window itself: "2x" clicked, the TIFF written beside the photo and added to the library.
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, start);
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    ASSERT_TRUE(window.move_to(1300, 890));
    std::string seen;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> live;
    std::uint32_t live_row = 0;
    // The same row in two pictures running: the panel has settled (a pixel readout shown while the
    // pointer was still over the photo moves the tab down).
    std::optional<std::uint32_t> last_row;
    const auto shown = shot_when(window, [&](const Shot& s) {
        const auto top = search_box_top(s, p);
        if (!top) return false;
        const auto now = card_frames(s, p, *top + 80);
        live = now.size() == 5 ? enlarge_buttons(s, p, now[4], &live_row) : decltype(live){};
        seen = fmt::format("{} cards, {} buttons", now.size(), live.size());
        const bool settled = last_row == live_row;
        last_row = live.size() == 3 ? std::optional(live_row) : std::nullopt;
        return live.size() == 3 && settled;
    });
    ASSERT_TRUE(shown) << "the edit view never showed the Enlarge card after four cards: " << seen;
    const fs::path out = fs::canonical(dir / "photos") / "a-2x.tif";
    const int two_x = int(live[0].first + live[0].second) / 2;
    // A click within one slow frame is not seen: clicked again while nothing has started.
    bool written = false;
    for (int attempt = 0; attempt < 3 && !written; ++attempt) {
        if (attempt == 0 || !fs::exists(dir / "photos" / "a-2x.tif")) {
            ASSERT_TRUE(window.click(two_x, int(live_row)));
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(attempt == 0 ? 8 : 60);
        while (!written && std::chrono::steady_clock::now() < end) {
            written = photos_with_path(catalog, out) == 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    if (!written) {
        std::string seen_files, seen_rows;
        for (const auto& entry : fs::directory_iterator(dir / "photos")) seen_files += entry.path().filename().string() + " ";
        if (auto cat = catalog::Catalog::open(catalog))
            if (auto listed = cat->query_photos(catalog::GridQuery{}))
                for (const auto& row : *listed) seen_rows += row.path + " ";
        keep_window(window, "enlarge_window_not_written");
        FAIL() << "no a-2x.tif joined the library after clicks at " << two_x << ", " << live_row << "; files: " << seen_files
               << "; rows: " << seen_rows;
    }
    auto big = codecs::decode_still(out);
    ASSERT_TRUE(big) << big.error().message();
    EXPECT_EQ(big->width, 1200u);
    EXPECT_EQ(big->height, 800u);
    EXPECT_EQ(file_bytes(photo), original) << "the photo's own file is unchanged";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
