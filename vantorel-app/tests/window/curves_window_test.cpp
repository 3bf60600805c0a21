// The tone curve and colour grading editors in the real window, used as a photographer uses them:
// the Curves card opened at the start, a point pulled up from the middle of the curve (the photo
// brightens), then taken back with the undo keys in one step; the Color grading card's shadows
// wheel dragged from its centre downwards (the puck follows), undone the same way.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "screenshot_probes.hpp"
#include "tools_tab_probes.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "vantorel/ui/views/edit/curves_ui.hpp"
#include "vantorel/ui/views/edit/editors.hpp"
#include "window_shots.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;
namespace cu = ui::views::curves_ui;
namespace editors = ui::views::editors;
using Px = std::array<std::uint8_t, 4>;

bool near(const Px& a, ui::gui::Rgba b, int tolerance) {
    return std::abs(a[0] - b.r) <= tolerance && std::abs(a[1] - b.g) <= tolerance && std::abs(a[2] - b.b) <= tolerance;
}

// The program on the quadrants photo with the tool's card opened at the start.
std::expected<std::unique_ptr<testing::DrivenWindow>, std::string> start_with_card(const testing::Xvfb& x,
                                                                                   const fs::path& dir,
                                                                                   const std::string& tool) {
    const fs::path photo = dir / "q.jpg";
    import_quadrants(photo, dir / "cat" / "catalog.sqlite");
    return testing::DrivenWindow::start(x, VANTOREL_NATIVE,
                                        {"--catalog", (dir / "cat" / "catalog.sqlite").string(), "--view", "edit",
                                         "--open-tool", tool});
}

// The curve area in the tools column: its outline's top-left and width.
struct Area {
    std::uint32_t left = 0, top = 0, width = 0;
    std::uint32_t bottom() const { return top + std::uint32_t(cu::kAreaHeight) - 1; }
    // The screen point of a curve position.
    std::pair<int, int> at(float x, float y) const {
        return {int(float(left) + x * float(width)), int(float(bottom()) + 1 - y * cu::kAreaHeight)};
    }
};
std::optional<Area> curve_area(const Shot& s, const ui::theme::Palette& p) {
    const Px border = bytes_of(p.border), canvas = bytes_of(p.canvas);
    const std::uint32_t x = kToolsLeft + 60;
    for (std::uint32_t y = 200; y + 160 < s.height; ++y) {
        if (!(s.at(x, y) == border && s.at(x, y + 2) == canvas && s.at(x, y + std::uint32_t(cu::kAreaHeight) - 1) == border))
            continue;
        // The sides along a row below the rounded corners: the outline between the fill and the card
        // (the light theme's grid has the outline's colour).
        const std::uint32_t row = y + 20;
        std::uint32_t left = x, right = x;
        while (left > kToolsLeft && !(s.at(left, row) == border && s.at(left + 1, row) == canvas && s.at(left - 1, row) != canvas)) --left;
        while (right + 1 < s.width && !(s.at(right, row) == border && s.at(right - 1, row) == canvas && !(s.at(right + 1, row) == canvas))) ++right;
        return Area{left, y, right + 1 - left};
    }
    return std::nullopt;
}

// Whether the curve passes within two pixels of the curve position.
bool curve_at(const Shot& s, const Area& a, float x, float y, const ui::theme::Palette& p) {
    const auto [px, py] = a.at(x, y);
    for (int dy = -2; dy <= 2; ++dy)
        if (near(s.at(std::uint32_t(px), std::uint32_t(py + dy)), p.text, 40)) return true;
    return false;
}

TEST(CurvesWindow, APointPulledUpFromTheMiddleLiftsTheCurveAndUndoTakesTheDragBackAtOnce) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    auto made = start_with_card(x, dir.path(), "curves");
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    ASSERT_TRUE(window.move_to(700, 890));

    // The tools column settles after the start (the photo's rows arrive): the same place twice.
    std::optional<Area> area, seen;
    const auto shown = shot_when(window, [&](const Shot& s) {
        const std::optional<Area> found = curve_area(s, p);
        const bool settled = found && seen && found->left == seen->left && found->top == seen->top &&
                             found->width == seen->width;
        seen = found;
        area = found;
        return settled && curve_at(s, *area, 0.5f, 0.5f, p);
    });
    ASSERT_TRUE(shown) << "the open Curves card shows no curve area with its identity curve";
    EXPECT_GT(area->width, 200u);
    EXPECT_FALSE(curve_at(*shown, *area, 0.5f, 0.75f, p));
    // The red quadrant's green (40) before: a lifted midtone curve raises it.
    const ui::views::Rect canvas = edit_canvas_rect();
    const std::uint32_t red_x = std::uint32_t(canvas.min.x + (canvas.max.x - canvas.min.x) * 0.3f);
    const std::uint32_t red_y = std::uint32_t(canvas.min.y + (canvas.max.y - canvas.min.y) * 0.35f);
    const Px red_before = shown->at(red_x, red_y);
    ASSERT_GT(red_before[0], 150) << "the red quadrant";

    // Pressed below the curve's middle (a new point there) and pulled up to three quarters.
    const auto [fx, fy] = area->at(0.5f, 0.25f);
    const auto [tx, ty] = area->at(0.5f, 0.75f);
    ASSERT_TRUE(window.drag_and_hold(fx, fy, tx, ty, 10, std::chrono::milliseconds(300)));
    ASSERT_TRUE(window.move_to(700, 890));
    const auto lifted = shot_when(window, [&](const Shot& s) {
        const auto now = curve_area(s, p);
        return now && curve_at(s, *now, 0.5f, 0.75f, p) && s.at(red_x, red_y)[1] > red_before[1] + 20;
    });
    ASSERT_TRUE(lifted) << "the curve did not follow the drag, or the photo did not brighten";
    // The new point's knob where the drag ended.
    EXPECT_TRUE(near(lifted->at(std::uint32_t(tx), std::uint32_t(ty)), p.knob, 40));

    // Ctrl+Z takes the whole drag back at once.
    bool undone = false;
    for (int attempt = 0; attempt < 3 && !undone; ++attempt) {
        ASSERT_TRUE(window.key_held("ctrl+z", std::chrono::milliseconds(150)));
        undone = shot_when(window, [&](const Shot& s) {
                     const auto now = curve_area(s, p);
                     return now && curve_at(s, *now, 0.5f, 0.5f, p) && !curve_at(s, *now, 0.5f, 0.75f, p) &&
                            std::abs(int(s.at(red_x, red_y)[1]) - int(red_before[1])) <= 4;
                 }, std::chrono::seconds(8)).has_value();
    }
    EXPECT_TRUE(undone) << "undo did not bring the identity curve back";
    EXPECT_TRUE(window.running());
}

