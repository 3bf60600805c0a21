#include "vantorel/ui/views/edit/history_panel.hpp"

#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "ui_shots.hpp"
#include "vantorel/testing/app_fixture.hpp"

namespace vantorel::ui_test {
namespace {

using testing::pixel_of;

constexpr std::uint32_t kW = 1440, kH = 900;
// The left tab body's content: from the panel's 10-point margin, below the tab row.
constexpr float kBodyLeft = 10, kBodyTop = 82, kBodyRight = 238;

// The middles of the stretches over which the pointer hovers one item, down the column at x.
std::vector<float> column_items(testing::UiHarness& harness, float x, float to = 780) {
    ImGui::SetCurrentContext(harness.gui().context());
    std::vector<float> mids;
    ImGuiID last = 0;
    float from = 0, upto = 0;
    for (float y = kBodyTop; y < to; y += 2) {
        harness.move_to(ImVec2(x, y));
        const ImGuiID id = GImGui->HoveredId;
        if (id == last && id != 0) {
            upto = y;
            continue;
        }
        if (last != 0) mids.push_back((from + upto) / 2);
        last = id;
        from = upto = y;
    }
    if (last != 0) mids.push_back((from + upto) / 2);
    return mids;
}

struct HistoryApp : Framed {
    explicit HistoryApp(testing::UiHarness& harness) : Framed(harness, ui::ViewMode::Edit, false) {
        harness.frame();
        if (!app->open_photo_id) app->open_photo(ids.at(0));
        app->edit.left_tab = 1;
        harness.frame();
    }
    void step(const char* label, double exposure) {
        app->recipe.edits = {Edit::new_("light", json::Object::from_members({{"exposure", exposure}}))};
        app->edit_changed(label);
    }
    std::int64_t history_count() const { return count_rows(lib.catalog, "SELECT COUNT(*) FROM history"); }
    // The rows down the left edge: snapshots, then history steps.
    std::vector<float> rows(testing::UiHarness& harness) { return column_items(harness, kBodyLeft + 3); }
    // The section buttons at the right: "+ Save snapshot", then "Reset all".
    std::vector<float> buttons(testing::UiHarness& harness) { return column_items(harness, kBodyRight - 4, 400); }
};

TEST(HistoryPanel, CatalogRowsAfterOpeningThenTheUndoStepsWithTheRedoTailDimmed) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    HistoryApp h(harness);
    ui::App& app = *h.app;
    const auto& p = ui::theme::dark_palette();
    for (int i = 1; i <= 3; ++i) h.step(fmt::format("Step {}", i).c_str(), 0.1 * i);
    // Reopened: the undo list is empty and the catalog's rows are listed, the newest selected.
    const std::int64_t photo = *app.open_photo_id;
    app.open_photo(h.ids.at(1));
    app.open_photo(photo);
    app.edit.left_tab = 1;
    harness.frame();
    std::vector<float> rows = h.rows(harness);
    ASSERT_EQ(rows.size(), 4u) << "three rows and Original";
    harness.move_to(ImVec2(700, 400));
    EXPECT_EQ(harness.pixel(std::uint32_t(kBodyLeft + 2), std::uint32_t(rows[0])), testing::over(p.accent_soft, p.panel));
    EXPECT_EQ(harness.pixel(std::uint32_t(kBodyLeft + 2), std::uint32_t(rows[1])), pixel_of(p.surface));
    testing::keep_shot(harness, "history_catalog_rows_dark");

    // Back to an older row: a recorded step "Back to Step 1".
    harness.click(ImVec2(kBodyLeft + 3, rows[2]));
    EXPECT_EQ(app.history_rows.at(0).label, "Back to Step 1");
    EXPECT_NEAR(app.recipe.edits.at(0).params.find("exposure")->as_number()->to_f64(), 0.1, 1e-6);
    ASSERT_EQ(app.undo_list.steps().size(), 1u);
    harness.frame();
    EXPECT_EQ(h.rows(harness).size(), 2u) << "the new step above Original";

