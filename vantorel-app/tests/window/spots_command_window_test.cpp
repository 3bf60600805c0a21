// The erase card's dust and power-line buttons and the plain-language command box above the photo
// coach, as the real window draws them at start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "screenshot_probes.hpp"
#include "tools_tab_probes.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "window_shots.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kPanelRight = 1432;

// The program's screenshot of the quadrants photo in the edit view with the options, read back.
std::optional<Shot> edit_view_shot(const testing::Xvfb& x, const testing::TempDir& dir, std::vector<std::string> more,
                                   const char* keep_as) {
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    fs::create_directories(dir / "photos");
    const fs::path photo = dir / "photos" / "a.jpg";
    import_quadrants(photo, catalog);
    const fs::path shot = dir / "shot.png";
    std::vector<std::string> args{"/usr/bin/timeout", "120",   VANTOREL_NATIVE, "--catalog", catalog.string(),
                                  "--view",           "edit",  "--screenshot",  shot.string()};
    args.insert(args.end(), more.begin(), more.end());
    const auto r = testing::run_process(args, {x.display_variable(), "WAYLAND_DISPLAY"});
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status != 0) return std::nullopt;
    if (const char* keep = std::getenv("VANTOREL_UI_SHOTS"))
        fs::copy_file(shot, fs::path(keep) / keep_as, fs::copy_options::overwrite_existing);
    return read_shot(shot);
}

// A theme button's outline seen along one row: its top edge, a run of `border` pixels.
struct Button {
    std::uint32_t x0 = 0, x1 = 0, top = 0, bottom = 0;
};

// The top edges of buttons along row `y` of the right panel: runs of `border` of 40 to 200
// pixels (longer runs are the frames of cards and fields).
std::vector<Button> button_tops(const Shot& s, const ui::theme::Palette& p, std::uint32_t y) {
    std::vector<Button> out;
    std::optional<std::uint32_t> start;
    for (std::uint32_t x = kToolsLeft; x <= kPanelRight; ++x) {
        const bool edge = x < kPanelRight && s.at(x, y) == bytes_of(p.border) && s.at(x, y + 2) != bytes_of(p.border);
        if (edge && !start) start = x;
        if (!edge && start) {
            if (x - *start >= 40 && x - *start <= 200) out.push_back({*start, x - 1, y, 0});
            start.reset();
        }
    }
    // The bottom edge: the next row of the outline below the middle of the top.
    for (Button& b : out) {
        const std::uint32_t mid = (b.x0 + b.x1) / 2;
        for (std::uint32_t yy = y + 4; yy < y + 40 && yy < s.height; ++yy)
            if (s.at(mid, yy) == bytes_of(p.border)) {
                b.bottom = yy;
                break;
            }
    }
    return out;
}

// The brightest channel value inside the button's outline: its label's ink at full coverage.
int brightest(const Shot& s, const Button& b) {
    int top = 0;
    for (std::uint32_t y = b.top + 2; y + 1 < b.bottom; ++y)
        for (std::uint32_t x = b.x0 + 2; x + 2 <= b.x1; ++x)
            for (int c = 0; c < 3; ++c) top = std::max(top, int(s.at(x, y)[c]));
    return top;
}

// The label is drawn in `text_dim`, not in the faded look of a disabled button (which stays
// darker than text_dim by far) nor in `text`.
void expect_label_in_text_dim(const Shot& s, const ui::theme::Palette& p, const Button& b) {
    const int ink = brightest(s, b);
    EXPECT_NEAR(ink, p.text_dim.r, 14) << b.x0;
    EXPECT_GT(ink, ui::gui::faded(p.text_dim, 0.6f).r + 20) << b.x0;
}

// Pixels of a row range of the right panel that are not the panel's fill.
int ink(const Shot& s, const ui::theme::Palette& p, std::uint32_t y0, std::uint32_t y1) {
    int n = 0;
    for (std::uint32_t y = y0; y < y1; ++y)
        for (std::uint32_t x = kToolsLeft; x < kPanelRight; ++x) n += s.at(x, y) != bytes_of(p.panel);
    return n;
}

// The two buttons of the open erase card's first row of two; none while it is not shown.
std::vector<Button> spot_buttons(const Shot& s, const ui::theme::Palette& p) {
    const auto box = search_box_top(s, p);
    if (!box) return {};
    const std::vector<CardFrame> cards = card_frames(s, p, *box + 60);
    const auto open = std::ranges::find_if(cards, &CardFrame::open);
    if (open == cards.end()) return {};
    for (std::uint32_t y = open->top + 20; y < open->bottom; ++y)
        if (std::vector<Button> row = button_tops(s, p, y); row.size() == 2 && row[1].bottom > row[1].top + 14)
            return row;
    return {};
}

