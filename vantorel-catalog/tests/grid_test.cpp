/*
 * Runs grid queries against a test catalog filled through SQL and compares the photo ids that come
 * back, in order. GridTest's helpers add rows with chosen columns and reduce a result to its ids,
 * so a test states only the columns that matter to it. Sources, filters, sorting, search, stack
 * folding, keywords and lookup by id are covered, along with the errors that unreadable rows must
 * raise. The tests choose the ids themselves, which lets the expected lists check tie order too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "catalog_fixture.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/grid.hpp"

namespace {

using namespace vantorel;
using namespace vantorel::catalog;
using namespace vantorel::catalog::test;
using vantorel::testing::TempDir;
using Ids = std::vector<std::int64_t>;

class GridTest : public CatalogTest {
protected:
    // Columns and values are matching comma-separated lists of SQL, so text values carry their own
    // quotes; a column left out gets whatever add_photo gives it.
    void photo(std::int64_t id, std::string_view columns = "", std::string_view values = "") {
        add_photo(cat.conn(), id, columns, values);
    }

    Ids ids(const GridQuery& q) {
        auto photos = cat.query_photos(q);
        // A failed query is recorded here, so an expected empty list can't pass by hiding an
        // error.
        EXPECT_TRUE(photos) << photos.error().text();
        Ids out;
        if (photos)
            for (const PhotoRecord& p : *photos) out.push_back(p.id);
        return out;
    }

    Ids ids_of(GridSource source) {
        GridQuery q;
        q.source = std::move(source);
        q.sort = GridSort::Added;
        // With stacks closed, a member folded behind its stack's top would be missing from the
        // list although the source had picked it.
        q.stacks_open = true;
        return ids(q);
    }
};

TEST_F(GridTest, UnsetQueryListsEveryPhotoNotInTheTrash) {
    photo(1);
    photo(2, "trashed", "1");
    photo(3, "missing, copy_of", "1, 1");
    EXPECT_EQ(ids_of(source::All{}), (Ids{1, 3}));
    EXPECT_EQ(ids_of(source::Trash{}), (Ids{2}));
}

TEST_F(GridTest, Sources) {
    const std::int64_t now = kFixedNow;
    photo(1, "added, batch, favorite, day", fmt::format("{}, 2, 1, '1999-03-15'", now - 1000));
    photo(2, "added, batch, edited, day", fmt::format("{}, 1, 1, '2023-05-07'", now - 8LL * 86400000));
    photo(3, "batch, trashed, day", "3, 1, '2023-05-08'");
    photo(4, "day", "'2024-05-07'");
    photo(5, "day", "''");
    photo(6, "added, day", fmt::format("{}, '2020-03-16'", now - 604'800'000));
    // Photo 6 was added exactly seven days (604,800,000 ms) before the fixed now and still counts
    // as recent; photo 2, at eight days, does not.
    EXPECT_EQ(ids_of(source::Recent{}), (Ids{6, 1}));
    // The highest batch number is 3, but its one photo is trashed, so the last import is the
    // highest batch that still has a listed photo: batch 2.
    EXPECT_EQ(ids_of(source::LastImport{}), (Ids{1}));
    EXPECT_EQ(ids_of(source::Favorites{}), (Ids{1}));
    EXPECT_EQ(ids_of(source::Edited{}), (Ids{2}));
    EXPECT_EQ(ids_of(source::DaySuffix{}), (Ids{1}));
    EXPECT_EQ(ids_of(source::Date{"2023"}), (Ids{2}));
    EXPECT_EQ(ids_of(source::Date{"2023-05"}), (Ids{2}));
    EXPECT_EQ(ids_of(source::Date{"2024-05-07"}), (Ids{4}));
    // A date matches at whole year, month or day steps, so 202 doesn't find 2023, and the
    // underscore in 20_3 is compared as a plain character rather than as LIKE's wildcard.
    EXPECT_EQ(ids_of(source::Date{"202"}), (Ids{}));
    EXPECT_EQ(ids_of(source::Date{"20_3"}), (Ids{}));
    EXPECT_EQ(ids_of(source::Date{""}), (Ids{5}));
}

TEST_F(GridTest, FolderWithSubfoldersMatchesOnlyTrueSubfolders) {
    const char* folders[] = {"/photos/a_b", "/photos/a_b/c", "/photos/aXb", "/PHOTOS/A_B", "/photos/a_bc",
                             "/photos/a_b/c/d", "/photos/50%", "/photos/50%x/y", "/photos/50%/z"};
    // Ids follow the array, from 1. For /photos/a_b with subfolders, 2 and 6 lie beneath it, while
    // 3 would match if the underscore were a wildcard, 4 if case were ignored and 5 if the slash
    // after the folder were not required.
    for (int i = 0; i < 9; ++i) photo(i + 1, "folder", fmt::format("'{}'", folders[i]));
    EXPECT_EQ(ids_of(source::Folder{"/photos/a_b", false}), (Ids{1}));
    EXPECT_EQ(ids_of(source::Folder{"/photos/a_b", true}), (Ids{1, 2, 6}));
    EXPECT_EQ(ids_of(source::Folder{"/photos/50%", true}), (Ids{7, 9}));
    EXPECT_EQ(ids_of(source::Folder{"/a/b", true}), (Ids{}));
}

TEST_F(GridTest, AlbumAndPersonSources) {
    photo(1);
    photo(2);
    photo(3, "trashed", "1");
    // Trashed photo 3 is a member of album 1 and photo 2's face is hidden, so each must be dropped
    // from its list. Album 2 has no member rows: its photos come from the filter's rule.
    exec(cat.conn(),
         "INSERT INTO album(id, name, kind) VALUES (1, 'A', 'album');"
         "INSERT INTO album_photo(album, photo, pos) VALUES (1, 2, 0), (1, 3, 1);"
         "INSERT INTO album(id, name, kind, filter) VALUES (2, 'S', 'smart', "
         "'{\"rules\":[{\"field\":\"name\",\"op\":\"has\",\"value\":\"1.\"}]}');"
         "INSERT INTO person(id) VALUES (5);"
         "INSERT INTO face(photo, person, box, hidden) VALUES (1, 5, '[]', 0), (2, 5, '[]', 1);");
    EXPECT_EQ(ids_of(source::Album{1}), (Ids{2}));
    EXPECT_EQ(ids_of(source::Album{2}), (Ids{1}));
    // An album id with no row gives an empty list, not an error.
    EXPECT_EQ(ids_of(source::Album{9}), (Ids{}));
    EXPECT_EQ(ids_of(source::Person{5}), (Ids{1}));
}

TEST_F(GridTest, SortsBreakTiesByIdInTheSameDirection) {
    photo(1, "taken, rating", "200, 3");
    photo(2, "taken, rating", "100, 3");
    photo(3, "taken, rating", "200, 1");
    photo(4, "rating", "5");
    GridQuery q;
    q.stacks_open = true;
    q.sort = GridSort::Taken;
    // Photo 4 was given no taken time and comes first when ascending. Photos 1 and 3 tie at 200
    // and are ordered by id; descending turns the ids round as well, making one list the exact
    // reverse of the other.
    EXPECT_EQ(ids(q), (Ids{4, 2, 1, 3}));
    q.descending = true;
    EXPECT_EQ(ids(q), (Ids{3, 1, 2, 4}));
    q.sort = GridSort::Rating;
    EXPECT_EQ(ids(q), (Ids{4, 2, 1, 3}));
    q.descending = false;
    q.sort = GridSort::Name;
    EXPECT_EQ(ids(q), (Ids{1, 2, 3, 4}));
}

TEST_F(GridTest, Filters) {
    photo(1, "flag, rating, label, camera, lens, iso, aperture, focal, day",
          "'pick', 4, 'red', 'Canon', 'RF', 100, 2.8, 35, '2023-05-07'");
    photo(2, "flag, rating, label, camera, edited, iso, day", "'none', 0, '', 'Nikon', 1, 800, '2023-06-01'");
    photo(3, "flag, rating, label, camera, iso", "'reject', 2, 'blue', 'canon', 1600");
    exec(cat.conn(),
         "INSERT INTO keyword(id, name) VALUES (1, 'Places'), (2, 'Places|France');"
         "INSERT INTO photo_keyword(photo, keyword) VALUES (1, 1), (3, 2);");
    struct Case {
        const char* name;
        void (*set)(GridQuery&);
        Ids want;
    };
    // Ranges include both ends, so 100 to 800 takes iso 100 and 800, and a range given backwards
    // matches nothing. The camera compares with case, leaving out canon, while the keyword ignores
    // it. A keyword must be given by its whole path, so neither PLACES nor France finds
    // Places|France. When both rating settings are given, unrated_only overrides min_rating.
    const Case cases[] = {
        {"flag none", [](GridQuery& q) { q.flag = PickFlag::None; }, {2}},
        {"flag pick", [](GridQuery& q) { q.flag = PickFlag::Pick; }, {1}},
        {"unrated wins", [](GridQuery& q) { q.unrated_only = true; q.min_rating = 3; }, {2}},
        {"min rating", [](GridQuery& q) { q.min_rating = 2; }, {1, 3}},
        {"no label", [](GridQuery& q) { q.label = ""; }, {2}},
        {"edited", [](GridQuery& q) { q.edited_only = true; }, {2}},
        {"camera exact", [](GridQuery& q) { q.camera = "Canon"; }, {1}},
        {"lens", [](GridQuery& q) { q.lens = "RF"; }, {1}},
        {"keyword any case", [](GridQuery& q) { q.keyword = "PLACES"; }, {1}},
        {"keyword whole name", [](GridQuery& q) { q.keyword = "France"; }, {}},
        {"day prefix", [](GridQuery& q) { q.day_prefix = "2023-05"; }, {1}},
        {"day prefix year", [](GridQuery& q) { q.day_prefix = "2023"; }, {1, 2}},
        {"iso range", [](GridQuery& q) { q.iso = Range{100, 800}; }, {1, 2}},
        {"iso reversed", [](GridQuery& q) { q.iso = Range{800, 100}; }, {}},
        {"aperture and focal", [](GridQuery& q) { q.aperture = Range{2.8, 2.8}; q.focal = Range{0, 50}; }, {1}},
    };
    for (const Case& c : cases) {
        GridQuery q;
        q.sort = GridSort::Added;
        c.set(q);
        EXPECT_EQ(ids(q), c.want) << c.name;
    }
}

TEST_F(GridTest, SearchUsesLikeBelowThreeCharactersAndTheIndexFromThree) {
    photo(1, "name, camera", "'IMG_1.jpg', 'Sony'");
    photo(2, "name, camera", "'ab%.jpg', 'x'");
    photo(3, "name, camera", "'abc.jpg', 'AB'");
    photo(4, "name, camera", "'q\"uote.jpg', ''");
    // The index text is written by hand and holds words that name and camera lack, such as
    // harbour, so finding photo 1 by it shows that the index was searched and not the two columns.
    exec(cat.conn(),
         "INSERT INTO photo_text(id, text) VALUES (1, 'img_1.jpg sony  harbour view'), (2, 'ab%.jpg x  '),"
         "(3, 'abc.jpg ab  '), (4, 'q\"uote.jpg   ');");
    struct Case {
        const char* search;
        Ids want;
    };
    // White space is trimmed before the characters are counted: the first search is five
    // characters long but looks for two. A search of nothing but white space filters nothing. The
    // em-space literal is split around ab because the hex escape would otherwise take the letters
    // a and b as further digits.
    const Case cases[] = {
        {"  so ", {1}},         // two characters after trimming: name or camera, any ASCII case
        {"b%", {2}},            // the wildcard is searched for itself
        {"_1", {1}},
        {"ab", {2, 3}},
        {"harbour", {1}},       // the index: search text beyond name and camera
        {"bour vi", {1}},       // one phrase, inner space kept
        {"q\"u", {4}},          // the quote doubled inside the phrase
        {"xyz", {}},
        {" \t ", {1, 2, 3, 4}},
        {"\xE2\x80\x83" "ab" "\xE2\x80\x83", {2, 3}},  // Unicode white space trimmed
    };
    for (const Case& c : cases) {
        GridQuery q;
        q.sort = GridSort::Added;
        q.search = c.search;
        EXPECT_EQ(ids(q), c.want) << c.search;
    }
}

TEST_F(GridTest, ClosedStacksShowTheirTopOrTheirFirstMember) {
    // Stack 1 of three whose top sorts last; stack 4 whose top the rating filter removes.
    photo(1, "taken, stack", "300, 1");
    photo(2, "taken, stack", "100, 1");
    photo(3, "taken, stack", "200, 1");
    photo(4, "taken, stack, rating", "50, 4, 0");
    photo(5, "taken, stack, rating", "400, 4, 3");
    photo(6, "taken, stack, rating", "250, 4, 3");
    photo(7, "taken", "10");
    GridQuery q;
    q.sort = GridSort::Taken;
    // A fresh query has its stacks closed. Stack 1 shows photo 1 and stands at its time of 300
    // although photo 2 sorts at 100: the place comes from the member shown, not from the earliest
    // one.
    EXPECT_EQ(ids(q), (Ids{7, 4, 1}));
    q.min_rating = 3;
    // The rating filter runs before folding: it removes top 4, leaving 5 at 400 and 6 at 250, and
    // the first of these in sort order stands for the stack.
    EXPECT_EQ(ids(q), (Ids{6}));
    q.min_rating = 0;
    q.stacks_open = true;
    EXPECT_EQ(ids(q), (Ids{7, 4, 2, 3, 6, 1, 5}));
}

TEST_F(GridTest, KeywordsAreAttached) {
    photo(1);
    photo(2);
    exec(cat.conn(),
         "INSERT INTO keyword(id, name) VALUES (1, 'b'), (2, 'a');"
         "INSERT INTO photo_keyword(photo, keyword) VALUES (1, 1), (1, 2);");
    auto photos = cat.query_photos(GridQuery{});
    ASSERT_TRUE(photos) << photos.error().text();
    ASSERT_EQ(photos->size(), 2u);
    // Keywords come in keyword id order, 1 then 2, so b precedes a.
    EXPECT_EQ((*photos)[0].keywords, (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE((*photos)[1].keywords.empty());
    for (std::int64_t id : {1, 2, 99}) {
        auto names = cat.keywords_of(id);
        ASSERT_TRUE(names) << names.error().text();
        EXPECT_EQ(*names, id == 1 ? (*photos)[0].keywords : std::vector<std::string>()) << id;
    }
}

TEST_F(GridTest, UnreadableRowFailsTheWholeList) {
    photo(1);
    // A column with integer affinity keeps text it can't convert, so this insert succeeds and the
    // bad value shows up only when the row is read.
    exec(cat.conn(), "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added) "
                     "VALUES (2, '/p/2', 'x', 'k', 'jpg', '/p', 'image', 'not a number')");
    auto photos = cat.query_photos(GridQuery{});
    ASSERT_FALSE(photos);
    EXPECT_EQ(photos.error().kind(), CatalogError::Kind::Sqlite);
}

TEST_F(GridTest, UnreadableKeywordFailsTheWholeList) {
    photo(1);
    exec(cat.conn(), "INSERT INTO keyword(id, name) VALUES (1, X'FF'); INSERT INTO photo_keyword VALUES (1, 1);");
    EXPECT_FALSE(cat.query_photos(GridQuery{}));
    GridQuery trash;
    trash.source = source::Trash{};
    auto empty = cat.query_photos(trash);
    ASSERT_TRUE(empty) << empty.error().text();
    EXPECT_TRUE(empty->empty());
}

TEST_F(GridTest, KeywordsOfPhotosOutsideTheResultAreNotRead) {
    photo(1);
    photo(2, "trashed", "1");
    // The blob name belongs to trashed photo 2 alone. Reading all keywords of the catalog instead
    // of those of listed photos would fail this query.
    exec(cat.conn(), "INSERT INTO keyword(id, name) VALUES (1, X'FF'), (2, 'k');"
                     "INSERT INTO photo_keyword VALUES (2, 1), (1, 2);");
    auto photos = cat.query_photos(GridQuery{});
    ASSERT_TRUE(photos) << photos.error().text();
    ASSERT_EQ(photos->size(), 1u);
    EXPECT_EQ((*photos)[0].keywords, (std::vector<std::string>{"k"}));
}

TEST_F(GridTest, AnUnreadableRowThatFoldingDropsStillFailsTheList) {
    photo(1, "stack", "1");
    exec(cat.conn(), "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added, stack) "
                     "VALUES (2, '/p/2', 'x', 'k', 'jpg', '/p', 'image', 'not a number', 1)");
    // With stacks closed photo 2 is folded under photo 1, yet its row still has to be read and
    // checked, so the error may not depend on the stack setting.
    for (bool open : {true, false}) {
        GridQuery q;
        q.stacks_open = open;
        auto photos = cat.query_photos(q);
        ASSERT_FALSE(photos) << open;
        EXPECT_EQ(photos.error().text(), "sqlite error: column 13 (added) holds text where integer is expected") << open;
    }
}

// Photos in stacks of three (some tops trashed, so their first member shows), ties in the sort
// column, trashed photos whose keyword cannot be read, and keywords whose id order is not their
// name order; laid out on dense ids, on ids in clusters, and on ids far apart up to the ends of
// the 64-bit range, the last with more keywords in the catalog than photos in the list.
TEST_F(GridTest, FoldedListsKeepEachPhotosOwnRecordAndKeywordsInStatementOrder) {
    std::vector<std::int64_t> sparse, clusters;
    // The sparse ids run from INT64_MIN + 1 through 993, 1993 and so on to INT64_MAX, so the
    // distance between the first and the last doesn't fit in 64 signed bits and an array indexed
    // by id is out of the question.
    for (std::int64_t k = 0; k < 60; ++k) sparse.push_back(k == 0 ? INT64_MIN + 1 : k == 59 ? INT64_MAX : k * 1000 - 7);
    for (std::int64_t base : {1, 100, 5000})
        for (std::int64_t k = 0; k < 20; ++k) clusters.push_back(base + k);
    std::vector<std::int64_t> dense;
    for (std::int64_t k = 1; k <= 60; ++k) dense.push_back(k);
    struct Layout {
        const char* name;
        std::vector<std::int64_t> ids;
        int unused_keywords;
    };
    const Layout layouts[] = {{"dense", dense, 0}, {"clusters", clusters, 0}, {"sparse", sparse, 100}};
    for (const auto& [layout, ids_of_layout, unused_keywords] : layouts) {
        SCOPED_TRACE(layout);
        exec(cat.conn(), "DELETE FROM photo_keyword; DELETE FROM keyword; DELETE FROM photo;");
        exec(cat.conn(), "INSERT INTO keyword(id, name) VALUES (1, 'zebra'), (2, 'apple'), (3, 'mango'), (4, X'FF');");
        // The recursive query yields i = 1 even for a limit of 0, so the final WHERE is what keeps
        // the other layouts at four keywords. With 100 the new ids are 101 to 200.
        exec(cat.conn(), fmt::format("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < {}) "
                                     "INSERT INTO keyword(id, name) SELECT 100 + i, 'unused ' || i FROM k WHERE {} > 0",
                                     unused_keywords, unused_keywords)
                             .c_str());
        const std::size_t n = ids_of_layout.size();
        for (std::size_t i = 0; i < n; ++i) {
            const std::int64_t id = ids_of_layout[i];
            // Of each nine photos, the first three form a stack whose top is listed unless the i %
            // 11 rule trashes it, the next three a stack whose top is trashed, and the last three
            // stand alone. Among indexes 3, 4 and 5 the top 3 and also 5 are trashed, so 4 has to
            // stand for its stack.
            const std::size_t group = i / 3;
            const bool stacked = group % 3 != 2;
            const bool top_trashed = group % 3 == 1 && i % 3 == 0;
            const bool trashed = top_trashed || i % 11 == 5;
            photo(id, "taken, rating, trashed, stack",
                  fmt::format("{}, {}, {}, {}", (i * 7) % 10, i % 4, trashed ? 1 : 0,
                              stacked ? std::to_string(ids_of_layout[group * 3]) : "NULL"));
            // Index i gets the first i % 4 keywords: 7 gets zebra, apple and mango, an order that
            // sorting by name would change.
            exec(cat.conn(), fmt::format("INSERT INTO photo_keyword(photo, keyword) SELECT {}, id FROM keyword "
                                         "WHERE id <= {} AND id < 4",
                                         id, i % 4)
                                 .c_str());
            // Keyword 4 is a blob attached to trashed photos alone, so the query fails if it reads
            // keywords of photos it doesn't list.
            if (trashed) exec(cat.conn(), fmt::format("INSERT INTO photo_keyword VALUES ({}, 4)", id).c_str());
        }
        for (GridSort sort : {GridSort::Taken, GridSort::Name, GridSort::Rating})
            for (bool descending : {false, true}) {
                SCOPED_TRACE(fmt::format("sort {} descending {}", static_cast<int>(sort), descending));
                GridQuery q;
                q.sort = sort;
                q.descending = descending;
                q.stacks_open = true;
                const Ids open = ids(q);
                // Each stack once: its top wherever it sorts when listed, else its first member.
                auto stack_of = [&](std::int64_t id) {
                    const std::size_t i = std::find(ids_of_layout.begin(), ids_of_layout.end(), id) - ids_of_layout.begin();
                    return (i / 3) % 3 != 2 ? std::optional(ids_of_layout[i / 3 * 3]) : std::nullopt;
                };
                Ids folded;
                std::vector<std::int64_t> shown;
                for (std::int64_t id : open) {
                    const auto stack = stack_of(id);
                    // The whole open list is searched, since a top may come after its members.
                    const bool top_listed = stack && std::find(open.begin(), open.end(), *stack) != open.end();
                    const bool first = stack && std::find(shown.begin(), shown.end(), *stack) == shown.end();
                    if (!stack || (top_listed ? *stack == id : first)) folded.push_back(id);
                    // A stack is entered only after its member has been judged, so first holds for
                    // just one member of each stack.
                    if (stack) shown.push_back(*stack);
                }
                // Guards the comparison below: if nothing were folded, a query that ignored
                // stacks_open could pass.
                ASSERT_LT(folded.size(), open.size());
                q.stacks_open = false;
                auto photos = cat.query_photos(q);
                ASSERT_TRUE(photos) << photos.error().text();
                Ids got;
                for (const PhotoRecord& p : *photos) {
                    got.push_back(p.id);
                    auto names = cat.keywords_of(p.id);
                    ASSERT_TRUE(names) << names.error().text();
                    EXPECT_EQ(p.keywords, *names) << p.id;
                    // Each record is read again on its own to catch fields taken from another
                    // photo. photos_by_ids leaves keywords empty, so they are checked against
                    // keywords_of and cleared before the whole records are compared.
                    auto alone = cat.photos_by_ids(std::vector<std::int64_t>{p.id});
                    ASSERT_TRUE(alone && alone->size() == 1u) << p.id;
                    PhotoRecord bare = p;
                    bare.keywords.clear();
                    EXPECT_EQ(bare, alone->front()) << p.id;
                }
                EXPECT_EQ(got, folded);
            }
    }
}

TEST_F(GridTest, AListedPhotosUnreadableKeywordFailsTheListWithFewOrManyKeywords) {
    photo(1);
    photo(2);
    // CAST makes keyword 2 a text value with a byte that isn't UTF-8, while the bare X'FF' is a
    // blob; the error texts tell the two apart.
    exec(cat.conn(), "INSERT INTO keyword(id, name) VALUES (1, 'k'), (2, CAST(X'FF' AS TEXT)), (3, X'FF');"
                     "INSERT INTO photo_keyword VALUES (1, 1), (2, 2);");
    struct Case {
        const char* name;
        const char* sql;
        const char* error;
    };
    // The cases build on each other in one catalog of two photos. There are three keywords at
    // first, two after the delete and the update, and four after the insert, so their number goes
    // from above that of the photos to equal and back.
    const Case cases[] = {
        {"more keywords than photos, one not UTF-8", "", "sqlite error: column 1 holds text that is not valid UTF-8"},
        {"as many photos as keywords, one not UTF-8", "DELETE FROM keyword WHERE id = 3",
         "sqlite error: column 1 holds text that is not valid UTF-8"},
        {"as many photos as keywords, one a blob",
         "UPDATE keyword SET name = X'FF' WHERE id = 2", "sqlite error: column 1 (name) holds blob where text is expected"},
        {"more keywords than photos, one a blob", "INSERT INTO keyword(id, name) VALUES (4, 'a'), (5, 'b')",
         "sqlite error: column 1 (name) holds blob where text is expected"},
    };
    for (const Case& c : cases) {
        if (*c.sql) exec(cat.conn(), c.sql);
        auto photos = cat.query_photos(GridQuery{});
        ASSERT_FALSE(photos) << c.name;
        EXPECT_EQ(photos.error().text(), c.error) << c.name;
    }
}

TEST_F(GridTest, AnAlbumThatCannotBeReadFailsTheQueryWithTheCatalogsText) {
    photo(1);
    exec(cat.conn(),
         "INSERT INTO album(id, name, kind) VALUES (1, 'A', CAST(X'FF' AS TEXT));"
         "INSERT INTO album(id, name, kind, filter) VALUES (2, 'S', 'smart', "
         "'{\"rules\":[{\"field\":\"keyword\",\"op\":\"is\",\"value\":\"x\"}]}');");
    struct Case {
        const char* name;
        const char* sql;
        std::int64_t album;
        const char* error;
    };
    // The rename stays in effect after its case, so a case that needs the keyword table has to go
    // before it.
    const Case cases[] = {
        {"unreadable kind", "", 1, "sqlite error: column 0 holds text that is not valid UTF-8"},
        {"keyword rule without its table", "ALTER TABLE keyword RENAME TO old_keyword", 2,
         "sqlite error: no such table: keyword"},
    };
    for (const Case& c : cases) {
        if (*c.sql) exec(cat.conn(), c.sql);
        GridQuery q;
        q.source = source::Album{c.album};
        auto photos = cat.query_photos(q);
        ASSERT_FALSE(photos) << c.name;
        EXPECT_EQ(photos.error().text(), c.error) << c.name;
        auto condition = Catalog::album_sql(cat.conn(), c.album);
        ASSERT_FALSE(condition) << c.name;
        EXPECT_EQ(condition.error().text(), c.error) << c.name;
    }
}

TEST_F(GridTest, PhotosByIds) {
    photo(1);
    photo(2, "trashed, stack", "1, 2");
    photo(3, "stack", "2");
    exec(cat.conn(), "INSERT INTO keyword(id, name) VALUES (1, 'k'); INSERT INTO photo_keyword VALUES (2, 1);");
    auto none = cat.photos_by_ids({});
    ASSERT_TRUE(none) << none.error().text();
    EXPECT_TRUE(none->empty());
    // A lookup by id ignores trash and stacks: trashed photo 2 and its stack mate 3 both come
    // back. The repeated 2 gives one record, 99 gives none, and keywords stay empty although photo
    // 2 has one.
    const std::int64_t wanted[] = {3, 2, 2, 99};
    auto some = cat.photos_by_ids(wanted);
    ASSERT_TRUE(some) << some.error().text();
    Ids got;
    for (const PhotoRecord& p : *some) {
        got.push_back(p.id);
        EXPECT_TRUE(p.keywords.empty());
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Ids{2, 3}));
}

// More ids than SQLite takes as variables of one statement: read in parts, each id once.
TEST_F(GridTest, PhotosByIdsReadsManyIdsInParts) {
    exec(cat.conn(),
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
         "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added) "
         "SELECT i, '/p/' || i || '.jpg', i || '.jpg', 'k' || i, 'jpg', '/p', 'image', 1000 FROM n");
    Ids wanted;
    for (std::int64_t id = 40000; id >= 1; --id) wanted.push_back(id);
    // Beyond the rows, and an id given twice in different parts.
    wanted.push_back(40001);
    wanted.push_back(7);
    auto got = cat.photos_by_ids(wanted);
    ASSERT_TRUE(got) << got.error().text();
    // 40002 ids were asked for; the unknown 40001 and the second 7 add no record.
    ASSERT_EQ(got->size(), 40000u);
    Ids ids;
    for (const PhotoRecord& p : *got) ids.push_back(p.id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(ids.back(), 40000);
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    // The parts in list order: the first 500 rows are the first 500 ids asked for.
    EXPECT_TRUE(std::all_of(got->begin(), got->begin() + 500, [](const PhotoRecord& p) { return p.id > 39500; }));
}

TEST_F(GridTest, QueryTexts) {
    photo(1, "camera", "'Canon'");
    photo(2, "camera", "'Nikon'");
    // Only the text value comes back: the NULL and the blob X'41' are passed over.
    exec(cat.conn(), "INSERT INTO meta(key, value) VALUES ('a', NULL), ('b', 'x'), ('c', X'41')");
    EXPECT_EQ(cat.query_texts("SELECT camera FROM photo ORDER BY id"), (std::vector<std::string>{"Canon", "Nikon"}));
    EXPECT_EQ(cat.query_texts("SELECT value FROM meta ORDER BY key"), (std::vector<std::string>{"x"}));
    // The parameter is left unbound and so is NULL, which equals no id. The next statement can't
    // even be prepared, and query_texts answers both with an empty list, so its callers can't tell
    // an error from no rows.
    EXPECT_TRUE(cat.query_texts("SELECT camera FROM photo WHERE id = ?").empty());
    EXPECT_TRUE(cat.query_texts("SELECT nonsense FROM nowhere").empty());
}

}  // namespace
