// The Presets tab of the real window, used as a user uses it: a look found by its name, shown on
// the photo while the pointer rests on it, applied, and the edits saved as a preset of one's own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/presets.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/testing/driven_window.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/xvfb.hpp"
#include "window_shots.hpp"

namespace vantorel::app_test {
namespace {

namespace fs = std::filesystem;

// Runs of the colour down the column at x between y0 and y1, at least `min` long: (first, last).
std::vector<std::pair<std::uint32_t, std::uint32_t>> column_runs(const Shot& s, std::uint32_t x, std::uint32_t y0,
                                                                 std::uint32_t y1, ui::gui::Rgba colour,
                                                                 std::uint32_t min) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    std::optional<std::uint32_t> start;
    for (std::uint32_t y = y0; y <= y1; ++y) {
        const bool in = y < y1 && s.at(x, y) == bytes_of(colour);
        if (in && !start) start = y;
        if (!in && start) {
            if (y - *start >= min) out.emplace_back(*start, y - 1);
            start.reset();
        }
    }
    return out;
}

// The middle of the button whose border crosses row y between x0 and x1: its outermost border columns.
std::optional<std::uint32_t> button_middle(const Shot& s, std::uint32_t y, std::uint32_t x0, std::uint32_t x1,
                                           const ui::theme::Palette& p) {
    std::optional<std::uint32_t> first, last;
    for (std::uint32_t x = x0; x < x1; ++x)
        if (s.at(x, y) == bytes_of(p.border)) {
            if (!first) first = x;
            last = x;
        }
    if (!first || *last - *first < 16) return std::nullopt;
    return (*first + *last) / 2;
}

bool grey(std::array<std::uint8_t, 4> c) {
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}) <= 12;
}
bool red(std::array<std::uint8_t, 4> c) { return c[0] > 150 && c[1] < 100 && c[2] < 100; }

TEST(PresetsPanelWindow, ALookShowsOnThePhotoWhilePointedAtIsAppliedInOneStepAndTheEditsAreSaved) {
    VANTOREL_REQUIRE_WINDOW_TOOLS();
    VANTOREL_XVFB(x);
    vantorel::testing::TempDir dir;
    const fs::path photo = dir / "quadrants.jpg";
    const fs::path catalog = dir / "cat" / "catalog.sqlite";
    import_quadrants(photo, catalog);
    auto made = testing::DrivenWindow::start(x, VANTOREL_NATIVE, {"--catalog", catalog.string(), "--view", "edit"});
    ASSERT_TRUE(made) << made.error();
    testing::DrivenWindow& window = **made;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // Inside the red quadrant of the fitted photo; the left panel's content from x 10.
    const std::uint32_t cx = 400, cy = 250, left = 12;
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) { return red(s.at(cx, cy)); }))
        << "the edit view never showed the photo";

    // "Presets": the rows of the Everyday section under the fields and chips.
    const float tab_width = (228.0f - 8) / 3;
    ASSERT_TRUE(window.click(int(10 + 2 * (tab_width + 4) + tab_width / 2), 60));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fields, rows;
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) {
        fields = column_runs(s, left + 1, 80, 760, p.field, 12);
        rows = column_runs(s, left, 80, 760, p.surface, 28);
        return fields.size() == 3 && rows.size() >= 5;
    })) << "the Presets tab showed no list: " << fields.size() << " fields, " << rows.size() << " rows";

    // The black-and-white look found by its name.
    const BuiltinPreset& bw = *presets::find_builtin("bw-plain");
    const auto middle = [](std::pair<std::uint32_t, std::uint32_t> r) { return int(r.first + r.second) / 2; };
    ASSERT_TRUE(window.click(40, middle(fields[1])));
    ASSERT_TRUE(window.type(std::string(bw.name) + " " + std::string(bw.group)));
    std::optional<Shot> one_row = shot_when(window, [&](const Shot& s) {
        rows = column_runs(s, left, 80, 760, p.surface, 28);
        return rows.size() == 1;
    });
    ASSERT_TRUE(one_row) << "the search left " << rows.size() << " rows";
    const int row = middle(rows[0]);

    // Resting on it: the red quadrant turns grey; the catalog holds nothing yet.
    ASSERT_TRUE(window.move_to(40, row));
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) { return grey(s.at(cx, cy)); }))
        << "the look did not show on the photo";
    auto cat = catalog::Catalog::open(catalog);
    ASSERT_TRUE(cat);
    auto history = cat->history(1);
    ASSERT_TRUE(history);
    EXPECT_TRUE(history->empty()) << "a preview records nothing";

    // "Apply", then the pointer away: still grey, one history row.
    const auto apply = button_middle(*one_row, std::uint32_t(row), 100, 200, p);
    ASSERT_TRUE(apply) << "no Apply button on the row";
    ASSERT_TRUE(window.click(int(*apply), row));
    ASSERT_TRUE(window.move_to(700, 600));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(shot_when(window, [&](const Shot& s) { return grey(s.at(cx, cy)); })) << "the look was not applied";
    bool recorded = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!recorded && std::chrono::steady_clock::now() < end) {
        history = cat->history(1);
        recorded = history && history->size() == 1;
        if (!recorded) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(recorded);
    EXPECT_EQ((*history)[0].label, fmt::format("Preset: {} 100 %", bw.name));

    // The edits saved under a typed name: "Save" right of the name field.
    ASSERT_TRUE(window.click(40, middle(fields[0])));
    ASSERT_TRUE(window.type("Window look"));
    std::optional<std::uint32_t> save;
    ASSERT_TRUE(shot_when(window, [&](const Shot& s) {
        save = button_middle(s, std::uint32_t(middle(fields[0])), 180, 240, p);
        return save.has_value();
    }));
    ASSERT_TRUE(window.click(int(*save), middle(fields[0])));
    const fs::path presets = catalog.parent_path() / "presets.json";
    std::vector<UserPreset> saved;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (saved.empty() && std::chrono::steady_clock::now() < until) {
        saved = load_user_presets(presets);
        if (saved.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "Window look");
    EXPECT_EQ(saved[0].category, "My presets");
    EXPECT_FALSE(saved[0].recipe.edits.empty());
    EXPECT_TRUE(window.running());
}

}  // namespace
}  // namespace vantorel::app_test
