// The colour mixer in the real window, used as a photographer uses it: the Color mixer card opened
// at the start, its on-photo drag button switched on, the red of the photo pressed and
// dragged down (the red area loses its colour) and the drag undone with the keys in one step.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "screenshot_probes.hpp"
#include "tools_tab_probes.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "vantorel/ui/views/edit/hue_drag.hpp"
#include "window_shots.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;
using Px = std::array<std::uint8_t, 4>;

// 600 x 400 PNG: pure red, pure green / pure blue, mid grey.
void write_pure_quadrants(const fs::path& path) {
    constexpr std::uint32_t w = 600, h = 400;
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const bool top = y < h / 2, left = x < w / 2;
            if (top && left) rgba.insert(rgba.end(), {255, 0, 0, 255});
            else if (top) rgba.insert(rgba.end(), {0, 255, 0, 255});
            else if (left) rgba.insert(rgba.end(), {0, 0, 255, 255});
            else rgba.insert(rgba.end(), {128, 128, 128, 255});
        }
    ExportOptions o;
    o.format = ExportFormat::Png;
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(path, w, h, rgba, o));
}

bool near(const Px& a, ui::gui::Rgba b, int tolerance) {
    return std::abs(a[0] - b.r) <= tolerance && std::abs(a[1] - b.g) <= tolerance && std::abs(a[2] - b.b) <= tolerance;
}

// The middle of the first swatch of the band's colour inside the card, found by its pixels.
std::optional<ImVec2> swatch_centre(const Shot& s, const CardFrame& card, ui::gui::Rgba colour) {
    std::optional<std::uint32_t> x0, x1, y0, y1;
    for (std::uint32_t y = card.top; y < card.bottom; ++y)
        for (std::uint32_t x = kToolsLeft; x < kWidth; ++x)
            if (near(s.at(x, y), colour, 3)) {
                if (x0 && x > *x0 + 20) continue;  // only the first swatch
                x0 = x0 ? std::min(*x0, x) : x;
                x1 = x1 ? std::max(*x1, x) : x;
                y0 = y0 ? std::min(*y0, y) : y;
                y1 = y;
            }
    if (!x0) return std::nullopt;
    return ImVec2((float(*x0) + float(*x1)) / 2, (float(*y0) + float(*y1)) / 2);
}

