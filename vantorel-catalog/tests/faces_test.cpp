/*
 * Checks how faces are stored, grouped into people and presented, and how embeddings are kept,
 * each test on a fresh catalog in a temporary folder. The usual path is photo() for a row, store()
 * for its faces and cluster() to give them people, with person_of() reading the outcome back.
 * Tests about naming, listing and covers skip the grouping and insert people and faces with SQL,
 * so that ids and boxes are known. Results are compared both through the catalog's methods and
 * through the raw columns.
 */
#include "vantorel/catalog/faces.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "catalog_fixture.hpp"

namespace {

using namespace vantorel::catalog;
using namespace vantorel::catalog::test;
using vantorel::testing::TempDir;

// The folder is declared first and so outlives the catalog, whose database lies inside it.
class Faces : public ::testing::Test {
protected:
    TempDir dir;
    Catalog cat = open_or_fail(dir / "catalog.sqlite");

    // The kind and the two flags are set by a second statement, after the shared helper has
    // inserted the row.
    std::int64_t photo(std::string_view path, std::string_view kind = "image", int trashed = 0, int missing = 0) {
        const std::int64_t id = insert_photo(cat.conn(), path);
        auto stmt = cat.conn().prepare("UPDATE photo SET kind = ?1, trashed = ?2, missing = ?3 WHERE id = ?4");
        EXPECT_TRUE(stmt && stmt->bind_all(kind, trashed, missing, id) && stmt->run());
        return id;
    }
    // The ids come back in the order of the faces given, so ids[0] belongs to the first one. On
    // failure the result is empty and the test is marked failed.
    std::vector<std::int64_t> store(std::int64_t photo_id, std::vector<FaceRecord> faces) {
        auto ids = cat.store_faces(photo_id, faces);
        EXPECT_TRUE(ids) << ids.error().text();
        return ids ? *ids : std::vector<std::int64_t>{};
    }
    // Returns how many faces were given a person in this run, not how many people exist; -1 stands
    // for a failed run.
    std::int64_t cluster() {
        auto n = faces::cluster_faces(cat);
        EXPECT_TRUE(n) << n.error().text();
        return n ? *n : -1;
    }
    // None means that the face exists but belongs to nobody. An unknown face id fails the test,
    // because a row must be found.
    std::optional<std::int64_t> person_of(std::int64_t face) {
        auto stmt = cat.conn().prepare("SELECT person FROM face WHERE id = ?1");
        EXPECT_TRUE(stmt && stmt->bind_all(face));
        auto row = stmt->step();
        EXPECT_TRUE(row && *row);
        auto person = stmt->optional_integer(0);
        return person ? *person : std::nullopt;
    }
    // Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, so
    // the calling test is marked failed but runs on.
    void exec_with(std::string_view sql, auto... values) {
        auto stmt = cat.conn().prepare(sql);
        ASSERT_TRUE(stmt) << stmt.error().text();
        ASSERT_TRUE(stmt->bind_all(values...));
        auto ran = stmt->run();
        ASSERT_TRUE(ran) << ran.error().text();
    }
};

FaceRecord face(std::vector<float> v, std::array<float, 4> box = {0.1f, 0.1f, 0.2f, 0.2f}) { return {box, std::move(v)}; }

TEST_F(Faces, StoredBoxIsRoundedToFiveDecimalsAndTheVectorIsLittleEndianFloats) {
    const std::int64_t p = photo("/p/a.jpg");
    const auto ids = store(p, {face({1.0f, -2.5f}, {0.123456f, 0.5f, 0.2500004f, 1.0f}), face({}, {-0.123456f, 0.5f, 0.75f, 0.333333f})});
    ASSERT_EQ(ids.size(), 2u);
    // 0.123456 is rounded up to 0.12346 and 0.2500004 down to 0.25; trailing zeros are dropped,
    // but a whole number keeps its ".0".
    EXPECT_EQ(query_texts(cat.conn(), "SELECT box FROM face ORDER BY id"),
              (std::vector<std::string>{"[0.12346,0.5,0.25,1.0]", "[-0.12346,0.5,0.75,0.33333]"}));
    // 1.0 is 0x3F800000 and -2.5 is 0xC0200000, written with the lowest byte first.
    EXPECT_EQ(query_texts(cat.conn(), "SELECT hex(vector) FROM face ORDER BY id"),
              (std::vector<std::string>{"0000803F000020C0", ""}));
    // A face without a vector is stored as an empty BLOB, not as NULL.
    EXPECT_EQ(query_texts(cat.conn(), "SELECT typeof(vector) FROM face ORDER BY id"),
              (std::vector<std::string>{"blob", "blob"}));
    EXPECT_EQ(query_texts(cat.conn(), "SELECT CAST(id AS TEXT) FROM face ORDER BY id"),
              (std::vector<std::string>{std::to_string(ids[0]), std::to_string(ids[1])}));
    // Storing faces also leaves an embedding row for the photo whose single float is the number of
    // faces, here 2.0. That row is what marks a photo as scanned.
    EXPECT_EQ(query_texts(cat.conn(), "SELECT hex(vector) FROM embedding WHERE model = 'faces-yunet-sface'"),
              std::vector<std::string>{"00000040"});  // 2.0
}

TEST_F(Faces, ScanningAgainReplacesTheFacesAndAScanWithoutFacesMarksZero) {
    const std::int64_t a = photo("/p/a.jpg");
    const std::int64_t b = photo("/p/b.jpg");
    photo("/p/v.mp4", "video");
    photo("/p/t.jpg", "image", 1);
    photo("/p/m.jpg", "image", 0, 1);
    // A copy is scanned as a photo of its own, although it shares its file with a.
    const std::int64_t copy = insert_photo(cat.conn(), "/p/a.jpg", a);
    using List = std::vector<std::pair<std::int64_t, std::string>>;
    // The video, the trashed photo and the missing one are left out, and the rest come in reverse
    // insert order.
    EXPECT_EQ(cat.photos_to_scan_for_faces(), (List{{copy, "/p/a.jpg"}, {b, "/p/b.jpg"}, {a, "/p/a.jpg"}}));

    store(a, {face({1.0f}), face({1.0f})});
    // An empty scan must delete the two old faces and still write the marker with 0.0. Without the
    // marker, a photo with no faces would be offered for scanning again and again.
    store(a, {});
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM face"), 0);
    EXPECT_EQ(query_texts(cat.conn(), "SELECT hex(vector) FROM embedding"), std::vector<std::string>{"00000000"});
    // Only a has left the list. Its copy stays on it, so the marker belongs to the photo and not
    // to the path.
    EXPECT_EQ(cat.photos_to_scan_for_faces(), (List{{copy, "/p/a.jpg"}, {b, "/p/b.jpg"}}));
}

TEST_F(Faces, GroupingJoinsAboveTheThresholdAndNeverTwiceInOnePhoto) {
    const std::int64_t p1 = photo("/p/1.jpg"), p2 = photo("/p/2.jpg"), p3 = photo("/p/3.jpg"), p4 = photo("/p/4.jpg");
    // The second component of each test vector is chosen to give length 1, so its first component
    // is directly its similarity to the twins' direction (1, 0). The sign of that second component
    // differs between the two, which keeps them far from each other.
    const float at = 0.45f, above = 0.4501f;
    // Two identical faces in one photo.
    const auto twins = store(p1, {face({1.0f, 0.0f}), face({1.0f, 0.0f})});
    // Exactly at the threshold against the first person's direction: a person of its own.
    const auto at_face = store(p2, {face({at, std::sqrt(1.0f - at * at)})});
    // Just above: both twins' people point that way equally; the later of equal candidates wins.
    const auto above_face = store(p3, {face({above, -std::sqrt(1.0f - above * above)})});
    // With no vector there is nothing to compare, so both faces end up with a person of their own.
    const auto empty_face = store(p4, {face({}), face({})});

    // Two twins, one at the threshold, one above it and two empty faces make six assignments. They
    // yield five people, because only the face above the threshold joins an existing one.
    EXPECT_EQ(cluster(), 6);
    const auto first = person_of(twins[0]), second = person_of(twins[1]);
    // Needed before the comparison below, which dereferences both.
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    const auto at_person = person_of(at_face[0]);
    EXPECT_NE(at_person, first);
    EXPECT_NE(at_person, second);
    EXPECT_EQ(person_of(above_face[0]), second);
    EXPECT_NE(person_of(empty_face[0]), person_of(empty_face[1]));
    EXPECT_EQ(query_int(cat.conn(), "SELECT COUNT(*) FROM person"), 5);
    // A second run finds nothing to do.
    EXPECT_EQ(cluster(), 0);
}

TEST_F(Faces, GroupingSeedsFromAssignedFacesAndLeavesHiddenOnesOut) {
    const std::int64_t p1 = photo("/p/1.jpg"), p2 = photo("/p/2.jpg"), p3 = photo("/p/3.jpg");
    const auto known = store(p1, {face({0.0f, 1.0f})});
    exec(cat.conn(), "INSERT INTO person(id, name) VALUES (40, 'Ann')");
    // This assignment exists before the grouping runs, so it provides the direction (0, 1) that
    // new faces are measured against.
    exec_with("UPDATE face SET person = 40 WHERE id = ?1", known[0]);
    // Points exactly Ann's way, so only the hidden flag can keep it without a person.
    const auto hidden = store(p2, {face({0.0f, 1.0f})});
    exec_with("UPDATE face SET hidden = 1 WHERE id = ?1", hidden[0]);
    // The first face scores 0.6 * 0 + 0.8 * 1 = 0.8 against Ann and joins her.
    const auto fresh = store(p3, {face({0.6f, 0.8f}), face({0.8f, 0.6f})});
    // Only the two fresh faces count; the assigned one and the hidden one are left as they are.
    EXPECT_EQ(cluster(), 2);
    EXPECT_EQ(person_of(fresh[0]), 40);
    EXPECT_NE(person_of(fresh[1]), 40);  // 0.6 is above, but Ann is in this photo already
    EXPECT_EQ(person_of(hidden[0]), std::nullopt);
}

TEST(AddToCluster, SumsOverTheShorterLengthAndAppendsPhotos) {
    std::vector<FaceCluster> clusters;
    faces::add_to_cluster(clusters, 7, 1, std::vector<float>{1.0f, 2.0f});
    faces::add_to_cluster(clusters, 9, 1, std::vector<float>{5.0f});
    // Only the first two components are added, giving (1.5, 2.5); the 9 is dropped because the
    // person's first vector set the length to 2.
    faces::add_to_cluster(clusters, 7, 2, std::vector<float>{0.5f, 0.5f, 9.0f});
    // A shorter vector changes only the components it has: (1.5 + 4, 2.5) is (5.5, 2.5). The photo
    // is recorded all the same.
    faces::add_to_cluster(clusters, 7, 3, std::vector<float>{4.0f});
    EXPECT_EQ(clusters, (std::vector<FaceCluster>{{7, {5.5f, 2.5f}, {1, 2, 3}}, {9, {5.0f}, {1}}}));
}

TEST_F(Faces, MergeKeepsTheFirstNamedPersonOrTheFirst) {
    const std::int64_t p = photo("/p/1.jpg");
    struct Case {
        std::vector<std::int64_t> ids;
        const char* name7;
        const char* name3;
        std::optional<std::int64_t> kept;
    };
    // The order of the ids matters: with no name, or with two, the first one wins, and a single
    // name wins from any place. The unknown 99 is passed over. One id or none is no merge, so the
    // result is empty and nothing changes.
    const Case cases[] = {
        {{7, 3}, "", "Bea", 3},
        {{7, 3}, "", "", 7},
        {{7, 3}, "Al", "Bea", 7},
        {{99, 3}, "", "Bea", 3},
        {{5}, "", "", std::nullopt},
        {{}, "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.ids));
        // The cases reuse ids 3, 5 and 7, so the previous people must go before they can be
        // inserted again.
        exec(cat.conn(), "DELETE FROM face; DELETE FROM person;");
        exec_with("INSERT INTO person(id, name) VALUES (7, ?1), (3, ?2), (5, '')", c.name7, c.name3);
        const auto f = store(p, {face({1.0f}), face({1.0f}), face({1.0f})});
        exec_with("UPDATE face SET person = 7 WHERE id = ?1", f[0]);
        exec_with("UPDATE face SET person = 3 WHERE id = ?1", f[1]);
        exec_with("UPDATE face SET person = 5 WHERE id = ?1", f[2]);
        auto kept = cat.merge_person(c.ids);
        ASSERT_TRUE(kept) << kept.error().text();
        EXPECT_EQ(*kept, c.kept);
        // Without a kept person, all three must still be there. The checks further down
        // dereference the kept id and so have to be skipped.
        if (!c.kept) {
            EXPECT_EQ(query_texts(cat.conn(), "SELECT CAST(id AS TEXT) FROM person ORDER BY id"),
                      (std::vector<std::string>{"3", "5", "7"}));
            continue;
        }
        // Gives the person who should own the faces afterwards: the kept one for ids in the merge,
        // otherwise the same person. For {7, 3} with 3 kept, 7 maps to 3 and 5 to itself.
        auto after_merge = [&](std::int64_t person) {
            return std::find(c.ids.begin(), c.ids.end(), person) != c.ids.end() ? *c.kept : person;
        };
        // Those who map to themselves survive. They are visited in ascending order to match the
        // query.
        std::vector<std::string> left;
        for (std::int64_t person : {3, 5, 7})
            if (after_merge(person) == person) left.push_back(std::to_string(person));
        EXPECT_EQ(query_texts(cat.conn(), "SELECT CAST(id AS TEXT) FROM person ORDER BY id"), left);
        EXPECT_EQ(person_of(f[0]), after_merge(7));
        EXPECT_EQ(person_of(f[1]), after_merge(3));
        // Person 5 is only ever named in a case that merges nothing, so its face must not move
        // here.
        EXPECT_EQ(person_of(f[2]), 5);
    }
}

TEST_F(Faces, RenameStoresTheNameAsGivenAndAnExistingNameStaysAnotherPerson) {
    const std::int64_t a = photo("/p/a.jpg"), b = photo("/p/b.jpg");
    exec(cat.conn(), "INSERT INTO person(id, name) VALUES (1, 'Anna'), (2, ''), (3, 'Bo')");
    exec_with("INSERT INTO face(photo, person, box) VALUES (?1, 1, '[0,0,0.1,0.1]'), (?2, 2, '[0,0,0.1,0.1]'), "
              "(?1, 3, '[0,0,0.1,0.1]')",
              a, b);
    // The cases build on one another: the names expected are the state after all renames so far,
    // not the effect of one alone.
    struct Case {
        std::int64_t person;
        std::string name;
        std::vector<std::string> names;  // by id after the rename
    };
    const Case cases[] = {
        {2, "Anna", {"Anna", "Anna", "Bo"}},  // a second "Anna": not joined, both kept
        {3, "", {"Anna", "Anna", ""}},        // unnamed again
        {3, "O'Brien; DROP TABLE person", {"Anna", "Anna", "O'Brien; DROP TABLE person"}},
        {1, "\xc3\x89mile", {"\xc3\x89mile", "Anna", "O'Brien; DROP TABLE person"}},
        {99, "Nobody", {"\xc3\x89mile", "Anna", "O'Brien; DROP TABLE person"}},  // no such person: nothing changes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An unknown person is not an error; the call succeeds and changes no row.
        auto renamed = cat.rename_person(c.person, c.name);
        ASSERT_TRUE(renamed) << renamed.error().text();
        EXPECT_EQ(query_texts(cat.conn(), "SELECT name FROM person ORDER BY id"), c.names);
    }
    // Two people of one name stay two entries of the list, each with its own face.
    ASSERT_TRUE(cat.rename_person(1, "Anna"));
    // An entry holds the id, the name, the number of photos and a photo to show. The counts are
    // equal and all three are named, so the id settles the order.
    const std::vector<PersonEntry> expected = {{1, "Anna", 1, a}, {2, "Anna", 1, b}, {3, "O'Brien; DROP TABLE person", 1, a}};
    EXPECT_EQ(cat.people(), expected);
}

TEST_F(Faces, PeopleComeByPhotosThenNamedThenId) {
    std::vector<std::int64_t> photos;
    for (int i = 0; i < 4; ++i) photos.push_back(photo("/p/" + std::to_string(i) + ".jpg"));
    const std::int64_t trashed = photo("/p/t.jpg", "image", 1);
    exec(cat.conn(), "INSERT INTO person(id, name) VALUES (1, ''), (2, ''), (3, 'Cy'), (4, ''), (5, 'Hid'), (6, 'Old')");
    // The boxes are all the same size, so size cannot influence which photo an entry shows.
    auto put = [&](std::int64_t person, std::int64_t photo_id, int hidden = 0) {
        exec_with("INSERT INTO face(photo, person, box, vector, hidden) VALUES (?1, ?2, '[0,0,0.1,0.1]', x'', ?3)",
                  photo_id, person, hidden);
    };
    // 4: three photos (one twice); 3 (named) and 2: two each; 1: two photos, one in the trash; 5: hidden only.
    put(4, photos[0]), put(4, photos[1]), put(4, photos[2]), put(4, photos[2]);
    put(2, photos[1]), put(2, photos[3]);
    put(3, photos[2]), put(3, photos[3]);
    put(1, photos[0]), put(1, trashed);
    put(5, photos[0], 1);
    // Person 4 has four faces but counts three photos, since two faces share one. Person 3 comes
    // before 2 on an equal count because it has a name. Persons 5 and 6 have no visible face and
    // do not appear. The photo shown is the earliest of the person's visible ones.
    const std::vector<PersonEntry> expected = {
        {4, "", 3, photos[0]},
        {3, "Cy", 2, photos[2]},
        {2, "", 2, photos[1]},
        {1, "", 1, photos[0]},
    };
    EXPECT_EQ(cat.people(), expected);
}

TEST_F(Faces, CoverIsTheLargestVisibleFaceOutsideTheTrash) {
    const std::int64_t a = photo("/p/a.jpg"), b = photo("/p/b.jpg"), t = photo("/p/t.jpg", "image", 1);
    exec(cat.conn(), "INSERT INTO person(id) VALUES (1), (2), (3)");
    auto put = [&](std::int64_t person, std::int64_t photo_id, const char* box, int hidden = 0) {
        exec_with("INSERT INTO face(photo, person, box, hidden) VALUES (?1, ?2, ?3, ?4)", photo_id, person, box, hidden);
    };
    // Person 1's areas are 0.04 here, 0.09 in b, 0.81 in the trash and 0.64 hidden. The two
    // largest do not qualify, so b wins.
    put(1, a, "[0.1,0.1,0.2,0.2]");
    // The extra spaces must not stop the box from being read.
    put(1, b, " [0.5, 0.25, 0.3, 0.3] ");
    put(1, t, "[0,0,0.9,0.9]");
    put(1, a, "[0,0,0.8,0.8]", 1);
    // Three numbers instead of four, and below that a text in place of a number: neither is a
    // usable box, so these people have no cover. Person 4 does not exist and gives the same
    // answer.
    put(2, a, "[0.1,0.1,0.2]");
    put(3, a, "[0.1,0.1,0.2,\"x\"]");
    EXPECT_EQ(cat.person_cover_face(1), (CoverFace{b, "/p/b.jpg", {0.5f, 0.25f, 0.3f, 0.3f}}));
    EXPECT_EQ(cat.person_cover_face(2), std::nullopt);
    EXPECT_EQ(cat.person_cover_face(3), std::nullopt);
    EXPECT_EQ(cat.person_cover_face(4), std::nullopt);
}

TEST_F(Faces, PeopleSwitchIsOnOnlyForExactlyOne) {
    struct Case {
        std::optional<std::string> value;  // none: stored NULL
        bool on;
    };
    // With no stored setting at all, the switch is off.
    EXPECT_FALSE(cat.people_enabled());
    for (const Case& c : {Case{"true", false}, Case{"01", false}, Case{"1 ", false}, Case{std::nullopt, false},
                          Case{"0", false}, Case{"1", true}}) {
        // Replacing keeps a single row for the key, so a case never sees an earlier value. A
        // missing value is bound as NULL.
        exec_with("INSERT OR REPLACE INTO meta(key, value) VALUES ('people', ?1)", c.value);
        EXPECT_EQ(cat.people_enabled(), c.on) << c.value.value_or("NULL");
    }
}

TEST_F(Faces, EmbeddingsRoundTripAndAShortTailIsIgnored) {
    const std::int64_t a = photo("/p/a.jpg"), b = photo("/p/b.jpg");
    ASSERT_TRUE(cat.store_embedding(a, "clip-vit-b32", std::vector<float>{0.25f, -1.0f, 3.5f}));
    ASSERT_TRUE(cat.store_embedding(a, "clip-vit-b32", std::vector<float>{0.5f}));  // replaces
    // A vector without floats is still stored, under a model of its own, and is read back as an
    // empty vector.
    ASSERT_TRUE(cat.store_embedding(a, "other", std::vector<float>{}));
    // 10 bytes: two floats and two bytes left over.
    exec_with("INSERT INTO embedding(photo, model, rev, vector) VALUES (?1, 'clip-vit-b32', 1, x'0000803F0000004001FF')", b);
    auto rows = cat.embeddings("clip-vit-b32");
    // Sorted first, so the test does not depend on the order in which the rows are returned.
    std::sort(rows.begin(), rows.end());
    using Rows = std::vector<std::pair<std::int64_t, std::vector<float>>>;
    // The bytes 0000803F and 00000040 are 1.0 and 2.0; the last two cannot form a float and are
    // dropped, while the rest of the row is kept.
    EXPECT_EQ(rows, (Rows{{a, {0.5f}}, {b, {1.0f, 2.0f}}}));
    EXPECT_EQ(cat.embeddings("other"), (Rows{{a, {}}}));
    // Storing a second time for the same photo and model replaced the row, and its rev is still 1.
    EXPECT_EQ(query_texts(cat.conn(), "SELECT CAST(rev AS TEXT) FROM embedding WHERE model = 'clip-vit-b32' ORDER BY photo"),
              (std::vector<std::string>{"1", "1"}));
    // A row that is no BLOB is left out.
    exec_with("INSERT INTO embedding(photo, model, rev, vector) VALUES (?1, 'other', 1, 'text')", b);
    // The good row of the same model is still returned, so one bad row does not fail the whole
    // read.
    EXPECT_EQ(cat.embeddings("other"), (Rows{{a, {}}}));
}

}  // namespace
