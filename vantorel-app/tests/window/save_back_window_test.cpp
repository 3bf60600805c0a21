// Save-back in the real window: a file handed over on the command line as another program hands it
// over, edited, and written back by the top bar's button.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "screenshot_probes.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/photo_files.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// Checks that a photo handed over on the command line gets a second accent button in the top bar,
// and that clicking it replaces the file on disk and puts the old one in the trash. Both tests
// write the same grey PNG and find buttons by scanning one pixel row, number 19, of a picture of
// the window. The first compares two screenshot runs that share a catalog. The second drives a
// live window, so it polls against deadlines, and it needs the redirected home in place before the
// program starts.
constexpr std::uint32_t kBarMiddle = 19;

// A 600 x 400 grey PNG written by the project's encoder.
void write_grey_png(const fs::path& path) {
    // Four floats a pixel. The loop below then sets indices 3, 7, 11 and so on to 1, leaving an
    // opaque grey.
    std::vector<float> pixels(std::size_t{600} * 400 * 4, 0.3f);
    for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 1.0f;
    ExportOptions o;
    o.format = ExportFormat::Png;
    ASSERT_TRUE(codecs::export_::encode_file(path, 600, 400, pixels, o, true));
}

using testing::mean_red;

// The top bar's buttons in the accent colour along its middle row, left to right: each a run of
// pixels other than the bar's that holds accent pixels (their labels are drawn in on_accent).
std::vector<std::pair<std::uint32_t, std::uint32_t>> accent_buttons(const Shot& s) {
    const ui::theme::Palette& p = ui::theme::dark_palette();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> buttons;
    std::optional<std::uint32_t> start;
    bool accent = false;
    // Starts at half the width, so accent pixels further left are not counted. The range runs one
    // past the last column to close a button that touches the right edge.
    for (std::uint32_t x = s.width / 2; x <= s.width; ++x) {
        // The width test comes first, so the extra column is never read from the picture. Both the
        // bar's fill and its line colour end a run.
        const bool bar = x == s.width || s.at(x, kBarMiddle) == bytes_of(p.bar) || s.at(x, kBarMiddle) == bytes_of(p.line);
        if (!bar) {
            if (!start) start = x;
            // One accent pixel anywhere marks the whole run, so label pixels neither split nor
            // disqualify it.
            accent = accent || s.at(x, kBarMiddle) == bytes_of(p.accent);
        } else if (start) {
            // Both ends are inclusive: a run starting at 1200 and ended by bar at 1280 is stored
            // as 1200 and 1279. Runs without accent are dropped.
            if (accent) buttons.emplace_back(*start, x - 1);
            start.reset();
            accent = false;
        }
    }
    return buttons;
}

// Lets accent_buttons scan a live capture just as it scans a screenshot read from disk.
Shot shot_of(const codecs::Rgba8Image& image) { return {image.width, image.height, image.pixels}; }

testing::ProcessResult run_screenshot(const testing::Xvfb& x, std::vector<std::string> more) {
    // timeout ends a hung program after 120 seconds with a nonzero status, which the callers'
    // status checks report.
    std::vector<std::string> args{"/usr/bin/timeout", "120", VANTOREL_NATIVE};
    args.insert(args.end(), more.begin(), more.end());
    return testing::run_process(args, {x.display_variable(), "WAYLAND_DISPLAY"});
}

