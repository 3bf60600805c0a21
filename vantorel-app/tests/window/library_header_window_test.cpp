// The library's header, chips and details column in the program's own pictures of its window
// (headless and real), and driven as a user drives them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "screenshot_probes.hpp"
#include "window_shots.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/photo_files.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::array<std::uint8_t, 4>;

// At 1440 x 900: the size slider ends at the header's right margin on its middle line; the chips'
// middle line; the details column's left edge.
constexpr std::uint32_t kSliderLeft = 1440 - 288 - 12 - 72, kHeaderMid = 38 + 15;
constexpr std::uint32_t kChipsMid = 900 - 18, kDetailsLeft = 1440 - 288 + 12;

Bytes over_bytes(ui::gui::Rgba top, ui::gui::Rgba below) {
    const testing::Pixel p = testing::over(top, below);
    return {p.r, p.g, p.b, 255};
}
bool near(const Bytes& a, const Bytes& b, int tolerance) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(int(a[k]) - int(b[k])) > tolerance) return false;
    return true;
}

// The first top of a run of at least `rows` rows of the colour down the column x, from y0 to y1.
std::optional<std::uint32_t> run_down(const Shot& s, std::uint32_t x, std::uint32_t y0, std::uint32_t y1,
                                      const Bytes& colour, std::uint32_t rows) {
    std::uint32_t run = 0;
    for (std::uint32_t y = y0; y < y1; ++y) {
        run = s.at(x, y) == colour ? run + 1 : 0;
        if (run == rows) return y + 1 - rows;
    }
    return std::nullopt;
}

// The slider at 215 of 80..320, the minimum-rating group without a minimum, and the open photo's
// Pick pill in the selected look.
void expect_header_chips_details(const Shot& s, const ui::theme::Palette& p) {
    ASSERT_EQ(s.width, kWidth);
    // The fill ends 40.5 from the slider's left end, under the knob's disc of 4.5.
    const std::uint32_t end = kSliderLeft + 40;
    EXPECT_EQ(s.at(kSliderLeft + 10, kHeaderMid), bytes_of(p.accent));
    EXPECT_EQ(s.at(end - 5, kHeaderMid), bytes_of(p.accent));
    EXPECT_EQ(s.at(end + 6, kHeaderMid), bytes_of(p.slider_track));
    EXPECT_EQ(s.at(kSliderLeft + 66, kHeaderMid), bytes_of(p.slider_track));
    EXPECT_TRUE(near(s.at(end, kHeaderMid - 3), bytes_of(p.knob), 3));
    EXPECT_TRUE(near(s.at(end, kHeaderMid + 3), bytes_of(p.knob), 3));
    EXPECT_EQ(s.at(end, kHeaderMid - 7), bytes_of(p.bar));

    // The group is 26 high on the chips' middle line (the pills 22): its top edge alone on row 869.
    std::uint32_t left = 0, run = 0;
    for (std::uint32_t x = 248; x < 800 && !left; ++x) {
        run = s.at(x, kChipsMid - 13) == bytes_of(p.border) ? run + 1 : 0;
        if (run == 40) left = x + 1 - run;
    }
    ASSERT_GT(left, 0u) << "no minimum-rating group";
    // Its left edge (the corner's rounding aside) and its fill.
    EXPECT_EQ(s.at(left - 4, kChipsMid), bytes_of(p.border));
    EXPECT_EQ(s.at(left - 1, kChipsMid), bytes_of(p.surface));

    // The details column: a Pick pill 22 high in the accent's soft fill at its left end.
    const auto pick = run_down(s, kDetailsLeft + 3, 50, 400, over_bytes(p.accent_soft, p.panel), 16);
    EXPECT_TRUE(pick) << "no selected Pick pill";
}

// A catalog of the colour photos with red picked and rated three stars.
fs::path picked_catalog(const fs::path& dir) {
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_colour_photos(dir / "photos", catalog);
    testing::exec_sql(catalog, "UPDATE photo SET flag = 'pick', rating = 3 WHERE name = 'red.jpg'");
    return catalog;
}

