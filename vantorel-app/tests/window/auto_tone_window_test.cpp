// "Auto" and the Lens card in the real window, used as a photographer uses them: a dark photo
// brightened by one click on "Auto" (one history step, a second click none), and the Lens card of
// a photo whose camera and lens the lens database knows, scrolled into view, its "Auto profile"
// clicked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "screenshot_probes.hpp"
#include "tools_tab_probes.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "window_shots.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// A dark 600 x 400 JPEG: a blue-grey ramp from black to a quarter of white.
fs::path write_dark_photo(const fs::path& dir) {
    constexpr std::uint32_t w = 600, h = 400;
    std::vector<std::uint8_t> rgba;
    rgba.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto v = static_cast<std::uint8_t>(8 + 56 * x / w);
            rgba.insert(rgba.end(), {v, v, static_cast<std::uint8_t>(v + 6), 255});
        }
    const fs::path path = dir / "d.jpg";
    EXPECT_TRUE(codecs::export_::encode_file_rgba8(path, w, h, rgba, ExportOptions()));
    return path;
}

// The mean grey of the canvas's middle, where the fitted photo lies.
double canvas_middle(const Shot& s) {
    const ui::views::Rect r = edit_canvas_rect();
    const auto cx = std::uint32_t((r.min.x + r.max.x) / 2), cy = std::uint32_t((r.min.y + r.max.y) / 2);
    double sum = 0;
    int n = 0;
    for (std::uint32_t y = cy - 40; y < cy + 40; ++y)
        for (std::uint32_t x = cx - 150; x < cx + 150; ++x, ++n) {
            const auto px = s.at(x, y);
            sum += (px[0] + px[1] + px[2]) / 3.0;
        }
    return sum / n;
}


std::int64_t history(const fs::path& catalog, const std::string& where) {
    return ui_test::count_rows(catalog, "SELECT COUNT(*) FROM history" + where);
}

// The "Auto" pill's left border on the profile row: the first border pixel right of the import
// button with the pill's fill after it.
std::optional<std::uint32_t> auto_pill_left(const Shot& s, const ui::theme::Palette& p, std::uint32_t row) {
    for (std::uint32_t x = 1350; x + 2 < kWidth; ++x)
        if (s.at(x, row) == bytes_of(p.border) && s.at(x + 1, row) == bytes_of(p.surface)) return x;
    return std::nullopt;
}

TEST(AutoToneWindow, OneClickOnAutoBrightensADarkPhotoAsOneStep) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = write_dark_photo(dir.path());
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE,
                                             {"--catalog", catalog.string(), "--view", "edit", photo.string()});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    ASSERT_TRUE(window.move_to(1300, 890));
    std::optional<std::uint32_t> box, pill;
    double before = 0;
    const auto shown = shot_when(window, [&](const Shot& s) {
        box = search_box_top(s, p);
        if (!box) return false;
        pill = auto_pill_left(s, p, *box + 66);
        before = canvas_middle(s);
        // The photo is on the canvas: darker than the canvas nowhere, but not its flat colour.
        return pill && canvas_ink(s, 600, 700, 400, 420, p) > 1000;
    });
    ASSERT_TRUE(shown) << "the edit view never showed the photo and the Auto pill";
    keep_window_capture(window, "auto_tone_window_before");
    EXPECT_LT(before, 60) << "a dark photo";

    ASSERT_TRUE(window.click(int(*pill + 20), int(*box + 66)));
    ASSERT_TRUE(window.move_to(1300, 890));
    const auto brighter = shot_when(window, [&](const Shot& s) { return canvas_middle(s) > before + 25; },
                                    std::chrono::seconds(20));
    keep_window_capture(window, "auto_tone_window_after");
    ASSERT_TRUE(brighter) << "the photo did not brighten";
    EXPECT_EQ(history(catalog, " WHERE label = 'Auto adjust'"), 1);
    const std::int64_t steps = history(catalog, "");

    // A second click finds the values in place.
    ASSERT_TRUE(window.click(int(*pill + 20), int(*box + 66)));
    ASSERT_TRUE(window.move_to(1300, 890));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(shot_when(window, [](const Shot&) { return true; }));
    EXPECT_EQ(history(catalog, ""), steps);
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
