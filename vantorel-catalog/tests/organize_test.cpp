/*
 * Checks how virtual copies, stacks and the trashed mark behave in the catalog, and which files
 * leave the photo folder when the Trash is emptied. The copy tests work on rows: several rows can
 * stand for one file, with one original and its copies sharing a stack. The trash tests add real
 * files: set_trashed marks rows, trashed_ids lists them, and organize::empty_trash moves files to
 * the desktop's recycle bin and deletes the rows. A file used by a row that is kept must stay. The
 * environment that places the bin has to be set before GLib first reads it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "photo_files.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/organize.hpp"

namespace {

using namespace vantorel::catalog;
using namespace vantorel::catalog::test;
using Ids = std::vector<std::int64_t>;
using Texts = std::vector<std::string>;

// Shows rows as short texts, so that a test can compare the state of the whole photo table in one
// expectation.
class CopiesTest : public CatalogTest {
protected:
    // NULL in copy_of or stack is shown as "-", because a NULL operand would make the whole text
    // NULL. quote() keeps an empty copy_name visible as ''.
    Texts fields() {
        return query_texts(cat.conn(),
                           "SELECT id || ' copy_of=' || IFNULL(copy_of, '-') || ' ' || quote(copy_name) || ' stack=' || "
                           "IFNULL(stack, '-') FROM photo ORDER BY id");
    }
    // Lists what hangs on a photo in other tables, one text per row and with keywords shown by id.
    // The numbered placeholder {0} puts the same id into all four parts.
    Texts dependents(std::int64_t id) {
        return query_texts(cat.conn(), fmt::format("SELECT 'recipe ' || json FROM recipe WHERE photo = {0} "
                                                   "UNION ALL SELECT 'keyword ' || keyword FROM photo_keyword WHERE photo = {0} "
                                                   "UNION ALL SELECT 'text ' || text FROM photo_text WHERE id = {0} "
                                                   "UNION ALL SELECT 'history ' || label FROM history WHERE photo = {0}",
                                                   id));
    }
    // Uses EXPECT because ASSERT returns without a value and works in void functions alone. The
    // error text is read only when the check fails, and -1 then stands for a copy that was not
    // made.
    std::int64_t copy(std::int64_t id) {
        auto made = cat.create_virtual_copy(id);
        EXPECT_TRUE(made) << made.error().text();
        return made ? *made : -1;
    }
    // A failed ASSERT leaves this helper but not the test that called it.
    void del(Ids ids) {
        auto deleted = cat.delete_photos(ids);
        ASSERT_TRUE(deleted) << deleted.error().text();
    }
};

TEST_F(CopiesTest, CopiesJoinTheOriginalsStackWithTheNextNumber) {
    add_photo(cat.conn(), 1, "rating, title", "3, 'Harbour'");
    exec(cat.conn(),
         "INSERT INTO recipe(photo, json) VALUES (1, '{\"v\":1}');"
         "INSERT INTO keyword(id, name) VALUES (7, 'sea');"
         "INSERT INTO photo_keyword(photo, keyword) VALUES (1, 7);"
         "INSERT INTO photo_text(id, text) VALUES (1, '1.jpg harbour sea');"
         "INSERT INTO history(photo, label, at, json) VALUES (1, 'Edit', 5, x'7b7d');");
    // The original has no stack yet, so the first copy also puts the original into a new stack
    // named after its id, 1. The second copy joins that stack.
    const std::int64_t first = copy(1), second = copy(1);
    EXPECT_EQ(fields(), (Texts{"1 copy_of=- '' stack=1", "2 copy_of=1 'Copy 1' stack=1", "3 copy_of=1 'Copy 2' stack=1"}));
    EXPECT_EQ(query_texts(cat.conn(), "SELECT path || ' ' || rating || ' ' || title || ' ' || added FROM photo WHERE id = 2"),
              (Texts{fmt::format("/p/1.jpg 3 Harbour {}", kFixedNow)}));
    // Recipe, keywords and search text come along; history does not.
    EXPECT_EQ(dependents(first), (Texts{"recipe {\"v\":1}", "keyword 7", "text 1.jpg harbour sea"}));
    EXPECT_EQ(dependents(second), dependents(first));
}

// Copying a copy takes rating, recipe and search text from the copy, but copy_of points to the
// original, so copies never form a chain.
TEST_F(CopiesTest, ACopyOfACopyIsAFurtherCopyOfTheOriginalWithTheCopysFields) {
    add_photo(cat.conn(), 1, "stack", "9");  // already in the stack topped by 9
    add_photo(cat.conn(), 9, "stack", "9");
    const std::int64_t first = copy(1);
    exec(cat.conn(),
         "UPDATE photo SET rating = 5 WHERE id = 10;"
         "INSERT INTO recipe(photo, json) VALUES (10, '{\"v\":2}');"
         "INSERT INTO photo_text(id, text) VALUES (10, 'own text');");
    // The highest id is 9, so the copy gets 10, the id that the statements above rely on.
    ASSERT_EQ(first, 10);
    const std::int64_t second = copy(first);
    // Row 11 was made from row 10 and still has copy_of=1. Its number counts the original's
    // copies: one exists, so it is "Copy 2". The existing stack 9 is kept.
    EXPECT_EQ(fields(), (Texts{"1 copy_of=- '' stack=9", "9 copy_of=- '' stack=9", "10 copy_of=1 'Copy 1' stack=9",
                               "11 copy_of=1 'Copy 2' stack=9"}));
    EXPECT_EQ(query_int(cat.conn(), "SELECT rating FROM photo WHERE id = 11"), 5);
    EXPECT_EQ(dependents(second), (Texts{"recipe {\"v\":2}", "text own text"}));

    // The number counts the copies there are, so a deleted copy's number comes back.
    del({first});
    // Only row 11, "Copy 2", is left, so the count gives 1 + 1 and the name "Copy 2" appears
    // twice. Copy names are labels and not unique keys.
    copy(1);
    EXPECT_EQ(query_texts(cat.conn(), "SELECT copy_name FROM photo WHERE copy_of = 1 ORDER BY id"), (Texts{"Copy 2", "Copy 2"}));
}

TEST_F(CopiesTest, CopyingAPhotoWithoutARowFailsAndChangesNothing) {
    add_photo(cat.conn(), 1);
    auto made = cat.create_virtual_copy(5);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text(), sql::no_row().text());
    // The stack is still empty, so the failed call did not prepare anything on other rows either.
    EXPECT_EQ(fields(), (Texts{"1 copy_of=- '' stack=-"}));
}

TEST_F(CopiesTest, DeletingAnOriginalMakesItsLowestCopyTheOriginal) {
    add_photo(cat.conn(), 1);
    const std::int64_t c1 = copy(1), c2 = copy(1), c3 = copy(1);
    exec(cat.conn(), "INSERT INTO recipe(photo, json) VALUES (2, '{\"c1\":1}'), (1, '{\"o\":1}')");
    ASSERT_EQ((Ids{c1, c2, c3}), (Ids{2, 3, 4}));
    del({1});
    // Row 2 takes over: its copy_of and copy_name are cleared, the other copies now point to it,
    // and the stack changes from 1 to 2. Rows 3 and 4 keep their names; they are not numbered
    // again.
    EXPECT_EQ(fields(), (Texts{"2 copy_of=- '' stack=2", "3 copy_of=2 'Copy 2' stack=2", "4 copy_of=2 'Copy 3' stack=2"}));
    // The new original keeps its own recipe; the one of the deleted original goes with its row.
    EXPECT_EQ(dependents(2), (Texts{"recipe {\"c1\":1}"}));
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM recipe WHERE photo = 1"), 0);
}

// Deleting an original normally promotes a copy. When the copies are in the same list, no promoted
// row may survive, whatever the order of the ids.
TEST_F(CopiesTest, DeletingAnOriginalWithAllItsCopiesLeavesNoRowOfTheFile) {
    // Positions in the list original, first copy, second copy.
    const std::vector<std::size_t> orders[] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}, {0, 1}, {1, 0}};
    for (const auto& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        exec(cat.conn(), "DELETE FROM photo");
        add_photo(cat.conn(), 1);
        // A photo outside the family, which must come through each round unchanged.
        add_photo(cat.conn(), 5);
        exec(cat.conn(), "INSERT INTO photo_text(id, text) VALUES (1, 'one')");
        Ids family = {1, copy(1)};
        // Orders with two positions use a family with one copy, so no index points past the end.
        if (order.size() == 3) family.push_back(copy(1));
        Ids ids;
        for (std::size_t i : order) ids.push_back(family[i]);
        del(ids);
        EXPECT_EQ(fields(), (Texts{"5 copy_of=- '' stack=-"}));
        // The copies received the original's search text, so zero rows means that each member's
        // text was removed with it.
        EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM photo_text"), 0);
    }
}

TEST_F(CopiesTest, DeletingACopyAloneOnlyRepairsTheStack) {
    add_photo(cat.conn(), 1);
    add_photo(cat.conn(), 2);
    const std::int64_t c = copy(1);
    del({c});
    // A stack needs more than one photo. Photo 1 would be alone in it, so its stack goes back to
    // NULL.
    EXPECT_EQ(fields(), (Texts{"1 copy_of=- '' stack=-", "2 copy_of=- '' stack=-"}));
}

TEST_F(CopiesTest, TrashingReportsOnlyThePhotosWhoseStateChanged) {
    for (std::int64_t id : {1, 2, 3, 4}) add_photo(cat.conn(), id, "trashed", id == 2 ? "1" : "0");
    // Photo 2 is already trashed, 42 has no row and the second 3 comes after the first has changed
    // it. That leaves 3 and 1, reported in the order of the list.
    const Ids into = {3, 2, 42, 1, 3};
    auto trashed = cat.set_trashed(into, true);
    ASSERT_TRUE(trashed) << trashed.error().text();
    EXPECT_EQ(*trashed, (Ids{3, 1}));
    // This list is in id order, although 3 was trashed before 1.
    EXPECT_EQ(cat.trashed_ids(), (Ids{1, 2, 3}));

    const Ids back = {4, 2};
    auto restored = cat.set_trashed(back, false);
    ASSERT_TRUE(restored) << restored.error().text();
    EXPECT_EQ(*restored, (Ids{2}));
    EXPECT_EQ(cat.trashed_ids(), (Ids{1, 3}));

    // All or nothing: a refused row leaves the rows before it as they were.
    exec(cat.conn(), "CREATE TRIGGER refuse BEFORE UPDATE OF trashed ON photo WHEN OLD.id = 1 BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Photo 3 comes first and could be restored; the trigger then refuses photo 1, and the
    // rollback must put 3 back in the Trash.
    const Ids failing = {3, 1};
    auto failed = cat.set_trashed(failing, false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "refused");
    EXPECT_EQ(cat.trashed_ids(), (Ids{1, 3}));
}

// Emptying into a recycle bin under XDG_DATA_HOME (and HOME) in a temporary folder on the photos'
// file system. GLib reads both once per process, so the folder lives as long as the test program.
class TrashTest : public PhotoFilesTest {
protected:
    static void SetUpTestSuite() {
        // Runs before the first test of the suite, so the variables are in place when GLib looks
        // them up. The last argument of setenv replaces values that are already set.
        home_ = std::make_unique<vantorel::testing::TempDir>("vantorel-trash");
        setenv("HOME", home_->path().c_str(), 1);
        setenv("XDG_DATA_HOME", (home_->path() / "data").c_str(), 1);
    }
    static void TearDownTestSuite() { home_.reset(); }
    // The bin is shared by the whole suite, so each test begins by removing what an earlier one
    // moved there. A missing folder is no error for remove_all.
    void SetUp() override { std::filesystem::remove_all(trash()); }

    // GLib keeps its home bin in the folder Trash below XDG_DATA_HOME, with the moved files in its
    // subfolder "files".
    static std::filesystem::path trash() { return home_->path() / "data" / "Trash"; }

    Texts rows() {
        return query_texts(cat.conn(), "SELECT name || ' ' || quote(copy_name) || ' trashed=' || trashed FROM photo ORDER BY id");
    }
    void trash_rows(Ids ids) {
        auto done = cat.set_trashed(ids, true);
        ASSERT_TRUE(done) << done.error().text();
    }

    static inline std::unique_ptr<vantorel::testing::TempDir> home_;
};

TEST_F(TrashTest, EmptyingMovesOnlyFilesNoKeptRowUses) {
    struct Photo {
        const char* name;
        bool trashed;
        bool copy = false;  // a virtual copy of the photo before it
    };
    // One row per situation: the photos and files to set up, then what must remain in the folder,
    // the bin and the table. The field moved counts files, not photos: a raw with its sidecar
    // counts 2, while a trashed copy of a kept original counts 0 although its row goes.
    struct Case {
        const char* what;
        std::vector<Photo> photos;
        std::vector<const char*> on_disk;
        std::uint64_t moved;
        Files kept;
        Files binned;
        Texts rows;
        bool sidecar_is_folder = false;
    };
    const Case cases[] = {
        {"a raw and its sidecar", {{"IMG_1.CR2", true}, {"IMG_2.CR2", false}}, {"IMG_1.CR2", "IMG_1.xmp", "IMG_2.CR2"}, 2,
         {{"IMG_2.CR2", "IMG_2.CR2"}}, {{"IMG_1.CR2", "IMG_1.CR2"}, {"IMG_1.xmp", "IMG_1.xmp"}},
         {"IMG_2.CR2 '' trashed=0"}},
        {"a sidecar shared by a same-stem JPEG stays, with the JPEG in the Trash too",
         {{"IMG_1.CR2", true}, {"IMG_1.JPG", true}}, {"IMG_1.CR2", "IMG_1.JPG", "IMG_1.xmp"}, 2,
         {{"IMG_1.xmp", "IMG_1.xmp"}}, {{"IMG_1.CR2", "IMG_1.CR2"}, {"IMG_1.JPG", "IMG_1.JPG"}}, {}},
        {"a sidecar that is a folder stays", {{"IMG_1.CR2", true}}, {"IMG_1.CR2"}, 1, {}, {{"IMG_1.CR2", "IMG_1.CR2"}}, {},
         true},
        {"a trashed copy of a kept original: the file stays, the copy's row goes",
         {{"IMG_1.CR2", false}, {"IMG_1.CR2", true, true}}, {"IMG_1.CR2", "IMG_1.xmp"}, 0,
         {{"IMG_1.CR2", "IMG_1.CR2"}, {"IMG_1.xmp", "IMG_1.xmp"}}, {}, {"IMG_1.CR2 '' trashed=0"}},
        {"a trashed original with a kept copy: the file stays, the copy becomes the original",
         {{"IMG_1.CR2", true}, {"IMG_1.CR2", false, true}}, {"IMG_1.CR2"}, 0, {{"IMG_1.CR2", "IMG_1.CR2"}}, {},
         {"IMG_1.CR2 '' trashed=0"}},
        {"an original and its copy both trashed", {{"IMG_1.CR2", true}, {"IMG_1.CR2", true, true}}, {"IMG_1.CR2"}, 1, {},
         {{"IMG_1.CR2", "IMG_1.CR2"}}, {}},
        {"all files missing", {{"IMG_1.CR2", true}, {"IMG_2.CR2", true}}, {}, 0, {}, {}, {}},
        {"an empty Trash", {{"IMG_1.CR2", false}}, {"IMG_1.CR2"}, 0, {{"IMG_1.CR2", "IMG_1.CR2"}}, {},
         {"IMG_1.CR2 '' trashed=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one catalog and one bin, so folder, bin and rows are reset before each.
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(trash());
        std::filesystem::create_directories(folder);
        exec(cat.conn(), "DELETE FROM photo");
        for (const char* name : c.on_disk) put(name);
        if (c.sidecar_is_folder) std::filesystem::create_directory(folder / "IMG_1.xmp");
        Ids to_trash;
        std::int64_t last = 0;
        for (const Photo& p : c.photos) {
            // A copy is made from the row added just before it, so such an entry cannot come first
            // in a case. Its file name is not used here.
            if (p.copy) {
                auto made = cat.create_virtual_copy(last);
                ASSERT_TRUE(made) << made.error().text();
                last = *made;
            } else {
                // Adds the row without creating a file; the files on disk come from on_disk alone,
                // which makes the case with missing files possible.
                last = add(p.name, "raw");
            }
            if (p.trashed) to_trash.push_back(last);
        }
        // Marked after all rows exist, so the copies are made while their originals are still
        // untrashed.
        trash_rows(to_trash);

        auto ids = cat.trashed_ids();
        ASSERT_TRUE(ids);
        auto moved = organize::empty_trash(cat, *ids);
        ASSERT_TRUE(moved) << moved.error().text();
        EXPECT_EQ(*moved, c.moved);
        EXPECT_EQ(files_in(folder), c.kept);
        // Needs its own check, because files_in does not list folders: in the case with the
        // sidecar folder, the list of kept files is empty.
        EXPECT_EQ(std::filesystem::is_directory(folder / "IMG_1.xmp"), c.sidecar_is_folder);
        EXPECT_EQ(files_in(trash() / "files"), c.binned);
        // Rows of photos whose files were already missing are deleted too, even though nothing was
        // moved for them.
        EXPECT_EQ(rows(), c.rows);
    }
}

TEST_F(TrashTest, ARecycleBinThatCannotTakeFilesLeavesEveryRowInTheTrash) {
    const std::int64_t a = add_file("IMG_1.CR2", "raw"), b = add_file("IMG_2.CR2", "raw");
    put("IMG_1.xmp");
    trash_rows({a, b});
    std::filesystem::create_directories(trash().parent_path());
    // A regular file in the place of the bin makes it impossible to create the folder. Its parent
    // has to exist first, or this file could not be written.
    std::ofstream(trash()) << "not a folder";

    const Ids ids = {a, b};
    auto moved = organize::empty_trash(cat, ids);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind(), CatalogError::Kind::Io);
    EXPECT_EQ(moved.error().text(),
              "io error: Error during a `trash` operation: Unable to create trash directory " + trash().string() + ": Not a directory");
    // The failure must leave rows and files as they were, so that emptying can be tried again
    // later.
    EXPECT_EQ(rows(), (Texts{"IMG_1.CR2 '' trashed=1", "IMG_2.CR2 '' trashed=1"}));
    EXPECT_EQ(files_in(folder), (Files{{"IMG_1.CR2", "IMG_1.CR2"}, {"IMG_1.xmp", "IMG_1.xmp"}, {"IMG_2.CR2", "IMG_2.CR2"}}));
    std::filesystem::remove(trash());
}

TEST_F(TrashTest, FilesToTrashListsEachFileWithItsUnsharedSidecar) {
    // IMGX1 and IMG_1 differ just at the character that SQL's LIKE reads as a wildcard, so the two
    // stems must not be taken for the same.
    const std::int64_t raw = add_file("IMG_1.CR2", "raw"), jpeg = add_file("IMG_1.JPG"), other = add_file("IMGX1.CR2", "raw");
    const std::int64_t copy = *cat.create_virtual_copy(other);
    put("IMG_1.xmp");
    put("IMGX1.xmp");
    const Ids ids = {raw, jpeg, other, copy};
    auto files = organize::files_to_trash(cat, ids);
    ASSERT_TRUE(files) << files.error().text();
    // IMG_1.xmp is left out because the raw and the JPEG share it, even though both are in the
    // list. IMGX1.CR2 appears once for its original and its copy, and that copy does not count as
    // a second user of IMGX1.xmp.
    EXPECT_EQ(*files, (std::vector<std::filesystem::path>{folder / "IMG_1.CR2", folder / "IMG_1.JPG", folder / "IMGX1.CR2",
                                                           folder / "IMGX1.xmp"}));
    // The copy alone does not take the file its original still uses.
    const Ids copy_only = {copy};
    auto none = organize::files_to_trash(cat, copy_only);
    ASSERT_TRUE(none) << none.error().text();
    // Having nothing to move is a successful, empty answer and not an error.
    EXPECT_TRUE(none->empty());
}

}  // namespace