TEST(LibraryHeaderScreenshot, SliderRatingGroupAndPickPillHeadlessAndInTheWindow) {
    vantorel::testing::TempDir dir;
    const fs::path catalog = picked_catalog(dir.path());
    struct Run {
        std::string label;
        std::vector<std::string> args;
    };
    std::unique_ptr<testing::Xvfb> x;
    for (const Run& run : {Run{"headless", {"--headless"}}, Run{"window", {}}}) {
        SCOPED_TRACE(run.label);
        const std::string shot = (dir / (run.label + ".png")).string();
        std::vector<std::string> args{"/usr/bin/timeout", "120", VANTOREL_NATIVE, "--catalog", catalog.string(),
                                      "--photo", "red.jpg", "--screenshot", shot};
        args.insert(args.end(), run.args.begin(), run.args.end());
        std::vector<std::string> env;
        if (run.label == "window") {
            auto made = testing::Xvfb::start();
            if (!made) GTEST_SKIP() << made.error();
            x = std::move(*made);
            env = {x->display_variable(), "WAYLAND_DISPLAY"};
        }
        const auto r = testing::run_process(args, env);
        if (run.label == "headless" && r.err.find("headless GPU device") != std::string::npos) GTEST_SKIP() << r.err;
        ASSERT_EQ(r.status, 0) << r.err;
        expect_header_chips_details(read_shot(shot), ui::theme::dark_palette());
        // Kept for a person to look at, as the harness keeps its frames.
        if (const char* keep = std::getenv("VANTOREL_UI_SHOTS"); keep && *keep)
            fs::copy_file(shot, fs::path(keep) / ("library_header_" + run.label + ".png"),
                          fs::copy_options::overwrite_existing);
    }
}

std::optional<std::string> title_of(const fs::path& catalog, const std::string& name) {
    auto cat = catalog::Catalog::open(catalog);
    if (!cat) return std::nullopt;
    auto rows = cat->query_photos(catalog::GridQuery{});
    if (!rows) return std::nullopt;
    for (const auto& r : *rows)
        if (r.name == name) return r.title;
    return std::nullopt;
}

TEST(LibraryHeaderWindow, PickChipLeavesThePickedCellsAndATitleTypedReachesTheCatalog) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_colour_photos(dir / "photos", catalog);
    testing::exec_sql(catalog, "UPDATE photo SET flag = 'pick' WHERE name IN ('red.jpg', 'blue.jpg')");
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "library"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    ASSERT_TRUE(shot_when(window, [](const Shot& s) {
        return colour_in_cell(s, 0) && colour_in_cell(s, 1) && colour_in_cell(s, 2);
    })) << "the thumbnails never showed";

    // The Pick chip at the chips' left end.
    ASSERT_TRUE(window.click(248 + 20, int(kChipsMid)));
    const auto picked = shot_when(window, [](const Shot& s) {
        const ColourPhoto* a = colour_in_cell(s, 0);
        const ColourPhoto* b = colour_in_cell(s, 1);
        return a && b && !colour_in_cell(s, 2) && std::string(a->name) != "green.jpg" &&
               std::string(b->name) != "green.jpg";
    });
    ASSERT_TRUE(picked) << "the Pick chip did not leave the picked photos alone";

    // Open the first cell; its Title field is the first field down the details column's right end.
    const GridPlace place = library_grid_place(3);
    ASSERT_TRUE(window.click(int(place.cell_x(0) + place.g.cell_width / 2), int(place.well_mid_y())));
    const std::string name = colour_in_cell(*picked, 0)->name;
    std::optional<std::uint32_t> field;
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) {
        field = run_down(s, 1420, 50, 600, bytes_of(p.field), 14);
        return field.has_value();
    })) << "the details column shows no fields";
    ASSERT_TRUE(window.click(1400, int(*field + 8)));
    ASSERT_TRUE(window.type("Harbour"));
    ASSERT_TRUE(window.key_held("Return", std::chrono::milliseconds(120)));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end && title_of(catalog, name) != "Harbour")
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(title_of(catalog, name), "Harbour");
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
