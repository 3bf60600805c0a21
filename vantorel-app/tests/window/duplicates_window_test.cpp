// The Duplicates view in the real window: its screenshot of one "Same file" group, then the
// group's let-go photo moved to the Trash with the pointer as a user does.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "screenshot_probes.hpp"
#include "window_shots.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "vantorel/ui/views/review/dup_ui.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;
namespace du = ui::views::dup_ui;
using Px = std::array<std::uint8_t, 4>;

// A 1200 x 800 pattern of red and white squares, a byte copy of it, and a blue picture.
void duplicates_catalog(const fs::path& folder, const fs::path& catalog) {
    fs::create_directories(folder);
    std::vector<std::uint8_t> pattern, blue;
    for (std::uint32_t y = 0; y < 800; ++y)
        for (std::uint32_t x = 0; x < 1200; ++x) {
            const bool red = (x / 150 + y / 200) % 2 == 0;
            pattern.insert(pattern.end(), {220, static_cast<std::uint8_t>(red ? 30 : 220),
                                           static_cast<std::uint8_t>(red ? 30 : 220), 255});
        }
    for (std::uint32_t i = 0; i < 600u * 400u; ++i) blue.insert(blue.end(), {30, 60, 220, 255});
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(folder / "pattern.jpg", 1200, 800, pattern, ExportOptions()));
    fs::copy_file(folder / "pattern.jpg", folder / "pattern copy.jpg");
    ASSERT_TRUE(codecs::export_::encode_file_rgba8(folder / "blue.jpg", 600, 400, blue, ExportOptions()));
    std::vector<fs::path> paths;
    for (const char* name : {"pattern.jpg", "pattern copy.jpg", "blue.jpg"}) paths.push_back(fs::canonical(folder / name));
    auto cat = catalog::Catalog::open(catalog);
    ASSERT_TRUE(cat);
    auto report = catalog::import::import_files(*cat, paths);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->added.size(), 3u);
}

// Keeps a capture for a person to look at, in the folder $VANTOREL_UI_SHOTS names.
void keep_capture(const Shot& s, const char* name) {
    const char* keep = std::getenv("VANTOREL_UI_SHOTS");
    if (!keep || !*keep) return;
    ExportOptions png;
    png.format = ExportFormat::Png;
    (void)codecs::export_::encode_file_rgba8(fs::path(keep) / name, s.width, s.height, s.rgba, png);
}

bool reddish(Px p) { return p[0] > 170 && p[1] < 90 && p[2] < 90; }
// The pattern's red tinted by 150/255.
bool dark_red(Px p) { return p[0] > 110 && p[0] <= 150 && p[1] < 60; }
bool bluish(Px p) { return p[2] > 180 && p[0] < 90 && p[1] < 110; }

// The first card's column, right of its badge: the view's margin, the box's margin and 120 px.
constexpr std::uint32_t kProbeX = 16 + 12 + 120;
constexpr std::uint32_t kCardStep = static_cast<std::uint32_t>(du::kCardWidth + du::kCardGap);

// The top edge of the kept card: the first accent pixel down the probe column.
std::optional<std::uint32_t> kept_card_top(const Shot& s) {
    const Px accent = bytes_of(ui::theme::dark_palette().accent);
    for (std::uint32_t y = 60; y < 400; ++y)
        if (s.at(kProbeX, y) == accent) return y;
    return std::nullopt;
}

// Counts the pixels of the card's picture area (172 x 112 around its centre, below the badge) that
// pass the test.
template <class Test>
int count_in_picture(const Shot& s, std::uint32_t card_left, std::uint32_t top, Test test) {
    int n = 0;
    for (std::uint32_t y = top + 26; y < top + 116; ++y)
        for (std::uint32_t x = card_left + 4; x < card_left + 176; ++x) n += test(s.at(x, y)) ? 1 : 0;
    return n;
}

