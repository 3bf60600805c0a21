/*
 * Checks how recipes are saved and read back through a real catalog file. A save sanitises the
 * recipe, stores its document as text, raises the photo's counters and, when a label is given,
 * adds a history step with the same document as a blob. Snapshots are kept apart and don't touch
 * the photo. The tests compare what the catalog returns with what raw SQL finds in the tables, and
 * check that a save that fails leaves no part of itself behind.
 */
#include <gtest/gtest.h>

#include "vantorel/testing/recipes.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "catalog_fixture.hpp"
#include "clock.hpp"
#include "vantorel/contract/recipe_writer.hpp"

namespace {

using namespace vantorel;
using namespace vantorel::catalog;
using namespace vantorel::catalog::test;
using vantorel::testing::TempDir;

using vantorel::testing::kDefaultRecipeDocument;
using vantorel::testing::masked_light_edit;

// A light edit with only its exposure set. The value goes in as given, so tests can pass one
// outside the range and see what the save makes of it. The id is fixed, which lets tests find the
// edit again.
Edit light(double exposure) {
    Edit e;
    e.id = "n10";
    e.tool = "light";
    e.params.insert_or_assign("exposure", exposure);
    return e;
}

class RecipesTest : public ::testing::Test {
protected:
    TempDir dir;
    Catalog cat = open_or_fail(dir / "catalog.sqlite");
    // The first row of a new catalog, so its id is 1, and the queries below write that number out.
    // The members depend on each other in this order: folder, catalog, photo.
    std::int64_t photo = insert_photo(cat.conn(), "/p/a.jpg");

    // For queries that should give one row. Another number of rows comes back as a text such as
    // "<0 rows>", so the comparison fails with the reason in view instead of reading past the end.
    std::string stored(const char* query) {
        auto texts = query_texts(cat.conn(), query);
        return texts.size() == 1 ? texts[0] : "<" + std::to_string(texts.size()) + " rows>";
    }
};

TEST_F(RecipesTest, NeverEditedPhotoHasTheDefaultRecipe) {
    auto r = cat.load_recipe(photo);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, Recipe());
    // An id without a photo reads like a photo without a recipe: loading gives the default and no
    // error. Saving for such an id does fail, as a later test shows.
    auto missing = cat.load_recipe(999);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, Recipe());
}

TEST_F(RecipesTest, SavingTheDefaultRecipeStoresItsDocumentAndCountsTheSave) {
    // The clock is read on both sides of the save, so the stored time can be checked without
    // knowing it exactly.
    const std::int64_t before = now_ms();
    ASSERT_TRUE(cat.save_recipe(photo, Recipe()));
    const std::int64_t after = now_ms();
    EXPECT_EQ(stored("SELECT json FROM recipe WHERE photo = 1"), kDefaultRecipeDocument);
    EXPECT_EQ(stored("SELECT typeof(json) FROM recipe"), "text");
    // A new photo starts at 0,1,1. Saving the default recipe raises both counters to 2 but leaves
    // `edited` at 0, because nothing differs from an unedited photo.
    EXPECT_EQ(stored("SELECT edited || ',' || rev || ',' || recipe_rev FROM photo WHERE id = 1"), "0,2,2");
    const std::int64_t edited_at = query_int(cat.conn(), "SELECT edited_at FROM photo WHERE id = 1");
    EXPECT_GE(edited_at, before);
    EXPECT_LE(edited_at, after);
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM history"), 0);
    EXPECT_EQ(*cat.load_recipe(photo), Recipe());
}