    // Five steps, two undone: the two newest dimmed, the third selected; the top row jumps forward.
    for (int i = 2; i <= 5; ++i) h.step(fmt::format("Step {}", i).c_str(), 1.0 + i);
    app.undo();
    app.undo();
    harness.frame();
    rows = h.rows(harness);
    ASSERT_EQ(rows.size(), 6u);
    harness.move_to(ImVec2(700, 400));
    // In both themes: the dimmed rows in the faint text colour without a fill, the current one selected.
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const auto& t = dark ? ui::theme::dark_palette() : ui::theme::light_palette();
        app.dark = dark;
        harness.frames(2);
        for (const std::uint32_t y : {std::uint32_t(rows[0]), std::uint32_t(rows[1])}) {
            int faint = 0, fill = 0;
            for (std::uint32_t x = std::uint32_t(kBodyLeft); x < 80; ++x)
                for (std::uint32_t dy : {0u, 1u, 2u}) {
                    faint += harness.pixel(x, y - dy) == pixel_of(t.text_faint);
                    fill += harness.pixel(x, y - dy) == pixel_of(t.surface);
                }
            EXPECT_GT(faint, 0) << "dimmed rows in the faint text colour";
            EXPECT_EQ(fill, 0) << "no button fill";
        }
        EXPECT_EQ(harness.pixel(std::uint32_t(kBodyLeft + 2), std::uint32_t(rows[2])),
                  testing::over(t.accent_soft, t.panel));
        testing::keep_shot(harness, dark ? "history_undo_steps_dark" : "history_undo_steps_light");
    }
    const std::int64_t before = h.history_count();
    harness.click(ImVec2(kBodyLeft + 3, rows[0]));
    EXPECT_EQ(app.undo_list.position(), 5u);
    EXPECT_EQ(app.recipe, app.undo_list.state_at(5));
    EXPECT_EQ(h.history_count(), before) << "a jump writes no history row";
    EXPECT_EQ(*app.catalog.load_recipe(photo), app.recipe);
    // "Original" goes to the base, also without a row.
    harness.frame();
    harness.click(ImVec2(kBodyLeft + 3, h.rows(harness).back()));
    EXPECT_EQ(app.undo_list.position(), 0u);
    EXPECT_EQ(h.history_count(), before);
}

TEST(HistoryPanel, ResetAllAndOriginalRecordStepsOnlyWhenTheyChangeSomething) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    HistoryApp h(harness);
    ui::App& app = *h.app;
    const auto& p = ui::theme::dark_palette();
    // Nothing yet: Original selected, then the hint; "Reset all" on an unedited recipe records nothing.
    std::vector<float> rows = h.rows(harness);
    ASSERT_EQ(rows.size(), 1u);
    harness.move_to(ImVec2(700, 400));
    EXPECT_EQ(harness.pixel(std::uint32_t(kBodyLeft + 2), std::uint32_t(rows[0])), testing::over(p.accent_soft, p.panel));
    harness.click(ImVec2(kBodyLeft + 3, rows[0]));
    EXPECT_EQ(h.history_count(), 0);
    const std::vector<float> buttons = h.buttons(harness);
    ASSERT_EQ(buttons.size(), 2u);
    harness.click(ImVec2(kBodyRight - 4, buttons[1]));
    EXPECT_EQ(h.history_count(), 0);
    EXPECT_TRUE(app.undo_list.steps().empty());

    h.step("Exposure", 0.7);
    harness.click(ImVec2(kBodyRight - 4, buttons[1]));
    EXPECT_EQ(app.recipe, Recipe());
    EXPECT_EQ(app.history_rows.at(0).label, "Reset all");
    app.undo();
    EXPECT_FALSE(app.recipe.edits.empty());

    // In the catalog-row view, "Original" with rows present resets and records "Original".
    const std::int64_t photo = *app.open_photo_id;
    app.open_photo(h.ids.at(1));
    app.open_photo(photo);
    app.edit.left_tab = 1;
    harness.frame();
    rows = h.rows(harness);
    harness.click(ImVec2(kBodyLeft + 3, rows.back()));
    EXPECT_EQ(app.recipe, Recipe());
    EXPECT_EQ(app.history_rows.at(0).label, "Original");
}