TEST(SpotsWindow, TheEraseCardOffersBothSearchesEnabledOnceThePictureIsLoaded) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    fs::create_directories(dir / "photos");
    import_quadrants(dir / "photos" / "a.jpg", catalog);
    // Opened on the erase tool's group, whose open cards above it push the erase card below the
    // window's edge: the user finds it with the search box.
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE,
                                             {"--catalog", catalog.string(), "--view", "edit", "--open-tool", "erase"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // Keys a busy server loses are typed again into the emptied field. The pointer rests off the
    // photo first: its colour readout over the photo moves the panel's rows down.
    std::optional<Shot> s;
    for (int attempt = 0; attempt < 3 && !s; ++attempt) {
        ASSERT_TRUE(window.move_to(1300, 860));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto searchable = shot_when(
            window, [&](const Shot& shot) { return search_box_top(shot, p) && find_photo(shot, p); });
        ASSERT_TRUE(searchable) << "no search box or no photo";
        ASSERT_TRUE(window.click(1250, int(*search_box_top(*searchable, p)) + 11));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(window.key_held("ctrl+a", std::chrono::milliseconds(80)));
        ASSERT_TRUE(window.key_held("BackSpace", std::chrono::milliseconds(80)));
        ASSERT_TRUE(window.type("erase"));
        s = shot_when(
            window, [&](const Shot& shot) { return spot_buttons(shot, p).size() == 2; }, std::chrono::seconds(8));
    }
    keep_window(window, "spots_erase_card_window");
    ASSERT_TRUE(s) << "Remove dust spots and Remove power lines side by side in the open erase card";
    const std::vector<Button> row = spot_buttons(*s, p);
    EXPECT_LT(row[0].x1, row[1].x0);
    for (const Button& b : row) {
        EXPECT_EQ(s->at((b.x0 + b.x1) / 2, b.top + 2), bytes_of(p.surface)) << b.x0;
        expect_label_in_text_dim(*s, p, b);
    }
}

TEST(CommandWindow, TheCommandBoxSitsAboveTheCoachWithItsFieldAndExamples) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const auto s = edit_view_shot(x, dir, {"--panel", "coach"}, "command_coach_window.png");
    ASSERT_TRUE(s);
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // The field: the outline with the field's fill below, from the panel's left to 56 points short
    // of its right.
    std::optional<std::uint32_t> field_top;
    for (std::uint32_t y = 150; y < 400 && !field_top; ++y)
        if (s->at(1250, y) == bytes_of(p.border) && s->at(1250, y + 2) == bytes_of(p.field)) field_top = y;
    ASSERT_TRUE(field_top) << "no command field";
    std::uint32_t field_bottom = *field_top + 4;
    while (field_bottom < *field_top + 40 && s->at(1250, field_bottom) != bytes_of(p.border)) ++field_bottom;
    ASSERT_LT(field_bottom, *field_top + 40);
    // Its right end leaves the row's last 56 points to "Apply".
    std::uint32_t field_right = 1250;
    while (field_right < kPanelRight && s->at(field_right + 1, *field_top) == bytes_of(p.border)) ++field_right;
    EXPECT_GT(kPanelRight - field_right, 45u);
    EXPECT_LT(kPanelRight - field_right, 70u);
    // The hint inside it, and the heading just above it.
    int hint = 0;
    for (std::uint32_t y = *field_top + 2; y < field_bottom - 1; ++y)
        for (std::uint32_t x = 1152; x < 1340; ++x) hint += s->at(x, y) != bytes_of(p.field);
    EXPECT_GT(hint, 40) << "the hint text";
    EXPECT_GT(ink(*s, p, *field_top - 18, *field_top - 2), 40) << "the heading";

    // The four examples below in a wrapping row: each outlined in `border` and filled with `surface`.
    std::vector<Button> examples;
    std::uint32_t y = field_bottom + 3;
    for (; y < field_bottom + 120 && examples.size() < 4; ++y) {
        const std::vector<Button> row = button_tops(*s, p, y);
        if (row.empty()) continue;
        examples.insert(examples.end(), row.begin(), row.end());
        y = row.front().bottom;
    }
    ASSERT_EQ(examples.size(), 4u);
    EXPECT_GT(examples[3].top, examples[0].top) << "wrapped onto a second line";
    for (const Button& b : examples) {
        EXPECT_EQ(s->at((b.x0 + b.x1) / 2, b.top + 2), bytes_of(p.surface)) << b.x0;
        expect_label_in_text_dim(*s, p, b);
    }
    // Then the coach's heading.
    EXPECT_GT(ink(*s, p, examples.back().bottom + 4, examples.back().bottom + 40), 40) << "the coach below";
}

}  // namespace
}  // namespace vantorel::app_test
