// The Compare view in the real window: the screenshot road waits for the panes' previews, and K
// keeps the marked photo and shows the next two.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "screenshot_probes.hpp"
#include "window_capture.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/encode/rgba8_file.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

using Rgb = std::array<std::uint8_t, 3>;
constexpr Rgb kRed{210, 30, 30}, kGreen{30, 190, 60}, kBlue{30, 60, 210}, kYellow{220, 200, 40};

// Two panes in the 1440 x 900 window: 12 from each side, 8 between them.
constexpr int kPaneWidth = (1440 - 24 - 8) / 2;
constexpr int kPaneLeft[] = {12, 12 + kPaneWidth + 8};
constexpr int kMidY = 450;

// Four 1200 x 800 JPEGs of one colour each, imported in this order; their ids.
std::vector<std::int64_t> import_four(const fs::path& folder, const fs::path& catalog) {
    fs::create_directories(folder);
    std::vector<fs::path> paths;
    const std::pair<const char*, Rgb> photos[] = {
        {"1-red.jpg", kRed}, {"2-green.jpg", kGreen}, {"3-blue.jpg", kBlue}, {"4-yellow.jpg", kYellow}};
    for (const auto& [name, rgb] : photos) {
        std::vector<std::uint8_t> rgba;
        rgba.reserve(1200 * 800 * 4);
        for (int i = 0; i < 1200 * 800; ++i) rgba.insert(rgba.end(), {rgb[0], rgb[1], rgb[2], 255});
        EXPECT_TRUE(codecs::export_::encode_file_rgba8(folder / name, 1200, 800, rgba, ExportOptions()));
        paths.push_back(fs::canonical(folder / name));
    }
    auto cat = catalog::Catalog::open(catalog);
    EXPECT_TRUE(cat);
    auto report = catalog::import::import_files(*cat, paths);
    EXPECT_TRUE(report && report->added.size() == 4);
    return report ? report->added : std::vector<std::int64_t>{};
}

bool near(const std::array<std::uint8_t, 4>& got, const Rgb& want, int tolerance = 3) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(got[c]) - int(want[c])) > tolerance) return false;
    return true;
}

std::array<std::uint8_t, 4> pane_centre(const Shot& s, int pane) {
    return s.at(std::uint32_t(kPaneLeft[pane] + kPaneWidth / 2), std::uint32_t(kMidY));
}

TEST(CompareWindow, TwoPanesWithTheirPreviewsThenKeepThisOneShowsTheNextTwo) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    const auto ids = import_four(dir / "photos", catalog);
    ASSERT_EQ(ids.size(), 4u);
    const ui::theme::Palette& p = ui::theme::dark_palette();

    // The screenshot road: the picture is taken once both previews are in.
    const std::string path = (dir / "compare.png").string();
    const auto r = testing::run_process({"/usr/bin/timeout", "120", VANTOREL_NATIVE, "--catalog", catalog.string(),
                                         "--view", "compare", "--screenshot", path},
                                        {x.display_variable(), "WAYLAND_DISPLAY"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Shot s = read_shot(path);
    if (const char* keep = std::getenv("VANTOREL_UI_SHOTS"))
        fs::copy_file(path, fs::path(keep) / "compare_window.png", fs::copy_options::overwrite_existing);
    EXPECT_TRUE(near(pane_centre(s, 0), kRed));
    EXPECT_TRUE(near(pane_centre(s, 1), kGreen));
    // The open photo's pane outlined 2 px in the accent, the other 1 px in the line colour; the
    // canvas between them.
    EXPECT_EQ(s.at(kPaneLeft[0], kMidY), bytes_of(p.accent));
    EXPECT_EQ(s.at(kPaneLeft[0] + 1, kMidY), bytes_of(p.accent));
    EXPECT_EQ(s.at(kPaneLeft[1], kMidY), bytes_of(p.line));
    EXPECT_EQ(s.at(kPaneLeft[1] - 4, kMidY), bytes_of(p.canvas));
    // Footers under both panes: the name at the left and the buttons at the right mark the row.
    for (const int pane : {0, 1}) {
        int ink = 0;
        for (std::uint32_t y = 900 - 12 - 30; y < 900 - 12; ++y)
            for (int px = kPaneLeft[pane]; px < kPaneLeft[pane] + kPaneWidth; px += 2)
                ink += s.at(std::uint32_t(px), y) != bytes_of(p.canvas);
        EXPECT_GT(ink, 200) << "pane " << pane << "'s footer";
    }

    // K in the driven window: the marked (open) photo picked, the other rejected, blue and yellow next.
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "compare"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const auto shows = [&](const Rgb& left, const Rgb& right) {
        return [&, left, right](const codecs::Rgba8Image& i) {
            const Shot shot = shot_of(i);
            return i.width == 1440 && near(pane_centre(shot, 0), left) && near(pane_centre(shot, 1), right);
        };
    };
    ASSERT_TRUE(capture_when(window, shows(kRed, kGreen))) << "the panes never showed red and green";
    std::optional<codecs::Rgba8Image> next;
    for (int attempt = 0; attempt < 3 && !next; ++attempt) {
        ASSERT_TRUE(window.key_held("k", std::chrono::milliseconds(150)));
        next = capture_when(window, shows(kBlue, kYellow));
    }
    ASSERT_TRUE(next) << "K did not show the next two photos";
    if (const char* keep = std::getenv("VANTOREL_UI_SHOTS"))
        (void)codecs::save_rgba8(fs::path(keep) / "compare_window_after_k.png", next->width, next->height, next->pixels);
    EXPECT_TRUE(window.running());

    auto cat = catalog::Catalog::open(catalog);
    ASSERT_TRUE(cat);
    auto rows = cat->photos_by_ids(ids);
    ASSERT_TRUE(rows && rows->size() == 4);
    const auto flag_of = [&](std::int64_t id) {
        for (const auto& row : *rows)
            if (row.id == id) return row.flag;
        return catalog::PickFlag::None;
    };
    EXPECT_EQ(flag_of(ids[0]), catalog::PickFlag::Pick);
    EXPECT_EQ(flag_of(ids[1]), catalog::PickFlag::Reject);
    EXPECT_EQ(flag_of(ids[2]), catalog::PickFlag::None);
}

}  // namespace
}  // namespace vantorel::app_test
