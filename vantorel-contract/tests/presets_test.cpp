/*
 * Checks the built-in looks and how they are applied to a recipe. The embedded table is pinned by
 * size, counts and a few entries, and lookups go through find_builtin. The apply_preset tests
 * build a small base recipe with with_light and compare values at several strengths, reading them
 * back through only_edit_of and number. The remaining tests deal with masks, profiles and the rule
 * that ids within a recipe stay unique when edits and mask nodes are copied in.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/presets.hpp"
#include "vantorel/contract/tools.hpp"

namespace {

using namespace vantorel;

// Looks the key up without a check, so the edit must hold it as a number.
double number(const Edit& e, const char* key) { return e.params.find(key)->as_number()->to_f64(); }

// The reference points into r, so the recipe has to be a named object that outlives it. A second
// edit of the same tool is reported as a failure, which makes each call a check for duplicates
// too.
const Edit& only_edit_of(const Recipe& r, std::string_view tool) {
    const Edit* found = nullptr;
    for (const Edit& e : r.edits)
        if (e.tool == tool) {
            EXPECT_EQ(found, nullptr) << "two edits of " << tool;
            found = &e;
        }
    EXPECT_NE(found, nullptr) << tool;
    return *found;
}

// The byte size, the count and the positions are fixed numbers, so an edit to the table means
// updating them here.
TEST(BuiltinPresets, TheEmbeddedTableAsShipped) {
    EXPECT_EQ(presets::builtin_text().size(), 17805u);
    auto all = presets::builtin();
    ASSERT_EQ(all.size(), 78u);
    EXPECT_EQ(all[0].id, "clean-natural");
    EXPECT_EQ(all[0].recipe.profile, Profile::Standard);
    EXPECT_EQ(all[8].id, "everyday-clean");
    EXPECT_EQ(all[8].name, "Clean start");
    EXPECT_EQ(all[4].name, "Editorial B&W");
    EXPECT_EQ(all[1].recipe.profile, Profile::Landscape);

    std::map<std::string, int> groups;
    std::vector<std::string> order;
    std::set<std::string_view> ids;
    for (const auto& p : all) {
        // The group is tested before its counter is raised, since raising it creates the entry;
        // the other way round, order would stay empty.
        if (!groups.count(std::string(p.group))) order.emplace_back(p.group);
        ++groups[std::string(p.group)];
        ids.insert(p.id);
        EXPECT_EQ(p.recipe.version, 2u);
        EXPECT_TRUE(p.recipe.layers.empty());
        for (const Edit& e : p.recipe.edits) {
            EXPECT_NE(tools::find(e.tool), nullptr) << p.id << " " << e.tool;
            // Clamping must change nothing, which shows that the stored values already lie within
            // the tool's ranges.
            EXPECT_EQ(e.params, tools::clamp_params(e.tool, e.params)) << p.id;
        }
    }
    // As many distinct ids as presets means that no id is used twice.
    EXPECT_EQ(ids.size(), 78u);
    EXPECT_EQ(order, (std::vector<std::string>{"Everyday", "Landscape", "Portrait", "Black and white", "Film moods",
                                               "Creative", "Golden light", "Night and city", "Travel", "Food",
                                               "Product", "Interiors"}));
    EXPECT_EQ(groups["Everyday"], 8);
    EXPECT_EQ(groups["Film moods"], 13);
    EXPECT_EQ(groups["Interiors"], 4);

    // Every parameter of the tool is held: the look's values and the defaults of the others.
    const Edit& light = all[8].recipe.edits.at(0);
    json::Object expected = tools::default_params("light");
    expected.insert_or_assign("contrast", 12.0);
    expected.insert_or_assign("highlights", -18.0);
    expected.insert_or_assign("shadows", 16.0);
    expected.insert_or_assign("blacks", -6.0);
    EXPECT_EQ(light.params, expected);
    EXPECT_EQ(presets::find_builtin("food-cafe")->name, "Caf\xc3\xa9");
}

TEST(BuiltinPresets, FoundByIdOrNameIgnoringAsciiCase) {
    struct Case {
        const char* text;
        const char* id;
    };
    // Only a whole id or name matches, so "clean" finds nothing. In the last case the capital
    // letters fold, while the two UTF-8 bytes of the accented letter are the same as in the table.
    const Case cases[] = {{"everyday-clean", "everyday-clean"}, {"CLEAN START", "everyday-clean"},
                          {"Film-Linen", "film-linen"},         {"dark sky, light stone", "bw-dark-sky"},
                          {"CAF\xc3\xa9", "food-cafe"}};
    for (const auto& c : cases) {
        const BuiltinPreset* p = presets::find_builtin(c.text);
        ASSERT_NE(p, nullptr) << c.text;
        EXPECT_EQ(p->id, c.id);
    }
    EXPECT_EQ(presets::find_builtin("CAF\xc3\x89"), nullptr);  // non-ASCII letters match exactly
    EXPECT_EQ(presets::find_builtin("clean"), nullptr);
    EXPECT_EQ(presets::find_builtin(""), nullptr);
}

// Sets two parameters and leaves the rest of the light tool out, so applying a look also has to
// deal with keys the base lacks.
Recipe with_light(double exposure, double contrast) {
    Recipe r;
    json::Object p;
    p.insert_or_assign("exposure", exposure);
    p.insert_or_assign("contrast", contrast);
    r.edits.push_back(Edit::new_("light", p));
    return r;
}

// A value moves from the photo's toward the look's by the strength in percent. With contrast 40 in
// the photo and 12 in the look, 100 gives 12, 50 gives 40 + 0.5 * (12 - 40) = 26, and 150
// overshoots to -2. Strengths of 0 or below change nothing, and 200 acts like 150.
TEST(ApplyPreset, StrengthMovesThePhotoTowardTheLook) {
    const Recipe& look = presets::find_builtin("everyday-clean")->recipe;
    Recipe base = with_light(1.0, 40);
    base.geometry.crop = {0.1f, 0.1f, 0.5f, 0.5f};
    double default_exposure = tools::default_params("light").find("exposure")->as_number()->to_f64();

    EXPECT_EQ(apply_preset(base, look, 0), base);
    EXPECT_EQ(apply_preset(base, look, -20), base);
    Recipe over = apply_preset(base, look, 200), most = apply_preset(base, look, 150);
    // Compares the parameters rather than whole recipes, so the id given to the added color edit
    // plays no part.
    EXPECT_EQ(only_edit_of(over, "light").params, only_edit_of(most, "light").params);
    EXPECT_EQ(only_edit_of(over, "color").params, only_edit_of(most, "color").params);

    Recipe full = apply_preset(base, look, 100);
    const Edit& light = only_edit_of(full, "light");
    // The existing light edit is changed in place: it keeps its id and its position, and the crop
    // is left alone.
    EXPECT_EQ(light.id, base.edits[0].id);
    EXPECT_EQ(full.edits[0].id, base.edits[0].id);
    EXPECT_DOUBLE_EQ(number(light, "contrast"), 12);
    EXPECT_DOUBLE_EQ(number(light, "highlights"), -18);
    // The look does not set exposure itself but holds its default, so the photo's exposure of 1.0
    // is pulled back to that default.
    EXPECT_DOUBLE_EQ(number(light, "exposure"), default_exposure);
    EXPECT_EQ(full.geometry, base.geometry);

    Recipe half = apply_preset(base, look, 50);
    const Edit& light50 = only_edit_of(half, "light");
    EXPECT_DOUBLE_EQ(number(light50, "contrast"), 26);
    EXPECT_NEAR(number(light50, "exposure"), (1.0 + default_exposure) / 2, 0.01);

    Recipe beyond = apply_preset(base, look, 150);
    EXPECT_DOUBLE_EQ(number(only_edit_of(beyond, "light"), "contrast"), 40 + 1.5 * (12 - 40));
    const Edit& color = only_edit_of(full, "color");
    EXPECT_DOUBLE_EQ(number(color, "vibrance"), 12);
    EXPECT_FALSE(base.uses_id(color.id) && color.id != base.edits[0].id);
}

TEST(ApplyPreset, NewLooksAmountCountsFromZero) {
    const Recipe& linen = presets::find_builtin("film-linen")->recipe;
    Recipe r = apply_preset(Recipe(), linen, 50);
    const Edit& lut = only_edit_of(r, "lut");
    EXPECT_EQ(*lut.params.find("asset"), json::Value("linen"));
    // The base has no lut edit to start from. Counted from zero, 40 at half strength is half of an
    // amount of 80.
    EXPECT_DOUBLE_EQ(number(lut, "amount"), 40);
}

// With two light edits in the base, the first one takes the preset's values and the second stays
// untouched.
TEST(ApplyPreset, MasksTargetsAndProfiles) {
    Recipe two = with_light(0.5, 10);
    two.edits.push_back(Edit::new_("light", {}));
    Recipe preset = with_light(0.0, 20);
    Recipe applied = apply_preset(two, preset, 100);
    ASSERT_EQ(applied.edits.size(), 2u);
    EXPECT_DOUBLE_EQ(number(applied.edits[0], "contrast"), 20);
    EXPECT_EQ(applied.edits[1], two.edits[1]);

    // A masked edit is not a target: it stays as it is, and the preset's light edit is added after
    // it without a mask.
    Recipe masked_base = with_light(0.5, 10);
    masked_base.edits[0].mask = Mask();
    Recipe after = apply_preset(masked_base, preset, 100);
    ASSERT_EQ(after.edits.size(), 2u);
    EXPECT_TRUE(after.edits[0].mask);
    EXPECT_FALSE(after.edits[1].mask);

    Recipe masked_preset = preset;
    Mask m;
    // The node takes the id of an edit in the base on purpose, to force a clash when it is copied
    // over.
    m.nodes.push_back({masked_base.edits[0].id, "n", MaskOp::Add, false, true, 100, {MaskShape::Ai{AiTarget::Sky}}});
    masked_preset.edits[0].mask = m;
    Recipe once = apply_preset(masked_base, masked_preset, 100);
    Recipe twice = apply_preset(once, masked_preset, 100);
    // A masked preset edit is added anew on each application and not merged: the base has one
    // edit, the first round makes two, the second three.
    ASSERT_EQ(twice.edits.size(), 3u);
    // Copied mask nodes never reuse an id the recipe holds.
    std::set<std::string> ids;
    for (const Edit& e : twice.edits) {
        // insert reports false in second for an id already seen. Edits and mask nodes share the
        // one set, so a clash between the two kinds is caught as well.
        EXPECT_TRUE(ids.insert(e.id).second) << e.id;
        if (!e.mask) continue;
        for (const MaskNode& n : e.mask->nodes) {
            EXPECT_TRUE(ids.insert(n.id).second) << n.id;
        }
    }

    // A disabled edit and an edit of an unknown tool are both passed over, which leaves the recipe
    // equal to the one given.
    Recipe disabled_preset = preset;
    disabled_preset.edits[0].enabled = false;
    disabled_preset.edits.push_back(Edit::new_("nosuchtool", {}));
    EXPECT_EQ(apply_preset(two, disabled_preset, 100), two);

    // A preset with a profile of its own replaces a custom one, so profileAsset and profileName
    // are cleared along with it. A preset with the standard profile, such as an empty Recipe,
    // leaves the custom profile in place.
    Recipe base = Recipe();
    base.profileAsset = "camera.dcp";
    base.profileName = "Camera";
    Recipe portrait;
    portrait.profile = Profile::Portrait;
    Recipe p = apply_preset(base, portrait, 100);
    EXPECT_EQ(p.profile, Profile::Portrait);
    EXPECT_FALSE(p.profileAsset);
    EXPECT_FALSE(p.profileName);
    EXPECT_EQ(apply_preset(base, Recipe(), 100), base);
}

TEST(FreshIds, RecipeAndMaskCopiesGetNewIds) {
    Recipe r = with_light(0, 0);
    Mask m;
    m.nodes.push_back({"n1", "obj", MaskOp::Add, false, true, 100, {MaskShape::Object{{{0.5f, 0.5f, 1}}, "mask.png"}}});
    m.nodes.push_back({"n2", "sky", MaskOp::Add, false, true, 100, {MaskShape::Ai{AiTarget::Sky}}});
    r.edits[0].mask = m;
    Recipe copy = recipe_with_fresh_ids(r);
    EXPECT_NE(copy.edits[0].id, r.edits[0].id);
    const Mask& cm = *copy.edits[0].mask;
    EXPECT_NE(cm.nodes[0].id, "n1");
    EXPECT_NE(cm.nodes[0].id, cm.nodes[1].id);
    // An object shape comes out emptied, without its points and asset, whereas the ai shape below
    // is copied unchanged.
    EXPECT_EQ(std::get<MaskShape::Object>(cm.nodes[0].shape.shape), MaskShape::Object{});
    EXPECT_EQ(cm.nodes[1].shape, m.nodes[1].shape);
    EXPECT_EQ(copy.edits[0].params, r.edits[0].params);
}

}  // namespace
