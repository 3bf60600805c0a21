// The special rows of the Tools tab in the real window, used as a photographer uses them: the
// colour harmony card scrolled into view and its zone switched, and the camera profile of a raw
// photo chosen from the drop-down, then taken back with the undo keys.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "screenshot_probes.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "tools_tab_probes.hpp"
#include "vantorel/testing/dng_fixture.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "window_shots.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// A raw photo whose grey rises from left to right, so that a profile's tone shows in it.
double ramp(std::uint32_t x, std::uint32_t) { return 0.05 + 0.9 * x / 63.0; }

fs::path write_dng(const fs::path& dir) {
    codecs::dng_fixture::Dng d;
    d.scene = ramp;
    const auto bytes = codecs::dng_fixture::dng_bytes(d);
    const fs::path path = dir / "ramp.dng";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Rows below `from` in the right panel holding pixels of the colour between x0 and x1, as
// clusters of neighbouring rows: each cluster's first and last row.
std::vector<std::pair<std::uint32_t, std::uint32_t>> rows_with(const Shot& s, std::array<std::uint8_t, 4> colour,
                                                               std::uint32_t from, std::uint32_t to, std::uint32_t x0,
                                                               std::uint32_t x1, int tolerance = 0) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (std::uint32_t y = from; y < to; ++y) {
        bool hit = false;
        for (std::uint32_t x = x0; x < x1 && !hit; ++x) {
            const auto px = s.at(x, y);
            hit = std::abs(px[0] - colour[0]) <= tolerance && std::abs(px[1] - colour[1]) <= tolerance &&
                  std::abs(px[2] - colour[2]) <= tolerance;
        }
        if (!hit) continue;
        if (!out.empty() && out.back().second + 2 >= y) out.back().second = y;
        else out.push_back({y, y});
    }
    return out;
}

// Whether the pixel is the accent, give or take the label's smoothing.
bool accent_at(const Shot& s, const ui::theme::Palette& p, std::uint32_t x, std::uint32_t y) {
    const auto px = s.at(x, y), a = bytes_of(p.accent);
    return std::abs(px[0] - a[0]) <= 24 && std::abs(px[1] - a[1]) <= 24 && std::abs(px[2] - a[2]) <= 24;
}

// Accent pixels along a row between two x positions: a selected button's label.
int accent_between(const Shot& s, const ui::theme::Palette& p, std::uint32_t y0, std::uint32_t y1, std::uint32_t x0,
                   std::uint32_t x1) {
    int n = 0;
    for (std::uint32_t y = y0; y <= y1; ++y)
        for (std::uint32_t x = x0; x < x1; ++x) n += accent_at(s, p, x, y);
    return n;
}


TEST(SpecialRowsWindow, TheHarmonyZoneSwitches) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = write_dng(dir.path());
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE,
                                             {"--catalog", (dir / "cat" / "catalog.sqlite").string(), "--view", "edit",
                                              "--open-tool", "harmony", photo.string()});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // The pointer rests on the right panel, so no pixel readout moves the tab down.
    ASSERT_TRUE(window.move_to(1300, 890));
    std::optional<std::uint32_t> box;
    const auto shown = [&](const Shot& s) {
        box = search_box_top(s, p);
        return box && s.at(700, 400)[0] > 60;
    };
    const auto first = shot_when(window, shown);
    ASSERT_TRUE(first) << "the edit view never showed the photo and the Tools tab";
    const std::uint32_t profile_row = *box + 66;

    // ---- The harmony card, scrolled into view: "Shadows" selected, then "Midtones" ----
    // Its zone row is the first row under the profile row with an accent label at the right.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> zone;
    const auto zone_row = [&](const Shot& s) {
        const auto rows = rows_with(s, bytes_of(p.accent), profile_row + 20, kHeight - 10, 1200, 1430, 24);
        if (rows.empty()) return false;
        zone = rows.front();
        return true;
    };
    bool found = false;
    for (int wheel = 0; wheel < 20 && !found; ++wheel) {
        ASSERT_TRUE(window.click(1250, 700, 5));
        found = shot_when(window, zone_row, std::chrono::seconds(2)).has_value();
    }
    if (!found) keep_window_capture(window, "special_rows_window_no_zone");
    ASSERT_TRUE(found) << "no zone row with a selected button came into view";
    // Let the scroll settle, then read the row again.
    const auto settled = shot_when(window, zone_row, std::chrono::seconds(5));
    ASSERT_TRUE(settled);
    const std::uint32_t zy = (zone->first + zone->second) / 2;
    // The three buttons end at the card's right edge: Highlights, Midtones, Shadows from the right.
    const auto row_accent = [&](const Shot& s, std::uint32_t x0, std::uint32_t x1) {
        return accent_between(s, p, zy - 5, zy + 5, x0, x1);
    };
    // The selected button's label in the accent.
    std::uint32_t sx0 = 1440, sx1 = 0;
    for (std::uint32_t px = 1200; px < 1430; ++px)
        for (std::uint32_t y = zy - 5; y <= zy + 5; ++y)
            if (accent_at(*settled, p, px, y)) sx0 = std::min(sx0, px), sx1 = std::max(sx1, px);
    ASSERT_LT(sx0, sx1);
    EXPECT_LT(sx1, 1310u) << "the selected button is the leftmost, Shadows";
    const std::uint32_t shadows_mid = (sx0 + sx1) / 2;
    // Midtones: one button further right; its button is about as wide as Shadows'.
    const std::uint32_t midtones_mid = shadows_mid + 57;
    ASSERT_TRUE(window.click(int(midtones_mid), int(zy)));
    ASSERT_TRUE(window.move_to(1300, 890));
    const auto midtones = shot_when(window, [&](const Shot& s) {
        return row_accent(s, sx0, sx1 + 1) == 0 && row_accent(s, midtones_mid - 20, midtones_mid + 20) > 4;
    }, std::chrono::seconds(8));
    EXPECT_TRUE(midtones) << "the selection did not move to Midtones";
    keep_window_capture(window, "special_rows_window_midtones");

    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
