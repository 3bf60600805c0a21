// The real window driven as a user drives it, and read back while it runs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

Shot shot_of(const codecs::Rgba8Image& image) { return {image.width, image.height, image.pixels}; }

// Reads the window until `ready` holds for a picture of it, for up to 30 s.
template <class Ready>
std::optional<codecs::Rgba8Image> capture_when(testing::DrivenWindow& window, Ready ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        auto picture = window.capture();
        if (picture && ready(*picture)) return std::move(*picture);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::nullopt;
}

TEST(DrivenWindow, AKeyTypedIntoTheRunningWindowShowsTheEditViewAsXwdReadsIt) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "quadrants.jpg";
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_quadrants(photo, catalog);
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "library"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // The library first: its left panel where the edit view's canvas will be.
    auto library = capture_when(window, [&](const codecs::Rgba8Image& i) {
        return i.width == kWidth && shot_of(i).at(240, 400) == bytes_of(p.canvas);
    });
    ASSERT_TRUE(library) << "the library view never showed";
    ASSERT_TRUE(window.move_to(700, 400));
    ASSERT_TRUE(window.key("d"));
    // The edit view with the photo's preview drawn: its red quadrant in the canvas.
    auto edit = capture_when(window, [&](const codecs::Rgba8Image& i) {
        const Shot s = shot_of(i);
        return s.at(240, 400) == bytes_of(p.panel) && s.at(500, 300)[0] > 150;
    });
    ASSERT_TRUE(edit) << "the edit view never showed the photo";
    expect_quadrants_in_edit_view(shot_of(*edit), photo);
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