TEST(SaveBackWindow, AHandedOverFileShowsTheButtonAndTheSamePhotoFromTheCatalogDoesNot) {
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "photo.png";
    write_grey_png(photo);
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    const std::string handed = (dir / "handed.png").string(), plain = (dir / "plain.png").string();
    auto r = run_screenshot(x, {"--catalog", catalog.string(), photo.string(), "--screenshot", handed});
    ASSERT_EQ(r.status, 0) << r.err;
    // Must come after the first run: it names no path, only the photo that run left in the
    // catalog.
    r = run_screenshot(x, {"--catalog", catalog.string(), "--view", "edit", "--photo", "photo.png", "--screenshot", plain});
    ASSERT_EQ(r.status, 0) << r.err;
    const Shot with = read_shot(handed), without = read_shot(plain);
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // Rules out a missing button that merely comes from the wrong view or an empty canvas.
    for (const Shot* s : {&with, &without}) {
        EXPECT_EQ(s->at(240, 400), bytes_of(p.panel)) << "the edit view";
        EXPECT_NE(s->at(690, 470), bytes_of(p.canvas)) << "with the photo";
    }
    const auto buttons = accent_buttons(with), export_only = accent_buttons(without);
    ASSERT_EQ(export_only.size(), 1u) << "Export";
    ASSERT_EQ(buttons.size(), 2u) << "Save back, then Export";
    // Export keeps its exact columns, so the extra button is added to its left without moving it.
    EXPECT_EQ(buttons[1], export_only[0]);
    const std::uint32_t width = buttons[0].second - buttons[0].first + 1;
    EXPECT_GE(width, 60u);
    EXPECT_LE(width, 100u);
}

// HOME and XDG_DATA_HOME of the programs this process starts, put back when it goes.
class ChildHome {
public:
    explicit ChildHome(const fs::path& home) {
        fs::create_directories(home);
        // An unset variable is stored as nullopt, distinct from one set to an empty string, so the
        // destructor can unset it again.
        for (const char* name : {"HOME", "XDG_DATA_HOME"})
            if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
            else saved_.emplace_back(name, std::nullopt);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    }
    ~ChildHome() {
        for (const auto& [name, value] : saved_)
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SaveBackWindow, TheButtonWritesTheEditsIntoTheHandedOverFileAndKeepsTheOldOneInTheTrash) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path folder = dir / "photos";
    fs::create_directories(folder);
    const fs::path photo = folder / "photo.png";
    write_grey_png(photo);
    // Read before the program starts, since the save replaces this file.
    const std::vector<std::uint8_t> old = file_bytes(photo);
    const double before = mean_red(photo);
    // Declared before the window so that the program inherits the new home, and so that the window
    // is destroyed before the variables are put back.
    ChildHome home(dir / "home");
    // Handed over as another program hands a file over, with an edit made at the start.
    auto made = testing::DrivenWindow::start(
        x, VANTOREL_NATIVE, {"--catalog", (dir / "cat" / "catalog.sqlite").string(), "--demo-edit", photo.string()});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> buttons;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (buttons.size() != 2 && std::chrono::steady_clock::now() < end) {
        auto picture = window.capture();
        // A capture of another width is skipped, because the click position below is taken from
        // these columns.
        if (picture && picture->width == kWidth) buttons = accent_buttons(shot_of(*picture));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_EQ(buttons.size(), 2u) << "the Save back button never showed";
    const int save_back_x = static_cast<int>((buttons[0].first + buttons[0].second) / 2);
    ASSERT_TRUE(window.move_to(save_back_x, kBarMiddle));
    ASSERT_TRUE(window.click(save_back_x, kBarMiddle));
    // Lies under the XDG_DATA_HOME that ChildHome set, which keeps the user's own trash out of the
    // test.
    const fs::path trashed = dir / "home" / "data" / "Trash" / "files" / "photo.png";
    const auto written_by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(trashed) && std::chrono::steady_clock::now() < written_by)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(fs::exists(trashed)) << "the old file never reached the trash";
    // The rename follows the trash at once.
    const auto renamed_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The trashed copy can appear before the new file is in place, so this waits separately for
    // the photo's bytes to change.
    while (file_bytes(photo) == old && std::chrono::steady_clock::now() < renamed_by)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(file_bytes(trashed), old);
    EXPECT_NE(file_bytes(photo), old);
    // A mean of 100 before would have to exceed 120 now, so re-encoding the same grey would not
    // pass.
    EXPECT_GT(mean_red(photo), before * 1.2) << "the demonstration edit brightens the grey";
    // Comparing the whole set of names catches a leftover temporary file as well as a missing
    // photo.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"photo.png"})) << "nothing left beside it";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
