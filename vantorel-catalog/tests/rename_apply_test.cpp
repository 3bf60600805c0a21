/*
 * Renames photos in a real folder, by batch and one at a time, and checks that the files, the
 * catalog rows and the search text agree afterwards. The tests put files and rows in place, call
 * rename::apply or rename::apply_one, then compare the outcome with what they expect. A file added
 * without other content holds its original name, so a listing of names and contents shows which
 * file ended up where. Failures are provoked with taken names, an unusable name, an id without a
 * row and SQL triggers, to pin down what is kept and what is put back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "photo_files.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/rename.hpp"

namespace {

using namespace vantorel::catalog;
using namespace vantorel::catalog::test;
using rename::FileRename;
using rename::RenameItem;

// Its row helpers read the tables with plain SQL, so they show what was stored without going
// through the catalog's own queries. Only found_by takes the route of a user's search.
class RenameFilesTest : public PhotoFilesTest {
protected:
    // Path, name and name_key of every row, by id.
    std::vector<std::string> rows() {
        return query_texts(cat.conn(), "SELECT path || '|' || name || '|' || name_key FROM photo ORDER BY id");
    }
    // The same three fields as rows(), for one photo. at(0) throws when the id has no row, so a
    // lost photo fails the test instead of comparing as empty text.
    std::string row(std::int64_t id) {
        return query_texts(cat.conn(), fmt::format("SELECT path || '|' || name || '|' || name_key FROM photo WHERE id = {}", id)).at(0);
    }
    // Builds the string that rows() and row() must yield for a file of this name. All three fields
    // derive from the one name, so a rename that updates the path but leaves name or name_key
    // stale fails the comparison.
    std::string expected_row(std::string_view name) {
        return path_of(name) + "|" + std::string(name) + "|" + name_key(name);
    }
    std::string text_of(std::int64_t id) {
        return query_texts(cat.conn(), fmt::format("SELECT text FROM photo_text WHERE id = {}", id)).at(0);
    }
    // The old path comes first, then the new one; undoing a rename passes the two in the opposite
    // order.
    FileRename renamed(std::string_view from, std::string_view to) { return {folder / from, folder / to}; }
    // A failing query returns no ids, just as a search without matches does. The EXPECT records
    // the failure, so a test that expects an empty result still fails then.
    std::vector<std::int64_t> found_by(std::string search) {
        GridQuery query;
        query.search = std::move(search);
        std::vector<std::int64_t> ids;
        auto photos = cat.query_photos(query);
        EXPECT_TRUE(photos) << photos.error().text();
        if (photos)
            for (const PhotoRecord& p : *photos) ids.push_back(p.id);
        return ids;
    }
};

// A sidecar belongs to every file of the same stem in the folder, so it may follow the renamed
// photo only when no other photo there shares that stem. Each case states the whole folder
// afterwards, so a file wrongly moved, lost or overwritten shows up as well.
TEST_F(RenameFilesTest, TheSidecarMovesWhenNoOtherFileOfTheFolderUsesIt) {
    struct Case {
        const char* what;
        std::vector<const char*> photos;  // in the catalog; the first is renamed to Holiday
        std::vector<const char*> others;  // on disk only
        // Maps each name to the file's content, which is the name it was created with:
        // {"Holiday.xmp", "IMG_0001.xmp"} means that the old sidecar moved, {"Holiday.xmp",
        // "Holiday.xmp"} that the one already there was left alone.
        Files after;
    };
    // The less obvious cases guard the stem comparison. In an SQL LIKE pattern an underscore
    // matches any one character, so IMG_0001 would also match IMGX0001 and keep the sidecar back.
    // IMG_0001.edit.jpg has the stem IMG_0001.edit, so it is no partner of IMG_0001.CR2 although
    // its name begins the same way.
    const Case cases[] = {
        {"a raw and its sidecar", {"IMG_0001.CR2"}, {"IMG_0001.xmp"},
         {{"Holiday.CR2", "IMG_0001.CR2"}, {"Holiday.xmp", "IMG_0001.xmp"}}},
        {"a sidecar shared with the same-stem JPEG stays", {"IMG_0001.CR2", "IMG_0001.JPG"}, {"IMG_0001.xmp"},
         {{"Holiday.CR2", "IMG_0001.CR2"}, {"IMG_0001.JPG", "IMG_0001.JPG"}, {"IMG_0001.xmp", "IMG_0001.xmp"}}},
        {"a file without extension shares it too", {"IMG_0001.CR2", "IMG_0001"}, {"IMG_0001.xmp"},
         {{"Holiday.CR2", "IMG_0001.CR2"}, {"IMG_0001", "IMG_0001"}, {"IMG_0001.xmp", "IMG_0001.xmp"}}},
        {"an underscore is no wildcard", {"IMG_0001.CR2", "IMGX0001.JPG"}, {"IMG_0001.xmp", "IMGX0001.xmp"},
         {{"Holiday.CR2", "IMG_0001.CR2"}, {"Holiday.xmp", "IMG_0001.xmp"}, {"IMGX0001.JPG", "IMGX0001.JPG"},
          {"IMGX0001.xmp", "IMGX0001.xmp"}}},
        {"names differing in case share nothing", {"img_0001.CR2", "IMG_0001.JPG"}, {"img_0001.xmp", "IMG_0001.xmp"},
         {{"Holiday.CR2", "img_0001.CR2"}, {"Holiday.xmp", "img_0001.xmp"}, {"IMG_0001.JPG", "IMG_0001.JPG"},
          {"IMG_0001.xmp", "IMG_0001.xmp"}}},
        {"a longer stem shares nothing", {"IMG_0001.CR2", "IMG_0001.edit.jpg"}, {"IMG_0001.xmp"},
         {{"Holiday.CR2", "IMG_0001.CR2"}, {"Holiday.xmp", "IMG_0001.xmp"}, {"IMG_0001.edit.jpg", "IMG_0001.edit.jpg"}}},
        {"an existing target sidecar is neither replaced nor moved onto", {"IMG_0001.CR2"}, {"IMG_0001.xmp", "Holiday.xmp"},
         {{"Holiday.CR2", "IMG_0001.CR2"}, {"Holiday.xmp", "Holiday.xmp"}, {"IMG_0001.xmp", "IMG_0001.xmp"}}},
        {"no sidecar", {"IMG_0001.CR2"}, {}, {{"Holiday.CR2", "IMG_0001.CR2"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder and an empty photo table. A Holiday.CR2 left by
        // the case before would push the next rename to a suffixed name.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(cat.conn().exec("DELETE FROM photo"));
        std::vector<std::int64_t> ids;
        for (const char* name : c.photos) ids.push_back(add_file(name, "raw"));
        for (const char* name : c.others) put(name);

        // The wanted name has no extension; the photo's own is appended, which gives Holiday.CR2.
        const RenameItem items[] = {{ids.front(), "Holiday"}};
        auto done = rename::apply(cat, items);
        ASSERT_TRUE(done) << done.error().error.text();
        EXPECT_EQ(*done, (std::vector<FileRename>{renamed(c.photos.front(), "Holiday.CR2")}));
        EXPECT_EQ(files_in(folder), c.after);
        EXPECT_EQ(row(ids.front()), expected_row("Holiday.CR2"));
    }
}

// Traces one name through the suffixes. a gets Holiday.jpg and b, finding that taken,
// Holiday-2.jpg. c is trimmed to Holiday; ignoring case, the batch already holds that name and
// Holiday-2, and Holiday-3.JPG is on disk, so it gets Holiday-4.JPG. d already has the name it
// asks for, so it keeps it without a suffix and does not appear among the renames made.
TEST_F(RenameFilesTest, NamesTakenInTheBatchOrOnDiskGetTheNextSuffix) {
    const std::int64_t a = add_file("a.jpg"), b = add_file("b.jpg"), c = add_file("c.JPG"), d = add_file("Same.jpg");
    // This file has no catalog row, so only a look at the disk can reveal that the name is taken.
    // Its distinct content would show if it were replaced.
    put("Holiday-3.JPG", "someone else's");
    const RenameItem items[] = {{a, "Holiday"}, {b, "Holiday"}, {c, "  Holiday "}, {d, "Same"}};
    auto done = rename::apply(cat, items);
    ASSERT_TRUE(done) << done.error().error.text();
    // c's own extension keeps its case; the batch's names are compared ignoring case, the names on
    // disk as the file system does.
    EXPECT_EQ(*done, (std::vector<FileRename>{renamed("a.jpg", "Holiday.jpg"), renamed("b.jpg", "Holiday-2.jpg"),
                                              renamed("c.JPG", "Holiday-4.JPG")}));
    EXPECT_EQ(files_in(folder), (Files{{"Holiday.jpg", "a.jpg"},
                                       {"Holiday-2.jpg", "b.jpg"},
                                       {"Holiday-3.JPG", "someone else's"},
                                       {"Holiday-4.JPG", "c.JPG"},
                                       {"Same.jpg", "Same.jpg"}}));
    EXPECT_EQ(rows(), (std::vector<std::string>{expected_row("Holiday.jpg"), expected_row("Holiday-2.jpg"),
                                                expected_row("Holiday-4.JPG"), expected_row("Same.jpg")}));
}

// The name " ..." has nothing left once blanks and dots are dropped, so it counts as empty. The
// error ends the batch at b, but a's rename before it stands and is reported in done.
TEST_F(RenameFilesTest, AnEmptyNameRenamesNothing) {
    const std::int64_t a = add_file("a.jpg"), b = add_file("b.jpg");
    const RenameItem items[] = {{a, "Trip"}, {b, " ..."}};
    auto done = rename::apply(cat, items);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().error.text(), "io error: The name is empty. Add {name} or {seq} to it.");
    EXPECT_EQ(done.error().done, (std::vector<FileRename>{renamed("a.jpg", "Trip.jpg")}));
    EXPECT_EQ(files_in(folder), (Files{{"Trip.jpg", "a.jpg"}, {"b.jpg", "b.jpg"}}));
}

// A single rename takes the exact target path. Where a batch would move on to a suffix, it refuses
// a taken name and leaves the file, its sidecar, the rows and the search text as they were.
TEST_F(RenameFilesTest, OneRenameNeverReplacesAFile) {
    const std::int64_t a = add_file("a.jpg");
    add_file("b.jpg");
    put("a.xmp");
    const auto before = rows();
    auto refused = rename::apply_one(cat, folder / "a.jpg", folder / "b.jpg");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), CatalogError::Kind::Io);
    // text() puts the kind of error in front of the system's message; message(), used in later
    // tests, gives the message alone.
    EXPECT_EQ(refused.error().text(), "io error: File exists");
    EXPECT_EQ(files_in(folder), (Files{{"a.jpg", "a.jpg"}, {"a.xmp", "a.xmp"}, {"b.jpg", "b.jpg"}}));
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(text_of(a), "a.jpg canon");
}

// A virtual copy is a second row with the same path, so one file rename must update both rows and
// both search texts.
TEST_F(RenameFilesTest, VirtualCopiesFollowTheirFileWhichABatchRenamesOnce) {
    const std::int64_t photo = add_file("IMG_0001.CR2", "raw");
    put("IMG_0001.xmp");
    auto copy = cat.create_virtual_copy(photo);
    ASSERT_TRUE(copy) << copy.error().text();
    // Both items refer to the same file. The first one decides, so the file becomes Holiday.CR2,
    // and the later "Other" is passed over without an error or a second entry in the result.
    const RenameItem items[] = {{*copy, "Holiday"}, {photo, "Other"}};
    auto done = rename::apply(cat, items);
    ASSERT_TRUE(done) << done.error().error.text();
    EXPECT_EQ(*done, (std::vector<FileRename>{renamed("IMG_0001.CR2", "Holiday.CR2")}));
    EXPECT_EQ(files_in(folder), (Files{{"Holiday.CR2", "IMG_0001.CR2"}, {"Holiday.xmp", "IMG_0001.xmp"}}));
    EXPECT_EQ(rows(), (std::vector<std::string>{expected_row("Holiday.CR2"), expected_row("Holiday.CR2")}));
    EXPECT_EQ(text_of(photo), "holiday.cr2 canon");
    EXPECT_EQ(text_of(*copy), "holiday.cr2 canon");
}

TEST_F(RenameFilesTest, UndoInReverseOrderRestoresNamesAndSidecars) {
    const std::int64_t a = add_file("IMG_0001.CR2", "raw"), b = add_file("IMG_0002.CR2", "raw");
    put("IMG_0001.xmp");
    put("IMG_0002.xmp");
    const Files before = files_in(folder);
    const auto rows_before = rows();
    // The second takes the first's old name, so only the reverse order undoes the batch.
    const RenameItem items[] = {{a, "Trip"}, {b, "IMG_0001"}};
    auto done = rename::apply(cat, items);
    ASSERT_TRUE(done) << done.error().error.text();
    // The undo below walks this list, so a wrong list has to stop the test here.
    ASSERT_EQ(*done, (std::vector<FileRename>{renamed("IMG_0001.CR2", "Trip.CR2"), renamed("IMG_0002.CR2", "IMG_0001.CR2")}));
    EXPECT_EQ(files_in(folder), (Files{{"IMG_0001.CR2", "IMG_0002.CR2"}, {"IMG_0001.xmp", "IMG_0002.xmp"},
                                       {"Trip.CR2", "IMG_0001.CR2"}, {"Trip.xmp", "IMG_0001.xmp"}}));
    // First IMG_0001.CR2 goes back to IMG_0002.CR2, which frees the name that Trip.CR2 then takes
    // again. In forward order Trip.CR2 would meet a taken name, and apply_one refuses that.
    for (auto it = done->rbegin(); it != done->rend(); ++it) {
        auto undone = rename::apply_one(cat, it->new_path, it->old_path);
        ASSERT_TRUE(undone) << undone.error().text();
    }
    EXPECT_EQ(files_in(folder), before);
    EXPECT_EQ(rows(), rows_before);
    EXPECT_EQ(text_of(a), "img_0001.cr2 canon");
    EXPECT_EQ(text_of(b), "img_0002.cr2 canon");
}

TEST_F(RenameFilesTest, ACatalogFailurePutsTheFilesBack) {
    const std::int64_t photo = add_file("IMG_0001.CR2", "raw");
    put("IMG_0001.xmp");
    const Files before = files_in(folder);
    const auto rows_before = rows();
    // The trigger aborts any update of the path column, so the catalog half of the rename fails.
    // The photo and its sidecar must then be found under their old names, with rows and search
    // text unchanged.
    exec(cat.conn(), "CREATE TRIGGER refuse BEFORE UPDATE OF path ON photo BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto failed = rename::apply_one(cat, folder / "IMG_0001.CR2", folder / "Holiday.CR2");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), CatalogError::Kind::Sqlite);
    EXPECT_EQ(failed.error().message(), "refused");
    EXPECT_EQ(files_in(folder), before);
    EXPECT_EQ(rows(), rows_before);
    EXPECT_EQ(text_of(photo), "img_0001.cr2 canon");
}

TEST_F(RenameFilesTest, AFailingBatchReturnsTheRenamesItMade) {
    const std::int64_t a = add_file("a.jpg"), b = add_file("b.jpg"), c = add_file("c.jpg");
    // Only the name Bad.jpg is refused, so the first rename goes through and the second fails. The
    // first stays on disk and in the catalog, b keeps its name, and c is never reached.
    exec(cat.conn(),
         "CREATE TRIGGER refuse BEFORE UPDATE OF path ON photo WHEN NEW.name = 'Bad.jpg' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const RenameItem items[] = {{a, "Good"}, {b, "Bad"}, {c, "Other"}};
    auto done = rename::apply(cat, items);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().error.message(), "refused");
    EXPECT_EQ(done.error().done, (std::vector<FileRename>{renamed("a.jpg", "Good.jpg")}));
    EXPECT_EQ(files_in(folder), (Files{{"Good.jpg", "a.jpg"}, {"b.jpg", "b.jpg"}, {"c.jpg", "c.jpg"}}));
    EXPECT_EQ(rows(), (std::vector<std::string>{expected_row("Good.jpg"), expected_row("b.jpg"), expected_row("c.jpg")}));

    // A photo without a row ends the batch the same way.
    const RenameItem missing[] = {{c, "Third"}, {999, "Fourth"}};
    auto stopped = rename::apply(cat, missing);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().error.text(), sql::no_row().text());
    EXPECT_EQ(stopped.error().done, (std::vector<FileRename>{renamed("c.jpg", "Third.jpg")}));
}

// Unlike a failure at one item, a failed commit loses the row changes of the whole batch. The
// files already renamed must therefore all move back, and done must be empty, since no rename is
// left to undo.
TEST_F(RenameFilesTest, AFailedCommitMovesEveryFileOfTheBatchBack) {
    const std::int64_t a = add_file("a.jpg");
    const std::int64_t b = add_file("b.jpg");
    put("a.xmp");
    const Files before = files_in(folder);
    const auto rows_before = rows();
    // A deferred foreign key that the second rename breaks fails only the commit.
    exec(cat.conn(),
         "CREATE TABLE anchor(x TEXT PRIMARY KEY);"
         "CREATE TABLE guard(x TEXT REFERENCES anchor(x) DEFERRABLE INITIALLY DEFERRED);"
         "CREATE TRIGGER breaks AFTER UPDATE OF path ON photo WHEN NEW.name = 'Bad.jpg' "
         "BEGIN INSERT INTO guard VALUES ('none'); END");
    const RenameItem items[] = {{a, "Good"}, {b, "Bad"}};
    auto done = rename::apply(cat, items);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().error.message(), "FOREIGN KEY constraint failed");
    EXPECT_TRUE(done.error().done.empty());
    EXPECT_EQ(files_in(folder), before);
    EXPECT_EQ(rows(), rows_before);

    // A single rename has its own commit and must recover from the same failure.
    auto one = rename::apply_one(cat, folder / "b.jpg", folder / "Bad.jpg");
    ASSERT_FALSE(one);
    EXPECT_EQ(one.error().message(), "FOREIGN KEY constraint failed");
    EXPECT_EQ(files_in(folder), before);
    EXPECT_EQ(rows(), rows_before);
}

TEST_F(RenameFilesTest, ANonAsciiNameIsFoundByItsNewName) {
    // One search text as an import writes it (Unicode lowering), one as a metadata change
    // rebuilds it (SQLite's ASCII lower()).
    const std::int64_t imported = add_file("CAFÉ.JPG");
    const std::int64_t edited = add_file("ÉCOLE.JPG");
    const std::int64_t edited_ids[] = {edited};
    // lower() in SQLite changes ASCII letters only, so this text keeps the capital É, as
    // "École.jpg", while the imported one reads "café.jpg". The rename has to replace the old name
    // in both forms.
    ASSERT_TRUE(cat.refresh_search_text(edited_ids));
    // Shows that the old name is found before the rename; without this, the empty result for it at
    // the end would prove nothing.
    ASSERT_EQ(found_by("école"), (std::vector<std::int64_t>{edited}));

    const RenameItem items[] = {{imported, "Plage ÉTÉ"}, {edited, "Marché"}};
    auto done = rename::apply(cat, items);
    ASSERT_TRUE(done) << done.error().error.text();
    EXPECT_EQ(text_of(imported), "plage été.jpg canon");
    EXPECT_EQ(found_by("plage été"), (std::vector<std::int64_t>{imported}));
    EXPECT_EQ(found_by("marché"), (std::vector<std::int64_t>{edited}));
    EXPECT_TRUE(found_by("café").empty());
    EXPECT_TRUE(found_by("école").empty());
}

}  // namespace
