/*
 * Changes albums through the catalog's own calls, then mostly reads the album and album_photo
 * tables back with plain SQL, so the stored rows are checked and not just the returned results.
 * Two fixture helpers create albums and add members, and record a test failure if the call fails.
 * Some SQL uses literal album numbers, which relies on a fresh catalog numbering its albums from
 * 1. Refusals are provoked with a broken foreign key or a trigger, to show that a failed change
 * leaves nothing half done.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_fixture.hpp"
#include "vantorel/catalog/albums.hpp"
#include "vantorel/catalog/catalog.hpp"

namespace vantorel::catalog {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of the
// entry type. A missing filter prints as "-".
void PrintTo(const AlbumEntry& e, std::ostream* out) {
    *out << e.id << " " << e.name << " " << e.filter.value_or("-") << " " << e.count;
}
}  // namespace vantorel::catalog

namespace {

using namespace vantorel;
using namespace vantorel::catalog;
using namespace vantorel::catalog::test;
using Ids = std::vector<std::int64_t>;
using Texts = std::vector<std::string>;

class AlbumsTest : public CatalogTest {
protected:

    // A failure gives -1 and lets the test run on, so later checks fail too. Passing a filter is
    // what makes the album a smart one.
    std::int64_t album(std::string_view name, std::optional<std::string_view> filter = std::nullopt) {
        auto id = cat.create_album(name, filter);
        EXPECT_TRUE(id) << id.error().text();
        return id ? *id : -1;
    }

    // Returns the ids that became new members, so photos already in the album are absent. A failed
    // call also gives an empty list, but is recorded as a test failure first.
    Ids add(std::int64_t to, Ids photos) {
        auto added = cat.add_to_album(to, photos);
        EXPECT_TRUE(added) << added.error().text();
        return added ? *added : Ids{};
    }
};

TEST_F(AlbumsTest, CreateStoresTheTrimmedNameAndTheFilterUnchanged) {
    const std::int64_t trips = album("  Trips  ");
    // The name starts with a multi-byte UTF-8 space, so trimming has to go beyond ASCII blanks.
    // The filter is broken JSON on purpose: creation stores it without parsing it.
    const std::int64_t smart = album("\xE2\x80\x83Smart", "{not a filter");
    // A name of blanks alone is accepted and stored as an empty string.
    const std::int64_t blank = album(" \t ");
    EXPECT_EQ(smart, trips + 1);
    // The brackets make stray spaces visible. COALESCE is needed because joining text with NULL in
    // SQL turns the whole row into NULL.
    EXPECT_EQ(query_texts(cat.conn(), "SELECT '[' || name || '] ' || kind || ' ' || COALESCE(parent, 'NULL') || ' ' || "
                                      "COALESCE(filter, 'NULL') FROM album ORDER BY id"),
              (Texts{"[Trips] album NULL NULL", "[Smart] smart NULL {not a filter", "[] album NULL NULL"}));
    EXPECT_EQ(blank, smart + 1);
}

TEST_F(AlbumsTest, MembersAreAddedAtTheEnd) {
    for (std::int64_t id : {7, 8, 9}) add_photo(cat.conn(), id);
    const std::int64_t a = album("A");
    EXPECT_EQ(add(a, {7, 8}), (Ids{7, 8}));
    // Photo 8 is already a member, so it keeps position 2 and only 9 is reported, at position 3.
    EXPECT_EQ(add(a, {8, 9}), (Ids{9}));
    // Leaves positions 2 and 3 in use. Photo 7 then returns at 4, the highest position plus one;
    // counting the members instead would give 3, which is taken.
    exec(cat.conn(), "DELETE FROM album_photo WHERE album = 1 AND photo = 7");
    EXPECT_EQ(add(a, {7}), (Ids{7}));
    EXPECT_EQ(query_texts(cat.conn(), "SELECT photo || ':' || pos FROM album_photo ORDER BY pos"),
              (Texts{"8:2", "9:3", "7:4"}));
    EXPECT_EQ(add(a, {}), (Ids{}));
}

TEST_F(AlbumsTest, AFailingIdAddsNothing) {
    for (std::int64_t id : {1, 2}) add_photo(cat.conn(), id);
    const std::int64_t a = album("A");
    // Photo 99 does not exist and stands between two valid ids, so the row for 1 must be undone as
    // well.
    const Ids photos{1, 99, 2};
    auto added = cat.add_to_album(a, photos);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().text(), "sqlite error: FOREIGN KEY constraint failed");
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM album_photo"), 0);
    // The photo exists here but the album does not, and that fails too.
    EXPECT_FALSE(cat.add_to_album(a + 1, Ids{1}));
}

TEST_F(AlbumsTest, RemoveTakesOnlyTheGivenMembersOfThatAlbum) {
    for (std::int64_t id : {1, 2, 3, 4, 5}) add_photo(cat.conn(), id);
    const std::int64_t a = album("A");
    const std::int64_t b = album("B");
    add(a, {1, 2, 3, 4});
    add(b, {2, 3});
    // Photo 5 is in no album and 99 does not exist; both are passed over without an error. The
    // photos left keep their old positions, 1 and 4, and album b still has 2 and 3.
    ASSERT_TRUE(cat.remove_from_album(a, Ids{3, 2, 5, 99}));
    ASSERT_TRUE(cat.remove_from_album(a, Ids{}));
    EXPECT_EQ(query_texts(cat.conn(), "SELECT album || ':' || photo || ':' || pos FROM album_photo ORDER BY album, pos"),
              (Texts{"1:1:1", "1:4:4", "2:2:1", "2:3:2"}));
}

TEST_F(AlbumsTest, AFailedRemoveRemovesNothing) {
    for (std::int64_t id : {1, 2, 3}) add_photo(cat.conn(), id);
    const std::int64_t a = album("A");
    add(a, {1, 2, 3});
    // Refuses only photo 3, the last one asked for, so a removal that kept its partial work would
    // leave fewer than three rows.
    exec(cat.conn(), "CREATE TRIGGER refuse BEFORE DELETE ON album_photo WHEN OLD.photo = 3 "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto removed = cat.remove_from_album(a, Ids{1, 2, 3});
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().text(), "sqlite error: refused");
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM album_photo"), 3);
    // The transaction ended with the failure: the next write goes through.
    exec(cat.conn(), "DROP TRIGGER refuse");
    ASSERT_TRUE(cat.remove_from_album(a, Ids{1}));
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM album_photo"), 2);
}

TEST_F(AlbumsTest, SmartFilterIsReplacedOnlyOnSmartAlbums) {
    const std::int64_t plain = album("P");
    const std::int64_t smart = album("S", "{}");
    // A plain album keeps its NULL filter, yet the call succeeds, as it does for the unknown id
    // 99. Success therefore does not prove that a row changed.
    ASSERT_TRUE(cat.set_smart_filter(plain, R"({"rules":[]})"));
    ASSERT_TRUE(cat.set_smart_filter(smart, R"({"match":"any"})"));
    ASSERT_TRUE(cat.set_smart_filter(99, "{}"));
    EXPECT_EQ(query_texts(cat.conn(), "SELECT kind || ' ' || COALESCE(filter, 'NULL') FROM album ORDER BY id"),
              (Texts{"album NULL", R"(smart {"match":"any"})"}));
}

TEST_F(AlbumsTest, RenameStoresTheNameAsGiven) {
    const std::int64_t a = album("A");
    const std::int64_t b = album("B", "{}");
    // Unlike creation, renaming keeps the surrounding spaces.
    ASSERT_TRUE(cat.rename_album(a, " Trip "));
    ASSERT_TRUE(cat.rename_album(b, "Best"));
    ASSERT_TRUE(cat.rename_album(99, "none"));
    EXPECT_EQ(query_texts(cat.conn(), "SELECT '[' || name || '] ' || kind || ' ' || COALESCE(filter, 'NULL') "
                                      "FROM album ORDER BY id"),
              (Texts{"[ Trip ] album NULL", "[Best] smart {}"}));
    exec(cat.conn(), "CREATE TRIGGER refuse BEFORE UPDATE ON album BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto refused = cat.rename_album(a, "X");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "sqlite error: refused");
}

TEST_F(AlbumsTest, DeleteTakesTheAlbumAndItsMembershipAndKeepsThePhotos) {
    for (std::int64_t id : {1, 2, 3}) add_photo(cat.conn(), id);
    const std::int64_t a = album("A");
    const std::int64_t b = album("B");
    add(a, {1, 2});
    add(b, {2, 3});
    // Makes an album whose parent is album 1, the one deleted next. It must survive with its
    // parent set to NULL.
    exec(cat.conn(), "INSERT INTO album(name, parent, kind) VALUES ('child', 1, 'album')");
    ASSERT_TRUE(cat.delete_album(a));
    ASSERT_TRUE(cat.delete_album(99));
    EXPECT_EQ(query_texts(cat.conn(), "SELECT name || ' ' || COALESCE(parent, 'NULL') FROM album ORDER BY id"),
              (Texts{"B NULL", "child NULL"}));
    EXPECT_EQ(query_texts(cat.conn(), "SELECT album || ':' || photo FROM album_photo ORDER BY album, photo"),
              (Texts{"2:2", "2:3"}));
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM photo"), 3);
    // With the album row refused, its two membership rows must still be there afterwards.
    exec(cat.conn(), "CREATE TRIGGER refuse BEFORE DELETE ON album BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto refused = cat.delete_album(b);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "sqlite error: refused");
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM album_photo"), 2);
}

TEST_F(AlbumsTest, ListIsInNameOrderWithCounts) {
    // The last two arguments pair column names with values: 1 and 2 are edited, 3 is edited and
    // trashed, 4 is neither.
    add_photo(cat.conn(), 1, "edited", "1");
    add_photo(cat.conn(), 2, "edited", "1");
    add_photo(cat.conn(), 3, "edited, trashed", "1, 1");
    add_photo(cat.conn(), 4);
    const std::int64_t beach = album("beach");
    const std::int64_t upper = album("Beach");
    const std::int64_t apple = album("apple");
    add(beach, {1, 3, 4});
    const std::int64_t edited = album("edited", R"({"rules":[{"field":"edited","op":"is","value":true}]})");
    // One matching rule is enough here, so photos 1 and 2 count although neither has the colour.
    const std::int64_t any = album("any", R"({"match":"any","rules":[{"field":"colour","op":"is","value":1},)"
                                         R"({"field":"edited","op":"is","value":true}]})");
    // Without a "match" key all rules must hold, and no photo has the colour, so the count is 0.
    const std::int64_t all = album("all", R"({"rules":[{"field":"colour","op":"is","value":1},)"
                                         R"({"field":"edited","op":"is","value":true}]})");
    // A smart album without a filter is counted by its membership rows, hence the row for photo 4
    // and a count of 1.
    exec(cat.conn(), "INSERT INTO album(name, kind) VALUES ('null filter', 'smart')");
    const std::int64_t null_filter = cat.conn().last_insert_rowid();
    ASSERT_TRUE(cat.conn().run("INSERT INTO album_photo VALUES (?1, 4, 1)", null_filter));
    const std::string edited_rules = R"({"rules":[{"field":"edited","op":"is","value":true}]})";
    // Names are ordered without regard to case; a byte order would put "Beach" first of all. The
    // tie between "beach" and "Beach" goes to the one created first.
    const std::vector<AlbumEntry> want{
        {all, "all", R"({"rules":[{"field":"colour","op":"is","value":1},{"field":"edited","op":"is","value":true}]})", 0},
        {any, "any",
         R"({"match":"any","rules":[{"field":"colour","op":"is","value":1},{"field":"edited","op":"is","value":true}]})",
         2},
        {apple, "apple", std::nullopt, 0},
        {beach, "beach", std::nullopt, 3},  // the trashed member counts
        {upper, "Beach", std::nullopt, 0},
        {edited, "edited", edited_rules, 2},  // the trashed photo does not
        {null_filter, "null filter", std::nullopt, 1},
    };
    EXPECT_EQ(cat.albums(), want);
}

TEST_F(AlbumsTest, ASmartAlbumWhoseConditionFailsCountsZero) {
    add_photo(cat.conn(), 1);
    const std::int64_t a = album("K", R"({"rules":[{"field":"keyword","op":"is","value":"x"}]})");
    // Takes away the table that the keyword rule needs, so counting fails when it runs. The album
    // must stay in the list with 0.
    exec(cat.conn(), "ALTER TABLE keyword RENAME TO old_keyword");
    const auto albums = cat.albums();
    ASSERT_EQ(albums.size(), 1u);
    EXPECT_EQ(albums[0].id, a);
    EXPECT_EQ(albums[0].count, 0);
    // With the tables gone, the listing comes back empty instead of reporting an error.
    exec(cat.conn(), "DROP TABLE album_photo; DROP TABLE album");
    EXPECT_TRUE(cat.albums().empty());
}

}  // namespace