TEST_F(RecipesTest, EditWithAMaskIsStoredAsItsExactDocument) {
    Recipe r;
    r.edits.push_back(masked_light_edit());
    ASSERT_TRUE(cat.save_recipe(photo, r, "Light"));
    // Sanitising fills the tool's other parameters with their defaults and holds numbers as floats.
    const std::string doc =
        R"({"version":2,"profile":"standard","edits":[{"id":"n1","tool":"light","enabled":true,)"
        R"("params":{"blacks":0.0,"contrast":10.0,"exposure":0.5,"highlights":0.0,"shadows":0.0,"whites":0.0},)"
        R"("mask":{"nodes":[{"id":"n2","name":"top","op":"add","invert":false,"enabled":true,"opacity":1.0,)"
        R"("shape":{"type":"linear","from":[0.0,0.0],"to":[0.0,1.0]}}],"invert":false,"feather":0.0,)"
        R"("shift":0.0,"density":1.0}}],"layers":[],"geometry":{"crop":[0.0,0.0,1.0,1.0],)"
        R"("aspect":"original","angle":0.0,"quarter":0,"flipX":false,"flipY":false,"vertical":0.0,)"
        R"("horizontal":0.0,"scaleX":0.0}})";
    // The literal document guards the stored format itself. The next check ties it to the writer,
    // so a change in either the writer or the sanitising shows here.
    EXPECT_EQ(stored("SELECT json FROM recipe WHERE photo = 1"), doc);
    EXPECT_EQ(doc, recipe_to_json(Recipe::sanitize(r)));
    // History keeps the same bytes as a blob, so they are cast to text for the comparison.
    EXPECT_EQ(stored("SELECT CAST(json AS TEXT) FROM history"), doc);
    EXPECT_EQ(query_int(cat.conn(), "SELECT edited FROM photo WHERE id = 1"), 1);
    auto loaded = cat.load_recipe(photo);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, Recipe::sanitize(r));
}

TEST_F(RecipesTest, HistoryStepsAreBlobsOnlyWhenALabelIsGiven) {
    ASSERT_TRUE(cat.save_recipe(photo, Recipe()));
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM history"), 0);
    // An empty label still counts as a label and adds a step; only leaving the argument out adds
    // none. Labels are stored as given, outer spaces included.
    ASSERT_TRUE(cat.save_recipe(photo, Recipe(), ""));
    ASSERT_TRUE(cat.save_recipe(photo, Recipe(), "  Exposure "));
    EXPECT_EQ(query_texts(cat.conn(), "SELECT '[' || label || ']:' || typeof(json) FROM history ORDER BY id"),
              (std::vector<std::string>{"[]:blob", "[  Exposure ]:blob"}));
    EXPECT_EQ(query_texts(cat.conn(), "SELECT CAST(json AS TEXT) FROM history"),
              (std::vector<std::string>{kDefaultRecipeDocument, kDefaultRecipeDocument}));
    // The step and the photo must carry the same time from one save. Step 2 is checked because it
    // belongs to the last save, whose time the photo now holds.
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM history h JOIN photo p ON p.id = h.photo "
                                    "WHERE h.at = p.edited_at AND h.id = 2"),
              1);
    // Three saves after the starting value of 1 give 4; the one without a label counts as well.
    EXPECT_EQ(stored("SELECT rev || ',' || recipe_rev FROM photo"), "4,4");
}

TEST_F(RecipesTest, SavingManyRecipesStoresEachWithItsStepOrNoneAtAll) {
    const std::int64_t second = insert_photo(cat.conn(), "/p/b.jpg");
    Recipe brighter, darker;
    brighter.edits.push_back(light(0.5));
    darker.edits.push_back(light(-0.5));
    // The two recipes differ, so a batch that stored one of them for both photos would be noticed.
    const std::vector<std::pair<std::int64_t, Recipe>> both{{photo, brighter}, {second, darker}};
    ASSERT_TRUE(cat.save_recipes(both, "From Lightroom"));
    EXPECT_EQ(*cat.load_recipe(photo), Recipe::sanitize(brighter));
    EXPECT_EQ(*cat.load_recipe(second), Recipe::sanitize(darker));
    EXPECT_EQ(query_texts(cat.conn(), "SELECT photo || ':' || label FROM history ORDER BY id"),
              (std::vector<std::string>{"1:From Lightroom", "2:From Lightroom"}));
    // Both photos have the same values, so the result doesn't depend on the order in which the
    // rows are joined.
    EXPECT_EQ(stored("SELECT group_concat(edited || ',' || rev, ';') FROM photo"), "1,2;1,2");

    // A photo that is not there fails the batch: the first photo's new recipe is not kept either.
    const std::vector<std::pair<std::int64_t, Recipe>> broken{{photo, darker}, {999, darker}};
    EXPECT_FALSE(cat.save_recipes(broken, "Again"));
    EXPECT_EQ(*cat.load_recipe(photo), Recipe::sanitize(brighter));
    // Still the two steps of the first batch: the step for the first photo was undone along with
    // its recipe.
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM history"), 2);
}

