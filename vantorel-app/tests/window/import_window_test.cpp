// The welcome screen's import tiles in the real window, driven as a user drives them: the import
// window they open, and a folder picked in the real GTK chooser imported from it.
#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <memory>
#include <filesystem>
#include <optional>
#include <thread>

#include "app_fixture.hpp"
#include "screenshot_probes.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/ui_harness.hpp"
#include "vantorel/testing/xvfb.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;
using Rgba8 = std::array<std::uint8_t, 4>;

Shot shot_of(const codecs::Rgba8Image& image) { return {image.width, image.height, image.pixels}; }

// A picture of the window for which `found` gives a value, read for up to 30 s.
template <class Find>
auto capture_until(testing::DrivenWindow& window, Find found) -> decltype(found(Shot{})) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (auto picture = window.capture(); picture && picture->width == kWidth)
            if (auto value = found(shot_of(*picture))) return value;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return std::nullopt;
}

struct Point {
    std::uint32_t x = 0, y = 0;
};

// The top-left corner of the first square of `size` pixels all of `colour` in the area, scanning
// rows from the top.
std::optional<Point> square_of(const Shot& s, Rgba8 colour, Point min, Point max, std::uint32_t size = 6) {
    for (std::uint32_t y = min.y; y + size <= max.y; ++y)
        for (std::uint32_t x = min.x; x + size <= max.x; ++x) {
            bool all = true;
            for (std::uint32_t dy = 0; all && dy < size; ++dy)
                for (std::uint32_t dx = 0; all && dx < size; ++dx) all = s.at(x + dx, y + dy) == colour;
            if (all) return Point{x, y};
        }
    return std::nullopt;
}

// The middle of the run of `colour` from `start` to the right and down.
Point middle_of_run(const Shot& s, Rgba8 colour, Point start) {
    std::uint32_t x1 = start.x, y1 = start.y;
    while (x1 + 1 < s.width && s.at(x1 + 1, start.y) == colour) ++x1;
    while (y1 + 1 < s.height && s.at(start.x, y1 + 1) == colour) ++y1;
    return {(start.x + x1) / 2, (start.y + y1) / 2};
}

// A translucent palette colour as it reads over the surface colour.
Rgba8 over_surface(ui::gui::Rgba colour) {
    const testing::Pixel px = testing::over(colour, ui::theme::dark_palette().surface);
    return {px.r, px.g, px.b, px.a};
}

// The welcome card spans x 420..1020 in a 1440-point window; its body starts at 444 and the two
// tiles are 271 wide, 10 apart. The first tile is drawn selected, its icon box in accent_soft 12
// points below the tile's top: the tiles' middle row.
std::optional<std::uint32_t> tiles_middle(const Shot& s) {
    const auto& p = ui::theme::dark_palette();
    for (std::uint32_t y = 200; y < 700; ++y)
        if (s.at(470, y) == over_surface(p.accent_soft)) return y - 12 + 32;
    return std::nullopt;
}
constexpr int kOpenFolderX = 444 + 135, kImportCardX = 444 + 271 + 10 + 135;

// The window's left and right edges along a row of its background through `inside`.
std::pair<std::uint32_t, std::uint32_t> edges_along(const Shot& s, Point inside) {
    const Rgba8 background = bytes_of(ui::theme::dark_palette().surface);
    std::uint32_t x0 = inside.x, x1 = inside.x;
    while (x0 > 0 && s.at(x0 - 1, inside.y) == background) --x0;
    while (x1 + 1 < s.width && s.at(x1 + 1, inside.y) == background) ++x1;
    // The outline's pixels on either side.
    return {x0 - 1, x1 + 1};
}

// The catalog's photo rows, read by the sqlite3 shell as another program would.
std::int64_t photo_rows(const fs::path& catalog) {
    const auto r = testing::run_process({"/usr/bin/sqlite3", "-readonly", catalog.string(), "SELECT COUNT(*) FROM photo"});
    return r.status == 0 && !r.out.empty() ? std::stoll(r.out) : -1;
}

// The program on an empty catalog, its welcome screen shown: the window and the tiles' middle row.
std::expected<std::pair<std::unique_ptr<testing::DrivenWindow>, std::uint32_t>, std::string> welcome_window(
    const testing::Xvfb& x, const fs::path& catalog) {
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string()});
    if (!made) return std::unexpected(made.error());
    const auto tiles = capture_until(**made, tiles_middle);
    if (!tiles) return std::unexpected("the welcome screen never showed");
    return std::pair(std::move(*made), *tiles);
}

TEST(ImportWindowReal, TheCardTileOpensTheEmptyImportWindow) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    auto made = welcome_window(x, dir / "catalog.sqlite");
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = *made->first;
    const auto& p = ui::theme::dark_palette();
    ASSERT_TRUE(window.click(kImportCardX, static_cast<int>(made->second)));
    // "Leave in place" selected: the accent's soft fill, right of the first tile's icon box.
    std::optional<Point> selected;
    const auto shot = capture_until(window, [&](const Shot& s) -> std::optional<Shot> {
        selected = square_of(s, over_surface(p.accent_soft), {490, 60}, {960, 900});
        return selected ? std::optional<Shot>(s) : std::nullopt;
    });
    ASSERT_TRUE(shot) << "the import window never showed";
    // The row of background 4 points above the mode buttons crosses the whole window.
    const auto [left, right] = edges_along(*shot, {selected->x, selected->y - 1 - 4});
    EXPECT_EQ(right - left + 1, 480u);
    // "Import" is disabled: no pixel square of the plain accent fill inside the window.
    EXPECT_FALSE(square_of(*shot, bytes_of(p.accent), {left, selected->y}, {right, std::min(selected->y + 200, kHeight)}));
    EXPECT_TRUE(window.running());
}

TEST(ImportWindowReal, AFolderPickedInTheOpenFoldersDialogIsImported) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path shoot = dir / "shoot";
    fs::create_directories(shoot);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) write_jpeg(shoot / name, 16, 12);
    const fs::path catalog = dir / "catalog.sqlite";
    auto made = welcome_window(x, catalog);
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = *made->first;
    const auto& p = ui::theme::dark_palette();
    ASSERT_TRUE(window.click(kOpenFolderX, static_cast<int>(made->second)));

    // The system's chooser, titled "Open folders": out of its Recent list (its Home entry), then
    // the folder typed into its location field.
    const auto chosen = testing::choose_in_chooser(x, "Open folders", shoot);
    ASSERT_TRUE(chosen) << chosen.error();

    // The import window lists it with "Import" enabled: a square of the plain accent fill.
    const auto import_button = capture_until(window, [&](const Shot& s) -> std::optional<Point> {
        if (auto at = square_of(s, bytes_of(p.accent), {490, 60}, {960, 900})) return middle_of_run(s, bytes_of(p.accent), *at);
        return std::nullopt;
    });
    ASSERT_TRUE(import_button) << "the import window never offered the import";
    ASSERT_TRUE(window.click(static_cast<int>(import_button->x), static_cast<int>(import_button->y)));

    // The three photos land in the catalog and the library shows.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::int64_t rows = 0;
    while (std::chrono::steady_clock::now() < end && (rows = photo_rows(catalog)) != 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(rows, 3);
    const auto library = capture_until(window, [&](const Shot& s) -> std::optional<bool> {
        return s.at(240, 400) == bytes_of(p.canvas) && s.at(100, 400) == bytes_of(p.panel) ? std::optional(true)
                                                                                             : std::nullopt;
    });
    EXPECT_TRUE(library) << "the library view never showed";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
