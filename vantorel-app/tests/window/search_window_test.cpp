// The top bar's description search in the real window: the search frame with its chip, the chip
// switched on with the pointer, and a description typed as a user types it finding its photo.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "screenshot_probes.hpp"
#include "window_shots.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kBarMiddle = 19;

// The shot as a PNG in $VANTOREL_UI_SHOTS, for a person to look at.
void keep_window_shot(const Shot& s, const std::string& name) {
    const char* folder = std::getenv("VANTOREL_UI_SHOTS");
    if (!folder || !*folder) return;
    ExportOptions png;
    png.format = ExportFormat::Png;
    (void)codecs::export_::encode_file_rgba8(fs::path(folder) / name, s.width, s.height, s.rgba, png);
}

// Where the search frame's parts lie along the bar's middle row.
struct SearchRowPlace {
    std::uint32_t left = 0, right = 0;  // the frame's border columns
    std::uint32_t chip_left = 0;        // the chip's first column of fill
    std::uint32_t key_left = 0;         // the key box's first column of fill
};

// The frame's border columns, then the two boxes of `surface` fill at the row's right end (the
// chip, then the "/" key box); none when the picture shows no such frame.
std::optional<SearchRowPlace> search_row(const Shot& s, const ui::theme::Palette& p) {
    const auto is = [&](std::uint32_t x, ui::gui::Rgba c) { return s.at(x, kBarMiddle) == bytes_of(c); };
    // The frame's sides: the outermost upright lines of `border` over rows 11 to 26, below and
    // above its rounded corners (the bar's fill is nearly the field's, so text edges do not count).
    const auto side = [&](std::uint32_t x) {
        for (std::uint32_t y = 11; y <= 26; ++y)
            if (s.at(x, y) != bytes_of(p.border)) return false;
        return true;
    };
    SearchRowPlace r;
    for (std::uint32_t x = 300; x < 1200 && !r.left; ++x)
        if (side(x) && is(x + 1, p.field)) r.left = x;
    for (std::uint32_t x = 1200; x > r.left && !r.right; --x)
        if (side(x) && is(x - 1, p.field)) r.right = x;
    if (!r.left || !r.right) return std::nullopt;
    // Leftwards from the row's end: the key box's fill, the field between, then the chip's.
    std::uint32_t x = r.right - 9;
    while (x > r.left && !is(x, p.surface)) --x;
    while (x > r.left && !is(x, p.field)) --x;  // past the key box and its left border
    r.key_left = x + 2;
    while (x > r.left && is(x, p.field)) --x;
    while (x > r.left && !is(x, p.field)) --x;  // across the chip, its letters included
    r.chip_left = x + 2;
    if (r.chip_left >= r.key_left) return std::nullopt;
    return r;
}

// The search stand-ins: the text model gives "red" the direction (3, 0, 0) and word-less texts
// (0, 0, 1); the image model answers with a picture's normalised channel means.
fs::path stand_in_models(const fs::path& dir) {
    const fs::path models = dir / "models";
    fs::create_directories(models);
    testing::copy_stand_in("clip_text_rows.onnx", models, "clip-text.onnx");
    testing::copy_stand_in("clip_vision_means.onnx", models, "clip-vision.onnx");
    std::ofstream(models / "clip-tokenizer.json") << R"({"model": {"vocab": {"red</w>": 1, "green</w>": 2}}})";
    return models;
}

bool chip_on(const Shot& s, const SearchRowPlace& r, const ui::theme::Palette& p) {
    // The border is drawn over the translucent fill.
    const testing::Pixel fill = testing::over(p.accent_soft, p.field);
    const testing::Pixel line = testing::over(p.accent_line, ui::gui::Rgba{fill.r, fill.g, fill.b, 255});
    const auto near = [](std::array<std::uint8_t, 4> got, testing::Pixel want) {
        return std::abs(got[0] - want.r) <= 1 && std::abs(got[1] - want.g) <= 1 && std::abs(got[2] - want.b) <= 1;
    };
    return near(s.at(r.chip_left, kBarMiddle), fill) && near(s.at(r.chip_left - 1, kBarMiddle), line);
}

TEST(SearchWindow, TheFrameIsCentredWithItsChipOffAndAClickSwitchesTheChipOn) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_colour_photos(dir / "photos", catalog);
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "library"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    std::optional<SearchRowPlace> row;
    const auto first = shot_when(window, [&](const Shot& s) {
        row = search_row(s, p);
        return row && colour_in_cell(s, 0);
    });
    ASSERT_TRUE(first) << "the library with its search frame";
    keep_window_shot(*first, "search_window_off.png");
    expect_library_panels(*first, p);
    // 472 wide in the middle of the bar, between the tabs and the actions.
    EXPECT_EQ(row->right - row->left + 1, 472u);
    EXPECT_GT(row->left, 400u);
    EXPECT_LT(row->right, 1100u);
    // The magnifier left of the field, in the faint text colour's neighbourhood.
    int icon = 0;
    for (std::uint32_t y = 12; y < 26; ++y)
        for (std::uint32_t px = row->left + 8; px < row->left + 20; ++px) icon += first->at(px, y) != bytes_of(p.field);
    EXPECT_GT(icon, 10);
    // The key box and the chip in their off colours: `surface` inside a `border` line.
    EXPECT_EQ(first->at(row->key_left, kBarMiddle), bytes_of(p.surface));
    EXPECT_EQ(first->at(row->key_left - 1, kBarMiddle), bytes_of(p.border));
    EXPECT_EQ(first->at(row->chip_left, kBarMiddle), bytes_of(p.surface));
    EXPECT_EQ(first->at(row->chip_left - 1, kBarMiddle), bytes_of(p.border));

    ASSERT_TRUE(window.click(int(row->chip_left) + 12, int(kBarMiddle)));
    const auto on = shot_when(window, [&](const Shot& s) { return chip_on(s, *row, p); });
    ASSERT_TRUE(on) << "the chip in its accent colours";
    keep_window_shot(*on, "search_window_on.png");
}

TEST(SearchWindow, ADescriptionTypedAfterTheChipFindsItsPhoto) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_colour_photos(dir / "photos", catalog);
    const fs::path models = stand_in_models(dir.path());
    auto made = testing::DrivenWindow::start(
        x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--models", models.string(), "--view", "library"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    std::optional<SearchRowPlace> row;
    const auto first = shot_when(window, [&](const Shot& s) {
        row = search_row(s, p);
        return row && colour_in_cell(s, 0) && colour_in_cell(s, 1) && colour_in_cell(s, 2);
    });
    ASSERT_TRUE(first) << "the three photos and the search frame";

    // Into the field (by its fill, past the magnifier), then the chip, then the words.
    ASSERT_TRUE(window.click(int(row->left) + 80, int(kBarMiddle)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(window.click(int(row->chip_left) + 12, int(kBarMiddle)));
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) { return chip_on(s, *row, p); })) << "the chip switched on";
    ASSERT_TRUE(window.click(int(row->left) + 80, int(kBarMiddle)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(window.type("red"));
    // Settled: half a second after the last key the search runs; its answer leaves the red photo alone.
    const auto found = shot_when(window, [&](const Shot& s) {
        const ColourPhoto* cell = colour_in_cell(s, 0);
        return cell && std::string(cell->name) == "red.jpg" && !colour_in_cell(s, 1) && !colour_in_cell(s, 2) &&
               chip_on(s, *row, p);
    });
    ASSERT_TRUE(found) << "the red photo alone in the grid";
    keep_window_shot(*found, "search_window_red.png");
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
