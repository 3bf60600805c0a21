/*
 * Checks how presets are stored beside the catalog and how applying one changes the open photo's
 * recipe. The storage tests put raw JSON on disk, go through the App's lists and saves, and then
 * read the files back. The applying tests open a photo, apply built-in looks and compare the
 * result with the free function apply_preset run on the same starting recipe. The state that links
 * one application to the next is last_preset: while it is current, the next preset starts from its
 * before recipe, otherwise from the recipe as it stands. A photo must be open before a preset is
 * applied, or the record is cleared instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vantorel/contract/files.hpp"
#include "vantorel/contract/presets.hpp"
#include "vantorel/contract/recipe_writer.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/presets.hpp"

namespace vantorel::ui_test {
namespace {

namespace fs = std::filesystem;

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed when put returns. An existing file is truncated first, and binary mode writes the
// bytes unchanged.
void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The lookup result is dereferenced without a check, here and in look_name, so pass only ids that
// exist among the built-in presets.
const Recipe& look(std::string_view id) { return presets::find_builtin(id)->recipe; }
std::string look_name(std::string_view id) { return std::string(presets::find_builtin(id)->name); }

// The recipe as JSON text, with the ids of `expected`'s edits taken from `got` where their tools
// match: apply_preset gives the edits it appends ids of their own in every call.
std::string as_got(const Recipe& got, Recipe expected) {
    // Stopping at the shorter list keeps the index valid in both; a difference in length still
    // shows in the compared text. With tools light, lut against light, curve the first id is
    // copied and the second is left, so the texts differ.
    for (std::size_t i = 0; i < std::min(got.edits.size(), expected.edits.size()); ++i)
        if (got.edits[i].tool == expected.edits[i].tool) expected.edits[i].id = got.edits[i].id;
    return recipe_to_json(expected);
}

// Order and duplicates are kept, so comparing two results checks the sequence of tools while
// ignoring ids and parameters.
std::vector<std::string> tools_of(const Recipe& r) {
    std::vector<std::string> tools;
    for (const Edit& e : r.edits) tools.push_back(e.tool);
    return tools;
}

TEST(PresetFiles, LieInTheCatalogsFolder) {
    struct Case {
        fs::path catalog, presets, favorites;
    };
    // The last case has no parent folder, and its expected paths begin with "./". Paths compare
    // element by element, so a plain "presets.json" would not count as equal.
    const Case cases[] = {
        {"/photos/2026/catalog.sqlite", "/photos/2026/presets.json", "/photos/2026/preset_favorites.json"},
        {"cat/main.db", "cat/presets.json", "cat/preset_favorites.json"},
        {"catalog.sqlite", "./presets.json", "./preset_favorites.json"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::user_presets_path(c.catalog), c.presets) << c.catalog;
        EXPECT_EQ(ui::preset_favorites_path(c.catalog), c.favorites) << c.catalog;
    }
    // A bare catalog name: the current folder.
    testing::TempDir dir;
    // The two saves below use relative paths, so this guard has to live until both are done. Being
    // declared after dir, it is also destroyed before it.
    testing::InFolder in(dir.path());
    ASSERT_TRUE(save_user_presets(ui::user_presets_path("catalog.sqlite"), {}));
    ASSERT_TRUE(save_preset_favorites(ui::preset_favorites_path("catalog.sqlite"), {}));
    // The whole listing is compared, so a temporary file left behind by a save would fail the test
    // as well.
    EXPECT_EQ(testing::tree(dir.path()), (std::vector<std::string>{"preset_favorites.json", "presets.json"}));
}

TEST(PresetFiles, AreReadOnceAndSavedBesideTheCatalog) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp o(harness);
    ui::App& app = *o.app;
    const fs::path folder = o.lib.catalog.parent_path();
    const UserPreset stored{"n0ff000", "Stored", "My presets", look("everyday-clean")};
    put(folder / "presets.json", user_presets_to_pretty_json(std::span(&stored, 1)));
    put(folder / "preset_favorites.json", "[\"film-linen\", \"n0ff010\"]");

    // Asking for the favourites reads both lists; a new preset's id is past every stored one.
    EXPECT_EQ(app.preset_favorites(), (std::vector<std::string>{"film-linen", "n0ff010"}));
    const UserPreset made = UserPreset::from_recipe(" Mine ", "My presets", look("film-linen"), app.user_presets());
    // The id is "n" followed by hex digits, hence the substr and base 16. The list passed to
    // from_recipe goes only up to 0ff000, yet the new id must also pass the favourite 0ff010, or a
    // new preset could take over an id that a favourite still names.
    EXPECT_GT(std::stoull(made.id.substr(1), nullptr, 16), 0x0ff010u);
    ASSERT_EQ(app.user_presets().size(), 1u);
    EXPECT_EQ(app.user_presets()[0], stored);

    // Never read again: the files changing on disk leave the lists as they are.
    put(folder / "presets.json", "[]");
    put(folder / "preset_favorites.json", "[]");
    app.user_presets().push_back(made);
    // Stored plus made gives two. Had the rewritten file been read again, the list would hold only
    // the one just added, and the favourites would be empty.
    EXPECT_EQ(app.user_presets().size(), 2u);
    EXPECT_EQ(app.preset_favorites().size(), 2u);

    app.save_user_presets();
    EXPECT_EQ(app.status_text, "");
    // The save writes the list in memory over the "[]" on disk, so both presets are back in the
    // file in list order.
    EXPECT_EQ(load_user_presets(folder / "presets.json"), (std::vector<UserPreset>{stored, made}));
    app.user_presets().clear();
    app.save_user_presets();
    // Saving an emptied list writes an empty array and does not remove the file.
    EXPECT_EQ(files::read_file(folder / "presets.json"), "[]");
}

TEST(PresetFiles, ADamagedFileReadsAsNoneAndIsKeptAsideByTheSave) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp o(harness);
    ui::App& app = *o.app;
    const fs::path folder = o.lib.catalog.parent_path();
    put(folder / "presets.json", "[{\"id\": \"n000001\", ");
    // This first access is what reads the cut-off file, before anything is added. The damage gives
    // an empty list and no status text.
    EXPECT_TRUE(app.user_presets().empty());
    EXPECT_EQ(app.status_text, "");
    app.user_presets().push_back(UserPreset::from_recipe("New", "My presets", look("film-linen")));
    // Two saves in a row: the first finds the damaged file and moves it aside, the second finds a
    // good one and must not set aside another copy. That is why exactly one damaged name is
    // expected below.
    app.save_user_presets();
    app.save_user_presets();
    EXPECT_EQ(load_user_presets(folder / "presets.json"), app.user_presets());
    std::vector<std::string> damaged;
    for (const std::string& name : testing::tree(folder))
        if (name.starts_with("presets.json.damaged-")) damaged.push_back(name);
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(files::read_file(folder / damaged[0]), "[{\"id\": \"n000001\", ");
}

TEST(PresetFiles, AFolderThatCannotBeWrittenGivesTheStatusAndKeepsTheList) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp o(harness);
    ui::App& app = *o.app;
    const fs::path folder = o.lib.catalog.parent_path();
    app.user_presets().push_back(UserPreset::from_recipe("Kept", "My presets", look("film-linen")));
    // The catalog's folder moves away and a plain file takes its name (the open catalog stays open).
    const fs::path moved = folder.string() + "-moved";
    fs::rename(folder, moved);
    put(folder, "not a folder");
    app.save_user_presets();
    // The plain file has to go before the real folder can take its old name back.
    fs::remove(folder);
    fs::rename(moved, folder);
    // Only the start is compared, because the text after the last colon is the reason for the
    // failure.
    EXPECT_TRUE(app.status_text.starts_with("Presets could not be saved: cannot create " + folder.string() + ": "))
        << app.status_text;
    ASSERT_EQ(app.user_presets().size(), 1u);
    EXPECT_EQ(app.user_presets()[0].name, "Kept");
    EXPECT_FALSE(fs::exists(folder / "presets.json"));
}

struct Applying : OpenApp {
    // Two photos are imported so that a test can switch from the open one to ids[1].
    explicit Applying(testing::UiHarness& harness) : OpenApp(harness, {"a.jpg", "b.jpg"}) {
        app->select_only_and_open(photo);
    }
    // A light edit of the user's own.
    void edit_exposure(double ev) {
        json::Object p;
        p.insert_or_assign("exposure", ev);
        app->recipe.edits.push_back(Edit::new_("light", p, app->recipe));
        // Called after the push, so that the App sees the recipe already changed when it handles
        // the edit.
        app->edit_changed("Exposure");
    }
};

TEST(ApplyingPresets, AnotherPresetReplacesTheLastWhileItIsCurrent) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Applying a(harness);
    ui::App& app = *a.app;
    const Recipe start = app.recipe;

    app.apply_preset(look_name("film-linen"), look("film-linen"));
    EXPECT_EQ(tools_of(app.recipe), tools_of(look("film-linen")));
    ASSERT_TRUE(app.last_preset_is_current());
    app.apply_preset(look_name("bw-plain"), look("bw-plain"));
    // Applied to the recipe as it was before the first: the first look is gone.
    ASSERT_TRUE(app.last_preset);
    EXPECT_EQ(app.last_preset->before, start);
    // The expected recipe is built from start at strength 100. Had the second look been laid over
    // the first, the film-linen edits would remain and the texts would differ.
    EXPECT_EQ(recipe_to_json(app.recipe), as_got(app.recipe, apply_preset(start, app.last_preset->preset, 100)));
    EXPECT_EQ(tools_of(app.recipe), tools_of(look("bw-plain")));
    // The film-linen look brings one "lut" edit and bw-plain none, as the count of 1 further down
    // shows, so zero here proves that the first look was taken out.
    EXPECT_EQ(std::ranges::count(tools_of(app.recipe), "lut"), 0);

    // An edit in between: the next preset goes on top of it.
    a.edit_exposure(0.5);
    EXPECT_FALSE(app.last_preset_is_current());
    const Recipe edited = app.recipe;
    app.apply_preset(look_name("film-linen"), look("film-linen"));
    EXPECT_EQ(app.last_preset->before, edited);
    EXPECT_EQ(recipe_to_json(app.recipe), as_got(app.recipe, apply_preset(edited, app.last_preset->preset, 100)));
    EXPECT_EQ(std::ranges::count(tools_of(app.recipe), "lut"), 1);
    // Full equality, id and parameters included: the edit that was already first is left untouched
    // by the new look.
    EXPECT_EQ(app.recipe.edits.front(), edited.edits.front());

    // The preset is applied with fresh ids: none is shared with the table or an earlier application.
    for (const Edit& e : app.last_preset->preset.edits)
        EXPECT_FALSE(look("film-linen").uses_id(e.id)) << e.id;
}

TEST(ApplyingPresets, EachApplicationIsOneHistoryStepWithItsLabel) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    struct Case {
        std::optional<double> strength;
        std::string label;
        double applied;
    };
    // The strength is limited to 0 to 150 before it is used, and only the label is rounded. So
    // 49.5 is labelled 50 % but applied as 49.5, 0.4 is labelled 0 % yet still adds edits, and 200
    // becomes 150. No strength at all means 100.
    const Case cases[] = {
        {std::nullopt, "Preset: Clean start 100 %", 100}, {50.0, "Preset: Clean start 50 %", 50},
        {49.5, "Preset: Clean start 50 %", 49.5},         {0.4, "Preset: Clean start 0 %", 0.4},
        {150.0, "Preset: Clean start 150 %", 150},        {200.0, "Preset: Clean start 150 %", 150},
        {-20.0, "Preset: Clean start 0 %", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // On the unedited photo every strength above 0 adds the look's edits.
        Applying a(harness);
        ui::App& app = *a.app;
        const Recipe before = app.recipe;
        app.preset_strength = c.strength;
        app.apply_preset(look_name("everyday-clean"), look("everyday-clean"));
        EXPECT_EQ(recipe_to_json(app.recipe), as_got(app.recipe, apply_preset(before, app.last_preset->preset, c.applied)));
        // At strength 0 the recipe stays equal to what it was, so no history step is written and
        // there is no label to check.
        if (c.applied == 0) {
            EXPECT_EQ(app.recipe, before);
            EXPECT_EQ(a.history_rows(), 0);
            continue;
        }
        EXPECT_EQ(a.history_rows(), 1);
        ASSERT_EQ(app.history_rows.size(), 1u);
        EXPECT_EQ(app.history_rows[0].label, c.label);
        EXPECT_EQ(app.undo_list.steps().back().label, c.label);
        // The recipe must have reached the catalog too, not just the App's memory.
        EXPECT_EQ(*app.catalog.load_recipe(a.photo), app.recipe);
    }
}

TEST(ApplyingPresets, TheSliderReappliesTheLastPresetFromItsBeforeRecipe) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Applying a(harness);
    ui::App& app = *a.app;
    a.edit_exposure(1.0);
    const Recipe before = app.recipe;
    app.apply_preset(look_name("everyday-clean"), look("everyday-clean"));
    const std::int64_t rows = a.history_rows();
    // A copy, since the loop applies the preset again and the check at the end still needs the
    // recipe as it was at full strength.
    const ui::LastPreset first = *app.last_preset;

    // A drag of the slider: every frame re-applies, one history step when the pointer is up.
    app.pending_label_step(true);
    for (double strength : {80.0, 65.0, 50.0}) {
        app.preset_strength = strength;
        app.apply_preset_to_base(first.name, first.preset, first.before);
        EXPECT_TRUE(app.last_preset_is_current());
    }
    // While the step is pending, the three re-applications leave the history alone. Ending it adds
    // a single row, labelled with the last strength, 50.
    EXPECT_EQ(a.history_rows(), rows);
    app.pending_label_step(false);
    EXPECT_EQ(a.history_rows(), rows + 1);
    EXPECT_EQ(app.history_rows[0].label, "Preset: Clean start 50 %");
    EXPECT_EQ(recipe_to_json(app.recipe), as_got(app.recipe, apply_preset(before, first.preset, 50)));
    EXPECT_EQ(app.last_preset->before, before);
    EXPECT_EQ(app.last_preset->preset, first.preset);
    // The light edit moved halfway from the photo's contrast of 0 to the look's.
    const Edit& light = app.recipe.edits.front();
    EXPECT_EQ(light.id, before.edits.front().id);
    // The fallback of -1000 makes a missing contrast visible: if neither edit had one, the
    // comparison would be -1000 against -500 and fail. Starting from before each time gives
    // exactly half; stacking 80, 65 and 50 on each other would not.
    const double full = param_f32(first.after.edits.front().params, "contrast", -1000);
    EXPECT_NEAR(param_f32(light.params, "contrast", -1000), full / 2, 1e-4);
}

TEST(ApplyingPresets, TheLastPresetStopsBeingCurrent) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    enum class Then { Edit, Undo, OtherPhoto, Nothing };
    for (Then then : {Then::Edit, Then::Undo, Then::OtherPhoto, Then::Nothing}) {
        SCOPED_TRACE(static_cast<int>(then));
        Applying a(harness);
        ui::App& app = *a.app;
        app.apply_preset(look_name("film-linen"), look("film-linen"));
        ASSERT_TRUE(app.last_preset_is_current());
        switch (then) {
            case Then::Edit: a.edit_exposure(0.3); break;
            case Then::Undo: app.undo(); break;
            case Then::OtherPhoto: app.select_only_and_open(a.ids[1]); break;
            case Then::Nothing: break;
        }
        EXPECT_EQ(app.last_preset_is_current(), then == Then::Nothing);
        // The next preset goes on top of the recipe as it now is.
        const Recipe now = app.recipe;
        app.apply_preset(look_name("bw-plain"), look("bw-plain"));
        // When nothing happened in between, the second look again starts from the recipe before
        // the first, which is the undo list's base because the first look was the only step. In
        // the other three cases it starts from the recipe just read.
        EXPECT_EQ(app.last_preset->before, then == Then::Nothing ? app.undo_list.base() : now);
    }
}

TEST(ApplyingPresets, WithoutAPhotoTheRecordIsClearedAndThePreviewDiscarded) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Applying a(harness);
    ui::App& app = *a.app;
    app.preset_preview = ui::PresetPreview{"1:bw-plain:100", look_name("bw-plain"), look("bw-plain")};
    // Cleared by hand so that the check below proves that applying the preset asked for a new
    // render.
    app.preview_dirty = false;
    app.apply_preset(look_name("film-linen"), look("film-linen"));
    EXPECT_FALSE(app.preset_preview);
    EXPECT_TRUE(app.preview_dirty);
    ASSERT_TRUE(app.last_preset);
    EXPECT_EQ(app.last_preset->photo, a.photo);
    EXPECT_EQ(app.last_preset->name, look_name("film-linen"));
    EXPECT_EQ(app.last_preset->after, app.recipe);

    const std::int64_t rows = a.history_rows();
    app.open_photo_id.reset();
    // The record still exists here but no longer counts as current, because no photo is open. The
    // next apply_preset call then drops the record and writes no history row.
    EXPECT_FALSE(app.last_preset_is_current());
    app.apply_preset(look_name("bw-plain"), look("bw-plain"));
    EXPECT_FALSE(app.last_preset);
    EXPECT_EQ(a.history_rows(), rows);
}

}  // namespace
}  // namespace vantorel::ui_test