TEST_F(RecipesTest, HistoryListsTheNewest100NewestFirst) {
    // Each round saves its own exposure and label, so every entry can be traced to its round.
    // Round i gets history id i + 1.
    for (int i = 0; i < 150; ++i) {
        Recipe r;
        r.edits.push_back(light(i / 100.0));
        ASSERT_TRUE(cat.save_recipe(photo, r, "step " + std::to_string(i)));
    }
    auto h = cat.history(photo);
    ASSERT_TRUE(h) << h.error().text();
    ASSERT_EQ(h->size(), 100u);
    for (std::size_t k = 0; k < h->size(); ++k) {
        // Newest first: k = 0 is round 149 with id 150, and k = 99 is round 50 with id 51.
        const int i = 149 - static_cast<int>(k);
        const HistoryEntry& e = (*h)[k];
        EXPECT_EQ(e.id, i + 1);
        EXPECT_EQ(e.label, "step " + std::to_string(i));
        ASSERT_EQ(e.recipe.edits.size(), 1u);
        EXPECT_EQ(*e.recipe.edits[0].params.find("exposure"), json::Value(i / 100.0));
        if (k > 0) {
            // Saves in quick succession can carry the same time, so equal times are allowed.
            EXPECT_GE((*h)[k - 1].at, e.at);
        }
    }
    // The limit of 100 applies to the listing; the older 50 steps stay in the table.
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM history"), 150);
    auto other = cat.history(2);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->empty());
}

// The history row a save hands back holds the recipe the stored row reads back as.
TEST_F(RecipesTest, TheSavedStepsRowIsTheRecipeTheHistoryReadsBack) {
    struct Case {
        std::string what;
        Recipe recipe;
    };
    Recipe heavy = Recipe::from_json(vantorel::testing::sample_recipe_json(12));
    // A recipe that sanitising has to change in several ways: an old version, a value out of
    // range, a tool that doesn't exist. If the returned step held the recipe as it was passed in,
    // it would differ from the one read back.
    Recipe odd;
    odd.version = 1;
    Edit balance;
    balance.id = "n30";
    balance.tool = "balance";
    balance.params.insert_or_assign("temp", 12.5);  // an old temperature, migrated
    odd.edits.push_back(balance);
    odd.edits.push_back(light(9.0));  // clamped
    Edit unknown;
    unknown.id = "n31";
    unknown.tool = "no-such-tool";
    odd.edits.push_back(unknown);
    Edit marks;
    marks.id = "n32";
    marks.tool = "erase";
    Stroke s;
    // Values such as 1/3 and 1e-7 have no short exact decimal form, so they show whether floats
    // survive being written as text and read again. The points also differ in how many of their
    // values are given.
    s.points = {{0.1f, 1.0f / 3.0f}, {1e-7f, 0.999999f, 0.25f}, {0.5f}};
    s.size = 0.0123f;
    s.softness = 0.5f;
    s.flow = 1;
    s.erase = true;
    marks.params.insert_or_assign("strokes", json::Value(json::Array{s.to_value(), s.to_value()}));
    odd.edits.push_back(marks);
    odd.edits.push_back(masked_light_edit());
    odd.geometry.angle = 3.3f;
    odd.geometry.quarter = 3;
    odd.geometry.crop = {0.1f, 0.2f, 0.7f, 0.6f};
    const std::vector<Case> cases = {{"the default", Recipe{}}, {"a heavy one", heavy}, {"one to mend", odd}};
    for (const Case& c : cases) {
        auto step = cat.save_recipe_step(photo, c.recipe, c.what);
        ASSERT_TRUE(step) << c.what << ": " << step.error().text();
        // The entry is optional in the result; it must be there because each case passes a label.
        ASSERT_TRUE(step->entry) << c.what;
        auto h = cat.history(photo);
        ASSERT_TRUE(h) << c.what << ": " << h.error().text();
        ASSERT_FALSE(h->empty()) << c.what;
        // All cases save to the same photo, so the history grows, and the step just saved is the
        // one at the front.
        EXPECT_EQ(h->front().id, step->entry->id) << c.what;
        EXPECT_EQ(h->front().recipe, step->entry->recipe) << c.what;
        // The recipe table holds text and the history a blob, yet both must read back as the same
        // recipe.
        EXPECT_EQ(*cat.load_recipe(photo), step->entry->recipe) << c.what;
    }
}

