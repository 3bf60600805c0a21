// The edit view in the real window, used as a photographer uses it: tabs switched, a filmstrip
// cell clicked, the original shown and hidden, 100 % and Fit chosen.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "screenshot_probes.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// Reads the window until `ready` holds for a picture of it, for up to 30 s.
std::optional<Shot> shot_when(testing::DrivenWindow& window, const std::function<bool(const Shot&)>& ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (auto picture = window.capture(); picture && picture->width == kWidth) {
            Shot s{picture->width, picture->height, std::move(picture->pixels)};
            if (ready(s)) return s;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return std::nullopt;
}

// The toolbar's text buttons from the left and the view controls' from the right, as runs of
// their fills above their labels (y 44).
struct Toolbar {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> left, right;
};
Toolbar toolbar_of(const Shot& s, const ui::theme::Palette& p) {
    Toolbar t;
    t.left = runs_off(s, 44, 258, 700, p.bar, 15);
    t.right = runs_off(s, 44, 900, 1127, p.bar, 15);
    return t;
}
int mid(std::pair<std::uint32_t, std::uint32_t> run) { return int(run.first + run.second) / 2; }

TEST(EditWindow, TabsFilmstripBeforeAndZoomControlsRespondToTheUsersClicks) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    std::vector<fs::path> photos;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        write_quadrants(dir / name);
        photos.push_back(fs::canonical(dir / name));
    }
    {
        auto cat = catalog::Catalog::open(catalog);
        ASSERT_TRUE(cat);
        ASSERT_TRUE(catalog::import::import_files(*cat, photos));
    }
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "edit"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const auto surface = bytes_of(p.surface), raised = bytes_of(p.raised), accent = bytes_of(p.accent);

    // The photo open with its three thumbnails in the filmstrip.
    auto first = shot_when(window, [&](const Shot& s) {
        return s.at(500, 300)[0] > 150 && filmstrip_cells(s, p).size() == 3 && s.at(filmstrip_cells(s, p)[2] + 25, 835)[0] > 150;
    });
    ASSERT_TRUE(first) << "the edit view never showed the photo and its filmstrip";
    expect_edit_panels(*first, p);
    const std::vector<std::uint32_t> cells = filmstrip_cells(*first, p);
    const auto open_cell = [&](const Shot& s) {
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (s.at(cells[i] + 45, 877) == accent) return int(i);
        return -1;
    };
    ASSERT_EQ(open_cell(*first), 0) << "the first photo opens";

    // The left tabs: History, then Layers again.
    const float tab_w = (228.0f - 8) / 3;
    const auto left_tab = [&](int i) { return int(10 + i * (tab_w + 4) + tab_w / 2); };
    ASSERT_TRUE(window.click(left_tab(1), 60));
    EXPECT_TRUE(shot_when(window, [&](const Shot& s) {
        return s.at(left_tab(1), 52) == raised && s.at(left_tab(0), 52) == surface;
    })) << "History did not become the current tab";
    ASSERT_TRUE(window.click(left_tab(0), 60));
    EXPECT_TRUE(shot_when(window, [&](const Shot& s) { return s.at(left_tab(0), 52) == raised; }));

    // The right tabs: Coach shows its heading's panel, Tools again.
    ASSERT_TRUE(window.click(1360, 158));
    EXPECT_TRUE(shot_when(window, [&](const Shot& s) { return s.at(1360, 150) == raised && s.at(1215, 150) == surface; }))
        << "Coach did not become the current tab";
    ASSERT_TRUE(window.click(1215, 158));
    EXPECT_TRUE(shot_when(window, [&](const Shot& s) { return s.at(1215, 150) == raised; }));

    // The third cell opens its photo: the accent outline moves there.
    ASSERT_TRUE(window.click(int(cells[2]) + 45, 848));
    EXPECT_TRUE(shot_when(window, [&](const Shot& s) { return open_cell(s) == 2; })) << "the third photo did not open";

    // Before: its button shows selected while on, the others' fills stay.
    const Toolbar bar = toolbar_of(*first, p);
    ASSERT_EQ(bar.left.size(), 4u) << "Edit, Split, Side, Before";
    ASSERT_GE(bar.right.size(), 2u) << "Fit, 100 %";
    const int before = mid(bar.left[3]);
    ASSERT_EQ(first->at(before, 44), surface);
    ASSERT_TRUE(window.click(before, 53));
    EXPECT_TRUE(shot_when(window, [&](const Shot& s) { return s.at(before, 44) != surface; })) << "Before not shown on";
    ASSERT_TRUE(window.click(before, 53));
    EXPECT_TRUE(shot_when(window, [&](const Shot& s) { return s.at(before, 44) == surface; })) << "Before not shown off";

    // 100 % (rightmost) takes the selection from Fit (next to it), and Fit takes it back.
    const int hundred = mid(bar.right.back()), fit = mid(bar.right[bar.right.size() - 2]);
    ASSERT_EQ(first->at(hundred, 44), surface);
    ASSERT_NE(first->at(fit, 44), surface);
    ASSERT_TRUE(window.click(hundred, 53));
    EXPECT_TRUE(shot_when(window, [&](const Shot& s) { return s.at(hundred, 44) != surface && s.at(fit, 44) == surface; }))
        << "100 % not chosen";
    ASSERT_TRUE(window.click(fit, 53));
    EXPECT_TRUE(shot_when(window, [&](const Shot& s) { return s.at(hundred, 44) == surface && s.at(fit, 44) != surface; }))
        << "Fit not chosen";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