// The left and right borders of the buttons along a row, as x pairs.
std::vector<std::pair<std::uint32_t, std::uint32_t>> buttons_along(const Shot& s, std::uint32_t y,
                                                                   const ui::theme::Palette& p) {
    std::vector<std::uint32_t> edges;
    // Inside the card's own borders.
    for (std::uint32_t x = kToolsLeft + 10; x < kWidth - 40; ++x) {
        const Px px = s.at(x, y);
        const bool edge = px == bytes_of(p.border) || px == bytes_of(p.accent_line);
        if (edge && (edges.empty() || edges.back() + 1 != x)) edges.push_back(x);
        else if (edge) edges.back() = x;
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (std::size_t i = 0; i + 1 < edges.size(); i += 2) out.emplace_back(edges[i], edges[i + 1]);
    return out;
}

TEST(MixerWindow, TheDragButtonThenADragOnTheRedTakesItsColourAndUndoBringsItBack) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "q.png";
    write_pure_quadrants(photo);
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    {
        auto cat = catalog::Catalog::open(catalog);
        ASSERT_TRUE(cat);
        ASSERT_TRUE(catalog::import::import_files(*cat, std::vector<fs::path>{fs::canonical(photo)}));
    }
    auto made = testing::DrivenWindow::start(
        x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "edit", "--open-tool", "hsl"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    ASSERT_TRUE(window.move_to(1300, 890));

    // The fitted photo's red area, a quarter in from its top-left corner.
    const ui::views::Rect canvas = edit_canvas_rect();
    const float fit = std::min((canvas.max.x - canvas.min.x - 56) / 600, (canvas.max.y - canvas.min.y - 72) / 400);
    const float cx = (canvas.min.x + canvas.max.x) / 2, cy = (canvas.min.y + canvas.max.y) / 2 - 6;
    const int red_x = int(cx - 150 * fit), red_y = int(cy - 100 * fit);
    const auto red_at = [&](const Shot& s) { return s.at(std::uint32_t(red_x), std::uint32_t(red_y)); };
    const auto shown = shot_when(window, [&](const Shot& s) {
        const Px r = red_at(s);
        return r[0] > 240 && r[1] < 12 && r[2] < 12 && search_box_top(s, p).has_value();
    });
    ASSERT_TRUE(shown) << "the edit view never showed the photo";

    // The Color mixer card, opened by the start, shows its swatches below Light and White balance.
    const CardFrame column{250, kHeight - 10, true};
    std::optional<ImVec2> swatch;
    const auto card_shown = shot_when(window, [&](const Shot& s) {
        swatch = swatch_centre(s, column, ui::views::hue_drag::kBands[0].swatch);
        return swatch.has_value();
    });
    ASSERT_TRUE(card_shown) << "the open Color mixer card shows no swatches";

    // The view tabs and the drag button, in the row above the swatches.
    // The tabs' row ends 4 points above the 18-point swatches.
    const std::uint32_t tabs_y = std::uint32_t(swatch->y) - 24;
    const auto buttons = buttons_along(*card_shown, tabs_y, p);
    // Hue, Sat, Lum and the drag button in their borders (the chosen "Color" in its own), the
    // drag button last.
    ASSERT_GE(buttons.size(), 4u);
    const auto [pill_l, pill_r] = buttons.back();
    EXPECT_NEAR(double(pill_r - pill_l), 28, 6) << "a square-ish button of its icon";
    // Clicked again only while the property row has not appeared (a click within a slow frame).
    bool armed = false;
    for (int attempt = 0; attempt < 3 && !armed; ++attempt) {
        ASSERT_TRUE(window.click(int(pill_l + pill_r) / 2, int(tabs_y)));
        ASSERT_TRUE(window.move_to(1300, 890));
        armed = shot_when(window, [&](const Shot& s) {
                    const auto moved = swatch_centre(s, column, ui::views::hue_drag::kBands[0].swatch);
                    return moved && moved->y > swatch->y + 20;
                }, std::chrono::seconds(6)).has_value();
    }
    ASSERT_TRUE(armed) << "the drag button did not show the property row";

    // Pressed on the red and dragged 100 points down: the red's saturation falls by 50.
    ASSERT_TRUE(window.drag(red_x, red_y, red_x, red_y + 100, 12));
    ASSERT_TRUE(window.move_to(1300, 890));
    const auto greyer = shot_when(window, [&](const Shot& s) {
        const Px r = red_at(s);
        return r[1] > 30 && r[2] > 30;
    });
    ASSERT_TRUE(greyer) << "the red area kept its colour";
    const Px dragged = red_at(*greyer);
    EXPECT_LT(dragged[0], 250);
    // The other areas keep theirs.
    const Px green = greyer->at(std::uint32_t(cx + 150 * fit), std::uint32_t(red_y));
    EXPECT_TRUE(green[1] > 240 && green[0] < 12) << int(green[0]) << " " << int(green[1]);

    // Ctrl+Z takes the whole drag back at once.
    bool undone = false;
    for (int attempt = 0; attempt < 3 && !undone; ++attempt) {
        ASSERT_TRUE(window.key_held("ctrl+z", std::chrono::milliseconds(150)));
        undone = shot_when(window, [&](const Shot& s) {
                     const Px r = red_at(s);
                     return r[0] > 240 && r[1] < 12 && r[2] < 12;
                 }, std::chrono::seconds(8)).has_value();
    }
    EXPECT_TRUE(undone) << "undo did not bring the red back";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