TEST_F(RecipesTest, SanitisedCopyIsStoredAndTheCallersRecipeKept) {
    Recipe r;
    Edit unknown;
    unknown.id = "n20";
    unknown.tool = "no-such-tool";
    r.edits.push_back(unknown);
    r.edits.push_back(light(9.0));  // beyond the exposure range
    // Kept for comparison, since the save must sanitise a copy and leave the recipe it was given
    // alone.
    const Recipe original = r;
    ASSERT_TRUE(cat.save_recipe(photo, r, "x"));
    EXPECT_EQ(r, original);
    // `instr` gives 0 when the text doesn't occur. The edit with the unknown tool is dropped from
    // both stored documents, not just hidden when loading.
    EXPECT_EQ(query_int(cat.conn(), "SELECT instr(json, 'no-such-tool') FROM recipe"), 0);
    EXPECT_EQ(query_int(cat.conn(), "SELECT instr(CAST(json AS TEXT), 'no-such-tool') FROM history"), 0);
    // The exposure of 9.0 is stored as 5.0, so the limit is applied before writing.
    EXPECT_GT(query_int(cat.conn(), "SELECT instr(json, '\"exposure\":5.0') FROM recipe"), 0);
    auto loaded = cat.load_recipe(photo);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->edits.size(), 1u);
    EXPECT_EQ(loaded->edits[0].tool, "light");
    EXPECT_EQ(*loaded->edits[0].params.find("exposure"), json::Value(5.0));
}

// NaN has no JSON form: stored unsanitised it would be written null and the whole recipe would read
// back as the default one.
TEST_F(RecipesTest, RecipeWithNonFiniteNumbersKeepsAllItsEdits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Recipe r;
    r.edits.push_back(masked_light_edit());
    // Bad numbers are placed at three depths, in a mask, in a layer and in the geometry, to show
    // that sanitising reaches each of them.
    r.edits[0].mask->feather = nan;
    r.edits.push_back(light(0.25));
    Layer layer;
    layer.id = "n30";
    layer.name = "overlay";
    layer.opacity = nan;
    layer.edits.push_back(light(-1.0));
    r.layers.push_back(layer);
    r.geometry.angle = std::numeric_limits<float>::infinity();

    ASSERT_TRUE(cat.save_recipe(photo, r, "NaN"));
    ASSERT_TRUE(cat.save_snapshot(photo, "NaN", r));
    EXPECT_EQ(query_int(cat.conn(), "SELECT instr(json, 'null') FROM recipe"), 0);

    auto loaded = cat.load_recipe(photo);
    auto h = cat.history(photo);
    auto s = cat.snapshots(photo);
    ASSERT_TRUE(loaded && h && s);
    ASSERT_EQ(h->size(), 1u);
    ASSERT_EQ(s->size(), 1u);
    // The recipe, the history step and the snapshot are written by separate paths, so the same
    // checks run on all three.
    for (const Recipe* got : {&*loaded, &(*h)[0].recipe, &(*s)[0].recipe}) {
        ASSERT_EQ(got->edits.size(), 2u);
        EXPECT_EQ(got->edits[0].id, "n1");
        ASSERT_TRUE(got->edits[0].mask);
        EXPECT_EQ(got->edits[0].mask->feather, 0.0f);
        ASSERT_EQ(got->edits[0].mask->nodes.size(), 1u);
        EXPECT_EQ(got->edits[1].id, "n10");
        ASSERT_EQ(got->layers.size(), 1u);
        // Each bad number falls back to the default of its own field: 100 for the layer's opacity,
        // 0 for feather and angle. The edits around them keep their values.
        EXPECT_EQ(got->layers[0].opacity, 100.0f);
        ASSERT_EQ(got->layers[0].edits.size(), 1u);
        EXPECT_EQ(*got->layers[0].edits[0].params.find("exposure"), json::Value(-1.0));
        EXPECT_EQ(got->geometry.angle, 0.0f);
        EXPECT_TRUE(got->is_edited());
    }
}

