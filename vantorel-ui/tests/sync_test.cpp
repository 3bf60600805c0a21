#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/sync.hpp"

namespace vantorel::ui_test {
namespace {

using Keys = std::vector<std::string>;
using ui::sync::EditGroup;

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

std::vector<std::string> tools_of(const Recipe& r) {
    std::vector<std::string> out;
    for (const Edit& e : r.edits) out.push_back(e.tool);
    return out;
}

// An id of the form "n" and at least six lower-case hexadecimal digits.
bool fresh_form(const std::string& id) {
    return id.size() >= 7 && id[0] == 'n' &&
           id.find_first_not_of("0123456789abcdef", 1) == std::string::npos;
}

TEST(EditGroups, ToolsInFirstMetOrderThenThePhotoParts) {
    Recipe layered = with_edits({edit("grain"), edit("light"), edit("erase")});
    layered.layers.push_back(layer_named("l1", "Top"));
    Recipe profiled = with_edits({edit("light", true), edit("nosuchtool")});
    profiled.profile = Profile::Vivid;
    struct Case {
        const char* name;
        Recipe recipe;
        std::vector<EditGroup> groups;
    };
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
        for (const EditGroup& g : c.groups)
            if (!g.excluded) defaults.push_back(g.key);
        EXPECT_EQ(ui::sync::sync_group_keys(c.recipe), defaults);
    }
    EXPECT_EQ(tools::group_label(ToolGroup::Creative), "Creative");
}

TEST(MergeEdits, AChosenToolIsReplacedOnlyByItsOwnArrivingEdits) {
    Edit light_a = edit("light"), light_b = edit("light");
    light_a.params.insert_or_assign("exposure", json::Value(1.5));
    light_b.params.insert_or_assign("exposure", json::Value(-0.5));
    const Edit masked_light = edit("light", true);
    const Edit target_light = edit("light"), target_grain = edit("grain"), target_vignette = edit("vignette");
    const Recipe target = with_edits({target_light, target_grain, target_light, target_vignette});
    struct Case {
        const char* name;
        Recipe source;
        Keys keys;
        std::vector<std::string> tools;  // of the result, in order
        std::vector<Edit> arrived;       // the appended edits, ids aside
    };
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
        const std::size_t kept = merged.edits.size() - c.arrived.size();
        for (std::size_t i = 0; i < c.arrived.size(); ++i) {
            Edit got = merged.edits[kept + i];
            EXPECT_TRUE(fresh_form(got.id)) << got.id;
            EXPECT_FALSE(target.uses_id(got.id));
            EXPECT_FALSE(c.source.uses_id(got.id));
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
    target.version = 2;
    target.layers.push_back(layer_named("old", "Old"));
    target.geometry.quarter = 1;

    const Recipe none = ui::sync::merge_edits(target, source, Keys{"light", "masks"});
    EXPECT_EQ(none, target) << "nothing chosen that the source carries: the target unchanged";

    const Recipe ai = ui::sync::merge_edits(target, source, Keys{"aidenoise"});
    ASSERT_EQ(ai.edits.size(), 2u);
    EXPECT_EQ(*ai.edits[1].params.find("result"), json::Value(""));
    EXPECT_EQ(*denoise.params.find("result"), json::Value("asset:denoised-1")) << "the source is not touched";
    EXPECT_EQ(ai.layers, target.layers);

    const Recipe all = ui::sync::merge_edits(target, source, Keys{"profile", "geometry", "layers"});
    EXPECT_EQ(all.edits, target.edits);
    EXPECT_EQ(all.profile, Profile::Monochrome);
    EXPECT_EQ(all.profileAsset, source.profileAsset);
    EXPECT_EQ(all.profileName, source.profileName);
    EXPECT_EQ(all.geometry, source.geometry);
    ASSERT_EQ(all.layers.size(), 1u);
    EXPECT_TRUE(fresh_form(all.layers[0].id)) << all.layers[0].id;
    EXPECT_NE(all.layers[0].id, "layer-1");
    Layer same = all.layers[0];
    same.id = "layer-1";
    EXPECT_EQ(same, layer) << "the layer's own edits and mask unchanged";

    const Recipe profile_only = ui::sync::merge_edits(target, source, Keys{"profile"});
    EXPECT_EQ(profile_only.geometry, target.geometry);
    EXPECT_EQ(profile_only.layers, target.layers);
}

// ---- Applying to photos, copy and paste ----

std::int64_t rows(const Library& lib, std::string_view sql, std::int64_t id) {
    return count_rows(lib.catalog, fmt::format(fmt::runtime(sql), id));
}
std::int64_t history_of(const Library& lib, std::int64_t id, std::string_view label) {
    return count_rows(lib.catalog,
                      fmt::format("SELECT COUNT(*) FROM history WHERE photo = {} AND label = '{}'", id, label));
}
std::int64_t rev_of(const Library& lib, std::int64_t id) {
    return count_rows(lib.catalog, fmt::format("SELECT rev FROM photo WHERE id = {}", id));
}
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
    app.open_photo(a);
    const Recipe before_open = app.recipe;
    // c's history row cannot be written; d's stored recipe is bytes where its text belongs.
    exec_sql(o.lib.catalog, fmt::format("CREATE TRIGGER no_c BEFORE INSERT ON history WHEN NEW.photo = {} "
                                        "BEGIN SELECT RAISE(ABORT, 'c is locked'); END",
                                        c));
    exec_sql(o.lib.catalog, fmt::format("INSERT INTO recipe(photo, json) VALUES ({}, X'7B7D')", d));
    // Another writer gave b a vignette: it stays beside what arrives.
    {
        auto other = catalog::Catalog::open(o.lib.catalog);
        ASSERT_TRUE(other);
        ASSERT_TRUE(other->save_recipe(b, with_edits({edit("vignette")})));
    }
    const std::int64_t d_rev = rev_of(o.lib, d), c_rev = rev_of(o.lib, c);

    const Recipe source = look();
    const Keys keys{"light", "grain"};
    const std::vector<std::int64_t> targets{a, b, c, d};
    const auto result = app.apply_edits_to(source, keys, targets, "Sync edits");

    EXPECT_EQ(result.changed, 2u);
    ASSERT_EQ(result.errors.size(), 2u);
    EXPECT_EQ(result.errors[0], "sqlite error: c is locked");
    EXPECT_EQ(result.errors[1].rfind("sqlite error: ", 0), 0u) << result.errors[1];
    EXPECT_EQ(app.status_text, "2 photos changed, 2 could not be saved: sqlite error: c is locked");

    EXPECT_EQ(tools_of(app.recipe), (std::vector<std::string>{"light", "grain"}));
    EXPECT_EQ(app.undo_list.steps().size(), 1u);
    EXPECT_EQ(app.undo_list.steps().at(0).label, "Sync edits");
    EXPECT_EQ(tools_of(load(app, b)), (std::vector<std::string>{"vignette", "light", "grain"}));
    EXPECT_EQ(*load(app, b).edits[1].params.find("exposure"), json::Value(1.5));
    EXPECT_EQ(history_of(o.lib, b, "Sync edits"), 1);
    EXPECT_EQ(history_of(o.lib, a, "Sync edits"), 1);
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
    const auto same = app.apply_edits_to(Recipe(), Keys{"geometry"}, std::vector<std::int64_t>{b}, "Paste edits");
    EXPECT_EQ(same.changed, 0u);
    EXPECT_TRUE(same.errors.empty());
    EXPECT_EQ(rev_of(o.lib, b), b_rev);
    EXPECT_EQ(history_of(o.lib, b, "Paste edits"), 0);
    EXPECT_EQ(app.status_text, "0 photos changed");
    // Pasting again what b got: fresh ids only, so nothing changes either.
    app.apply_edits_to(source, keys, std::vector<std::int64_t>{b}, "Paste edits");
    EXPECT_EQ(rev_of(o.lib, b), b_rev);

    const auto one = app.apply_edits_to(source, Keys{"light"}, std::vector<std::int64_t>{c}, "Paste edits");
    EXPECT_EQ(one.changed, 0u);
    exec_sql(o.lib.catalog, "DROP TRIGGER no_c");
    app.apply_edits_to(source, Keys{"light"}, std::vector<std::int64_t>{c}, "Paste edits");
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
    app.recipe = with_edits({edit("light"), edit("erase"), edit("light")});  // not saved
    app.run_photo_action(ui::photo_action::CopyEdits{a});
    EXPECT_EQ(app.status_text, "Copied 3 edit(s)");
    ASSERT_TRUE(app.clipboard.recipe);
    EXPECT_EQ(*app.clipboard.recipe, app.recipe);
    EXPECT_EQ(app.clipboard.keys, Keys{"light"});

    exec_sql(o.lib.catalog, fmt::format("INSERT INTO recipe(photo, json) VALUES ({}, X'7B7D')", d));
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
    app.run_photo_action(ui::photo_action::PasteEdits{c});
    EXPECT_EQ(app.status_text, "0 photos changed") << "c's own grain again";
    app.run_photo_action(ui::photo_action::PasteEdits{b});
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
    EXPECT_EQ(app.status_text, "1 photo changed");
    EXPECT_EQ(tools_of(load(app, f.ids[1])), (std::vector<std::string>{"light", "grain"}));
    EXPECT_EQ(history_of(f.lib, f.ids[1], "Paste edits"), 1);
    EXPECT_FALSE(app.sync_source.recipe);
    harness.key(ui::gui::Key::S, mods::command_alt);
    ASSERT_TRUE(app.sync_source.recipe);
    EXPECT_EQ(*app.sync_source.recipe, app.recipe);
    EXPECT_EQ(app.sync_source.keys, (Keys{"light", "grain"}));
    EXPECT_EQ(app.sync_source.photo, f.ids[0]);
}

}  // namespace
}  // namespace vantorel::ui_test
