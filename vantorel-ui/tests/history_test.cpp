/*
 * Tests the edit history at two levels: `UndoList` by itself, and the App, which keeps its recipe,
 * undo list, history rows and sidebar counts in step with the catalog. The App tests change the
 * recipe in memory and then call `edit_changed`, which records a step at once or holds its label
 * back while the pointer is down or a layer's edits are swapped in. Undo and redo move through the
 * list and save the recipe without adding rows. The last test compares what is kept in memory with
 * a fresh read of the catalog after a long run of such calls.
 */
#include <gtest/gtest.h>

#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/app/history.hpp"

#include <fmt/format.h>

namespace vantorel::ui_test {
namespace {

// A recipe told apart by its light edit's exposure.
Recipe with_exposure(double ev) {
    Recipe r;
    json::Object p;
    p.insert_or_assign("exposure", ev);
    r.edits.push_back(Edit::new_("light", p));
    // `push` refuses a recipe equal to the current one, and the table's second row relies on two
    // separately built recipes comparing equal, ids included.
    r.edits.back().id = "n0000ff";  // equal exposures give equal recipes
    return r;
}

// A recipe without edits reads as 0, which is what the table expects of the untouched base. The
// value passes through a float, hence the tolerances in the comparisons.
double exposure_of(const Recipe& r) { return r.edits.empty() ? 0 : param_f32(r.edits[0].params, "exposure", 0); }

TEST(UndoList, PushUndoAndTheStepLimit) {
    struct Case {
        const char* name;
        int pushes;        // steps 1..n with exposure n / 100
        int undos;         // then stepped back this often
        double then_push;  // then pushed (a negative value: nothing)
        bool pushed;
        std::size_t steps, position;
        double base, current;
    };
    // In rows two and three, three pushes and two undos leave position 1 at 0.01. Pushing 0.01
    // again is refused and keeps all 3 steps; pushing 0.09 drops steps two and three and adds its
    // own, which makes 2. With 81 pushes the first step becomes the base, so 80 steps remain over
    // a base of 0.01, and 80 undos end there and not at the empty recipe.
    const Case cases[] = {
        {"three steps", 3, 0, -1, false, 3, 3, 0, 0.03},
        {"equal to the current state keeps the redo tail", 3, 2, 0.01, false, 3, 1, 0, 0.01},
        {"a change after undos cuts the tail", 3, 2, 0.09, true, 2, 2, 0, 0.09},
        {"eighty steps fit", 80, 0, -1, false, 80, 80, 0, 0.80},
        {"the 81st folds the oldest into the base", 81, 0, -1, false, 80, 80, 0.01, 0.81},
        {"undo reaches the folded base", 81, 80, -1, false, 80, 0, 0.01, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::UndoList list(Recipe{});
        // Exposures start at 0.01 and rise, so no recipe equals the one before it and each push
        // must be accepted.
        for (int i = 1; i <= c.pushes; ++i) {
            ASSERT_TRUE(list.push("step", with_exposure(i / 100.0)));
        }
        for (int i = 0; i < c.undos; ++i) list.step_back();
        if (c.then_push >= 0) {
            EXPECT_EQ(list.push("again", with_exposure(c.then_push)), c.pushed);
        }
        EXPECT_EQ(list.steps().size(), c.steps);
        EXPECT_EQ(list.position(), c.position);
        EXPECT_NEAR(exposure_of(list.base()), c.base, 1e-6);
        EXPECT_NEAR(exposure_of(list.current()), c.current, 1e-6);
        EXPECT_EQ(list.can_redo(), c.position < c.steps);
    }
}

// An App with an open photo, plus two views of what has been saved. `set_exposure` touches just
// the recipe in memory; nothing is recorded until the test calls `edit_changed`.
struct Editing : OpenApp {
    using OpenApp::OpenApp;
    std::int64_t rows() const { return history_rows(); }
    Recipe stored() const { return *app->catalog.load_recipe(photo); }
    void set_exposure(double ev) {
        // The edit is added on first use and changed in place afterwards, so it keeps its id and
        // later recipes differ in the exposure alone.
        if (app->recipe.edits.empty()) app->recipe.edits.push_back(Edit::new_("light", {}));
        app->recipe.edits[0].params.insert_or_assign("exposure", ev);
    }
};

TEST(EditHistory, DragMakesOneStepWithItsLastLabel) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Editing e(harness);
    ui::App& app = *e.app;
    for (int frame = 0; frame < 60; ++frame) {
        // Plays a frame of a held drag: the pointer state first, then the change. While the
        // pointer is down, `edit_changed` replaces the pending label and writes no row.
        app.pending_label_step(true);
        e.set_exposure(frame / 30.0);
        app.edit_changed(frame < 59 ? "Exposure" : "Exposure 2.0");
    }
    EXPECT_EQ(e.rows(), 0);
    EXPECT_EQ(app.pending_history_label, "Exposure 2.0");
    // The release turns the 60 changes into one step and one row, under the label of the last
    // change.
    app.pending_label_step(false);
    EXPECT_EQ(app.pending_history_label, std::nullopt);
    EXPECT_EQ(e.rows(), 1);
    ASSERT_EQ(app.history_rows.size(), 1u);
    EXPECT_EQ(app.history_rows[0].label, "Exposure 2.0");
    EXPECT_EQ(app.undo_list.steps().size(), 1u);
    EXPECT_EQ(e.stored(), app.recipe);
    EXPECT_EQ(app.sidebar_counts.edited, 1);
    // A change that leaves the recipe as it is writes nothing.
    app.edit_changed("Nothing");
    EXPECT_EQ(e.rows(), 1);
}

TEST(EditHistory, UndoAndRedoSaveTheRecipeWithoutHistoryRows) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Editing e(harness);
    ui::App& app = *e.app;
    for (double ev : {0.5, 1.0}) {
        e.set_exposure(ev);
        app.edit_changed("Exposure");
    }
    ASSERT_EQ(e.rows(), 2);
    app.undo();
    EXPECT_NEAR(exposure_of(app.recipe), 0.5, 1e-6);
    EXPECT_EQ(e.stored(), app.recipe);
    // Two steps exist, so the second undo reaches the base and the third has nowhere to go. The
    // base is the empty recipe, and the catalog must hold it too.
    app.undo();
    app.undo();  // at the base: nothing more
    EXPECT_TRUE(app.recipe.edits.empty());
    EXPECT_EQ(e.stored(), Recipe());
    app.redo();
    app.redo();
    app.redo();  // at the last step: nothing more
    EXPECT_NEAR(exposure_of(e.stored()), 1.0, 1e-6);
    EXPECT_EQ(e.rows(), 2);
    EXPECT_EQ(app.history_rows.size(), 2u);

