// The crop frame on the canvas of the real window, used as a photographer uses it: C opens the
// crop tool over the whole picture with white handles at its corners, the bottom-right corner is
// dragged inwards, the shading shows the smaller frame, and Enter keeps it as one step "Crop".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "screenshot_probes.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/codecs/encode/rgba8_file.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "vantorel/ui/views/edit/canvas.hpp"
#include "window_shots.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::array<std::uint8_t, 4> kWhite{255, 255, 255, 255};

// Kept for a person to look at when $VANTOREL_UI_SHOTS names a folder.
void keep(const Shot& s, const char* name) {
    const char* folder = std::getenv("VANTOREL_UI_SHOTS");
    if (!folder || !*folder) return;
    (void)codecs::save_rgba8(fs::path(folder) / name, s.width, s.height, s.rgba);
}

// The grey quadrant (220) at the bottom right as the shade leaves it: 220 x (1 - 148 / 255).
bool shaded(const Shot& s, std::uint32_t x, std::uint32_t y) {
    const auto px = s.at(x, y);
    return px[0] > 80 && px[0] < 105 && px[1] > 80 && px[1] < 105;
}

TEST(CropCanvasWindow, ACornerDraggedInwardsShowsTheSmallerFrameAndEnterKeepsIt) {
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
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) { return s.at(500, 300)[0] > 150; }))
        << "the edit view never showed the photo";

    // The fitted photo; in crop mode it shows whole, the frame around all of it.
    const auto image = ui::views::canvas_geometry(edit_canvas_rect(), 600, 400, 600, true, 1, {0, 0}).image;
    const auto right = std::uint32_t(image.max.x), bottom = std::uint32_t(image.max.y);
    ASSERT_TRUE(window.key_held("c", 150ms));
    const auto opened = shot_when(window, [&](const Shot& s) {
        return crop_panel_shown(s, p) && s.at(right + 2, bottom + 2) == kWhite && !shaded(s, right - 40, bottom - 40);
    });
    ASSERT_TRUE(opened) << "C did not show the crop frame with its corner handle";
    keep(*opened, "crop_canvas_window_open.png");

    // The bottom-right corner pulled in by a quarter of the photo's width.
    const float w = image.max.x - image.min.x;
    const int to_x = int(image.max.x - 0.25f * w), to_y = int(image.max.y - 0.25f * (image.max.y - image.min.y));
    ASSERT_TRUE(window.grip_and_drag(int(right) - 2, int(bottom) - 2, to_x, to_y, 12, 300ms));
    // The corner's handle under the pointer, in the accent while hovered.
    const auto dragged = shot_when(window, [&](const Shot& s) {
        const auto handle = s.at(std::uint32_t(to_x) + 3, std::uint32_t(to_y) + 3);
        return shaded(s, right - 40, bottom - 40) && (handle == kWhite || handle == bytes_of(p.accent));
    });
    if (!dragged) {
        if (auto last = window.capture()) keep(Shot{last->width, last->height, last->pixels}, "crop_canvas_window_failed.png");
    }
    ASSERT_TRUE(dragged) << "the frame did not follow the corner";
    keep(*dragged, "crop_canvas_window_dragged.png");
    // Inside the smaller frame the photo shows unshaded; the top-left corner stays.
    EXPECT_GT(dragged->at(std::uint32_t(image.min.x) + 40, std::uint32_t(image.min.y) + 40)[0], 150);
    EXPECT_EQ(dragged->at(std::uint32_t(image.min.x) - 2, std::uint32_t(image.min.y) - 2), kWhite);

    ASSERT_TRUE(window.key_held("Return", 150ms));
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) { return !crop_panel_shown(s, p); })) << "Enter did not end it";

    auto cat = catalog::Catalog::open(catalog);
    ASSERT_TRUE(cat);
    auto history = cat->history(1);
    ASSERT_TRUE(history);
    ASSERT_FALSE(history->empty());
    EXPECT_EQ(history->front().label, "Crop");
    std::size_t crops = 0;
    for (const auto& row : *history) crops += row.label == "Crop";
    EXPECT_EQ(crops, 1u) << "one step for the drag";
    auto recipe = cat->load_recipe(1);
    ASSERT_TRUE(recipe);
    const auto& crop = recipe->geometry.crop;
    EXPECT_EQ(crop[0], 0);
    EXPECT_EQ(crop[1], 0);
    EXPECT_NEAR(crop[2], 0.75f, 0.02f);
    EXPECT_NEAR(crop[3], 0.75f, 0.02f);
    EXPECT_NEAR(crop[2], crop[3], 1e-5f) << "the photo's own proportions";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