// The "All" tab's wheels: each one's centre, from its ring's hue-0 and hue-180 strokes and its
// resting puck.
std::vector<std::pair<float, float>> wheel_centres(const Shot& s) {
    std::vector<std::pair<float, float>> out;
    struct Run {
        std::uint32_t x0, x1;
        double ys = 0;
        int n = 0;
    };
    const auto runs = [&](ui::gui::Rgba colour) {
        std::vector<Run> found;
        for (std::uint32_t x = kToolsLeft; x < s.width; ++x)
            for (std::uint32_t y = 200; y < s.height; ++y) {
                if (!near(s.at(x, y), colour, 3)) continue;
                if (!found.empty() && found.back().x1 + 2 >= x) found.back().x1 = x;
                else found.push_back({x, x});
                found.back().ys += y;
                ++found.back().n;
            }
        return found;
    };
    const auto right = runs(editors::ring_colour(0)), left = runs(editors::ring_colour(12));
    if (right.size() != 3 || left.size() != 3) return out;
    for (std::size_t j = 0; j < 3; ++j) {
        // Across, the ring's two sides; down, the resting puck's white disc near the ring's middle.
        const float cx = (float(left[j].x0) + float(right[j].x1) + 1) / 2;
        const double ring_y = (left[j].ys / left[j].n + right[j].ys / right[j].n) / 2;
        double ys = 0;
        int n = 0;
        for (std::uint32_t y = std::uint32_t(ring_y - 20); y < std::uint32_t(ring_y + 20); ++y)
            for (std::uint32_t x = std::uint32_t(cx - 6); x < std::uint32_t(cx + 6); ++x)
                if (near(s.at(x, y), editors::puck_colour(0, 0), 6)) {
                    ys += y;
                    ++n;
                }
        if (n == 0) return {};
        out.emplace_back(cx, float(ys / n) + 0.5f);
    }
    return out;
}

TEST(CurvesWindow, ADragDownFromTheShadowWheelsCentreMovesItsPuckAndUndoTakesItBack) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    auto made = start_with_card(x, dir.path(), "grade");
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    ASSERT_TRUE(window.move_to(700, 890));
    // The tools column settles after the start: the same centres twice.
    std::vector<std::pair<float, float>> wheels;
    const auto shown = shot_when(window, [&](const Shot& s) {
        const auto found = wheel_centres(s);
        const bool settled = found.size() == 3 && found == wheels;
        wheels = found;
        return settled;
    });
    ASSERT_TRUE(shown) << "the open Color grading card shows no three wheels";
    const float radius = editors::kWheelRadius * editors::kAllWheelMax;
    const auto [cx, cy] = wheels[0];
    // The puck rests at the centre: white, as saturation 0 paints it.
    EXPECT_TRUE(near(shown->at(std::uint32_t(cx), std::uint32_t(cy)), editors::puck_colour(0, 0), 30));
    const int to_y = int(cy + 0.8f * radius);
    const std::uint32_t puck_y = std::uint32_t(to_y);
    const ui::gui::Rgba tinted = editors::puck_colour(90, 80);
    EXPECT_FALSE(near(shown->at(std::uint32_t(cx), puck_y), tinted, 30));

    // From the centre straight down to 0.8 of the radius: hue 90, saturation 80.
    ASSERT_TRUE(window.drag_and_hold(int(cx + 3), int(cy), int(cx), to_y, 10, std::chrono::milliseconds(300)));
    ASSERT_TRUE(window.move_to(700, 890));
    const auto moved = shot_when(window, [&](const Shot& s) { return near(s.at(std::uint32_t(cx), puck_y), tinted, 30); });
    ASSERT_TRUE(moved) << "the puck did not follow the drag";
    // The line from the centre to the puck in the strong border colour.
    EXPECT_TRUE(near(moved->at(std::uint32_t(cx), std::uint32_t(cy + 0.4f * radius)), p.border_strong, 40));

    bool undone = false;
    for (int attempt = 0; attempt < 3 && !undone; ++attempt) {
        ASSERT_TRUE(window.key_held("ctrl+z", std::chrono::milliseconds(150)));
        undone = shot_when(window, [&](const Shot& s) {
                     return !near(s.at(std::uint32_t(cx), puck_y), tinted, 30) &&
                            near(s.at(std::uint32_t(cx), std::uint32_t(cy)), editors::puck_colour(0, 0), 30);
                 }, std::chrono::seconds(8)).has_value();
    }
    EXPECT_TRUE(undone) << "undo did not put the puck back at the centre";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