    // Undo with a drag still pending records the drag first, then undoes exactly it.
    app.pointer_down = true;
    e.set_exposure(2.0);
    app.edit_changed("Drag");
    // The pending drag becomes the third step and the third row, then undo steps back from it:
    // position 2 of 3, at exposure 1.0. Without recording it first, the undo would go back to 0.5
    // and lose the drag.
    app.undo();
    EXPECT_EQ(e.rows(), 3);
    EXPECT_NEAR(exposure_of(app.recipe), 1.0, 1e-6);
    EXPECT_EQ(app.undo_list.steps().size(), 3u);
    EXPECT_EQ(app.undo_list.position(), 2u);
}

TEST(EditHistory, LayerSwapDefersTheLabel) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Editing e(harness);
    ui::App& app = *e.app;
    // With a layer's edits swapped in, `edit_changed` only keeps the label. The row is written
    // when it is called again with that label after the swap is undone.
    app.layer_edits_swapped = true;
    e.set_exposure(0.5);
    app.edit_changed("Layer: light");
    EXPECT_EQ(app.deferred_history_label, "Layer: light");
    EXPECT_EQ(e.rows(), 0);
    app.layer_edits_swapped = false;
    app.edit_changed(*app.deferred_history_label);
    EXPECT_EQ(e.rows(), 1);
}

