// The Print window in the real window: photos selected in the Library view, Cmd+P, a grid chosen,
// the page preview read back, and the sheet saved as PDF through the system's save dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "screenshot_probes.hpp"
#include "window_capture.hpp"
#include "window_shots.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/codecs/export/pdf.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "vantorel/ui/views/export/print_ui.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;
using Rgb = std::array<std::uint8_t, 3>;

constexpr Rgb kColours[] = {{210, 30, 30}, {30, 190, 60}, {30, 60, 210}, {230, 200, 40}};

bool near(const std::array<std::uint8_t, 4>& a, const Rgb& b, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > tolerance) return false;
    return true;
}

// Four 64 x 48 photos of one colour each, imported into a new catalog.
void import_four(const fs::path& folder, const fs::path& catalog) {
    fs::create_directories(folder);
    std::vector<fs::path> paths;
    const char* names[] = {"a-red.jpg", "b-green.jpg", "c-blue.jpg", "d-yellow.jpg"};
    for (int k = 0; k < 4; ++k) {
        std::vector<std::uint8_t> rgba;
        for (int i = 0; i < 64 * 48; ++i) rgba.insert(rgba.end(), {kColours[k][0], kColours[k][1], kColours[k][2], 255});
        ASSERT_TRUE(codecs::export_::encode_file_rgba8(folder / names[k], 64, 48, rgba, ExportOptions()));
        paths.push_back(fs::canonical(folder / names[k]));
    }
    auto cat = catalog::Catalog::open(catalog);
    ASSERT_TRUE(cat);
    ASSERT_TRUE(catalog::import::import_files(*cat, paths));
}

// The shot as a PNG in $VANTOREL_UI_SHOTS, for a person to look at.
void keep_window_shot(const Shot& s, const std::string& name) {
    const char* folder = std::getenv("VANTOREL_UI_SHOTS");
    if (!folder || !*folder) return;
    ExportOptions png;
    png.format = ExportFormat::Png;
    (void)codecs::export_::encode_file_rgba8(fs::path(folder) / (name + ".png"), s.width, s.height, s.rgba, png);
}

// The colour a shot shows at a point, when it is one of the four.
std::optional<std::size_t> colour_at(const Shot& s, float x, float y) {
    const auto px = s.at(std::uint32_t(x), std::uint32_t(y));
    for (std::size_t k = 0; k < 4; ++k)
        if (near(px, kColours[k], 14)) return k;
    return std::nullopt;
}

// The bounding box of the pure white pixels in the middle of the screen: the preview's page.
struct Box {
    std::uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    bool found() const { return x1 > x0 && y1 > y0; }
};
Box white_box(const Shot& s) {
    Box b;
    for (std::uint32_t y = 60; y < kHeight - 20; ++y)
        for (std::uint32_t x = 300; x < kWidth - 300; ++x)
            if (s.at(x, y) == std::array<std::uint8_t, 4>{255, 255, 255, 255}) {
                b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
            }
    return b;
}

// Runs along a line of pixels that differ from `background`, at least `min_length` long: their
// first and last pixels.
struct Run {
    std::uint32_t first, last;
    float middle() const { return float(first + last) / 2; }
};
std::vector<Run> runs(const Shot& s, std::uint32_t fixed, std::uint32_t from, std::uint32_t to, bool vertical,
                      const std::array<std::uint8_t, 4>& background, std::uint32_t min_length) {
    std::vector<Run> found;
    std::optional<std::uint32_t> start;
    for (std::uint32_t i = from; i <= to; ++i) {
        const bool off = i < to && (vertical ? s.at(fixed, i) : s.at(i, fixed)) != background;
        if (off && !start) start = i;
        if (!off && start) {
            if (i - *start >= min_length) found.push_back({*start, i - 1});
            start.reset();
        }
    }
    return found;
}

