// The main job's demo step: the command-line road on the sample photographs, then the window on
// their catalog when there is a display, or a picture of it and how to open it when there is none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "screenshot_probes.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// Both tests run the demo script as a child process on a temporary directory, then judge it by its
// exit status, its printed text and the files it leaves. The first gives it an X display and a
// path for a window screenshot, the second neither. Both pictures go through well_spread, which
// takes its probe points from library_grid_place(3), so the layout has to match the three entries
// of kSamples. Without those photographs both tests skip.
const fs::path kDemo = fs::path(VANTOREL_SOURCE_DIR) / "scripts" / "demo";
const char* const kSamples[] = {"/usr/share/backgrounds/mate/nature/Aqua.jpg",
                                "/usr/share/backgrounds/mate/nature/Storm.jpg",
                                "/usr/share/backgrounds/mate/nature/Garden.jpg"};

// One missing file is enough for false, since the grid checks need all three photographs.
bool samples_present() {
    return std::ranges::all_of(kSamples, [](const char* p) { return fs::exists(p); });
}

// The trailing newlines go first, or rfind would stop at the final one and the result would be
// empty: "a\nb\n" gives "b". Text with no inner newline comes back whole, and empty text stays
// empty.
std::string last_line(const std::string& text) {
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
    const auto at = trimmed.rfind('\n');
    return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
}

// Cell i's well shows a photograph: its pixels spread over more than a flat fill's.
int well_spread(const Shot& s, std::size_t i) {
    const GridPlace place = library_grid_place(3);
    // Starting from the opposite extremes lets the first sample set both bounds. The loops read 11
    // rows by 21 columns, 231 points around the well's centre, and compare green only; a flat fill
    // gives 0.
    int low = 255, high = 0;
    for (int dy = -30; dy <= 30; dy += 6)
        for (int dx = -60; dx <= 60; dx += 6) {
            const auto px = s.at(std::uint32_t(place.cell_x(i) + place.g.cell_width / 2 + dx),
                                 std::uint32_t(place.well_mid_y() + dy));
            low = std::min(low, int(px[1]));
            high = std::max(high, int(px[1]));
        }
    return high - low;
}

TEST(DemoWindow, WithADisplayTheDemoOpensTheLibraryOnItsCatalog) {
    if (!samples_present()) GTEST_SKIP() << "the sample photographs are missing (package mate-backgrounds)";
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path shot = dir / "window.png";
    // On reaching its 300 seconds, timeout exits with 124, so a demo that hangs fails the status
    // check below instead of blocking the run.
    const auto r = testing::run_process({"/usr/bin/timeout", "300", "/bin/bash", kDemo.string(), VANTOREL_NATIVE,
                                         (dir / "demo").string(), shot.string()},
                                        {x.display_variable(), "WAYLAND_DISPLAY"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("$ vantorel-native cli import "), std::string::npos);
    EXPECT_NE(r.out.find("$ vantorel-native --catalog " + (dir / "demo" / "catalog.sqlite").string()), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "demo" / "library.png")) << "the window was opened, not the headless picture";
    const Shot s = read_shot(shot);
    // This copy_file overload throws on failure, so the folder named by the variable must already
    // exist.
    if (const char* keep = std::getenv("VANTOREL_UI_SHOTS"))
        fs::copy_file(shot, fs::path(keep) / "demo_window.png", fs::copy_options::overwrite_existing);
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const GridPlace place = library_grid_place(3);
    // The bound is strict: green values from 100 to 140 spread by exactly 40 and fail.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_GT(well_spread(s, i), 40) << "cell " << i << " shows a photograph";
    EXPECT_EQ(s.at(std::uint32_t(place.cell_x(0) + 40), std::uint32_t(place.top)), bytes_of(p.accent))
        << "the first photo is open";
}

TEST(DemoWindow, WithoutADisplayTheDemoSavesAPictureAndSaysHowToOpenTheWindow) {
    if (!samples_present()) GTEST_SKIP() << "the sample photographs are missing (package mate-backgrounds)";
    vantorel::testing::TempDir dir;
    const fs::path demo = dir / "demo";
    const auto r = testing::run_process({"/usr/bin/timeout", "300", "/bin/bash", kDemo.string(), VANTOREL_NATIVE,
                                         demo.string()},
                                        {"DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Searching only the last line means that the same commands echoed earlier in the output
    // cannot satisfy these checks.
    const std::string last = last_line(r.out);
    const std::string catalog = (demo / "catalog.sqlite").string();
    EXPECT_NE(last.find("./run.sh --catalog " + catalog), std::string::npos) << last;
    EXPECT_NE(last.find("xvfb-run"), std::string::npos) << last;
    EXPECT_NE(last.find("./run.sh --headless --screenshot " + (demo / "library.png").string() + " --catalog " + catalog),
              std::string::npos)
        << last;
    // No screenshot path was passed, so the picture is read from the demo's own directory.
    const Shot s = read_shot(demo / "library.png");
    for (std::size_t i = 0; i < 3; ++i) EXPECT_GT(well_spread(s, i), 40) << "cell " << i << " shows a photograph";
    EXPECT_TRUE(fs::exists(demo / "out" / "clean-start.jpg"));
    EXPECT_TRUE(fs::exists(demo / "out" / "brighter.png"));
}

}  // namespace
}  // namespace vantorel::app_test