TEST(EditHistory, MaskNodeOnARecipeWithoutEdits) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Editing e(harness);
    ui::App& app = *e.app;
    // A mask needs an edit to sit on. With none in the recipe, a light edit at exposure 0.8 is
    // created to carry it, and the whole is recorded as one step.
    app.add_mask_node("Radial", MaskShape{MaskShape::Radial{{0.5f, 0.5f}, {0.2f, 0.2f}, 0, 50}});
    ASSERT_EQ(app.recipe.edits.size(), 1u);
    const Edit& light = app.recipe.edits[0];
    EXPECT_EQ(light.tool, "light");
    EXPECT_FLOAT_EQ(param_f32(light.params, "exposure", 0), 0.8f);
    ASSERT_TRUE(light.mask);
    EXPECT_EQ(light.mask->density, 100);
    ASSERT_EQ(light.mask->nodes.size(), 1u);
    const MaskNode& node = light.mask->nodes[0];
    EXPECT_EQ(node.name, "Radial");
    EXPECT_TRUE(node.id.starts_with("n") && node.id.size() >= 7) << node.id;
    // The node and the edit that carries it must not share an id.
    EXPECT_NE(node.id, light.id);
    EXPECT_EQ(node.op, MaskOp::Add);
    EXPECT_EQ(node.opacity, 100);
    EXPECT_TRUE(node.enabled && !node.invert);
    EXPECT_EQ(app.history_rows.at(0).label, "Mask: Radial");
}

// The history list and the counts kept in memory stay what a fresh read gives, over commits,
// undos and redos, a snapshot, more than the 100 rows the list holds, and a photo in the trash.
TEST(EditHistory, TheListInMemoryIsWhatAFreshReadGives) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Editing e(harness, {"a.jpg", "b.jpg"});
    ui::App& app = *e.app;
    // Compares field by field, so a failure names the row and what differs. An ASSERT in here
    // leaves the lambda but not the test, so later stages still run.
    const auto expect_fresh = [&](const char* when) {
        SCOPED_TRACE(when);
        auto fresh = app.catalog.history(*app.open_photo_id);
        ASSERT_TRUE(fresh);
        ASSERT_EQ(app.history_rows.size(), fresh->size());
        for (std::size_t i = 0; i < fresh->size(); ++i) {
            EXPECT_EQ(app.history_rows[i].id, (*fresh)[i].id) << i;
            EXPECT_EQ(app.history_rows[i].label, (*fresh)[i].label) << i;
            EXPECT_EQ(app.history_rows[i].at, (*fresh)[i].at) << i;
            EXPECT_EQ(app.history_rows[i].recipe, (*fresh)[i].recipe) << i;
        }
        auto counts = app.catalog.sidebar_counts();
        ASSERT_TRUE(counts);
        EXPECT_EQ(app.sidebar_counts, *counts);
    };
    app.select_only_and_open(e.ids[0]);
    for (int i = 1; i <= 5; ++i) {
        e.set_exposure(i / 10.0);
        app.edit_changed(fmt::format("Exposure {}", i));
    }
    expect_fresh("five commits");
    app.undo();
    app.undo();
    expect_fresh("two undos");
    // With the two undos above, this makes five for five commits and ends at the unedited recipe,
    // where the count of edited photos has to drop again.
    for (int i = 0; i < 3; ++i) app.undo();
    expect_fresh("back to the unedited photo");
    app.redo();
    expect_fresh("a redo");
    // Saved straight through the catalog, past the App. The commit after it also follows undos, so
    // it cuts the redo tail.
    ASSERT_TRUE(app.catalog.save_snapshot(*app.open_photo_id, "Before", app.recipe));
    e.set_exposure(-1.0);
    app.edit_changed("Exposure after the snapshot");
    expect_fresh("a snapshot and a commit");
    // Runs from -0.5 to 0.59 in steps of 0.01. Each value differs from the one before, so each
    // commit writes a row, and with the six earlier ones the catalog holds 116, more than the
    // list's 100.
    for (int i = 0; i < 110; ++i) {
        e.set_exposure(i / 100.0 - 0.5);
        app.edit_changed("Many");
    }
    expect_fresh("more than the list holds");
    // The other photo, trashed, then edited: its edit counts nowhere in the sidebar.
    exec_sql(e.lib.catalog, fmt::format("UPDATE photo SET trashed = 1 WHERE id = {}", e.ids[1]));
    // The SQL went past the App, which learns of the trashed photo through this reload.
    app.reload_photos();
    app.select_only_and_open(e.ids[1]);
    e.set_exposure(0.3);
    app.edit_changed("Trashed photo");
    app.undo();
    app.redo();
    expect_fresh("the trashed photo");
}

}  // namespace
}  // namespace vantorel::ui_test
