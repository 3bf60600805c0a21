// The crop tool in the real window, used as a photographer uses it: C opens it, X swaps the sides,
// Escape puts the crop back, the toolbar's button opens it again, the Angle slider is dragged and
// Enter keeps the result; the catalog holds one step for each change.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "screenshot_probes.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/edit_view.hpp"
#include "window_shots.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool original_selected(const Shot& s, const ui::theme::Palette& p) { return original_chip_fill(s, p) > 300; }
// The histogram shows again: the crop tool has ended.
bool histogram_shown(const Shot& s, const ui::theme::Palette& p) { return histogram_fill_pixels(s, p) > 1000; }

// The first slider's rail (Angle) down the panel at x, between the LEVEL and PERSPECTIVE titles.
std::optional<std::uint32_t> angle_rail(const Shot& s, const ui::theme::Palette& p, std::uint32_t x) {
    for (std::uint32_t y = 150; y < 500; ++y)
        if (s.at(x, y) == bytes_of(p.slider_track)) return y + 1;
    return std::nullopt;
}

TEST(CropWindow, KeysButtonsAndTheAngleSliderChangeTheCropOneStepAtATime) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    const fs::path photo = dir / "quadrants.jpg";
    import_quadrants(photo, catalog);
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "edit"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();

    // The photo open with its histogram.
    const auto first = shot_when(window, [&](const Shot& s) {
        return s.at(500, 300)[0] > 150 && histogram_shown(s, p);
    });
    ASSERT_TRUE(first) << "the edit view never showed the photo";

    // C: the crop panel in place of the histogram and the tool cards, "Original" selected.
    ASSERT_TRUE(window.key_held("c", 150ms));
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) { return crop_panel_shown(s, p) && original_selected(s, p); }))
        << "C did not open the crop panel";
    // X: the sides swapped, a fixed ratio that no chip holds.
    ASSERT_TRUE(window.key_held("x", 150ms));
    EXPECT_TRUE(shot_when(window, [&](const Shot& s) { return crop_panel_shown(s, p) && !original_selected(s, p); }))
        << "X did not swap the sides";
    // Escape: the crop put back, the histogram again.
    ASSERT_TRUE(window.key_held("Escape", 150ms));
    EXPECT_TRUE(shot_when(window, [&](const Shot& s) { return histogram_shown(s, p); }))
        << "Escape did not end the crop tool";

    // The toolbar's crop button, right of "Before" (the fourth text button's fill at y 44).
    const auto buttons = runs_off(*first, 44, 258, 700, p.bar, 15);
    ASSERT_EQ(buttons.size(), 4u) << "Edit, Split, Side, Before";
    const float icon = ui::widgets::icon_button_size(ui::views::kToolbarIcon).x;
    const int crop_x = int(float(buttons[3].second + 1) + 12 + icon / 2);
    ASSERT_TRUE(window.click(crop_x, 53));
    const auto opened = shot_when(window, [&](const Shot& s) { return crop_panel_shown(s, p) && original_selected(s, p); });
    ASSERT_TRUE(opened) << "the toolbar's button did not open the crop panel with the geometry put back";

    // The Angle slider dragged to the right: the picture turns on the canvas.
    const std::uint32_t rail_x = 1250;
    const auto rail = angle_rail(*opened, p, rail_x);
    ASSERT_TRUE(rail) << "no Angle slider";
    const std::uint32_t corner_x = 284, corner_y = 166;  // inside the fitted photo's red top-left corner
    const auto red = opened->at(corner_x, corner_y);
    ASSERT_GT(red[0], 150);
    // From the knob at 0 (the rail's middle, about 1309) to the right.
    ASSERT_TRUE(window.drag(1312, int(*rail), 1352, int(*rail), 10));
    EXPECT_TRUE(shot_when(window, [&](const Shot& s) { return s.at(corner_x, corner_y) != red; }))
        << "the picture did not turn";
    // Enter keeps it: the tool ends, the picture stays turned.
    ASSERT_TRUE(window.key_held("Return", 150ms));
    const auto kept = shot_when(window, [&](const Shot& s) { return histogram_shown(s, p); });
    ASSERT_TRUE(kept) << "Enter did not end the crop tool";

    auto cat = catalog::Catalog::open(catalog);
    ASSERT_TRUE(cat);
    auto history = cat->history(1);
    ASSERT_TRUE(history);
    std::vector<std::string> labels;
    for (const auto& row : *history) labels.push_back(row.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Crop: Angle", "Crop: cancelled", "Crop: swap sides"}))
        << "newest first: one step per change";
    auto recipe = cat->load_recipe(1);
    ASSERT_TRUE(recipe);
    EXPECT_GT(recipe->geometry.angle, 0);
    EXPECT_EQ(recipe->geometry.aspect, "original");
    EXPECT_LT(recipe->geometry.crop[2], 1.0f) << "the crop fitted inside the turned picture";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
