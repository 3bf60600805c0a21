// The Presets tab of the real window: the looks that fit the open photo at the top of its list,
// and a preset file picked in the system's chooser added to the user presets.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "vantorel/contract/preset_file.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/ui_harness.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "window_shots.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

using Runs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Runs of the colour down the column at x between y0 and y1, at least `min` long: (first, last).
Runs column_runs(const Shot& s, std::uint32_t x, std::uint32_t y0, std::uint32_t y1, std::array<std::uint8_t, 4> colour,
                 std::uint32_t min) {
    Runs out;
    std::optional<std::uint32_t> start;
    for (std::uint32_t y = y0; y <= y1; ++y) {
        const bool in = y < y1 && s.at(x, y) == colour;
        if (in && !start) start = y;
        if (!in && start) {
            if (y - *start >= min) out.emplace_back(*start, y - 1);
            start.reset();
        }
    }
    return out;
}

std::array<std::uint8_t, 4> over_panel(ui::gui::Rgba colour) {
    const testing::Pixel px = testing::over(colour, ui::theme::dark_palette().panel);
    return {px.r, px.g, px.b, px.a};
}

int middle(std::pair<std::uint32_t, std::uint32_t> r) { return int(r.first + r.second) / 2; }

TEST(PresetImportWindow, SuggestedLooksHeadTheListAndAPresetFilePickedInTheChooserBecomesARow) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "quadrants.jpg";
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_quadrants(photo, catalog);
    // The preset file the user picks.
    const fs::path file = dir / "Harbour.vpreset";
    {
        Recipe r;
        json::Object params = tools::default_params("light");
        params.insert_or_assign("exposure", 0.3);
        r.edits.push_back(Edit::new_("light", std::move(params), r));
        const preset_file::Preset one[] = {{"Harbour evening", "Trips", r}};
        std::ofstream(file, std::ios::binary) << preset_file::to_json(one);
    }
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "edit"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    const std::uint32_t left = 12;
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) { return s.at(400, 250)[0] > 150; }))
        << "the edit view never showed the photo";

    // "Presets": up to three suggested rows in the accent fill, above the first section's rows.
    const float tab_width = (228.0f - 8) / 3;
    ASSERT_TRUE(window.click(int(10 + 2 * (tab_width + 4) + tab_width / 2), 60));
    Runs suggested, rows, fields, buttons;
    const auto shot = shot_when(window, [&](const Shot& s) {
        suggested = column_runs(s, left + 3, 80, 890, over_panel(p.accent_soft), 28);
        rows = column_runs(s, left, 80, 890, bytes_of(p.surface), 28);
        fields = column_runs(s, left + 1, 80, 890, bytes_of(p.field), 12);
        return fields.size() == 3 && !suggested.empty() && !rows.empty();
    });
    ASSERT_TRUE(shot) << suggested.size() << " suggested rows, " << rows.size() << " rows, " << fields.size()
                      << " fields";
    EXPECT_LE(suggested.size(), 3u);
    EXPECT_GT(suggested.front().first, fields[2].second);
    EXPECT_LT(suggested.back().second, rows.front().first) << "the suggestions head the list";
    const testing::Pixel outline = testing::over(p.accent_line, testing::over(p.accent_soft, p.panel));
    EXPECT_EQ(shot->at(left - 2, std::uint32_t(middle(suggested[0]))),
              (std::array<std::uint8_t, 4>{outline.r, outline.g, outline.b, outline.a}));

    // The import button above the name field opens the chooser; the file typed into its location
    // field is imported.
    buttons = column_runs(*shot, left, 80, fields[0].first, bytes_of(p.surface), 16);
    ASSERT_FALSE(buttons.empty()) << "no import button";
    ASSERT_TRUE(window.click(60, middle(buttons[0])));
    const auto chosen = testing::choose_in_chooser(x, "Import presets", file);
    ASSERT_TRUE(chosen) << chosen.error();

    const fs::path presets = catalog.parent_path() / "presets.json";
    std::vector<UserPreset> saved;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (saved.empty() && std::chrono::steady_clock::now() < until) {
        saved = load_user_presets(presets);
        if (saved.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "Harbour evening");
    EXPECT_EQ(saved[0].category, "Trips");

    // Its row: found by its name in the search field.
    ASSERT_TRUE(window.click(40, middle(fields[1])));
    ASSERT_TRUE(window.type("harbour evening"));
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) {
        rows = column_runs(s, left, 80, 890, bytes_of(p.surface), 28);
        suggested = column_runs(s, left + 3, 80, 890, over_panel(p.accent_soft), 28);
        return rows.size() == 1 && suggested.empty();
    })) << "the search left " << rows.size() << " rows and " << suggested.size() << " suggested";
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