TEST(PrintWindowInTheWindow, SelectedPhotosLaidOutTwoByTwoAndSavedAsPdf) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    if (!fs::exists("/usr/bin/pdfimages") || !fs::exists("/usr/bin/pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_four(dir / "photos", catalog);
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "library"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();

    // The four thumbnails in the grid, in its order, row by row.
    const GridPlace place = library_grid_place(4);
    const auto column = [&](std::size_t i) { return i % place.g.columns; };
    const auto row_top = [&](std::size_t i) { return float(i / place.g.columns) * place.g.pitch(); };
    const auto mid = [&](std::size_t i) {
        return std::pair{int(place.cell_x(column(i)) + place.g.cell_width / 2), int(place.well_mid_y() + row_top(i))};
    };
    std::vector<std::size_t> grid;
    auto shown = shot_when(window, [&](const Shot& s) {
        grid.clear();
        for (std::size_t i = 0; i < 4; ++i)
            if (auto k = colour_at(s, float(mid(i).first), float(mid(i).second))) grid.push_back(*k);
        return grid.size() == 4;
    });
    ASSERT_TRUE(shown) << "the thumbnails never showed";

    // A click on the first cell, a Shift-click on the fourth, then Cmd+P.
    const auto border = [&](const Shot& s, std::size_t i) {
        return s.at(std::uint32_t(place.cell_x(column(i)) + 40), std::uint32_t(place.top + row_top(i) + 1));
    };
    ASSERT_TRUE(window.click(mid(0).first, mid(0).second));
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) { return border(s, 0) == bytes_of(p.accent); }));
    ASSERT_TRUE(window.click_with(mid(3).first, mid(3).second, "shift"));
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) { return border(s, 3) == bytes_of(p.accent); }))
        << "the Shift-click did not select the range";
    // Through the server's input (XTEST), Ctrl held over the frames around the P as a hand holds it
    // (a whole "ctrl+p" can reach one frame that sees the P but no longer the Ctrl).
    const auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "/usr/bin/xdotool");
        return testing::run_process(args, {x.display_variable()}).status;
    };
    ASSERT_EQ(xdotool({"windowfocus", "--sync", window.window_id()}), 0);
    ASSERT_EQ(xdotool({"keydown", "ctrl"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(xdotool({"key", "p"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(xdotool({"keyup", "ctrl"}), 0);
    auto opened = shot_when(window, [&](const Shot& s) { return white_box(s).found(); });
    if (!opened)
        if (auto now = window.capture()) keep_window_shot(shot_of(*now), "window_print_failed");
    ASSERT_TRUE(opened) << "the Print window never showed its page";

    // The tall A4 page fills the preview's height: the area and the controls column follow from it.
    const Box page = white_box(*opened);
    const float ph = float(page.y1 - page.y0 + 1), pw = float(page.x1 - page.x0 + 1);
    EXPECT_NEAR(ph, 330, 1.5);
    EXPECT_NEAR(pw, 330 * 595.28f / 841.89f, 1.5);
    const float area_x = float(page.x0) - (300 - pw) / 2, area_y = float(page.y0);
    const float start_x = area_x - ui::print_ui::kControlsWidth - ui::print_ui::kPreviewGap;
    const auto fill = opened->at(std::uint32_t(area_x + 4), std::uint32_t(area_y + 165));
    // The shadow: darker than the window's fill right of the page and below it.
    const auto right = opened->at(page.x1 + 2, page.y0 + 100), below = opened->at(page.x0 + 100, page.y1 + 2);
    EXPECT_LT(int(right[0]), int(fill[0]) - 5) << "no shadow right of the page";
    EXPECT_LT(int(below[0]), int(fill[0]) - 5) << "no shadow below the page";

    // The third row of widgets down the controls column holds the grid presets; "2 × 2" is its second.
    const auto rows = runs(*opened, std::uint32_t(start_x + 3), std::uint32_t(area_y), std::uint32_t(area_y + 330),
                           true, fill, 16);
    ASSERT_GE(rows.size(), 3u);
    // Along the buttons' top outlines (the unselected ones are outlined only).
    const auto presets = runs(*opened, rows[2].first, std::uint32_t(start_x), std::uint32_t(start_x + 250),
                              false, fill, 20);
    ASSERT_EQ(presets.size(), 4u) << "Single, 2 × 2, 3 × 3, Contact";

    // The page holds the four colours in its four cells, in the grid's order.
    ui::print_ui::PrintLayout layout;
    layout.columns = layout.rows = 2;
    const auto cells = codecs::pdf::cell_rects(layout.page_layout(), std::vector<float>(4, 64.0f / 48.0f), 4);
    const auto placed = ui::print_ui::place_page(ImVec2(area_x, area_y), 595.28f, 841.89f);
    const auto cell_colour = [&](const Shot& s, std::size_t i) {
        const auto& c = cells[0][i];
        return colour_at(s, placed.min.x + (c.image_x + c.image_width / 2) * placed.scale,
                         placed.min.y + (c.image_top + c.image_height / 2) * placed.scale);
    };
    const auto four_cells = [&](const Shot& s) {
        for (std::size_t i = 0; i < 4; ++i)
            if (cell_colour(s, i) != grid[i]) return false;
        return true;
    };
    // A click within one slow frame is not seen: "2 × 2" is clicked again (choosing it twice is harmless).
    std::optional<Shot> sheet;
    for (int attempt = 0; attempt < 3 && !sheet; ++attempt) {
        ASSERT_TRUE(window.click(int(presets[1].middle()), int(rows[2].middle())));
        ASSERT_TRUE(window.move_to(int(area_x) - 40, int(area_y) - 40));
        sheet = shot_when(window, four_cells, std::chrono::seconds(10));
    }
    if (sheet) keep_window_shot(*sheet, "window_print");
    ASSERT_TRUE(sheet) << "the page never showed the four photos in grid order";

    // "Save as PDF…", the second button of the row under everything; the save dialog takes the path.
    const auto below_preview = runs(*sheet, std::uint32_t(start_x + 3), std::uint32_t(area_y + 330),
                                    std::uint32_t(std::min<float>(area_y + 440, kHeight - 1)), true, fill, 20);
    ASSERT_FALSE(below_preview.empty());
    const auto buttons = runs(*sheet, below_preview[0].first, std::uint32_t(start_x),
                              std::uint32_t(start_x + 400), false, fill, 20);
    ASSERT_EQ(buttons.size(), 3u) << "Print…, Save as PDF…, Cancel";
    ASSERT_TRUE(window.click(int(buttons[1].middle()), int(below_preview[0].middle())));
    const auto dialog = testing::other_window(x, window.window_id());
    ASSERT_TRUE(dialog) << "the save dialog never showed";
    const fs::path out = dir / "sheet.pdf";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(xdotool({"windowfocus", "--sync", *dialog}), 0);
    EXPECT_EQ(xdotool({"key", "--window", *dialog, "ctrl+a"}), 0);
    EXPECT_EQ(xdotool({"type", "--window", *dialog, "--delay", "20", out.string()}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(xdotool({"key", "--window", *dialog, "Return"}), 0);

    // The job writes the sheet: one A4 page with the four pictures at their own size.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(fs::exists(out)) << "no PDF was written";
    const auto info = testing::run_process({"/usr/bin/pdfinfo", out.string()});
    EXPECT_TRUE(std::regex_search(info.out, std::regex("Pages: +1\n"))) << info.out;
    EXPECT_TRUE(std::regex_search(info.out, std::regex("Page size: +595.28 x 841.89 pts"))) << info.out;
    const auto images = testing::run_process({"/usr/bin/pdfimages", "-list", out.string()});
    std::istringstream lines(images.out);
    std::string line;
    int pictures = 0;
    while (std::getline(lines, line))
        if (std::regex_search(line, std::regex("^ +1 +[0-9]+ +image +64 +48 "))) ++pictures;
    EXPECT_EQ(pictures, 4) << images.out;
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
