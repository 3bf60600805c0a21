/*
 * Drives the catalog's metadata edits against a real database and folder, and checks the three
 * places an edit can reach: the photo row with its rev counter, the photo_text row behind the
 * full-text search, and the XMP sidecar next to the photo. A test seeds rows, calls the catalog,
 * then reads back through SQL and from disk. Batch edits commit the rows in one transaction first;
 * search text and sidecars follow, so a failure in those later steps leaves the committed edit in
 * place. Keyword parsing is checked on plain strings without a catalog.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "catalog_fixture.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/metadata.hpp"
#include "vantorel/catalog/xmp.hpp"

namespace {

using namespace vantorel;
using namespace vantorel::catalog;
using namespace vantorel::catalog::test;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using Ids = std::vector<std::int64_t>;

// Ties rows to the test folder, so that a sidecar written for a photo can be found again by the
// photo's file name.
class MetadataTest : public CatalogTest {
protected:

    // A photo whose file lies in the test folder (the file itself need not exist for its sidecar).
    std::int64_t photo(std::int64_t id, std::string_view file, std::string_view columns = "", std::string_view values = "") {
        // The extra columns and values are pasted into the SQL as given, so text values bring
        // their own quotes, as in 'Sunset', 'Canon'. With no extra columns the separator must be
        // empty too, or the lists would end in a comma.
        const std::string sep = columns.empty() ? "" : ", ";
        add_photo(cat.conn(), id, fmt::format("path, name{}{}", sep, columns),
                  fmt::format("'{}', '{}'{}{}", (dir / file).native(), file, sep, values));
        return id;
    }

    // For queries that should give exactly one row. Any other count comes back as text such as "<0
    // rows>", so the comparison fails with a readable message instead of indexing an empty vector.
    std::string text_of(std::string_view sql) {
        const auto texts = query_texts(cat.conn(), sql);
        return texts.size() == 1 ? texts[0] : "<" + std::to_string(texts.size()) + " rows>";
    }

    // Reads the file again on each call, so an expectation sees what the last edit left on disk.
    std::optional<XmpFields> sidecar(std::string_view file) { return xmp::read_sidecar(dir / file); }
};

TEST_F(MetadataTest, RatingFlagAndLabelAreStoredAndFollowedByTheSidecar) {
    photo(1, "IMG_1.jpg");
    // Ratings above the range are clamped, not refused: 7 is stored as 5, and the sidecar gets the
    // clamped value as well.
    ASSERT_TRUE(cat.set_rating(1, 7));
    EXPECT_EQ(query_int(cat.conn(), "SELECT rating FROM photo WHERE id = 1"), 5);
    // Stops the test here if no sidecar was written, because the lines below dereference the
    // optional without asking.
    ASSERT_TRUE(sidecar("IMG_1.jpg"));
    EXPECT_EQ(sidecar("IMG_1.jpg")->rating, 5);
    ASSERT_TRUE(cat.set_flag(1, PickFlag::Reject));
    ASSERT_TRUE(cat.set_label(1, "Red"));
    // A new row has rev 1 and each successful edit adds one: rating, flag and label make it 4.
    EXPECT_EQ(text_of("SELECT flag || ' ' || label || ' ' || rev FROM photo WHERE id = 1"), "reject Red 4");
    EXPECT_EQ(sidecar("IMG_1.jpg")->flag, "reject");
    ASSERT_TRUE(cat.set_label(1, ""));
    ASSERT_TRUE(cat.set_rating(1, 0));
    // Two more edits take rev from 4 to 6. The cleared label is an empty string and not NULL,
    // since a NULL operand would turn the whole concatenation into NULL.
    EXPECT_EQ(text_of("SELECT rating || ' [' || label || '] ' || rev FROM photo WHERE id = 1"), "0 [] 6");
    EXPECT_EQ(sidecar("IMG_1.jpg")->rating, 0);
    EXPECT_EQ(sidecar("IMG_1.jpg")->label, "");
    // A photo id without a row changes nothing and succeeds.
    EXPECT_TRUE(cat.set_rating(99, 3));
    EXPECT_TRUE(cat.set_flag(99, PickFlag::Pick));
    EXPECT_TRUE(cat.set_label(99, "blue"));
}

TEST_F(MetadataTest, TheFavouriteMarkIsStoredWithoutASidecar) {
    photo(1, "IMG_1.jpg");
    photo(2, "IMG_2.jpg");
    ASSERT_TRUE(cat.set_favorite(1, true));
    EXPECT_EQ(text_of("SELECT favorite || ' ' || rev FROM photo WHERE id = 1"), "1 2");
    EXPECT_EQ(text_of("SELECT favorite || ' ' || rev FROM photo WHERE id = 2"), "0 1") << "only the photo named";
    // Setting the value it already has still counts as an edit: rev goes 1, 2, 3 and then 4 with
    // the call that clears the mark.
    ASSERT_TRUE(cat.set_favorite(1, true));
    ASSERT_TRUE(cat.set_favorite(1, false));
    EXPECT_EQ(text_of("SELECT favorite || ' ' || rev FROM photo WHERE id = 1"), "0 4");
    EXPECT_FALSE(fs::exists(xmp::sidecar_path(dir / "IMG_1.jpg"))) << "no sidecar carries the mark";
    EXPECT_TRUE(cat.set_favorite(99, true)) << "a photo id without a row changes nothing";
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM photo WHERE favorite = 1"), 0);
}

TEST_F(MetadataTest, MetadataIsTrimmedOnEveryPhotoInOneTransaction) {
    photo(1, "IMG_1.jpg");
    photo(2, "IMG_2.jpg");
    // Each field has a different kind of outer white space: spaces, a tab and a newline, and a
    // three-byte EM SPACE before "Me". Trimming therefore has to understand UTF-8; the space
    // inside "Evening walk" stays.
    const PhotoMetadata m{"  Evening walk  ", "\t a caption\n", "\xE2\x80\x83Me", "(c) 2026 "};
    const Ids ids{1, 2};
    ASSERT_TRUE(cat.set_metadata(ids, m));
    EXPECT_EQ(query_texts(cat.conn(), "SELECT title || '|' || caption || '|' || creator || '|' || copyright || '|' || rev "
                                      "FROM photo ORDER BY id"),
              (Names{"Evening walk|a caption|Me|(c) 2026|2", "Evening walk|a caption|Me|(c) 2026|2"}));
    EXPECT_EQ(text_of("SELECT text FROM photo_text WHERE id = 2"), "img_2.jpg  evening walk a caption   ");
    EXPECT_EQ(sidecar("IMG_2.jpg")->title, "Evening walk");
    EXPECT_EQ(sidecar("IMG_1.jpg")->copyright, "(c) 2026");

    // A failure on the second photo rolls back the first.
    exec(cat.conn(), "CREATE TRIGGER refuse BEFORE UPDATE OF title ON photo WHEN new.id = 2 "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    auto failed = cat.set_metadata(ids, PhotoMetadata{"Other", "", "", ""});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "sqlite error: refused");
    EXPECT_EQ(query_texts(cat.conn(), "SELECT title FROM photo ORDER BY id"), (Names{"Evening walk", "Evening walk"}));
    // The sidecar still has the old title, so a rolled-back edit must not reach the disk, not even
    // for the photo whose own update had worked.
    EXPECT_EQ(sidecar("IMG_1.jpg")->title, "Evening walk");
}

TEST_F(MetadataTest, MissingPhotoIds) {
    photo(1, "IMG_1.jpg");
    // The metadata is committed, then the search text finds no row.
    const Ids with_missing{1, 99};
    auto metadata = cat.set_metadata(with_missing, PhotoMetadata{"T", "", "", ""});
    ASSERT_FALSE(metadata);
    EXPECT_EQ(metadata.error().text(), "sqlite error: query returned no row");
    EXPECT_EQ(text_of("SELECT title FROM photo WHERE id = 1"), "T");
    // Photo 1 comes before 99 in the list, so its search text was already refreshed when the
    // missing row ended the call.
    EXPECT_EQ(text_of("SELECT text FROM photo_text WHERE id = 1"), "img_1.jpg  t    ");
    // No name to link: committed, then the same failure.
    const Ids missing{99};
    auto cleared = cat.set_keywords(missing, {});
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error().text(), "sqlite error: query returned no row");
    // A name to link: the foreign key fails inside the transaction and nothing stays.
    const Names names{"kept?"};
    auto linked = cat.set_keywords(with_missing, names);
    ASSERT_FALSE(linked);
    EXPECT_EQ(linked.error().text(), "sqlite error: FOREIGN KEY constraint failed");
    // The keyword row is inserted before the link that fails, and the rollback takes it away
    // again.
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM keyword"), 0);
    // One step above the initial 1, from set_metadata; the set_keywords call that was rolled back
    // left no trace in rev.
    EXPECT_EQ(query_int(cat.conn(), "SELECT rev FROM photo WHERE id = 1"), 2);
}

// Commas separate keywords and a semicolon does not. Within a keyword, | separates levels, empty
// levels are dropped and runs of white space become one space. Duplicates are found by ASCII case
// only and the first spelling wins, so "sea" beats "SEA" while the two spellings of Café both
// stay.
TEST(KeywordText, ParseAndNormalize) {
    struct Case {
        const char* input;
        Names want;
    };
    // Some literals are split in two because a \x escape takes all hex digits that follow: written
    // in one piece, the "c" of "city" would become part of the escape before it.
    const Case cases[] = {
        {"  Sunset  , sea,, SEA , Places | Europe | | France ", {"Sunset", "sea", "Places|Europe|France"}},
        {"Caf\xC3\xA9, CAF\xC3\x89", {"Caf\xC3\xA9", "CAF\xC3\x89"}},
        {"a|b, A|B", {"a|b"}},
        {"|||", {}},
        {"", {}},
        {" , ,", {}},
        {"new \t  york\xE2\x80\x83" "city|x", {"new york city|x"}},
        {"a;b, a;B", {"a;b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_keywords(c.input), c.want) << c.input;
    EXPECT_EQ(normalize_keyword("|||"), "");
    EXPECT_EQ(normalize_keyword(" Places |  | Europe "), "Places|Europe");
    EXPECT_EQ(normalize_keyword("\xC2\xA0" "a\xC2\xA0\xC2\xA0" "b"), "a b");  // NO-BREAK SPACE is white space
}

TEST_F(MetadataTest, KeywordsReplaceTheSetAndOrphansGo) {
    photo(1, "IMG_1.jpg");
    photo(2, "IMG_2.jpg");
    exec(cat.conn(), "INSERT INTO keyword(id, name) VALUES (1, 'Paris'), (2, 'old'), (3, 'stray');"
                     "INSERT INTO photo_keyword VALUES (2, 2);");
    const Ids one{1};
    // "paris" finds the existing row and keeps its spelling "Paris", "|||" normalizes to nothing,
    // and " paris " repeats the first name. Five entries thus give three links.
    ASSERT_TRUE(cat.set_keywords(one, Names{"paris", "Caf\xC3\xA9", "CAF\xC3\x89", "|||", " paris "}));
    EXPECT_EQ(query_texts(cat.conn(), "SELECT name FROM keyword ORDER BY id"),
              (Names{"Paris", "old", "Caf\xC3\xA9", "CAF\xC3\x89"}));  // "stray" had no photo
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM photo_keyword WHERE photo = 1"), 3);
    // The sidecar lists the keywords in name order, not in the order they were passed.
    EXPECT_EQ(sidecar("IMG_1.jpg")->keywords, (Names{"CAF\xC3\x89", "Caf\xC3\xA9", "Paris"}));

    // An empty list clears the photo and removes what no photo uses.
    const Ids two{2};
    ASSERT_TRUE(cat.set_keywords(two, {}));
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM keyword WHERE name = 'old'"), 0);
    EXPECT_EQ(query_int(cat.conn(), "SELECT rev FROM photo WHERE id = 2"), 2);

    // An empty photo list changes no photo but still removes orphans.
    exec(cat.conn(), "INSERT INTO keyword(name) VALUES ('stray')");
    ASSERT_TRUE(cat.set_keywords({}, Names{"ignored"}));
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM keyword WHERE name IN ('stray', 'ignored')"), 0);
    // Each photo was edited once, so the sum is 2 + 2; a call with an empty photo list must not
    // raise any rev.
    EXPECT_EQ(query_int(cat.conn(), "SELECT SUM(rev) FROM photo"), 4);
}

TEST_F(MetadataTest, SearchTextKeepsTwoSpacesAtEachEmptyField) {
    photo(1, "IMG_1", "title, camera", "'Sunset', 'Canon'");
    const Ids one{1};
    ASSERT_TRUE(cat.set_keywords(one, Names{"Places|Europe"}));
    // An empty field still gets its separators, hence two spaces around "sunset" and "canon". The
    // | between keyword levels becomes a space, so each level can be found as a word.
    EXPECT_EQ(text_of("SELECT text FROM photo_text WHERE id = 1"), "img_1  sunset  canon  places europe");
    // Only ASCII letters are folded, as SQLite's lower() does.
    exec(cat.conn(), "UPDATE photo SET title = '\xC3\x89T\xC3\x89' WHERE id = 1");
    ASSERT_TRUE(cat.refresh_search_text(one));
    EXPECT_EQ(text_of("SELECT text FROM photo_text WHERE id = 1"), "img_1  \xC3\x89t\xC3\x89  canon  places europe");
}

TEST_F(MetadataTest, AnUnchangedSearchTextLeavesTheIndexAlone) {
    photo(1, "IMG_1.jpg");
    // The trigger counts UPDATE statements that reach a row of photo_text, so a refresh that
    // inserts the row is not counted.
    exec(cat.conn(), "CREATE TABLE writes(n INTEGER);"
                     "CREATE TRIGGER counted AFTER UPDATE ON photo_text BEGIN INSERT INTO writes VALUES (1); END;");
    const Ids one{1};
    ASSERT_TRUE(cat.refresh_search_text(one));
    ASSERT_TRUE(cat.refresh_search_text(one));
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM writes"), 0);
    exec(cat.conn(), "UPDATE photo SET caption = 'Harbour' WHERE id = 1");
    ASSERT_TRUE(cat.refresh_search_text(one));
    ASSERT_TRUE(cat.refresh_search_text(one));
    // The first refresh after the caption change writes the new text; the second finds it equal
    // and skips the write.
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM writes"), 1);
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM photo_fts WHERE photo_fts MATCH 'harbour'"), 1);
}

TEST_F(MetadataTest, SidecarBatchWritesSharedSidecarsInListOrder) {
    // A raw file and its picture share IMG_1.xmp.
    photo(1, "IMG_1.CR2", "rating", "2");
    photo(2, "IMG_1.JPG", "rating", "4");
    Ids many{1, 2};
    // Brings the batch to 42 photos, 40 of them with a sidecar of their own.
    for (std::int64_t id = 3; id < 43; ++id) many.push_back(photo(id, fmt::format("P_{}.jpg", id)));
    ASSERT_TRUE(cat.set_metadata(many, PhotoMetadata{"Shared", "", "", ""}));
    // Both rows write the same file and the later one in the list wins: photo 2 with rating 4. The
    // name asked for has no row; the sidecar is found by the stem alone.
    EXPECT_EQ(sidecar("IMG_1.jpg")->rating, 4);
    for (std::int64_t id = 3; id < 43; ++id) EXPECT_EQ(sidecar(fmt::format("P_{}.jpg", id))->title, "Shared") << id;
    const Ids reversed{2, 1};
    ASSERT_TRUE(cat.refresh_text_and_sidecars(reversed));
    EXPECT_EQ(sidecar("IMG_1.jpg")->rating, 2);
}

TEST_F(MetadataTest, SidecarsThatCannotBeWrittenFailNothing) {
    photo(1, "missing-folder/IMG_1.jpg");
    photo(2, "IMG_2.jpg");
    fs::create_directory(dir / "IMG_3.xmp");  // a folder where the sidecar would go
    photo(3, "IMG_3.jpg");
    // A virtual copy of photo 2 with a path of its own, so a sidecar written by mistake would show
    // up as IMG_4.xmp.
    add_photo(cat.conn(), 4, "path, copy_of", fmt::format("'{}', 2", (dir / "IMG_4.jpg").native()));
    const Ids ids{1, 2, 3, 4};
    ASSERT_TRUE(cat.set_metadata(ids, PhotoMetadata{"Kept", "", "", ""}));
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM photo WHERE title = 'Kept'"), 4);
    EXPECT_EQ(sidecar("IMG_2.jpg")->title, "Kept");
    EXPECT_FALSE(fs::exists(dir / "IMG_4.xmp"));  // virtual copies write none
    // The single-photo edit follows the same rule: the folder in the sidecar's place does not make
    // it fail.
    ASSERT_TRUE(cat.set_rating(3, 2));

    // Switched off: nothing is written.
    exec(cat.conn(), "INSERT INTO meta(key, value) VALUES ('xmp', '0')");
    ASSERT_TRUE(cat.set_metadata(ids, PhotoMetadata{"Later", "", "", ""}));
    // The edit to "Later" succeeded in the database, so the old title here shows that the sidecar
    // was left untouched.
    EXPECT_EQ(sidecar("IMG_2.jpg")->title, "Kept");
}

}  // namespace
