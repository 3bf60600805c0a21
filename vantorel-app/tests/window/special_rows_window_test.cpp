// The special rows of the Tools tab in the real window, used as a photographer uses them: the
// colour harmony card scrolled into view and its zone switched, and the camera profile of a raw
// photo chosen from the drop-down, then taken back with the undo keys.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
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

// The canvas's mean brightness over the middle of the fitted photo, left half and right half.
std::pair<long, long> photo_halves(const Shot& s) {
    long left = 0, right = 0;
    for (std::uint32_t y = 250; y <= 650; y += 50)
        for (std::uint32_t x = 320; x <= 1060; x += 20) {
            const auto px = s.at(x, y);
            (x < 690 ? left : right) += px[0] + px[1] + px[2];
        }
    return {left, right};
}

// The window as it is now, into $VANTOREL_UI_SHOTS when set, for a person to look at.
void keep(testing::DrivenWindow& window, const std::string& name) {
    const char* folder = std::getenv("VANTOREL_UI_SHOTS");
    if (!folder || !*folder) return;
    if (auto picture = window.capture()) {
        ExportOptions png;
        png.format = ExportFormat::Png;
        (void)codecs::export_::encode_file_rgba8(fs::path(folder) / (name + ".png"), picture->width, picture->height,
                                                 picture->pixels, png);
    }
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
    if (!found) keep(window, "special_rows_window_no_zone");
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
    // A click within one slow frame can be missed: clicked again while Shadows stays selected.
    bool midtones = false;
    for (int attempt = 0; attempt < 3 && !midtones; ++attempt) {
        ASSERT_TRUE(window.move_to(int(midtones_mid), int(zy)));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(window.click(int(midtones_mid), int(zy)));
        ASSERT_TRUE(window.move_to(1300, 890));
        midtones = shot_when(window, [&](const Shot& s) {
            return row_accent(s, sx0, sx1 + 1) == 0 && row_accent(s, midtones_mid - 20, midtones_mid + 20) > 4;
        }, std::chrono::seconds(6)).has_value();
    }
    EXPECT_TRUE(midtones) << "the selection did not move to Midtones";
    keep(window, "special_rows_window_midtones");

    EXPECT_TRUE(window.running());
}

TEST(SpecialRowsWindow, ARawPhotosProfileIsChosenFromTheDropDownAndUndone) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = write_dng(dir.path());
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE,
                                             {"--catalog", (dir / "cat" / "catalog.sqlite").string(), "--view", "edit",
                                              photo.string()});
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
    const auto before = shot_when(window, shown);
    ASSERT_TRUE(before) << "the edit view never showed the photo and the Tools tab";
    const std::uint32_t profile_row = *box + 66;
    const auto start = photo_halves(*before);

    // The list's entries below the drop-down, one line of text each; neighbouring lines may touch,
    // so the list is known by its extent: eight lines reach more than 80 rows down.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    const auto listed = [&](const Shot& s) {
        entries = rows_with(s, bytes_of(p.text), profile_row + 12, profile_row + 200, kToolsLeft + 6, kToolsLeft + 60, 30);
        return !entries.empty() && entries.back().second > entries.front().first + 80;
    };
    // A press within one slow frame can be missed: pressed again while the list is not shown.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        ASSERT_TRUE(window.move_to(int(kToolsLeft) + 90, int(profile_row)));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(window.click(int(kToolsLeft) + 90, int(profile_row)));
        opened = shot_when(window, listed, std::chrono::seconds(6)).has_value();
    }
    keep(window, "special_rows_window_profiles");
    ASSERT_TRUE(opened) << "the drop-down did not open";
    // "Linear (No Tone)" is the last line: its middle lies half a line above the list's last text row.
    const int linear_y = int(entries.back().second) - 4;
    ASSERT_TRUE(window.move_to(int(kToolsLeft) + 40, linear_y));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(window.click(int(kToolsLeft) + 40, linear_y));
    ASSERT_TRUE(window.move_to(1300, 890));
    // No tone curve: the ramp's shadows fall and its highlights lose their lift.
    std::pair<long, long> linear{};
    const auto changed = shot_when(window, [&](const Shot& s) {
        linear = photo_halves(s);
        return std::abs(linear.first - start.first) + std::abs(linear.second - start.second) > 1500;
    }, std::chrono::seconds(15));
    keep(window, "special_rows_window_linear");
    ASSERT_TRUE(changed) << "the photo did not change with the profile";
    // The drop-down names the new profile: its text row differs from the one before.
    EXPECT_TRUE(shot_when(window, [&](const Shot& s) {
        for (std::uint32_t y = profile_row - 6; y <= profile_row + 6; ++y)
            for (std::uint32_t x0 = kToolsLeft + 60; x0 < kToolsLeft + 140; ++x0)
                if (s.at(x0, y) != before->at(x0, y)) return true;
        return false;
    }, std::chrono::seconds(5))) << "the drop-down still shows the standard profile";

    bool undone = false;
    for (int attempt = 0; attempt < 3 && !undone; ++attempt) {
        ASSERT_TRUE(window.key_held("ctrl+z", std::chrono::milliseconds(150)));
        undone = shot_when(window, [&](const Shot& s) {
            const auto now = photo_halves(s);
            return std::abs(now.first - start.first) + std::abs(now.second - start.second) < 300;
        }, std::chrono::seconds(8)).has_value();
    }
    EXPECT_TRUE(undone) << "undo did not bring back the standard profile";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
