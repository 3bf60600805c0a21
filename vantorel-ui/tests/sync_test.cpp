/*
 * Covers the way chosen groups of one photo's edits reach other photos, first on plain Recipe
 * values and then through an App with a catalog behind it. The first tests call edit_groups,
 * sync_group_keys and merge_edits directly. The later ones call apply_edits_to, which changes the
 * open photo at once and leaves the other targets to a job, and then move that job on with
 * finish_edits_job, step_edits_job or drawn frames. Results are read back from app.recipe, the
 * undo list and status text, and from the history, recipe and photo tables by SQL. Clipboard and
 * sync source both hold a recipe plus the group keys picked from it, so copy, paste and sync share
 * the same merge rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vantorel/contract/tools.hpp"
#include "ui_shots.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/sync.hpp"
#include "vantorel/ui/views/edit/edit_view.hpp"

namespace vantorel::ui_test {
namespace {

using Keys = std::vector<std::string>;
using ui::sync::EditGroup;

// The mask is a default-made one, because the tests only need it to be present: a masked edit is
// what brings in the "masks" group and what merge_edits holds back when that key is not chosen.
Edit edit(std::string_view tool, bool masked = false) {
    Edit e = Edit::new_(tool, {});
    if (masked) e.mask = Mask{};
    return e;
}

Layer layer_named(std::string id, std::string name) {
    Layer l;
    l.id = std::move(id);
    l.name = std::move(name);
    return l;
}

Recipe with_edits(std::vector<Edit> edits) {
    Recipe r;
    r.edits = std::move(edits);
    return r;
}

// Order and repeats are kept, so comparing the result catches an edit put in the wrong place as
// well as a missing one.
std::vector<std::string> tools_of(const Recipe& r) {
    std::vector<std::string> out;
    for (const Edit& e : r.edits) out.push_back(e.tool);
    return out;
}

// An id of the form "n" and at least six lower-case hexadecimal digits.
bool fresh_form(const std::string& id) {
    // The size test comes first, so id[0] is read only when there is a first character. "n12ab3f"
    // has seven characters and passes; "layer-1" has seven as well but fails on its first letter,
    // which lets the merge tests tell a new id from a source layer's own.
    return id.size() >= 7 && id[0] == 'n' &&
           id.find_first_not_of("0123456789abcdef", 1) == std::string::npos;
}

TEST(EditGroups, ToolsInFirstMetOrderThenThePhotoParts) {
    // Grain comes before light here, although other cases have it the other way round, so the
    // expected groups must follow the recipe's own order and not a fixed table order.
    Recipe layered = with_edits({edit("grain"), edit("light"), edit("erase")});
    layered.layers.push_back(layer_named("l1", "Top"));
    // The mask sits on the light edit, yet light still gets its usual group; the mask only adds
    // "masks" at the end, after geometry. The unknown tool adds no group and does not disturb the
    // others.
    Recipe profiled = with_edits({edit("light", true), edit("nosuchtool")});
    profiled.profile = Profile::Vivid;
    struct Case {
        const char* name;
        Recipe recipe;
        std::vector<EditGroup> groups;
    };
    // The fields are key, label, section and excluded. Geometry is expected in every case below,
    // even for an empty recipe, but as an excluded group it must be ticked by hand before it
    // travels.
    const EditGroup geometry{"geometry", "Crop and geometry", "Photo", true};
    const Case cases[] = {
        {"no edits: geometry alone", Recipe(), {geometry}},
        {"two edits of one tool give one group; families give the sections",
         with_edits({edit("light"), edit("grain"), edit("balance"), edit("light")}),
         {{"light", "Light", "Essentials", false},
          {"grain", "Film grain", "Creative", false},
          {"balance", "White balance", "Essentials", false},
          geometry}},
        {"the five local tools are excluded",
         with_edits({edit("erase"), edit("clone"), edit("aidenoise"), edit("aisharpen"), edit("dodgeburn")}),
         {{"erase", "Erase", "Essentials", true},
          {"clone", "Clone and heal", "Essentials", true},
          {"aidenoise", "AI noise removal", "Quality", true},
          {"aisharpen", "AI sharpen", "Quality", true},
          {"dodgeburn", "Dodge and burn", "Essentials", true},
          geometry}},
        {"a layer", layered,
         {{"grain", "Film grain", "Creative", false},
          {"light", "Light", "Essentials", false},
          {"erase", "Erase", "Essentials", true},
          {"layers", "Layers", "Photo", false},
          geometry}},
        {"a tool outside the table gives none; a profile and a mask",
         profiled,
         {{"light", "Light", "Essentials", false},
          {"profile", "Profile", "Photo", false},
          geometry,
          {"masks", "Masks", "Photo", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::sync::edit_groups(c.recipe), c.groups);
        Keys defaults;
        // The default keys are the groups that are not excluded, in group order. For the case with
        // a layer that gives grain, light and layers, with erase and geometry left out.
        for (const EditGroup& g : c.groups)
            if (!g.excluded) defaults.push_back(g.key);
        EXPECT_EQ(ui::sync::sync_group_keys(c.recipe), defaults);
    }
    EXPECT_EQ(tools::group_label(ToolGroup::Creative), "Creative");
}

TEST(MergeEdits, AChosenToolIsReplacedOnlyByItsOwnArrivingEdits) {
    // Different exposures make the two light edits distinguishable, so a merge that swapped them
    // or took one twice would fail the comparison.
    Edit light_a = edit("light"), light_b = edit("light");
    light_a.params.insert_or_assign("exposure", json::Value(1.5));
    light_b.params.insert_or_assign("exposure", json::Value(-0.5));
    const Edit masked_light = edit("light", true);
    const Edit target_light = edit("light"), target_grain = edit("grain"), target_vignette = edit("vignette");
    // Light stands on both sides of grain, so replacing it has to remove two separate edits and
    // close the gaps: light, grain, light, vignette becomes grain, vignette and then whatever
    // arrives.
    const Recipe target = with_edits({target_light, target_grain, target_light, target_vignette});
    struct Case {
        const char* name;
        Recipe source;
        Keys keys;
        std::vector<std::string> tools;  // of the result, in order
        std::vector<Edit> arrived;       // the appended edits, ids aside
    };
    // A tool's edits in the target go only if its key is chosen and the source has an edit that
    // may travel. The masked-only case shows the second condition: without "masks" the source's
    // light is held back, so the target's two light edits must stay instead of being deleted with
    // nothing in their place.
    const Case cases[] = {
        {"two source edits replace every target edit of the tool, in source order",
         with_edits({light_a, edit("grain"), light_b}), {"light"}, {"grain", "vignette", "light", "light"},
         {light_a, light_b}},
        {"a tool not chosen stays", with_edits({light_a}), {"grain"}, {"light", "grain", "light", "vignette"}, {}},
        {"a chosen tool the source lacks stays", with_edits({light_a}), {"light", "vignette"},
         {"grain", "vignette", "light"}, {light_a}},
        {"a masked-only source edit without Masks leaves the target's edits", with_edits({masked_light}),
         {"light"}, {"light", "grain", "light", "vignette"}, {}},
        {"with Masks it replaces them, its mask kept", with_edits({masked_light}), {"light", "masks"},
         {"grain", "vignette", "light"}, {masked_light}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Recipe merged = ui::sync::merge_edits(target, c.source, c.keys);
        EXPECT_EQ(tools_of(merged), c.tools);
        // Arrivals are appended after the kept edits, so this is the index of the first one. In
        // the first case the merged recipe has 4 edits and 2 arrived, so indexes 0 and 1 are the
        // target's and 2 and 3 are new.
        const std::size_t kept = merged.edits.size() - c.arrived.size();
        for (std::size_t i = 0; i < c.arrived.size(); ++i) {
            Edit got = merged.edits[kept + i];
            EXPECT_TRUE(fresh_form(got.id)) << got.id;
            // A fresh id must clash with neither recipe, since ids are how an edit is told from
            // its neighbours once the two sets are mixed.
            EXPECT_FALSE(target.uses_id(got.id));
            EXPECT_FALSE(c.source.uses_id(got.id));
            // The id is the one field meant to differ, so it is overwritten before the comparison
            // and the equality then covers tool, params and mask together.
            got.id = c.arrived[i].id;
            EXPECT_EQ(got, c.arrived[i]);
        }
        // The kept edits are the target's own, ids and all.
        for (std::size_t i = 0; i < kept; ++i) EXPECT_TRUE(target.uses_id(merged.edits[i].id));
        EXPECT_EQ(merged.geometry, target.geometry);
        EXPECT_EQ(merged.profile, Profile::Standard);
    }
}

TEST(MergeEdits, AnAiEditArrivesNotRunAndThePhotoPartsTravelOnlyWhenChosen) {
    Edit denoise = edit("aidenoise");
    // The result names an asset made for the source photo, which would be wrong on another photo.
    // The checks below expect the arriving copy to have lost it and the source recipe to have kept
    // it.
    denoise.params.insert_or_assign("result", json::Value("asset:denoised-1"));
    Recipe source = with_edits({denoise});
    source.profile = Profile::Monochrome;
    source.profileAsset = "asset:look";
    source.profileName = "Look";
    source.geometry.angle = 3;
    source.geometry.crop = {0.1f, 0.1f, 0.5f, 0.5f};
    Layer layer = layer_named("layer-1", "Texture");
    layer.edits.push_back(edit("grain", true));
    layer.mask = Mask{};
    source.layers.push_back(layer);
    Recipe target = with_edits({edit("light")});
    // Version, layer and rotation are set to values the source does not have, so comparing the
    // whole recipe with the target reveals a field copied across without being chosen.
    target.version = 2;
    target.layers.push_back(layer_named("old", "Old"));
    target.geometry.quarter = 1;

    // The source has no light edit of its own, and its only masks are on a layer and on an edit
    // inside that layer. Choosing "masks" without "layers" must therefore bring nothing.
    const Recipe none = ui::sync::merge_edits(target, source, Keys{"light", "masks"});
    EXPECT_EQ(none, target) << "nothing chosen that the source carries: the target unchanged";

    const Recipe ai = ui::sync::merge_edits(target, source, Keys{"aidenoise"});
    // The target's light stays at index 0 and the denoise edit is appended at index 1; the
    // assertion stops the test before that index is read if the merge went wrong.
    ASSERT_EQ(ai.edits.size(), 2u);
    EXPECT_EQ(*ai.edits[1].params.find("result"), json::Value(""));
    EXPECT_EQ(*denoise.params.find("result"), json::Value("asset:denoised-1")) << "the source is not touched";
    EXPECT_EQ(ai.layers, target.layers);

    // "profile" carries three fields together: the profile, its asset and its name. "layers"
    // replaces the whole list, so the target's "Old" layer is gone and only one remains, while the
    // ordinary edits stay because no tool key was chosen.
    const Recipe all = ui::sync::merge_edits(target, source, Keys{"profile", "geometry", "layers"});
    EXPECT_EQ(all.edits, target.edits);
    EXPECT_EQ(all.profile, Profile::Monochrome);
    EXPECT_EQ(all.profileAsset, source.profileAsset);
    EXPECT_EQ(all.profileName, source.profileName);
    EXPECT_EQ(all.geometry, source.geometry);
    ASSERT_EQ(all.layers.size(), 1u);
    EXPECT_TRUE(fresh_form(all.layers[0].id)) << all.layers[0].id;
    EXPECT_NE(all.layers[0].id, "layer-1");
    // Only the layer itself gets a new id. With that put back, the copy must equal the source
    // layer, so the edits inside it are compared with their ids included.
    Layer same = all.layers[0];
    same.id = "layer-1";
    EXPECT_EQ(same, layer) << "the layer's own edits and mask unchanged";

    const Recipe profile_only = ui::sync::merge_edits(target, source, Keys{"profile"});
    EXPECT_EQ(profile_only.geometry, target.geometry);
    EXPECT_EQ(profile_only.layers, target.layers);
}

// ---- Applying to photos, copy and paste ----

std::int64_t rows(const Library& lib, std::string_view sql, std::int64_t id) {
    // The SQL arrives as a run-time string, and fmt checks format strings at compile time unless
    // told otherwise; fmt::runtime moves that check to the call. The text needs one {} where the
    // photo's id goes.
    return count_rows(lib.catalog, fmt::format(fmt::runtime(sql), id));
}
std::int64_t history_of(const Library& lib, std::int64_t id, std::string_view label) {
    return count_rows(lib.catalog,
                      fmt::format("SELECT COUNT(*) FROM history WHERE photo = {} AND label = '{}'", id, label));
}
// count_rows returns the integer its query selects, so here it reads a column's value and not a
// number of rows. An unchanged rev is how the tests tell that a photo was not written.
std::int64_t rev_of(const Library& lib, std::int64_t id) {
    return count_rows(lib.catalog, fmt::format("SELECT rev FROM photo WHERE id = {}", id));
}
// A failed read marks the test as failed but returns an empty recipe, so the caller can go on and
// report its other checks.
Recipe load(ui::App& app, std::int64_t id) {
    auto r = app.catalog.load_recipe(id);
    EXPECT_TRUE(r);
    return r ? *r : Recipe();
}

Recipe look() {
    Edit light = edit("light");
    light.params.insert_or_assign("exposure", json::Value(1.5));
    return with_edits({light, edit("grain")});
}

TEST(ApplyEdits, TheOpenPhotoByItsUndoListTheOthersSavedUnreadableAndFailedOnesLeftAlone) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp o(harness, {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    ui::App& app = *o.app;
    const std::int64_t a = o.ids[0], b = o.ids[1], c = o.ids[2], d = o.ids[3];
    // With a open, it takes the other path through apply_edits_to: its change goes into app.recipe
    // and the undo list, while b, c and d are loaded and saved through the catalog.
    app.open_photo(a);
    const Recipe before_open = app.recipe;
    // c's history row cannot be written; d's stored recipe is bytes where its text belongs.
    exec_sql(o.lib.catalog, fmt::format("CREATE TRIGGER no_c BEFORE INSERT ON history WHEN NEW.photo = {} "
                                        "BEGIN SELECT RAISE(ABORT, 'c is locked'); END",
                                        c));
    exec_sql(o.lib.catalog, fmt::format("INSERT INTO recipe(photo, json) VALUES ({}, X'7B7D')", d));
    // Another writer gave b a vignette: it stays beside what arrives.
    {
        // A second connection writes behind the App's back. The job must therefore merge into what
        // is stored for b when its turn comes, or this vignette would be lost.
        auto other = catalog::Catalog::open(o.lib.catalog);
        ASSERT_TRUE(other);
        ASSERT_TRUE(other->save_recipe(b, with_edits({edit("vignette")})));
    }
    // Both revs are taken after the set-up writes, so a difference later on can only come from the
    // job.
    const std::int64_t d_rev = rev_of(o.lib, d), c_rev = rev_of(o.lib, c);

    const Recipe source = look();
    const Keys keys{"light", "grain"};
    const std::vector<std::int64_t> targets{a, b, c, d};
    app.apply_edits_to(source, keys, targets, "Sync edits");
    // Runs the remaining targets to the end without frames and hands back the totals, which are
    // dereferenced here because a job was just started.
    const auto result = *app.finish_edits_job();

    EXPECT_EQ(result.changed, 2u);
    // Errors stand in target order, c before d, and one failing target does not stop those after
    // it. The status text counts both but quotes only the first.
    ASSERT_EQ(result.errors.size(), 2u);
    EXPECT_EQ(result.errors[0], "sqlite error: c is locked");
    // rfind with start 0 can match only at the beginning, so this is a prefix test. The rest of
    // the message is left open, unlike c's, whose wording the trigger sets.
    EXPECT_EQ(result.errors[1].rfind("sqlite error: ", 0), 0u) << result.errors[1];
    EXPECT_EQ(app.status_text, "2 photos changed, 2 could not be saved: sqlite error: c is locked");

    EXPECT_EQ(tools_of(app.recipe), (std::vector<std::string>{"light", "grain"}));
    // Two groups arrived, but they make one step, so a single undo takes the whole sync back.
    EXPECT_EQ(app.undo_list.steps().size(), 1u);
    EXPECT_EQ(app.undo_list.steps().at(0).label, "Sync edits");
    EXPECT_EQ(tools_of(load(app, b)), (std::vector<std::string>{"vignette", "light", "grain"}));
    EXPECT_EQ(*load(app, b).edits[1].params.find("exposure"), json::Value(1.5));
    EXPECT_EQ(history_of(o.lib, b, "Sync edits"), 1);
    EXPECT_EQ(history_of(o.lib, a, "Sync edits"), 1);
    // The trigger fires on the history insert, so a recipe row left behind would mean the recipe
    // and its history were not saved as one unit.
    EXPECT_EQ(rows(o.lib, "SELECT COUNT(*) FROM recipe WHERE photo = {}", c), 0) << "c's failed save rolled back";
    EXPECT_EQ(rev_of(o.lib, c), c_rev);
    EXPECT_EQ(rows(o.lib, "SELECT COUNT(*) FROM recipe WHERE photo = {} AND json = X'7B7D'", d), 1);
    EXPECT_EQ(rev_of(o.lib, d), d_rev);
    EXPECT_EQ(rows(o.lib, "SELECT COUNT(*) FROM history WHERE photo = {}", d), 0);
    ASSERT_NE(app.photo_row(b), nullptr);
    EXPECT_TRUE(app.photo_row(b)->edited) << "the library reloaded";

    // The open photo's step undoes as one.
    app.undo();
    EXPECT_EQ(app.recipe, before_open);

    // What leaves the targets as they are is neither saved nor counted.
    const std::int64_t b_rev = rev_of(o.lib, b);
    // An empty recipe's geometry is the one b already has, so the merge yields b's stored recipe
    // again and the save is skipped: no new rev, no history row, and a count of 0.
    app.apply_edits_to(Recipe(), Keys{"geometry"}, std::vector<std::int64_t>{b}, "Paste edits");
    const auto same = *app.finish_edits_job();
    EXPECT_EQ(same.changed, 0u);
    EXPECT_TRUE(same.errors.empty());
    EXPECT_EQ(rev_of(o.lib, b), b_rev);
    EXPECT_EQ(history_of(o.lib, b, "Paste edits"), 0);
    EXPECT_EQ(app.status_text, "0 photos changed");
    // Pasting again what b got: fresh ids only, so nothing changes either.
    app.apply_edits_to(source, keys, std::vector<std::int64_t>{b}, "Paste edits");
    // The merge takes out b's light and grain and appends them again behind the vignette, giving
    // the same order with new ids. The comparison that decides on saving must look past ids, or
    // each repeated paste would add a history row.
    app.finish_edits_job();
    EXPECT_EQ(rev_of(o.lib, b), b_rev);

    app.apply_edits_to(source, Keys{"light"}, std::vector<std::int64_t>{c}, "Paste edits");
    // The trigger is still in place, so the save fails and nothing is counted. The same call after
    // the trigger is dropped succeeds, which shows the earlier failure left nothing behind that
    // blocks c.
    EXPECT_EQ(app.finish_edits_job()->changed, 0u);
    exec_sql(o.lib.catalog, "DROP TRIGGER no_c");
    app.apply_edits_to(source, Keys{"light"}, std::vector<std::int64_t>{c}, "Paste edits");
    EXPECT_TRUE(app.finish_edits_job()->errors.empty());
    EXPECT_EQ(app.status_text, "1 photo changed");
    EXPECT_EQ(history_of(o.lib, c, "Paste edits"), 1);
}

TEST(CopyPaste, CopyTakesEveryEditOfTheUnsavedRecipeAndAFailedReadKeepsTheClipboard) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp o(harness, {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    ui::App& app = *o.app;
    const std::int64_t a = o.ids[0], b = o.ids[1], c = o.ids[2], d = o.ids[3];
    app.paste_edits({b});
    EXPECT_EQ(app.status_text, "") << "an empty clipboard pastes nothing";
    EXPECT_EQ(o.history_rows(), 0);

    app.open_photo(a);
    // Three edits but one default key: the two light edits share a group and erase is excluded.
    // The clipboard still holds the full recipe, since the keys and not the recipe decide what a
    // paste carries.
    app.recipe = with_edits({edit("light"), edit("erase"), edit("light")});  // not saved
    app.run_photo_action(ui::photo_action::CopyEdits{a});
    EXPECT_EQ(app.status_text, "Copied 3 edit(s)");
    ASSERT_TRUE(app.clipboard.recipe);
    EXPECT_EQ(*app.clipboard.recipe, app.recipe);
    EXPECT_EQ(app.clipboard.keys, Keys{"light"});

    exec_sql(o.lib.catalog, fmt::format("INSERT INTO recipe(photo, json) VALUES ({}, X'7B7D')", d));
    // A copy of the clipboard, to show that a failed read of d replaces neither the recipe nor the
    // keys: the read has to succeed before the clipboard is touched.
    const Recipe held = *app.clipboard.recipe;
    app.copy_edits(d);
    EXPECT_EQ(app.status_text.rfind("Copy edits failed: sqlite error: ", 0), 0u) << app.status_text;
    EXPECT_EQ(app.clipboard.recipe, held);
    EXPECT_EQ(app.clipboard.keys, Keys{"light"});

    // Another photo's edits come from the catalog.
    ASSERT_TRUE(app.catalog.save_recipe(c, with_edits({edit("grain")})));
    app.copy_edits(c);
    EXPECT_EQ(app.status_text, "Copied 1 edit(s)");
    EXPECT_EQ(tools_of(*app.clipboard.recipe), (std::vector<std::string>{"grain"}));

    // The menu pastes into the selection holding the clicked photo, else into that photo alone.
    app.selection = {b, d};
    // c is outside the selection {b, d}, so it is the only target. It already has this grain, so
    // the count is 0 and b and d are left alone.
    app.run_photo_action(ui::photo_action::PasteEdits{c});
    app.finish_edits_job();
    EXPECT_EQ(app.status_text, "0 photos changed") << "c's own grain again";
    // b is part of the selection, so both b and d are targets: b gets the grain, and d fails
    // because its stored recipe still cannot be read.
    app.run_photo_action(ui::photo_action::PasteEdits{b});
    app.finish_edits_job();
    EXPECT_EQ(history_of(o.lib, b, "Paste edits"), 1);
    EXPECT_EQ(app.status_text.rfind("1 photos changed, 1 could not be saved: sqlite error: ", 0), 0u)
        << app.status_text;
    EXPECT_EQ(tools_of(load(app, b)), (std::vector<std::string>{"grain"}));
    EXPECT_EQ(app.clipboard.recipe->edits.size(), 1u) << "a paste leaves the clipboard";
}

TEST(CopyPaste, TheShortcutsCopyPasteAndOpenTheSyncSource) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Framed f(harness, ui::ViewMode::Library, false);
    ui::App& app = *f.app;
    namespace mods = ui::gui::modifiers;
    app.open_photo(f.ids[0]);
    app.recipe = look();
    harness.key(ui::gui::Key::C, mods::command);
    EXPECT_EQ(app.status_text, "Copied 2 edit(s)");
    app.selection = {f.ids[1]};
    harness.key(ui::gui::Key::V, mods::command);
    // No finish_edits_job is called here: the one-target job has to be over by the time the key
    // press returns, carried by the App's own frames.
    EXPECT_EQ(app.status_text, "1 photo changed");
    EXPECT_EQ(tools_of(load(app, f.ids[1])), (std::vector<std::string>{"light", "grain"}));
    EXPECT_EQ(history_of(f.lib, f.ids[1], "Paste edits"), 1);
    EXPECT_FALSE(app.sync_source.recipe);
    harness.key(ui::gui::Key::S, mods::command_alt);
    ASSERT_TRUE(app.sync_source.recipe);
    EXPECT_EQ(*app.sync_source.recipe, app.recipe);
    EXPECT_EQ(app.sync_source.keys, (Keys{"light", "grain"}));
    // The source photo is remembered beside its recipe and keys, so the sync can leave it out of
    // the targets.
    EXPECT_EQ(app.sync_source.photo, f.ids[0]);

    // A Ctrl+Alt+S whose keys are all let go within one frame: its press carries them.
    app.sync_source = {};
    harness.queue_key(ui::gui::Key::S, mods::command_alt);
    harness.frame();
    EXPECT_TRUE(app.sync_source.recipe);
}

// ---- Pastes and syncs over frames ----

// `n` more photos like `like`, by SQL; their ids in order.
std::vector<std::int64_t> more_photos(const Library& lib, std::int64_t like, int n) {
    // k counts from 1 to n, and each number is added to the path to keep the new paths distinct: n
    // = 5 gives endings .1 to .5. The order by k.i makes ids rise with the number. n must be at
    // least 1, because the recursion starts from a row holding 1.
    exec_sql(lib.catalog, fmt::format("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < {}) "
                                      "INSERT INTO photo(path, name, name_key, ext, folder, kind, added) "
                                      "SELECT p.path || '.' || k.i, p.name, p.name_key, p.ext, p.folder, p.kind, p.added "
                                      "FROM photo p, k WHERE p.id = {} ORDER BY k.i",
                                      n, like));
    // Relies on the new rows having consecutive ids at the top of the table. With photos 1 and 2
    // there before and n = 5, the maximum is 7 and the first new id is 7 - 5 + 1 = 3. The App's
    // list does not know these rows until reload_photos.
    const std::int64_t first = count_rows(lib.catalog, "SELECT MAX(id) FROM photo") - n + 1;
    std::vector<std::int64_t> ids;
    for (int i = 0; i < n; ++i) ids.push_back(first + i);
    return ids;
}
std::int64_t synced_rows(const Library& lib, std::string_view label) {
    return count_rows(lib.catalog, fmt::format("SELECT COUNT(*) FROM history WHERE label = '{}'", label));
}

TEST(EditsJob, ProgressTextsOfSyncAndPaste) {
    ui::sync::EditsJob job;
    // The total is larger than the target list because photos dealt with at once are counted but
    // not queued. Here 40 - 38 = 2 are done from the start, so next = 1 reads as 3 and next = 38
    // reads as 40. The verb follows the label.
    job.total = 40;
    job.targets.resize(38);
    job.next = 1;
    job.label = "Sync edits";
    EXPECT_EQ(ui::sync::progress_text(job), "Syncing edits\u2026 3 of 40");
    job.label = "Paste edits";
    job.next = 38;
    EXPECT_EQ(ui::sync::progress_text(job), "Pasting edits\u2026 40 of 40");
}

TEST(EditsJob, FiveHundredTargetsTakeSeveralFramesCountingUpThenTheStatus) {
    VANTOREL_UI_HARNESS(harness, 1440, 900);
    Framed f(harness, ui::ViewMode::Library, false);
    ui::App& app = *f.app;
    const std::int64_t open = f.ids[0];
    std::vector<std::int64_t> targets = more_photos(f.lib, f.ids[1], 500);
    // The open photo goes into the middle of the list on purpose: it must still be changed at
    // once, ahead of the 250 targets standing before it.
    targets.insert(targets.begin() + 250, open);
    // The rows were added by SQL, so the list has to be reloaded before photo_row can find them.
    app.reload_photos();
    app.open_photo(open);
    harness.frame();

    app.apply_edits_to(look(), Keys{"light", "grain"}, targets, "Sync edits");
    // The open photo at once, as one undo step; the others wait for the frames.
    EXPECT_EQ(tools_of(app.recipe), (std::vector<std::string>{"light", "grain"}));
    EXPECT_EQ(app.undo_list.steps().size(), 1u);
    EXPECT_EQ(app.busy_text, "Syncing edits\u2026 1 of 501");
    EXPECT_EQ(app.status_text, "");
    ASSERT_NE(app.photo_row(targets[0]), nullptr);

    std::vector<std::size_t> counts;
    bool reloaded_early = false;
    // The limit of 1000 turns a job that does not end into a failed check instead of an endless
    // loop.
    for (int frame = 0; frame < 1000 && app.edits_job; ++frame) {
        harness.frame();
        // The frame that ends the job also clears the progress text, so there is no count left to
        // read.
        if (!app.edits_job) break;
        const std::string prefix = "Syncing edits\u2026 ";
        ASSERT_EQ(app.busy_text.rfind(prefix, 0), 0u) << app.busy_text;
        // stoul stops at the first character that is not a digit, so "37 of 501" gives 37.
        counts.push_back(std::stoul(app.busy_text.substr(prefix.size())));
        if (counts.size() == 1) testing::keep_shot(harness, "sync_progress");
        EXPECT_TRUE(app.busy_text.ends_with(" of 501")) << app.busy_text;
        // The first target is saved early in the job, but its row in the list can only show that
        // after a reload. Seeing it edited while the job runs would mean the list was reloaded too
        // soon.
        reloaded_early = reloaded_early || app.photo_row(targets[0])->edited;
    }
    EXPECT_FALSE(app.edits_job);
    EXPECT_GE(counts.size(), 2u) << "the job spread over frames";
    // Equal neighbours also count as sorted, so the check that the last count exceeds the first is
    // needed to prove real progress.
    EXPECT_TRUE(std::ranges::is_sorted(counts)) << "counting up";
    if (!counts.empty()) {
        EXPECT_GT(counts.back(), counts.front());
    }
    EXPECT_FALSE(reloaded_early) << "the library reloads once, after the last target";
    EXPECT_EQ(app.status_text, "501 photos changed");
    EXPECT_EQ(app.busy_text, "");
    EXPECT_EQ(synced_rows(f.lib, "Sync edits"), 501);
    EXPECT_TRUE(app.photo_row(targets[0])->edited);
    EXPECT_TRUE(app.photo_row(targets.back())->edited);
}

TEST(EditsJob, OpeningAPendingTargetAppliesTheRestFirstAndAnotherWriterIsMergedWith) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp o(harness, {"a.jpg", "b.jpg"});
    ui::App& app = *o.app;
    app.open_photo(o.ids[0]);
    const std::vector<std::int64_t> targets = more_photos(o.lib, o.ids[1], 5);
    app.reload_photos();
    app.apply_edits_to(look(), Keys{"light", "grain"}, targets, "Paste edits");
    // The open photo is not among the targets this time, so the count starts at 0 and not at 1 as
    // in the test above.
    EXPECT_EQ(app.busy_text, "Pasting edits\u2026 0 of 5");
    // One target a step at the shortest slice.
    app.step_edits_job(std::chrono::nanoseconds(0));
    EXPECT_EQ(app.busy_text, "Pasting edits\u2026 1 of 5");
    EXPECT_EQ(history_of(o.lib, targets[0], "Paste edits"), 1);
    EXPECT_EQ(history_of(o.lib, targets[1], "Paste edits"), 0);
    // Between two frames another writer gives the next target a vignette: it stays beside the paste.
    {
        auto other = catalog::Catalog::open(o.lib.catalog);
        ASSERT_TRUE(other);
        ASSERT_TRUE(other->save_recipe(targets[1], with_edits({edit("vignette")})));
    }
    app.step_edits_job(std::chrono::nanoseconds(0));
    EXPECT_EQ(tools_of(load(app, targets[1])), (std::vector<std::string>{"vignette", "light", "grain"}));

    // The last target opened in the middle: every target done first, the merged recipe opened.
    app.open_photo(targets.back());
    EXPECT_FALSE(app.edits_job);
    EXPECT_EQ(app.busy_text, "");
    EXPECT_EQ(app.status_text, "5 photos changed");
    EXPECT_EQ(tools_of(app.recipe), (std::vector<std::string>{"light", "grain"}));
    EXPECT_EQ(*app.recipe.edits[0].params.find("exposure"), json::Value(1.5));
    // Exactly one row per target: finishing the job early neither skips a target nor repeats the
    // two already stepped.
    for (std::int64_t id : targets) EXPECT_EQ(history_of(o.lib, id, "Paste edits"), 1) << id;

    // A new paste or a copy finishes the one under way first.
    app.apply_edits_to(look(), Keys{"geometry", "light"}, std::vector<std::int64_t>{o.ids[1], targets[0]},
                       "Sync edits");
    // Neither target is the open photo, so both still wait. The copy has to finish them first; b
    // had no edits before, so the one edit it reports can only be the light that was just synced.
    ASSERT_TRUE(app.edits_job);
    app.copy_edits(o.ids[1]);
    EXPECT_FALSE(app.edits_job);
    EXPECT_EQ(app.status_text, "Copied 1 edit(s)") << "b's recipe with the light synced before the copy";
}

TEST(EditsJob, DroppingTheAppMidwayLeavesEveryTargetSaved) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Library lib;
    const std::vector<std::int64_t> ids = lib.add_jpegs({"a.jpg"});
    const std::vector<std::int64_t> targets = more_photos(lib, ids[0], 40);
    {
        // The App lives only inside this block. Leaving it destroys the App with 39 of 40 targets
        // pending, and the counts after the block show that its destruction saved them.
        auto made = make_app(harness, lib.options());
        ASSERT_TRUE(made);
        ui::App& app = **made;
        app.apply_edits_to(look(), Keys{"light"}, targets, "Sync edits");
        app.step_edits_job(std::chrono::nanoseconds(0));
        ASSERT_TRUE(app.edits_job);
        EXPECT_EQ(synced_rows(lib, "Sync edits"), 1);
    }
    EXPECT_EQ(synced_rows(lib, "Sync edits"), 40);
    // The photo the rows were cloned from is not a target, so the edited flags number 40 and not
    // 41.
    EXPECT_EQ(count_rows(lib.catalog, "SELECT COUNT(*) FROM photo WHERE edited = 1"), 40);
}

TEST(EditsJob, ARestoredBackupGetsNoneOfAJobUnderWayWhichEndsInTheCatalogBeforeIt) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp o(harness, {"a.jpg"});
    ui::App& app = *o.app;
    const std::vector<std::int64_t> targets = more_photos(o.lib, o.ids[0], 6);
    // Taken before the sync starts, so the backup holds no "Sync edits" row and any found after
    // the restore must have been written by the job.
    auto backup = app.catalog.make_backup("manual");
    ASSERT_TRUE(backup) << backup.error().text();
    app.apply_edits_to(look(), Keys{"light"}, targets, "Sync edits");
    app.step_edits_job(std::chrono::nanoseconds(0));
    ASSERT_TRUE(app.edits_job);
    // Five of six targets are pending here. They have to be finished against the catalog being
    // replaced, because a job that lived on would write its recipes into the restored one.
    app.restore_catalog_backup(*backup, harness.gui());
    EXPECT_FALSE(app.edits_job);
    EXPECT_EQ(synced_rows(o.lib, "Sync edits"), 0) << "the restored catalog as it was backed up";
    // Stepping without a job must do nothing; the rows are counted again to catch pending work
    // that outlived the restore.
    for (int frame = 0; frame < 5; ++frame) app.step_edits_job();
    EXPECT_EQ(synced_rows(o.lib, "Sync edits"), 0);
}

// ---- The open photo while a layer's edits are swapped in ----

TEST(CopyPaste, WhileALayersEditsAreSwappedInTheOpenPhotoIsCopiedAndPastedInItsOwnShape) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp o(harness, {"a.jpg", "b.jpg"});
    ui::App& app = *o.app;
    const std::int64_t a = o.ids[0];
    app.open_photo(a);
    app.recipe = with_edits({edit("light")});
    Layer sky = layer_named("sky", "Sky");
    sky.edits.push_back(edit("grain"));
    app.recipe.layers.push_back(sky);
    app.edit_changed("Layer");
    // Names the layer whose edits layer_swap puts in place of the photo's own while its callback
    // runs.
    app.edit.selected_layer = "sky";
    // The photo as it should look from outside: light in its own edits and grain inside the sky
    // layer. Copy and sync source are compared with this.
    const Recipe shape = app.recipe;

    // Inside the callback app.recipe.edits holds the layer's edits, so code reading it as it
    // stands would take grain for the photo's own edit. Copy and sync start come before the paste,
    // so both must still see the shape without the vignette.
    ui::views::layer_swap(app, [&] {
        ASSERT_TRUE(app.layer_edits_swapped);
        app.copy_edits(a);
        app.start_sync_edits();
        app.apply_edits_to(with_edits({edit("vignette")}), Keys{"vignette"}, std::vector<std::int64_t>{a},
                           "Paste edits");
    });
    ASSERT_TRUE(app.clipboard.recipe);
    EXPECT_EQ(*app.clipboard.recipe, shape) << "the photo's edits, the layer's in the layer";
    ASSERT_TRUE(app.sync_source.recipe);
    EXPECT_EQ(*app.sync_source.recipe, shape);
    // The vignette joins the photo's own light and not the sky layer, although the layer's edits
    // were in that place when the paste was made.
    EXPECT_EQ(tools_of(app.recipe), (std::vector<std::string>{"light", "vignette"}));
    ASSERT_EQ(app.recipe.layers.size(), 1u);
    EXPECT_EQ(app.recipe.layers[0].edits, sky.edits);
    EXPECT_EQ(app.undo_list.steps().back().label, "Paste edits");
    // The undo step must hold the unswapped recipe too, or undoing and redoing would bring back
    // the layer's edits as the photo's.
    EXPECT_EQ(app.undo_list.steps().back().recipe, app.recipe);

    // Layers replaced by the paste: the swapped layer is gone, the photo's own edits stay in place.
    Recipe layered = with_edits({});
    Layer texture = layer_named("texture", "Texture");
    texture.edits.push_back(edit("vignette"));
    layered.layers.push_back(texture);
    // The paste removes the very layer that is swapped in. When the callback returns, the sky
    // edits have no layer to go back to and must not end up in the new layer or among the photo's
    // own edits.
    ui::views::layer_swap(app, [&] {
        app.apply_edits_to(layered, Keys{"layers"}, std::vector<std::int64_t>{a}, "Paste edits");
    });
    EXPECT_EQ(tools_of(app.recipe), (std::vector<std::string>{"light", "vignette"}));
    ASSERT_EQ(app.recipe.layers.size(), 1u);
    // The layer is known by its name, since a pasted layer gets a new id.
    EXPECT_EQ(app.recipe.layers[0].name, "Texture");
    EXPECT_EQ(app.recipe.layers[0].edits, texture.edits);
    // A stored recipe comes back in sanitized form, so the live one is sanitized before the two
    // are compared. No job has to be finished first, as the open photo is the only target.
    EXPECT_EQ(load(app, a), Recipe::sanitize(app.recipe)) << "saved in its own shape";
}

}  // namespace
}  // namespace vantorel::ui_test