TEST(HistoryPanel, SnapshotsAreNamedListedNewestFirstAndRestoredAsAStep) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    HistoryApp h(harness);
    ui::App& app = *h.app;
    const std::vector<float> buttons = h.buttons(harness);
    ASSERT_EQ(buttons.size(), 2u);
    const ImVec2 save(kBodyRight - 4, buttons[0]);
    for (int i = 1; i <= 3; ++i) {
        h.step("Exposure", 0.2 * i);
        harness.click(save);
    }
    EXPECT_EQ(app.status_text, "Saved snapshot Version 3");
    ASSERT_EQ(app.snapshots.size(), 3u);
    EXPECT_EQ(app.snapshots[0].name, "Version 3");
    EXPECT_EQ(app.snapshots[2].name, "Version 1");
    EXPECT_EQ(count_rows(h.lib.catalog, "SELECT COUNT(*) FROM snapshot"), 3);
    harness.frame();
    testing::keep_shot(harness, "history_snapshots_dark");
    app.dark = false;
    harness.frames(2);
    testing::keep_shot(harness, "history_snapshots_light");
    app.dark = true;
    harness.frames(2);

    // Version 1, the last snapshot row: an undoable step with a history row.
    const std::vector<float> rows = h.rows(harness);
    ASSERT_GE(rows.size(), 3u);
    const Recipe before = app.recipe;
    const std::int64_t count = h.history_count();
    harness.click(ImVec2(kBodyLeft + 3, rows[2]));
    EXPECT_EQ(app.recipe, app.snapshots[2].recipe);
    EXPECT_EQ(app.history_rows.at(0).label, "Snapshot: Version 1");
    EXPECT_EQ(h.history_count(), count + 1);
    app.undo();
    EXPECT_EQ(app.recipe, before);

    // During a drag's pending label the drag is recorded first, then saved with that state.
    h.app->pointer_down = true;
    h.step("Drag", 3.0);
    h.app->pointer_down = false;
    ASSERT_TRUE(app.pending_history_label);
    app.save_snapshot();
    EXPECT_FALSE(app.pending_history_label);
    EXPECT_EQ(app.history_rows.at(0).label, "Drag");
    EXPECT_EQ(app.snapshots.at(0).name, "Version 4");
    EXPECT_EQ(app.snapshots.at(0).recipe, app.recipe);
}

TEST(HistoryPanel, SnapshotFaultsAreReportedAndNamesNeverRepeat) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    HistoryApp h(harness);
    ui::App& app = *h.app;
    const std::filesystem::path& db = h.lib.catalog;
    app.save_snapshot();
    app.save_snapshot();
    ASSERT_EQ(app.snapshots.size(), 2u);

    // A refused save: its status, the list as it was.
    exec_sql(db, "CREATE TRIGGER refuse BEFORE INSERT ON snapshot BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    app.save_snapshot();
    EXPECT_EQ(app.status_text.rfind("The snapshot could not be saved: ", 0), 0u) << app.status_text;
    EXPECT_NE(app.status_text.find("disk says no"), std::string::npos);
    EXPECT_EQ(app.snapshots.size(), 2u);
    exec_sql(db, "DROP TRIGGER refuse");

    // A saved snapshot joins the list as a reload lists it: newest first, the stored recipe, the id and time.
    h.step("Light", 0.35);
    app.recipe.geometry.angle = std::numeric_limits<float>::infinity();
    app.save_snapshot();
    EXPECT_EQ(app.status_text, "Saved snapshot Version 3");
    EXPECT_EQ(app.snapshots, *app.catalog.snapshots(*app.open_photo_id));
    ASSERT_EQ(app.snapshots.size(), 3u);
    EXPECT_EQ(app.snapshots[0].recipe, Recipe::sanitize(app.recipe)) << "the stored, sanitised recipe";
    EXPECT_NE(app.snapshots[0].recipe, app.recipe);
    exec_sql(db, "DELETE FROM snapshot WHERE name = 'Version 3'");
    app.snapshots = *app.catalog.snapshots(*app.open_photo_id);

    // Version 1 and Version 3 left (the second removed): the next is Version 4.
    exec_sql(db, "DELETE FROM snapshot WHERE name = 'Version 2'");
    exec_sql(db, "UPDATE snapshot SET name = 'Version 3' WHERE name != 'Version 1'");
    app.snapshots = *app.catalog.snapshots(*app.open_photo_id);
    ASSERT_EQ(app.snapshots.size(), 1u);
    app.save_snapshot();
    app.save_snapshot();
    ASSERT_EQ(app.snapshots.size(), 3u);
    EXPECT_EQ(app.snapshots[1].name, "Version 2");
    exec_sql(db, "DELETE FROM snapshot WHERE name = 'Version 2'");
    app.snapshots = *app.catalog.snapshots(*app.open_photo_id);
    ASSERT_EQ(app.snapshots.size(), 2u);
    EXPECT_EQ(app.snapshots[0].name, "Version 3");
    EXPECT_EQ(app.snapshots[1].name, "Version 1");
    app.save_snapshot();
    EXPECT_EQ(app.snapshots.at(0).name, "Version 4");

    // With no photo open, nothing.
    app.open_photo_id.reset();
    const std::int64_t stored = count_rows(db, "SELECT COUNT(*) FROM snapshot");
    app.save_snapshot();
    EXPECT_EQ(count_rows(db, "SELECT COUNT(*) FROM snapshot"), stored);
}

}  // namespace
}  // namespace vantorel::ui_test
