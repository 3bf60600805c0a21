// The catalog's health and backups in the real window: the Settings section and the restore.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <utime.h>

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <filesystem>
#include <thread>

#include "screenshot_probes.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/photo_files.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "window_capture.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// Places in the 1440 x 900 window (the Settings window opens at 60, 60 with the toolkit's default).
constexpr int kGearX = 1345, kGearY = 19;
constexpr int kSettingsProbeX = 400, kSettingsProbeY = 100;
// A point of the library's canvas that no grid cell of one photo covers, above the status toasts
// (the footer's catalog badge starts the check at once, so a damaged catalog's toast may show first).
constexpr int kLibraryProbeX = 700, kLibraryProbeY = 400;
// The second row of the backup list: its "Restore…" button and a point of its fill left of the text.
constexpr int kSecondRestoreX = 209, kSecondRestoreY = 419, kSecondRestoreFillX = 186;
// The restore window is centred; its "Restore" button lies left of and below the centre.
constexpr int kRestoreX = 577, kRestoreY = 487, kRestoreFillX = 555;
// The status toast's bottom edge lies 28 above the window's.
constexpr int kToastBottom = int(kHeight) - 28;

std::int64_t query(const fs::path& catalog, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(catalog.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    std::int64_t n = -1;
    if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

bool has_before_restore_copy(const fs::path& folder) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename().string().ends_with("-before-restore.sqlite")) return true;
    return false;
}

struct WindowedCatalog {
    vantorel::testing::TempDir dir;
    fs::path photo = dir / "quadrants.jpg";
    fs::path catalog = dir / "cat" / "catalog.sqlite";
    fs::path backups = dir / "cat" / "Backups";

    WindowedCatalog() { import_quadrants(photo, catalog); }

    // The program on the catalog once its library view shows, with its Settings window opened
    // from the top bar; the error when either never came.
    std::expected<std::unique_ptr<testing::DrivenWindow>, std::string> settings_open(const testing::Xvfb& x) const {
        auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "library"});
        if (!made) return made;
        const ui::theme::Palette& p = ui::theme::dark_palette();
        if (!capture_when(**made, [&](const codecs::Rgba8Image& i) {
                return i.width == kWidth && shot_of(i).at(kLibraryProbeX, kLibraryProbeY) == bytes_of(p.canvas);
            }))
            return std::unexpected(std::string("the library view never showed"));
        if (auto clicked = (*made)->click(kGearX, kGearY); !clicked) return std::unexpected(clicked.error());
        return made;
    }
};

TEST(CatalogWindow, SettingsListsTheBackupsAndRestoresTheOneChosen) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    WindowedCatalog lib;
    // A backup from an earlier day, then a change made after it.
    {
        auto cat = catalog::Catalog::open(lib.catalog);
        ASSERT_TRUE(cat);
        auto made = cat->make_backup("manual");
        ASSERT_TRUE(made);
        const ::utimbuf old{1'709'821'501, 1'709'821'501};
        ASSERT_EQ(::utime(made->c_str(), &old), 0);
    }
    testing::exec_sql(lib.catalog, "UPDATE photo SET rating = 4");

    auto made = lib.settings_open(x);
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // The Settings window with the section: the first check has made the scheduled backup, so the
    // list holds it and, second, the earlier one.
    auto listed = capture_when(window, [&](const codecs::Rgba8Image& i) {
        const Shot s = shot_of(i);
        return s.at(kSettingsProbeX, kSettingsProbeY) == bytes_of(p.surface) &&
               s.at(kSecondRestoreFillX, kSecondRestoreY) == bytes_of(p.surface);
    });
    ASSERT_TRUE(listed) << "the Settings window never listed two backups";
    ASSERT_TRUE(window.click(kSecondRestoreX, kSecondRestoreY));
    auto asked = capture_when(window, [&](const codecs::Rgba8Image& i) {
        return shot_of(i).at(kRestoreFillX, kRestoreY) == bytes_of(p.accent);
    });
    ASSERT_TRUE(asked) << "the restore window never showed its Restore button";
    ASSERT_TRUE(window.click(kRestoreX, kRestoreY));

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!has_before_restore_copy(lib.backups) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(has_before_restore_copy(lib.backups)) << "no copy of the catalog before the restore";
    // The restored catalog is the backup's: the rating made after it is gone.
    bool restored = false;
    while (!restored && std::chrono::steady_clock::now() < end) {
        restored = query(lib.catalog, "SELECT COUNT(*) FROM photo WHERE rating = 0") == 1;
        if (!restored) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(restored);
    // The window is gone again.
    EXPECT_TRUE(capture_when(window, [&](const codecs::Rgba8Image& i) {
        return shot_of(i).at(kRestoreFillX, kRestoreY) == bytes_of(p.canvas);
    }));
    EXPECT_TRUE(window.running());
}

TEST(CatalogWindow, ADamagedCatalogShowsItsProblemsAndTheErrorToastStays) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    WindowedCatalog lib;
    testing::damage_a_page(lib.catalog);

    auto made = lib.settings_open(x);
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // "Problems found: …" in red inside the Settings window, and the toast's red stroke at the bottom centre.
    const auto red_in_settings = [&](const Shot& s) {
        int n = 0;
        for (std::uint32_t y = 280; y < 500; ++y)
            for (std::uint32_t x = 70; x < 480; ++x) {
                const auto px = s.at(x, y);
                n += px[0] > px[1] + 40 && px[0] > px[2] + 40 ? 1 : 0;
            }
        return n;
    };
    const auto toast_stroke = [&](const Shot& s) {
        for (int y = kToastBottom; y > kToastBottom - 80; --y)
            if (s.at(kWidth / 2, std::uint32_t(y)) == bytes_of(p.red)) return true;
        return false;
    };
    const auto t0 = std::chrono::steady_clock::now();
    auto shown = capture_when(window, [&](const codecs::Rgba8Image& i) {
        const Shot s = shot_of(i);
        return red_in_settings(s) > 20 && toast_stroke(s);
    });
    ASSERT_TRUE(shown) << "no problems shown in red with the error toast";
    // Drawn without further input: the frame that took the report asks for the next one.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    // The error toast stays (no timer for errors).
    std::this_thread::sleep_for(std::chrono::seconds(6));
    auto later = window.capture();
    ASSERT_TRUE(later) << later.error();
    EXPECT_TRUE(toast_stroke(shot_of(*later)));
    std::error_code ec;
    EXPECT_FALSE(fs::exists(lib.backups, ec)) << "a damaged catalog gets no scheduled backup";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
