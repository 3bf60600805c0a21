/*
 * Exercises what happens to recipes around plain reading: the lenient from_json with its upgrade
 * of old versions, sanitizing, the test for user changes, construction of edits and layers, id
 * drawing and mask lookup. Reading through from_json also brings numbers into range, drops edits
 * with unknown tools and raises the id counter past the ids it meets. That counter is shared by
 * the whole process, so tests that look at ids depend on what ran before them. The last part
 * builds its recipes by hand and looks masks up by the id of their owner.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vantorel/contract/json.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/contract/recipe_writer.hpp"
#include "vantorel/contract/tools.hpp"

namespace {

using namespace vantorel;

const std::string kGeometry =
    R"({"crop":[0,0,1,1],"aspect":"original","angle":0,"quarter":0,"flipX":false,"flipY":false,)"
    R"("vertical":0,"horizontal":0,"scaleX":0})";

// Edits, layers and geometry are inserted as raw JSON, so the caller supplies the brackets. Only
// the version and these three parts vary; the profile stays `standard`.
std::string recipe_text(int version, const std::string& edits, const std::string& layers = "[]",
                        const std::string& geometry = kGeometry) {
    return R"({"version":)" + std::to_string(version) + R"(,"profile":"standard","edits":)" + edits +
           R"(,"layers":)" + layers + R"(,"geometry":)" + geometry + "}";
}

// The temp goes in as raw JSON: `20` makes a number, and a string has to bring its own quotes.
std::string balance(const std::string& temp) {
    return R"({"id":"a","tool":"balance","enabled":true,"params":{"temp":)" + temp + "}}";
}

// Holds only for an edit whose params contain a numeric temp, as neither lookup is checked before
// it is dereferenced.
double temp_of(const Edit& e) { return e.params.find("temp")->as_number()->to_f64(); }

// from_json has no error to return, so every failure ends in the default recipe. That covers empty
// and blank text as well as valid JSON that is no recipe, such as the last text here, which lacks
// only its geometry.
TEST(RecipeFromJson, UnreadableTextGivesTheDefaultRecipe) {
    for (const char* text : {"", "   ", "null", "[]", R"({"version":2,"profile":"standard","edits":[],"layers":[]})"})
        EXPECT_EQ(Recipe::from_json(text), Recipe()) << text;
    // A complete recipe followed by more text is not read in part: the trailing `{}` discards all
    // of it.
    EXPECT_EQ(Recipe::from_json(recipe_text(2, "[]") + "{}"), Recipe());
}

TEST(RecipeFromJson, VersionOneBalanceTempsMoveToTheCubicScale) {
    struct Case {
        const char* temp;
        double expected;
    };
    // The new scale treats both signs alike, so 20 and -20 become 24.45 and -24.45. It raises
    // small values and lowers large ones: 1 becomes 1.5, while 100 becomes 61.52.
    const Case cases[] = {{"20", 24.45}, {"-20", -24.45}, {"100", 61.52}, {"1", 1.5}, {"0", 0.0}};
    for (const auto& c : cases) {
        Recipe r = Recipe::from_json(recipe_text(1, "[" + balance(c.temp) + "]"));
        ASSERT_EQ(r.edits.size(), 1u) << c.temp;
        EXPECT_EQ(r.version, 2u);
        EXPECT_NEAR(temp_of(r.edits[0]), c.expected, 1e-9) << c.temp;
        // The result is stored as a float even where the old value was a whole number, including
        // 0.
        EXPECT_EQ(r.edits[0].params.find("temp")->as_number()->kind(), json::Number::Kind::Float);
    }

    std::string layer = R"([{"id":"l","name":"n","kind":"photo","enabled":true,"opacity":100,"blend":"normal",)"
                        R"("x":0.5,"y":0.5,"scale":1,"rotate":0,"flipX":false,"edits":[)" +
                        balance("-20") + "]}]";
    // Edits inside layers are converted as well as the top-level ones. The same edits under
    // version 2 keep 20 and -20. Since conversion also sets the version to 2, a recipe that is
    // saved and read again is not converted twice.
    Recipe v1 = Recipe::from_json(recipe_text(1, "[" + balance("20") + "]", layer));
    EXPECT_NEAR(temp_of(v1.edits.at(0)), 24.45, 1e-9);
    EXPECT_NEAR(temp_of(v1.layers.at(0).edits.at(0)), -24.45, 1e-9);
    Recipe v2 = Recipe::from_json(recipe_text(2, "[" + balance("20") + "]", layer));
    EXPECT_NEAR(temp_of(v2.edits.at(0)), 20, 1e-9);
    EXPECT_NEAR(temp_of(v2.layers.at(0).edits.at(0)), -20, 1e-9);

    // A text temp is left to clamping, which puts the default back.
    Recipe text_temp = Recipe::from_json(recipe_text(1, "[" + balance(R"("warm")") + "]"));
    EXPECT_EQ(*text_temp.edits.at(0).params.find("temp"), tools::default_params("balance").find("temp")[0]);
}

TEST(RecipeSanitize, UnknownToolsVanishAndRangesAreEnforced) {
    std::string edits = R"([{"id":"a","tool":"nosuchtool","enabled":true,"params":{}},)"
                        R"({"id":"b","tool":"light","enabled":false,"params":{"exposure":99,"stray":1}}])";
    std::string layer = R"([{"id":"l","name":"n","kind":"photo","enabled":true,"opacity":250,"blend":"normal",)"
                        R"("x":7,"y":-3,"scale":0,"rotate":400,"flipX":false,"edits":[)"
                        R"({"id":"c","tool":"Light","enabled":true,"params":{}}]}])";
    std::string geometry = R"({"crop":[0.9,0.9,0.5,0.5],"aspect":"x","angle":60,"quarter":7,"flipX":true,)"
                           R"("flipY":false,"vertical":-300,"horizontal":300,"scaleX":-101})";
    // Each value lies outside its range to show which way it is brought back. Rotate 400 stops at
    // 180 and is not wrapped to 40. The crop keeps its size of 0.5 and has its origin moved from
    // 0.9 to 0.5, so that origin plus size ends at 1. The tool name `Light` is unknown because
    // names are case-sensitive, which leaves the layer without edits.
    Recipe r = Recipe::from_json(recipe_text(9, edits, layer, geometry));
    EXPECT_EQ(r.version, 2u);
    ASSERT_EQ(r.edits.size(), 1u);
    EXPECT_EQ(r.edits[0].id, "b");
    // Being switched off is no reason to drop an edit; only its tool name decides.
    EXPECT_FALSE(r.edits[0].enabled);
    // Clamping the result once more must change nothing, so sanitized params are already in their
    // final form.
    EXPECT_EQ(r.edits[0].params, tools::clamp_params("light", r.edits[0].params));
    EXPECT_FALSE(r.edits[0].params.contains("stray"));
    const Layer& l = r.layers.at(0);
    EXPECT_TRUE(l.edits.empty());
    EXPECT_EQ(l.opacity, 100);
    EXPECT_EQ(l.scale, 0.01f);
    EXPECT_EQ(l.rotate, 180);
    EXPECT_EQ(l.x, 7);  // positions are not bounded
    EXPECT_EQ(r.geometry.crop, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(r.geometry.quarter, 3);
    EXPECT_EQ(r.geometry.angle, 45);
    EXPECT_EQ(r.geometry.vertical, -100);
    EXPECT_EQ(r.geometry.horizontal, 100);
    EXPECT_EQ(r.geometry.scaleX, -100);
    EXPECT_EQ(r.geometry.aspect, "x");

    Recipe small;
    // A negative origin goes to 0, a width of 0 is raised to the minimum of 0.01 so the crop is
    // not empty, and a height of 2 is cut to 1.
    small.geometry.crop = {-0.2f, 0, 0, 2};
    EXPECT_EQ(Recipe::sanitize(small).geometry.crop, (std::array<float, 4>{0, 0, 0.01f, 1}));
}

// JSON has no way to write NaN or infinity, and the reader refuses null where it expects an f32,
// so one such number could make a saved recipe unreadable. Bad values are planted at each level,
// from the geometry down to the points of a brush stroke.
TEST(RecipeSanitize, NonFiniteNumbersBecomeNeutralSoTheDocumentReadsBack) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    Recipe r;
    Layer l;
    l.opacity = nan;
    l.x = inf;
    l.y = nan;
    l.scale = nan;
    Mask m;
    m.feather = nan;
    m.density = inf;
    MaskNode node;
    node.opacity = nan;
    node.shape.shape = MaskShape::Radial{{nan, 0.5f}, {inf, 0.2f}, nan, -inf};
    m.nodes.push_back(node);
    MaskNode brush;
    brush.shape.shape = MaskShape::Brush{{Stroke{{{nan, 0.2f}}, inf, 0.5f, nan, {}}}};
    m.nodes.push_back(brush);
    l.mask = m;
    r.layers.push_back(l);
    r.geometry.crop = {nan, 0, inf, 0.5f};
    r.geometry.angle = nan;

    Recipe clean = Recipe::sanitize(r);
    std::string doc = recipe_to_json(clean);
    // The search covers the whole document, so unset members such as the layer's asset must be
    // left out and not written as null.
    EXPECT_EQ(doc.find("null"), std::string::npos) << doc;
    auto back = Recipe::read_json(doc);
    ASSERT_TRUE(back) << back.error().text();
    // This comparison would also fail on a leftover NaN, which is not equal even to itself.
    EXPECT_EQ(*back, clean);
    const Layer& cl = clean.layers[0];
    // The neutral value depends on the field: 100 for opacity and density, 1 for scale, 0 for
    // feather and 0.5 for a position. In the crop, a bad origin becomes 0 and a bad width becomes
    // 1, the full extent.
    EXPECT_EQ(cl.opacity, 100);
    EXPECT_EQ(cl.x, 0.5f);
    EXPECT_EQ(cl.scale, 1);
    EXPECT_EQ(cl.mask->feather, 0);
    EXPECT_EQ(cl.mask->density, 100);
    EXPECT_EQ(cl.mask->nodes[0].opacity, 100);
    EXPECT_EQ(std::get<MaskShape::Radial>(cl.mask->nodes[0].shape.shape).center[0], 0.5f);
    EXPECT_EQ(clean.geometry.crop, (std::array<float, 4>{0, 0, 1, 0.5f}));
}

TEST(RecipeIsEdited, WhatCountsAsAChange) {
    Recipe r;
    EXPECT_FALSE(r.is_edited());
    // The profile's display name and the version do not affect the answer, and neither does a
    // negative zero, which compares equal to 0.
    r.profileName = "Vivid";
    r.version = 1;
    EXPECT_FALSE(r.is_edited());
    r.geometry.angle = -0.0f;
    EXPECT_FALSE(r.is_edited());

    // Starts each check from a fresh default recipe, so a true result can only come from the one
    // change made.
    auto edited = [](auto change) {
        Recipe x;
        change(x);
        return x.is_edited();
    };
    // An edit counts even when it is switched off.
    EXPECT_TRUE(edited([](Recipe& x) { x.edits.push_back(Edit::new_("light", {})), x.edits[0].enabled = false; }));
    EXPECT_TRUE(edited([](Recipe& x) { x.layers.emplace_back(); }));
    EXPECT_TRUE(edited([](Recipe& x) { x.profile = Profile::Vivid; }));
    EXPECT_TRUE(edited([](Recipe& x) { x.profileAsset.emplace(); }));
    // The aspect is compared exactly, so a capital letter alone makes a difference.
    EXPECT_TRUE(edited([](Recipe& x) { x.geometry.aspect = "Original"; }));
    EXPECT_TRUE(edited([](Recipe& x) { x.geometry.crop[3] = 0.5f; }));
    EXPECT_TRUE(edited([](Recipe& x) { x.geometry.quarter = 1; }));
    EXPECT_TRUE(edited([](Recipe& x) { x.geometry.flipY = true; }));
    EXPECT_TRUE(edited([](Recipe& x) { x.geometry.scaleX = 1; }));
}

TEST(EditNew, CanonicalParametersAndFreshIds) {
    json::Object given;
    given.insert_or_assign("exposure", 99);
    given.insert_or_assign("bogus", true);
    Edit e = Edit::new_("light", given);
    EXPECT_EQ(e.tool, "light");
    EXPECT_TRUE(e.enabled);
    EXPECT_FALSE(e.mask);
    // A new edit gets the same treatment as a stored one: exposure is brought into range and the
    // unknown key is dropped.
    EXPECT_EQ(e.params, tools::clamp_params("light", given));
    // An id is `n` followed by at least six hex digits. It has seven characters only while the
    // counter is at or below 0xffffff, and a later test pushes it beyond that, so this one has to
    // run first within a process. The same goes for the length check on layer ids.
    EXPECT_EQ(e.id.size(), 7u);
    EXPECT_EQ(e.id[0], 'n');

    // The name of an unknown tool is kept but no parameter survives. Sanitizing a recipe would
    // drop such an edit altogether.
    Edit unknown = Edit::new_("nosuchtool", given);
    EXPECT_EQ(unknown.tool, "nosuchtool");
    EXPECT_TRUE(unknown.params.empty());
}

TEST(LayerNew, StartsCentredOnAndUnmaskedWithTheKindsScale) {
    const Layer picture = Layer::new_(LayerKind::Image, "Logo", std::string("/p/logo.png"));
    Layer expected;
    // The id is drawn from a counter and cannot be predicted, so it is copied over. Comparing
    // whole layers then covers every other field, including the edits and mask that are not set
    // here.
    expected.id = picture.id;
    expected.name = "Logo";
    expected.kind = LayerKind::Image;
    expected.asset = "/p/logo.png";
    expected.enabled = true;
    expected.blend = BlendMode::Normal;
    expected.opacity = 100;
    expected.x = expected.y = 0.5f;
    expected.scale = 0.5f;
    expected.rotate = 0;
    expected.flipX = false;
    EXPECT_EQ(picture, expected);
    EXPECT_EQ(picture.id.size(), 7u);
    EXPECT_EQ(picture.id[0], 'n');

    const Layer adjustment = Layer::new_(LayerKind::Photo, "Adjustment 1", std::nullopt);
    EXPECT_EQ(adjustment.scale, 1.0f);
    EXPECT_FALSE(adjustment.asset);
    EXPECT_TRUE(adjustment.edits.empty());
    EXPECT_FALSE(adjustment.mask);
    EXPECT_NE(adjustment.id, picture.id);
}

TEST(LayerNew, PictureFilesAreNamedByTheirStem) {
    struct Case {
        std::filesystem::path path;
        std::string name, asset;
    };
    // Only the last extension is cut, and a leading dot does not start one, so `.hidden` stays
    // whole. A path ending in a slash has no file name and falls back to `Picture`. The byte e9 is
    // not valid UTF-8 on its own: the name falls back too, while the asset keeps the path with
    // U+FFFD, written as ef bf bd, in its place.
    const Case cases[] = {
        {"/photos/logo.final.png", "logo.final", "/photos/logo.final.png"},
        {"/photos/.hidden", ".hidden", "/photos/.hidden"},
        {"sky.JPG", "sky", "sky.JPG"},
        {"/photos/", "Picture", "/photos/"},
        {"/photos/caf\xe9.png", "Picture", "/photos/caf\xef\xbf\xbd.png"},
    };
    for (const Case& c : cases) {
        const Layer l = Layer::from_picture_file(c.path);
        EXPECT_EQ(l.name, c.name) << c.path;
        EXPECT_EQ(l.asset, c.asset) << c.path;
        EXPECT_EQ(l.kind, LayerKind::Image);
        EXPECT_EQ(l.scale, 0.5f);
        EXPECT_EQ(l.x, 0.5f);
        EXPECT_EQ(l.y, 0.5f);
    }
}

TEST(FreshId, StoredIdsRaiseTheCounterAndRecipesNeverHoldAnIdTwice) {
    // A stored recipe holding ids far ahead of this process's counter.
    Recipe stored = Recipe::from_json(recipe_text(
        2, R"([{"id":"n000001","tool":"light","enabled":true,"params":{}},)"
           R"({"id":"n0fffff","tool":"light","enabled":true,"params":{}}])"));
    ASSERT_EQ(stored.edits.size(), 2u);
    std::string next = fresh_id();
    // Dropping the leading `n` leaves a hex number. Reading the recipe must have moved the counter
    // past its highest id, 0xfffff, and not merely past the first.
    EXPECT_GT(std::stoull(next.substr(1), nullptr, 16), 0xfffffull);

    // An in-memory recipe that was never read: the id is drawn again.
    Recipe unseen;
    Edit a = Edit::new_("light", {});
    unseen.edits.push_back(a);
    std::uint64_t ahead = std::stoull(fresh_id().substr(1), nullptr, 16);
    unseen.edits.push_back(Edit::new_("light", {}));
    char taken[32];
    std::snprintf(taken, sizeof taken, "n%06llx", static_cast<unsigned long long>(ahead + 1));
    unseen.edits.back().id = taken;
    Edit b = Edit::new_("light", {}, unseen);
    EXPECT_FALSE(unseen.uses_id(b.id));
    EXPECT_NE(b.id, taken);

    // Ids not of the system's form leave the counter alone; past 0xffffff ids have seven digits.
    for (const char* id : {"n", "x000005", "n12345g", "nFFFFFFF", "n0000000000000000001"}) note_id(id);
    // This is the value 0xffffff with a leading zero, so the next id is 0x1000000 and needs a
    // seventh digit. The exact match also requires that no higher id was drawn or noted earlier in
    // the process, so a second run in the same process would not give this id.
    note_id("n0ffffff");
    EXPECT_EQ(fresh_id(), "n1000000");
}

TEST(FreshId, ThreadsNeverShareAnId) {
    constexpr int kThreads = 8, kEach = 2000;
    // Sized before the threads start, and each thread appends only to its own list, so no lock is
    // needed and fresh_id is the only thing they share.
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) made[t].push_back(fresh_id());
        });
    for (auto& th : threads) th.join();
    std::set<std::string> all;
    for (const auto& ids : made) all.insert(ids.begin(), ids.end());
    // The set folds repeated ids into one, so a single clash among the 16000 would make it
    // smaller.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace

namespace {
namespace mask_lookup {

using vantorel::Edit;
using vantorel::Layer;
using vantorel::Mask;
using vantorel::MaskTarget;
using vantorel::Recipe;

// The node's id carries the given name, so `top` becomes `top-part` and a test can tell which mask
// a lookup returned.
Mask mask_named(const std::string& name) {
    Mask m;
    vantorel::MaskNode n;
    n.id = name + "-part";
    n.name = name;
    m.nodes.push_back(n);
    return m;
}

Edit edit(const std::string& id, std::optional<Mask> mask) {
    Edit e;
    e.id = id;
    e.tool = "light";
    e.mask = std::move(mask);
    return e;
}

TEST(RecipeMaskLookup, FindsTheFirstOwnerOfEachKind) {
    Recipe r;
    r.edits = {edit("e1", mask_named("top")), edit("e2", std::nullopt)};
    Layer l1;
    l1.id = "L1";
    // Repeats the id e1 from the top level with a different mask, so the result shows which of the
    // two was found.
    l1.edits = {edit("e1", mask_named("shadowed")), edit("e3", mask_named("inner")), edit("e4", std::nullopt)};
    Layer l2;
    l2.id = "L1";  // a second layer with the same id is never reached
    l2.mask = mask_named("second");
    Layer l3;
    l3.id = "L3";
    l3.mask = mask_named("layer");
    r.layers = {l1, l2, l3};
    using K = MaskTarget::Kind;
    struct Case {
        MaskTarget target;
        bool slot;
        std::optional<std::string> mask;
    };
    const Case cases[] = {
        {{K::Edit, "e1"}, true, "top-part"},  // the top-level edit wins over the layer's
        {{K::Edit, "e2"}, true, std::nullopt},
        {{K::Edit, "e3"}, true, "inner-part"},  // inside a layer, after every top-level edit
        {{K::Edit, "e4"}, true, std::nullopt},
        {{K::Edit, "L3"}, false, std::nullopt},  // a layer's id names no edit
        {{K::Layer, "L1"}, true, std::nullopt},  // the first layer with the id has no mask
        {{K::Layer, "L3"}, true, "layer-part"},
        {{K::Layer, "e1"}, false, std::nullopt},
        {{K::Edit, "missing"}, false, std::nullopt},
    };
    // The two lookups differ for an owner without a mask. mask_slot returns its empty optional, so
    // a mask can be put there, while mask_of returns null. Only a target that matches no owner
    // gives null from both.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.id);
        std::optional<Mask>* slot = r.mask_slot(c.target);
        EXPECT_EQ(slot != nullptr, c.slot);
        const Mask* m = std::as_const(r).mask_of(c.target);
        // Stops here on a mismatch, as the lines below read the expected name, which is set only
        // when a mask is expected.
        ASSERT_EQ(m != nullptr, c.mask.has_value());
        if (m) {
            EXPECT_EQ(m->nodes.at(0).id, *c.mask);
            // Compares addresses: both lookups must lead to the same stored mask and not to a
            // copy.
            EXPECT_EQ(m, &**slot);
        }
    }
    // The slot is the owner's own: writing through it changes the recipe.
    *r.mask_slot({K::Edit, "e4"}) = mask_named("written");
    // e4 is the third edit of the first layer, hence index 2.
    EXPECT_EQ(r.layers[0].edits[2].mask->nodes.at(0).id, "written-part");
    EXPECT_EQ(MaskTarget({K::Edit, "a"}), MaskTarget({K::Edit, "a"}));
    EXPECT_NE(MaskTarget({K::Edit, "a"}), MaskTarget({K::Layer, "a"}));
    EXPECT_NE(MaskTarget({K::Edit, "a"}), MaskTarget({K::Edit, "b"}));
}

}  // namespace mask_lookup
}  // namespace
