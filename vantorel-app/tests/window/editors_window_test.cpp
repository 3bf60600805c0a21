// Settings › External editors in the real window: the list stored beside the catalog shows as rows
// with their format and depth chosen.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "screenshot_probes.hpp"
#include "window_capture.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/codecs/encode/rgba8_file.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "vantorel/ui/export/ext_editors.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// The fill of a selected button (accent_soft, premultiplied) over the window's background.
std::array<int, 3> selected_fill(const ui::theme::Palette& p, const std::array<std::uint8_t, 4>& background) {
    const ui::gui::Rgba soft = p.accent_soft;
    const int keep = 255 - soft.a;
    return {soft.r + background[0] * keep / 255, soft.g + background[1] * keep / 255, soft.b + background[2] * keep / 255};
}

// Where along row y between x0 and x1 the selected buttons' fill shows: groups of such pixels less
// than 10 apart (a label's letters split a fill), by their first x.
std::vector<std::uint32_t> selected_starts(const Shot& s, std::uint32_t y, std::uint32_t x0, std::uint32_t x1,
                                           const std::array<int, 3>& fill) {
    std::vector<std::uint32_t> out;
    std::optional<std::uint32_t> last;
    for (std::uint32_t x = x0; x < x1; ++x) {
        const auto px = s.at(x, y);
        bool hit = true;
        for (int c = 0; c < 3; ++c) hit = hit && std::abs(int(px[c]) - fill[c]) <= 2;
        if (!hit) continue;
        if (!last || x > *last + 10) out.push_back(x);
        last = x;
    }
    return out;
}

TEST(EditorsWindow, TheGearOpensSettingsWithTheStoredEditorsAsRows) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    fs::create_directories(catalog.parent_path());
    ASSERT_TRUE(catalog::Catalog::open(catalog));
    const Editor editors[] = {Editor::new_("Alpha", "/opt/alpha/alpha"), Editor::new_("Beta", "/opt/beta/beta")};
    ASSERT_TRUE(ui::ext_editors::save_list(catalog.parent_path() / "external-editors.json", editors));

    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string()});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const auto drawn = capture_when(window, [&](const codecs::Rgba8Image& i) {
        return i.width == kWidth && shot_of(i).at(kWidth / 2, 4) == bytes_of(p.bar);
    });
    ASSERT_TRUE(drawn) << "the window never drew its top bar";

    // The gear, the top bar's last item on the welcome screen (hover text "Settings").
    std::optional<codecs::Rgba8Image> settings;
    for (int attempt = 0; attempt < 3 && !settings; ++attempt) {
        ASSERT_TRUE(window.click(int(kWidth) - 22, 19));
        ASSERT_TRUE(window.move_to(int(kWidth) - 300, int(kHeight) - 40));
        settings = capture_when(window, [&](const codecs::Rgba8Image& i) {
            return shot_of(i).at(60, 300) == bytes_of(p.border_strong);
        });
    }
    ASSERT_TRUE(settings) << "the Settings window never showed";
    // Rows whose selected buttons are exactly two, "TIFF" then "16-bit": the editors' rows; the
    // backup row with its one chosen interval stands above them.
    const Shot s = shot_of(*settings);
    if (const char* keep = std::getenv("VANTOREL_UI_SHOTS"))
        (void)codecs::save_rgba8(fs::path(keep) / "settings_editors_window.png", settings->width, settings->height,
                                 settings->pixels);
    std::vector<std::uint32_t> editor_rows;
    std::optional<std::uint32_t> backup_row;
    std::uint32_t last = 0;
    for (std::uint32_t y = 62; y < kHeight - 2; ++y) {
        const auto runs = selected_starts(s, y, 66, 500, selected_fill(p, s.at(63, y)));
        if (runs.size() == 1 && !backup_row) backup_row = y;
        if (runs.size() != 2 || runs[1] < runs[0] + 100) continue;
        if (editor_rows.empty() || y > last + 4) editor_rows.push_back(y);
        last = y;
    }
    ASSERT_EQ(editor_rows.size(), 2u) << "one row per stored editor";
    EXPECT_NEAR(double(editor_rows[1]) - double(editor_rows[0]), 26.0, 6.0);
    ASSERT_TRUE(backup_row);
    EXPECT_LT(*backup_row, editor_rows[0]);
    // The "×" of each row at its end: a framed button right of the colour space combo.
    for (const std::uint32_t y : editor_rows) {
        int frame = 0;
        for (std::uint32_t x = 420; x < 490; ++x) frame += s.at(x, y + 4) == bytes_of(p.border);
        EXPECT_GT(frame, 0) << "row at " << y;
    }
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