void expect_group_picture(const Shot& s) {
    const ui::theme::Palette& p = ui::theme::dark_palette();
    ASSERT_EQ(s.width, kWidth);
    const auto top = kept_card_top(s);
    ASSERT_TRUE(top) << "the kept card's accent outline";
    const std::uint32_t left0 = 16 + 12, left1 = left0 + kCardStep;
    EXPECT_EQ(s.at(kProbeX, *top + 1), bytes_of(p.accent)) << "2 px wide";
    EXPECT_EQ(s.at(kProbeX + kCardStep, *top), bytes_of(p.line)) << "the let-go card's 1 px outline";
    EXPECT_EQ(s.at(kProbeX + 2 * kCardStep, *top), bytes_of(p.panel)) << "two cards only";
    // The badges over the pictures: accent on the kept card; on the other a dark veil (alpha
    // 210/255 of near black) over the tinted pattern, at most 13 + 129 x 45 / 255.
    EXPECT_EQ(s.at(left0 + 7, *top + 15), bytes_of(p.accent));
    for (const std::uint32_t x : {left1 + 7, left1 + 62}) {
        const Px dark = s.at(x, *top + 8);
        EXPECT_LE(std::max({dark[0], dark[1], dark[2]}), 37) << x;
    }
    // The pattern's thumbnail on both, tinted on the let-go card (its red at most 220 x 150 / 255).
    EXPECT_GT(count_in_picture(s, left0, *top, reddish), 1000);
    EXPECT_EQ(count_in_picture(s, left1, *top, [](Px q) { return q[0] > 150; }), 0);
    EXPECT_GT(count_in_picture(s, left1, *top, dark_red), 1000);
    // The box around them in the group frame's colour, left of the cards.
    EXPECT_EQ(s.at(16, *top + 60), bytes_of(p.border));
    // No card shows the blue picture anywhere below the header.
    int blue = 0;
    for (std::uint32_t y = *top; y < kHeight; y += 2)
        for (std::uint32_t x = 0; x < kWidth; x += 2) blue += bluish(s.at(x, y)) ? 1 : 0;
    EXPECT_EQ(blue, 0);
    // The filter buttons at the right of the header: "All" selected, its label in the accent.
    int accent_in_header = 0;
    for (std::uint32_t y = 38 + 16; y < *top - 30; ++y)
        for (std::uint32_t x = kWidth / 2; x < kWidth; ++x) accent_in_header += s.at(x, y) == bytes_of(p.accent) ? 1 : 0;
    EXPECT_GT(accent_in_header, 5);
}

TEST(DuplicatesWindow, TheScreenshotShowsTheGroupAndAClickMovesTheCopyToTheTrash) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    duplicates_catalog(dir / "photos", catalog);

    const std::string shot = (dir / "s.png").string();
    const auto r = testing::run_process({"/usr/bin/timeout", "120", VANTOREL_NATIVE, "--catalog", catalog.string(),
                                         "--view", "duplicates", "--screenshot", shot},
                                        {x.display_variable(), "WAYLAND_DISPLAY"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Shot first = read_shot(shot);
    expect_group_picture(first);
    if (const char* keep = std::getenv("VANTOREL_UI_SHOTS"); keep && *keep)
        fs::copy_file(shot, fs::path(keep) / "duplicates_window.png", fs::copy_options::overwrite_existing);

    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "duplicates"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const auto group = shot_when(window, [](const Shot& s) {
        const auto top = kept_card_top(s);
        return top && count_in_picture(s, 16 + 12, *top, reddish) > 1000 &&
               count_in_picture(s, 16 + 12 + kCardStep, *top, dark_red) > 1000;
    });
    ASSERT_TRUE(group) << "the group with both thumbnails";
    keep_capture(*group, "duplicates_window_group.png");
    expect_group_picture(*group);

    // "Move 1 to Trash" is the group's rightmost button, on its header row above the cards.
    const std::uint32_t top = *kept_card_top(*group);
    ASSERT_TRUE(window.click(int(kWidth) - 16 - 12 - 40, int(top) - 6 - 11));
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const auto none = shot_when(window, [&](const Shot& s) {
        // The message card's icon in the accent at the middle, and the toast's fill near the bottom.
        int accent = 0, toast = 0;
        for (std::uint32_t y = 60; y < 300; ++y)
            for (std::uint32_t x = kWidth / 2 - 16; x < kWidth / 2 + 16; ++x) accent += s.at(x, y) == bytes_of(p.accent);
        for (std::uint32_t y = kHeight - 140; y < kHeight; ++y) toast += s.at(kWidth / 2, y) == bytes_of(p.raised);
        return accent > 20 && toast > 10 && !kept_card_top(s);
    });
    ASSERT_TRUE(none) << "\"No duplicates\" and the toast";
    keep_capture(*none, "duplicates_window_moved.png");
    auto cat = catalog::Catalog::open(catalog);
    ASSERT_TRUE(cat);
    auto trashed = cat->trashed_ids();
    ASSERT_TRUE(trashed);
    EXPECT_EQ(trashed->size(), 1u);
}

}  // namespace
}  // namespace vantorel::app_test