TEST_F(RecipesTest, SnapshotsAreAddedNewestFirstAndLeaveThePhotoAlone) {
    Recipe a;
    a.edits.push_back(light(0.5));
    Recipe b;
    // Differs from the default by its profile alone, without any edits.
    b.profile = Profile::Vivid;
    auto first = cat.save_snapshot(photo, "Before", a);
    auto second = cat.save_snapshot(photo, "", b);
    ASSERT_TRUE(first && second);
    EXPECT_GT(second->id, first->id);
    // `ifnull` is needed because joining a null with `||` would make the whole text null. The
    // values are those of a photo that was never saved.
    EXPECT_EQ(stored("SELECT edited || ',' || rev || ',' || recipe_rev || ',' || "
                     "ifnull(edited_at, 'never') FROM photo"),
              "0,1,1,never");
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM history"), 0);
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM recipe"), 0);
    EXPECT_EQ(query_texts(cat.conn(), "SELECT typeof(json) FROM snapshot"),
              (std::vector<std::string>{"text", "text"}));

    auto list = cat.snapshots(photo);
    ASSERT_TRUE(list) << list.error().text();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].id, second->id);
    EXPECT_EQ((*list)[0].name, "");
    EXPECT_EQ((*list)[0].recipe, Recipe::sanitize(b));
    EXPECT_EQ((*list)[1].id, first->id);
    EXPECT_EQ((*list)[1].name, "Before");
    EXPECT_EQ((*list)[1].recipe, Recipe::sanitize(a));
    EXPECT_GE((*list)[0].at, (*list)[1].at);
    // Each save returns its entry as the list reads it back.
    EXPECT_EQ(*first, (*list)[1]);
    EXPECT_EQ(*second, (*list)[0]);
}

TEST_F(RecipesTest, UnreadableDocumentsReadAsTheDefaultRecipe) {
    // Written with plain SQL, because a save only ever writes documents that can be read. Each
    // table gets one that can't be parsed, in the storage class its reader expects, so only the
    // parsing fails.
    exec(cat.conn(),
         "INSERT INTO recipe VALUES (1, 'not json');"
         "INSERT INTO history(photo, label, at, json) VALUES (1, 'a', 5, CAST('{' AS BLOB));"
         "INSERT INTO snapshot(photo, name, at, json) VALUES (1, 's', 6, '');");
    auto r = cat.load_recipe(photo);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, Recipe());
    auto h = cat.history(photo);
    ASSERT_TRUE(h);
    ASSERT_EQ(h->size(), 1u);
    // Only the recipe falls back to the default; the label and time of the entry are kept.
    EXPECT_EQ((*h)[0].label, "a");
    EXPECT_EQ((*h)[0].at, 5);
    EXPECT_EQ((*h)[0].recipe, Recipe());
    auto s = cat.snapshots(photo);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->size(), 1u);
    EXPECT_EQ((*s)[0].recipe, Recipe());
}

TEST_F(RecipesTest, HistoryBytesThatAreNotUtf8AreReplaced) {
    std::string doc = kDefaultRecipeDocument;
    // Puts a profile name with the lone byte 0xFF in front of the edits. The rest of the document
    // stays valid, so only that byte needs replacing.
    doc.insert(doc.find(",\"edits\""), ",\"profileName\":\"A\xFF\"");
    auto stmt = cat.conn().prepare("INSERT INTO history(photo, label, at, json) VALUES (1, 'x', 1, ?1)");
    // Bound as a blob because the history reader accepts no text. The chain stops at the first
    // step that fails.
    ASSERT_TRUE(stmt && stmt->bind_all(sql::Blob{doc}) && stmt->run());
    auto h = cat.history(photo);
    ASSERT_TRUE(h);
    ASSERT_EQ(h->size(), 1u);
    // The bad byte becomes U+FFFD and the recipe is still read, instead of falling back to the
    // default.
    EXPECT_EQ((*h)[0].recipe.profileName, std::optional<std::string>("A\xEF\xBF\xBD"));
}

