/*
 * Exercises how the catalog groups photos into stacks. The stack column holds the id of the top
 * photo, for the top itself as well as for the other members, and null for a loose photo. A test
 * inserts rows directly, calls the catalog, and compares the id-to-stack map of the whole table,
 * so a change to an uninvolved photo shows up too. Stacking and unstacking return the earlier
 * stack values, which restore_stacks takes to undo the change.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "catalog_fixture.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/stacks.hpp"

namespace {

using namespace vantorel;
using namespace vantorel::catalog;
using namespace vantorel::catalog::test;
using vantorel::testing::TempDir;
using Ids = std::vector<std::int64_t>;
using Stacks = std::map<std::int64_t, std::optional<std::int64_t>>;

class StacksTest : public ::testing::Test {
protected:
    TempDir dir;
    // Must stay below dir: members are initialised in declaration order, and the path comes from
    // dir.
    Catalog cat = open_or_fail(dir / "catalog.sqlite");

    // Inserts a row by plain SQL, so a test can set up states directly, such as a stack whose top
    // does not exist. The path ends in the id, as in "/p/7.jpg#7", so photos with the same folder
    // and name still differ in path. name_key gets the name unchanged, without case folding.
    void photo(std::int64_t id, std::optional<std::int64_t> stack = std::nullopt, std::string_view name = "",
               std::string_view kind = "image", std::string_view folder = "/p", bool trashed = false,
               std::optional<std::int64_t> copy_of = std::nullopt) {
        auto stmt = cat.conn().prepare(
            "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added, stack, trashed, copy_of) "
            "VALUES (?1, ?2, ?3, ?3, 'x', ?4, ?5, 0, ?6, ?7, ?8)");
        ASSERT_TRUE(stmt);
        const std::string n = name.empty() ? fmt::format("{}.jpg", id) : std::string(name);
        ASSERT_TRUE(stmt->bind_all(id, fmt::format("{}/{}#{}", folder, n, id), n, folder, kind, stack,
                                   static_cast<std::int64_t>(trashed), copy_of));
        auto ran = stmt->run();
        ASSERT_TRUE(ran) << ran.error().text();
    }

    Stacks stacks() {
        Stacks out;
        auto stmt = cat.conn().prepare("SELECT id, stack FROM photo ORDER BY id");
        while (*stmt->step()) out[*stmt->integer(0)] = *stmt->optional_integer(1);
        return out;
    }

    // Lets a test compare changes without depending on the order in which the catalog lists them.
    static std::vector<StackChange> sorted(std::vector<StackChange> changes) {
        std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.photo < b.photo; });
        return changes;
    }
};

constexpr std::nullopt_t none = std::nullopt;

TEST(IdList, JoinsDecimalIdsWithCommas) {
    const std::int64_t ids[] = {3, 17, -42};
    EXPECT_EQ(id_list(ids), "3,17,-42");
    EXPECT_EQ(id_list({}), "");
}

TEST_F(StacksTest, StackingFewerThanTwoChangesNothing) {
    photo(1);
    const std::int64_t one[] = {1};
    auto changes = cat.stack_photos(one);
    ASSERT_TRUE(changes);
    EXPECT_TRUE(changes->empty());
    EXPECT_EQ(stacks(), (Stacks{{1, none}}));
}

TEST_F(StacksTest, StackingTwoAndRestoring) {
    photo(1);
    photo(2);
    const std::int64_t ids[] = {1, 2};
    auto changes = cat.stack_photos(ids);
    ASSERT_TRUE(changes) << changes.error().text();
    // The first id passed becomes the top, so both rows now hold 1.
    EXPECT_EQ(stacks(), (Stacks{{1, 1}, {2, 1}}));
    EXPECT_EQ(sorted(*changes), (std::vector<StackChange>{{1, none}, {2, none}}));
    ASSERT_TRUE(cat.restore_stacks(*changes));
    EXPECT_EQ(stacks(), (Stacks{{1, none}, {2, none}}));
}

TEST_F(StacksTest, StackingATopFirstKeepsItsWholeStack) {
    photo(1, 1);
    photo(2, 1);
    photo(3, 1);
    photo(4);
    const std::int64_t ids[] = {1, 4};
    auto changes = cat.stack_photos(ids);
    ASSERT_TRUE(changes);
    EXPECT_EQ(stacks(), (Stacks{{1, 1}, {2, 1}, {3, 1}, {4, 1}}));
    // The list covers the whole stack involved, so photos 1, 2 and 3 are in it although their
    // value ends up the same.
    EXPECT_EQ(changes->size(), 4u);
}

TEST_F(StacksTest, StackingATopUnderAnotherPhotoRepairsTheOldStack) {
    photo(1, 1);
    photo(2, 1);
    photo(3, 1);
    photo(4);
    const std::int64_t ids[] = {4, 1};
    auto changes = cat.stack_photos(ids);
    ASSERT_TRUE(changes);
    // Photo 4 comes first, so it becomes the top and takes 1 along. Photos 2 and 3 still pointed
    // at 1, which has left, so 2 becomes their new top.
    EXPECT_EQ(stacks(), (Stacks{{1, 4}, {2, 2}, {3, 2}, {4, 4}}));
    ASSERT_TRUE(cat.restore_stacks(*changes));
    EXPECT_EQ(stacks(), (Stacks{{1, 1}, {2, 1}, {3, 1}, {4, none}}));
}

TEST_F(StacksTest, AStackLeftWithOneMemberIsDissolved) {
    photo(1, 1);
    photo(2, 1);
    photo(4);
    const std::int64_t ids[] = {4, 1};
    ASSERT_TRUE(cat.stack_photos(ids));
    // Photo 2 would be alone in its old stack, so its value is cleared instead of pointing at
    // itself.
    EXPECT_EQ(stacks(), (Stacks{{1, 4}, {2, none}, {4, 4}}));
}

TEST_F(StacksTest, UnstackingOneMemberDissolvesTheWholeStack) {
    for (int i = 1; i <= 5; ++i) photo(i, 1);
    photo(6);
    const std::int64_t ids[] = {3};
    auto changes = cat.unstack(ids);
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->size(), 5u);
    EXPECT_EQ(stacks(), (Stacks{{1, none}, {2, none}, {3, none}, {4, none}, {5, none}, {6, none}}));
    ASSERT_TRUE(cat.restore_stacks(*changes));
    EXPECT_EQ(stacks(), (Stacks{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, none}}));

    const std::int64_t loose[] = {6};
    auto own = cat.unstack(loose);
    ASSERT_TRUE(own);
    // Unstacking a loose photo still reports it, with null as its earlier value.
    EXPECT_EQ(*own, (std::vector<StackChange>{{6, none}}));
}

TEST_F(StacksTest, StackSizeCountsMembersNotInTheTrash) {
    photo(1, 1);
    photo(2, 1, "", "image", "/p", true);
    photo(3, 3, "", "image", "/p", true);
    EXPECT_EQ(cat.stack_size(1), 1);
    EXPECT_EQ(cat.stack_size(3), 0);
    EXPECT_EQ(cat.stack_size(99), 0);
}

TEST_F(StacksTest, StackSizesAreTheSizesOfEachListedStackInOneRead) {
    photo(1, 1);
    photo(2, 1);
    photo(3, 1, "", "image", "/p", true);
    photo(4, 4, "", "image", "/p", true);
    photo(5, 5);
    photo(6, 5);
    photo(7, 7);
    photo(8);
    const std::int64_t listed[] = {5, 1, 4, 99};
    auto sizes = cat.stack_sizes(listed);
    ASSERT_TRUE(sizes) << sizes.error().text();
    // Stack 1 has three members with one in the trash, which gives 2. Stack 4 has just a trashed
    // one and 99 does not exist, yet both get an entry of 0; stack 7 was not asked for and is
    // absent.
    EXPECT_EQ(*sizes, (std::unordered_map<std::int64_t, std::int64_t>{{1, 2}, {4, 0}, {5, 2}, {99, 0}}))
        << "only the listed stacks, trashed members not counted";
    for (const std::int64_t s : listed) EXPECT_EQ(sizes->at(s), cat.stack_size(s)) << s;
    auto none_listed = cat.stack_sizes({});
    ASSERT_TRUE(none_listed);
    EXPECT_TRUE(none_listed->empty());
    ASSERT_TRUE(cat.conn().exec("ALTER TABLE photo RENAME TO photo_gone"));
    EXPECT_FALSE(cat.stack_sizes(listed)) << "a failed read is the error";
}

TEST_F(StacksTest, AutoStackPairsRawFilesWithSameStemPictures) {
    photo(1, none, "DSC_1.NEF", "raw");
    photo(2, none, "dsc_1.JPG", "image");
    photo(3, none, "DSC_1.edit.jpg", "image");
    photo(4, none, "DSC_1.MOV", "video");
    photo(5, none, "a.cr3", "raw");
    photo(6, none, "a.dng", "raw");
    photo(7, none, "DSC_1.jpg", "image", "/other");
    photo(8, none, "DSC_1.jpg", "image", "/p", false, 2);
    // Just 1 and 2 pair up, with the raw file on top and case ignored. Photo 3 has the stem
    // "DSC_1.edit", 4 is a video, 5 and 6 are both raw, 7 is in another folder and 8 is a copy of
    // 2.
    ASSERT_TRUE(cat.auto_stack_folder("/p", {1, 5, 6}));
    EXPECT_EQ(stacks(), (Stacks{{1, 1}, {2, 1}, {3, none}, {4, none}, {5, none}, {6, none}, {7, none}, {8, none}}));
}

TEST_F(StacksTest, AutoStackNeedsANewMemberAndKeepsExistingStacks) {
    photo(10, none, "x.arw", "raw");
    photo(11, 7, "x.jpg", "image");
    photo(12, 12, "y.arw", "raw");
    photo(13, none, "y.jpg", "image");
    photo(14, none, "z.arw", "raw");
    photo(15, none, "z.jpg", "image");
    photo(16, none, "\xC3\x84.arw", "raw");
    photo(17, none, "\xC3\xA4.jpg", "image");
    // The ids are the new photos. 11 keeps the stack it is already in, 13 joins the existing stack
    // of 12, and 14 and 15 stay loose because neither is listed. 16 and 17 differ in the case of a
    // non-ASCII letter and still match.
    ASSERT_TRUE(cat.auto_stack_folder("/p", {11, 13, 16}));
    EXPECT_EQ(stacks(), (Stacks{{10, 10}, {11, 7}, {12, 12}, {13, 12}, {14, none}, {15, none}, {16, 16}, {17, 16}}));
    ASSERT_TRUE(cat.auto_stack_folder("/p", {}));
}

// A stack value that is not a number fails the reads that stacking and unstacking start with,
// which then change nothing.
TEST_F(StacksTest, AnUnreadableStackFailsInsteadOfBeingLeftOut) {
    photo(1, 1);
    photo(2, 1);
    photo(3);
    exec(cat.conn(), "PRAGMA foreign_keys = OFF; UPDATE photo SET stack = 'one' WHERE id = 2; PRAGMA foreign_keys = ON;");
    const Ids ids{1, 2, 3};
    const Ids stacks_before{1};
    auto of = cat.stacks_of(ids);
    ASSERT_FALSE(of);
    EXPECT_EQ(of.error().kind(), CatalogError::Kind::Sqlite);
    auto snapshot = cat.stack_snapshot(Ids{2}, stacks_before);
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error().kind(), CatalogError::Kind::Sqlite);
    // Reads the values as text because stacks() expects integers and could not read 'one'. ifnull
    // is needed since joining null with || gives null for the whole row.
    const auto before = query_texts(cat.conn(), "SELECT id || ':' || ifnull(stack, '-') FROM photo ORDER BY id");
    EXPECT_FALSE(cat.stack_photos(Ids{3, 2}));
    EXPECT_FALSE(cat.unstack(Ids{2}));
    EXPECT_EQ(query_texts(cat.conn(), "SELECT id || ':' || ifnull(stack, '-') FROM photo ORDER BY id"), before);
}

TEST_F(StacksTest, RepairGivesATopIfTheTopLeft) {
    photo(5, 9);
    photo(3, 9);
    photo(4, 9);
    const std::int64_t stack[] = {9};
    ASSERT_TRUE(cat.repair_stacks(stack));
    // No photo 9 exists, so the members need a new top. It is the lowest id, 3, although 5 was
    // inserted first.
    EXPECT_EQ(stacks(), (Stacks{{3, 3}, {4, 3}, {5, 3}}));
}

}  // namespace
