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
    std::optional<std::uint32_t> box, pill, last_box;
    double before = 0;
    const auto shown = shot_when(window, [&](const Shot& s) {
        box = search_box_top(s, p);
        // The same search box in two pictures running: the panel has settled (a pixel readout shown
        // while the pointer was still over the photo moves the tab down).
        const bool settled = box && box == last_box;
        last_box = box;
        if (!settled) return false;
        pill = auto_pill_left(s, p, *box + 66);
        before = canvas_middle(s);
        // The photo is on the canvas, not its flat colour.
        return pill && canvas_ink(s, 600, 700, 400, 420, p) > 1000;
    });
    ASSERT_TRUE(shown) << "the edit view never showed the photo and the Auto pill";
    keep_window(window, "auto_tone_window_before");
    EXPECT_LT(before, 60) << "a dark photo";

    ASSERT_TRUE(window.click(int(*pill + 20), int(*box + 66)));
    ASSERT_TRUE(window.move_to(1300, 890));
    const auto brighter = shot_when(window, [&](const Shot& s) { return canvas_middle(s) > before + 25; },
                                    std::chrono::seconds(20));
    keep_window(window, "auto_tone_window_after");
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

// The tops of the enabled pills below `from` along column x: two rows of the pill border 20 to 22
// rows apart with none between (the label may cross the column); a disabled pill's border is faded.
std::vector<std::uint32_t> enabled_pills(const Shot& s, const ui::theme::Palette& p, std::uint32_t x,
                                         std::uint32_t from) {
    const auto border = [&](std::uint32_t y) { return s.at(x, y) == bytes_of(p.border); };
    std::vector<std::uint32_t> tops;
    for (std::uint32_t y = from; y + 24 < kHeight; ++y) {
        if (!border(y) || border(y + 1)) continue;
        for (std::uint32_t end = y + 20; end <= y + 22; ++end) {
            bool clear = true;
            for (std::uint32_t k = y + 1; k < end && clear; ++k) clear = !border(k);
            if (clear && border(end)) {
                tops.push_back(y);
                y = end;
                break;
            }
        }
    }
    return tops;
}

TEST(AutoToneWindow, TheLensCardScrolledIntoViewAppliesTheMatchedProfile) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = write_dark_photo(dir.path());
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    {
        auto cat = catalog::Catalog::open(catalog);
        ASSERT_TRUE(cat);
        ASSERT_TRUE(catalog::import::import_files(*cat, std::vector<fs::path>{fs::canonical(photo)}));
    }
    testing::exec_sql(catalog, "UPDATE photo SET camera = 'Canon EOS M50', lens = 'EF-M18-55mm f/3.5-5.6 IS STM', "
                               "focal = 18, aperture = 3.5");
    auto made = testing::DrivenWindow::start(
        x, VANTOREL_NATIVE,
        {"--catalog", catalog.string(), "--view", "edit", "--open-tool", "lens", "--photo", "d.jpg"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    ASSERT_TRUE(window.move_to(1300, 890));
    std::optional<std::uint32_t> box;
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) { return (box = search_box_top(s, p)).has_value(); }));
    // The Lens card lies below the open Light and White balance cards: the wheel brings it up.
    constexpr std::uint32_t kPillColumn = 1400;  // inside both pills
    std::vector<std::uint32_t> pills;
    const auto header = [&](const Shot& s) {
        pills = enabled_pills(s, p, kPillColumn, *box + 90);
        return pills.size() >= 2 && pills[1] - pills[0] < 40;
    };
    bool found = false;
    for (int wheel = 0; wheel < 30 && !found; ++wheel) {
        ASSERT_TRUE(window.click(1250, 700, 5));
        found = shot_when(window, header, std::chrono::seconds(2)).has_value();
    }
    if (!found) keep_window(window, "auto_tone_window_no_lens_header");
    ASSERT_TRUE(found) << "no Lens card with two enabled pills came into view";
    // Read from two pictures that agree: wheel steps a slow frame has not yet taken still move the cards.
    ASSERT_TRUE(window.move_to(1300, 890));
    std::vector<std::uint32_t> last_pills;
    const auto settled_header = [&](const Shot& s) {
        if (!header(s)) return false;
        const bool same = pills == last_pills;
        last_pills = pills;
        return same;
    };
    ASSERT_TRUE(shot_when(window, settled_header, std::chrono::seconds(10)));
    keep_window(window, "auto_tone_window_lens_card");

    const std::string label = " WHERE label = 'Lens profile: Canon EF-M 18-55mm f/3.5-5.6 IS STM'";
    ASSERT_EQ(history(catalog, label), 0);
    ASSERT_TRUE(window.click(int(kPillColumn - 30), int(pills[0] + 11)));
    ASSERT_TRUE(window.move_to(1300, 890));
    bool applied = false;
    for (int i = 0; i < 200 && !applied; ++i) {
        applied = history(catalog, label) == 1;
        if (!applied) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    keep_window(window, "auto_tone_window_lens_applied");
    EXPECT_TRUE(applied) << "Auto profile recorded no step";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