TEST_F(RecipesTest, StoredValuesOfTheWrongTypeFailTheWholeList) {
    struct Case {
        const char* setup;
        int list;  // 0 load_recipe, 1 history, 2 snapshots
        const char* text;
    };
    // Unlike a document that can't be parsed, a wrong storage class is an error. Recipes and
    // snapshots must hold text and history must hold blobs, so the same kind of value is right in
    // one table and wrong in another. In the cases with an 'ok' row, that row isn't returned
    // either.
    const Case cases[] = {
        {"INSERT INTO recipe VALUES (1, x'7b7d')", 0,
         "sqlite error: column 0 (json) holds blob where text is expected"},
        {"INSERT INTO history(photo, label, at, json) VALUES (1, 'ok', 1, x'7b7d'), (1, 'bad', 2, '{}')", 1,
         "sqlite error: column 3 (json) holds text where blob is expected"},
        {"INSERT INTO history(photo, label, at, json) VALUES (1, 'ok', 1, x'7b7d'), (1, 'bad', 2.5, x'7b7d')", 1,
         "sqlite error: column 2 (at) holds real where integer is expected"},
        {"INSERT INTO snapshot(photo, name, at, json) VALUES (1, 'ok', 1, '{}'), (1, 'bad', 2, x'7b7d')", 2,
         "sqlite error: column 3 (json) holds blob where text is expected"},
        {"INSERT INTO snapshot(photo, name, at, json) VALUES (1, x'00', 1, '{}')", 2,
         "sqlite error: column 1 (name) holds blob where text is expected"},
    };
    for (const Case& c : cases) {
        // Rows left from the case before would otherwise take part in this one.
        exec(cat.conn(), "DELETE FROM recipe; DELETE FROM history; DELETE FROM snapshot;");
        exec(cat.conn(), c.setup);
        // The three calls return different types, so only the error is carried out of the
        // branches.
        std::optional<CatalogError> error;
        if (c.list == 0) {
            if (auto r = cat.load_recipe(photo); !r) error.emplace(r.error());
        } else if (c.list == 1) {
            if (auto r = cat.history(photo); !r) error.emplace(r.error());
        } else {
            if (auto r = cat.snapshots(photo); !r) error.emplace(r.error());
        }
        ASSERT_TRUE(error) << c.setup;
        EXPECT_EQ(error->text(), c.text);
    }
}

TEST_F(RecipesTest, SavesForAPhotoThatIsNotThereFailAndWriteNothing) {
    // The label matters here: with it the save would write a history step as well, and the counts
    // below show that neither row was kept.
    auto saved = cat.save_recipe(42, Recipe(), "x");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), "sqlite error: FOREIGN KEY constraint failed");
    auto snap = cat.save_snapshot(42, "s", Recipe());
    ASSERT_FALSE(snap);
    EXPECT_EQ(snap.error().text(), "sqlite error: FOREIGN KEY constraint failed");
    for (const char* table : {"recipe", "history", "snapshot"})
        EXPECT_EQ(query_int(cat.conn(), std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
}

TEST_F(RecipesTest, FailedSaveLeavesRecipePhotoAndHistoryAsTheyWere) {
    Recipe first;
    first.edits.push_back(light(0.5));
    ASSERT_TRUE(cat.save_recipe(photo, first, "first"));
    // Makes the save fail at its history step, with a text that can be recognised below. What the
    // save does to the recipe and the photo must then be undone.
    exec(cat.conn(), "CREATE TRIGGER refuse BEFORE INSERT ON history BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::string before = stored("SELECT json FROM recipe");
    // Includes `edited_at`, so even a new time left on the photo would be noticed.
    const std::string row_before = stored("SELECT edited || rev || recipe_rev || edited_at FROM photo");

    auto saved = cat.save_recipe(photo, Recipe(), "second");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text(), "sqlite error: refused");
    EXPECT_EQ(stored("SELECT json FROM recipe"), before);
    EXPECT_EQ(stored("SELECT edited || rev || recipe_rev || edited_at FROM photo"), row_before);
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM history"), 1);
    // The connection is usable afterwards: no transaction was left open.
    ASSERT_TRUE(cat.save_recipe(photo, Recipe()));
    // The save just above gives no label, so it adds no history step and the trigger, still in
    // place, doesn't stop it.
    EXPECT_EQ(stored("SELECT json FROM recipe"), kDefaultRecipeDocument);
}

}  // namespace
