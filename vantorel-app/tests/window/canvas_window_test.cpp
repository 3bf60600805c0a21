// The edit view's canvas in the real window, driven as a user drives it: "100 %" clicked, the photo
// dragged, the compare mode switched on the toolbar.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "screenshot_probes.hpp"
#include "window_capture.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// The window's first full-size picture for which `ready` holds.
template <class Ready>
std::optional<Shot> shot_when(testing::DrivenWindow& window, Ready ready) {
    auto picture = capture_when(window, [&](const codecs::Rgba8Image& i) { return i.width == kWidth && ready(shot_of(i)); });
    if (!picture) return std::nullopt;
    return shot_of(*picture);
}

// A 2000 x 1400 JPEG of four quadrants (red, green / blue, light grey): larger than the canvas at
// 100 %, so it can be dragged.
void write_large_quadrants(const fs::path& path) {
    constexpr std::uint32_t w = 2000, h = 1400;
    std::vector<std::uint8_t> rgba;
    rgba.reserve(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const bool top = y < h / 2, left = x < w / 2;
            if (top && left) rgba.insert(rgba.end(), {200, 40, 40, 255});
            else if (top) rgba.insert(rgba.end(), {40, 180, 60, 255});
            else if (left) rgba.insert(rgba.end(), {40, 60, 200, 255});
            else rgba.insert(rgba.end(), {220, 220, 220, 255});
        }
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(path, w, h, rgba, ExportOptions()));
}

bool red(const std::array<std::uint8_t, 4>& px) { return px[0] > 150 && px[1] < 90 && px[2] < 90; }
bool green(const std::array<std::uint8_t, 4>& px) { return px[1] > 140 && px[0] < 90 && px[2] < 110; }

TEST(CanvasWindow, FullSizeByItsButtonThenADragPansAndSplitShowsItsDivider) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "large.jpg";
    write_large_quadrants(photo);
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    {
        auto cat = catalog::Catalog::open(catalog);
        ASSERT_TRUE(cat);
        ASSERT_TRUE(catalog::import::import_files(*cat, std::vector<fs::path>{fs::canonical(photo)}));
    }
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "edit"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const ui::views::Rect canvas = edit_canvas_rect();
    const float cx = (canvas.min.x + canvas.max.x) / 2, cy = (canvas.min.y + canvas.max.y) / 2 - 6;

    // Fitted: the quadrants meet at the middle, the canvas around the picture.
    auto fitted = shot_when(window, [&](const Shot& s) { return red(s.at(std::uint32_t(cx) - 150, std::uint32_t(cy) - 100)); });
    ASSERT_TRUE(fitted) << "the edit view never showed the photo";
    EXPECT_EQ(fitted->at(std::uint32_t(cx), std::uint32_t(canvas.min.y) + 10), bytes_of(p.canvas));

    // "100 %", the toolbar's last button: the photo fills the canvas, one file pixel per point.
    const auto buttons = runs_off(*fitted, 43, std::uint32_t(cx), std::uint32_t(canvas.max.x), p.bar, 20);
    ASSERT_FALSE(buttons.empty());
    const auto [first, last] = buttons.back();
    ASSERT_TRUE(window.click(int(first + last) / 2, 53));
    auto full = shot_when(window, [&](const Shot& s) {
        return s.at(std::uint32_t(cx), std::uint32_t(canvas.min.y) + 10) != bytes_of(p.canvas);
    });
    ASSERT_TRUE(full) << "100 % never filled the canvas";
    EXPECT_TRUE(red(full->at(std::uint32_t(cx) - 40, std::uint32_t(cy) - 40)));
    EXPECT_TRUE(green(full->at(std::uint32_t(cx) + 40, std::uint32_t(cy) - 40)));
    EXPECT_TRUE(red(full->at(std::uint32_t(canvas.min.x) + 4, std::uint32_t(canvas.min.y) + 4)));

    // A drag 200 points to the left moves the picture with the pointer.
    // Held still at both ends, so a slow frame sees the press and the moves before the release.
    ASSERT_TRUE(window.grip_and_drag(int(cx) + 100, int(cy) + 100, int(cx) - 100, int(cy) + 100, 10,
                                     std::chrono::milliseconds(400)));
    auto panned = shot_when(window, [&](const Shot& s) {
        return green(s.at(std::uint32_t(cx) - 150, std::uint32_t(cy) - 40));
    });
    ASSERT_TRUE(panned) << "the drag never moved the photo";
    EXPECT_TRUE(red(panned->at(std::uint32_t(cx) - 240, std::uint32_t(cy) - 40)));

    // "Split", the second button: the white divider through the middle of the photo.
    const auto left_buttons = runs_off(*panned, 43, std::uint32_t(canvas.min.x) + 1, std::uint32_t(cx), p.bar, 20);
    ASSERT_GE(left_buttons.size(), 2u);
    ASSERT_TRUE(window.click(int(left_buttons[1].first + left_buttons[1].second) / 2, 53));
    // The image's middle, panned by the drag: about 200 points, less what the frames before the
    // toolkit's drag threshold took (how many depends on how the pointer events were batched).
    const float line_x = cx - 200;
    auto split = shot_when(window, [&](const Shot& s) {
        int white = 0;
        for (std::uint32_t x = std::uint32_t(line_x) - 2; x <= std::uint32_t(line_x) + 40; ++x)
            white += s.at(x, std::uint32_t(cy) - 120) == std::array<std::uint8_t, 4>{255, 255, 255, 255};
        return white >= 1;
    });
    EXPECT_TRUE(split) << "Split never showed its divider";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
