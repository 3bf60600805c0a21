/*
 * Checks the photo counts, folder and date trees and exposure ranges that a catalog reports. The
 * fixture tests insert photo rows with chosen columns and then query the catalog, which leaves
 * photos in the trash out of everything but their own count. The two table tests skip the database
 * and give the tree builders lists of paths or days with counts. Times are taken relative to a
 * fixed clock, so the expected figures do not depend on the day of the run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "catalog_fixture.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/sidebar.hpp"
#include "vantorel/catalog/tree.hpp"

namespace vantorel::catalog {
// GoogleTest finds this through the namespace of its argument, so it has to stand beside the node
// type; a failed comparison then prints the nested tree instead of raw bytes.
void PrintTo(const DateNode& n, std::ostream* out) {
    *out << n.key << " '" << n.label << "' " << n.count << " [";
    // The comma joins both outputs into one statement, so the separator follows each child without
    // braces. The recursion ends at a node without children.
    for (const DateNode& c : n.children) PrintTo(c, out), *out << "; ";
    *out << "]";
}
void PrintTo(const FolderNode& n, std::ostream* out) {
    *out << n.path << " '" << n.name << "' " << n.count << " [";
    for (const FolderNode& c : n.children) PrintTo(c, out), *out << "; ";
    *out << "]";
}
}  // namespace vantorel::catalog

namespace {

using namespace vantorel;
using namespace vantorel::catalog;
using namespace vantorel::catalog::test;
using Days = std::vector<std::pair<std::string, std::int64_t>>;
using Folders = std::vector<std::pair<std::string, std::int64_t>>;
using Roots = std::vector<std::string>;

constexpr std::int64_t kNow = kFixedNow;
// 24 * 60 * 60 * 1000 milliseconds.
constexpr std::int64_t kDayMs = 86'400'000;

using SidebarTest = CatalogTest;

TEST_F(SidebarTest, AnEmptyCatalogHasZeroCountsAndNoTrees) {
    auto counts = cat.sidebar_counts();
    ASSERT_TRUE(counts) << counts.error().text();
    EXPECT_EQ(*counts, SidebarCounts{});
    EXPECT_EQ(cat.folder_counts().value(), std::vector<FolderCount>{});
    EXPECT_EQ(cat.folder_tree().value(), std::vector<FolderNode>{});
    EXPECT_EQ(cat.day_counts().value(), DayCounts{});
    // The ranges come back without an error wrapper: a range that cannot be given is simply
    // absent.
    EXPECT_EQ(cat.exif_ranges(), ExifRanges{});
}

TEST_F(SidebarTest, CountsOfTheFixedSources) {
    add_photo(cat.conn(), 1, "added, batch, favorite, day", fmt::format("{}, 2, 1, '1999-03-15'", kNow - 1000));
    // One day too old for the seven-day window, in the older batch, and one day off the
    // anniversary of the fixed date, so this photo adds only to the total and the edited count.
    add_photo(cat.conn(), 2, "added, batch, edited, day", fmt::format("{}, 1, 1, '2023-03-14'", kNow - 8 * kDayMs));
    add_photo(cat.conn(), 3, "added, batch, day", fmt::format("{}, 2, '2020-03-15'", kNow - 7 * kDayMs));
    // In the trash: counted only there, even for the newest batch and today's day.
    add_photo(cat.conn(), 4, "added, batch, favorite, edited, day, trashed",
              fmt::format("{}, 9, 1, 1, '2025-03-15', 1", kNow));
    auto counts = cat.sidebar_counts();
    ASSERT_TRUE(counts) << counts.error().text();
    // The total is 3. Photos 1 and 3 make up the three 2s: added within seven days, with exactly
    // seven still counting, in batch 2, the newest outside the trash, and dated 15 March. The
    // three 1s are one favorite, one edited and one trashed photo.
    EXPECT_EQ(*counts, (SidebarCounts{3, 2, 2, 1, 1, 2, 1}));
    EXPECT_EQ(cat.folder_counts().value(), (std::vector<FolderCount>{{"/p", "p", 3}}));
    // Days come newest first, not in the order of insertion.
    EXPECT_EQ(cat.day_counts().value(), (DayCounts{{{"2023-03-14", 1}, {"2020-03-15", 1}, {"1999-03-15", 1}}, 0}));
}

TEST_F(SidebarTest, ACountThatFailsFailsTheCall) {
    // Breaks just the query that reads this column; the whole call has to fail rather than give a
    // zero that looks like a real count.
    exec(cat.conn(), "ALTER TABLE photo RENAME COLUMN edited TO was_edited");
    auto counts = cat.sidebar_counts();
    ASSERT_FALSE(counts);
    EXPECT_EQ(counts.error().text(), "sqlite error: no such column: edited");
}

TEST_F(SidebarTest, FolderCountsNameTheLastComponent) {
    const char* folders[] = {"/photos", "/photos/2024/", "/", "/a/..", "rel/x/.", "/photos/2024/trip"};
    for (int i = 0; i < 6; ++i) add_photo(cat.conn(), i + 1, "folder", fmt::format("'{}'", folders[i]));
    add_photo(cat.conn(), 7, "folder", "'/photos'");
    add_photo(cat.conn(), 8, "folder, trashed", "'/gone', 1");
    // The path stays as stored while the name is its last usable component: a trailing "/" or "/."
    // is passed over, and "/" and "/a/.." are shown whole. Photos 1 and 7 share "/photos", hence
    // 2; the trashed photo's folder is not listed.
    EXPECT_EQ(cat.folder_counts().value(), (std::vector<FolderCount>{{"/", "/", 1},
                                                                    {"/a/..", "/a/..", 1},
                                                                    {"/photos", "photos", 2},
                                                                    {"/photos/2024/", "2024", 1},
                                                                    {"/photos/2024/trip", "trip", 1},
                                                                    {"rel/x/.", "x", 1}}));
    // X'FF' is not valid UTF-8. One such folder fails both calls, whereas an unreadable root path
    // is merely skipped, as the next test shows.
    exec(cat.conn(), "INSERT INTO photo(path, name, name_key, ext, folder, kind, added) "
                     "VALUES ('/q/x', 'x', 'x', 'jpg', CAST(X'FF' AS TEXT), 'image', 0)");
    EXPECT_FALSE(cat.folder_counts());
    EXPECT_FALSE(cat.folder_tree());
}

TEST_F(SidebarTest, FolderTreeUnderTheRoots) {
    const std::pair<const char*, int> folders[] = {
        {"/photos", 2}, {"/photos/2024", 3}, {"/photos/2024/trip", 4}, {"/elsewhere/x", 1}};
    // Runs on across both loops, because the ids of the photos must differ between folders too.
    int id = 0;
    for (const auto& [folder, n] : folders)
        for (int i = 0; i < n; ++i) add_photo(cat.conn(), ++id, "folder", fmt::format("'{}'", folder));
    // A trailing slash, a root without photos and a path that is not text: the first is trimmed
    // and the other two yield no node.
    exec(cat.conn(), "INSERT INTO root(path) VALUES ('/photos/'), ('/empty'), (X'FF')");
    auto tree = cat.folder_tree();
    ASSERT_TRUE(tree) << tree.error().text();
    const FolderNode trip{"/photos/2024/trip", "trip", {}, 4};
    const FolderNode year{"/photos/2024", "2024", {trip}, 7};
    // Counts add up towards the root: 4 in trip, 4 + 3 = 7 in 2024, 7 + 2 = 9 in photos. A folder
    // under no root becomes a top-level node after the roots.
    EXPECT_EQ(*tree, (std::vector<FolderNode>{{"/photos", "photos", {year}, 9}, {"/elsewhere/x", "x", {}, 1}}));
}

TEST(FolderTree, Cases) {
    struct Case {
        const char* name;
        Roots roots;
        Folders folders;
        std::vector<FolderNode> want;
    };
    // In the sorting case alpha and Alpha compare equal and keep their input order. The accented
    // names are compared after lowering the capital too: "a" comes before "t", although by raw
    // bytes the capital would come first. Some literals are split in two because a following "a"
    // or "0" would be read as part of the hex escape.
    const Case cases[] = {
        {"nested roots: the longest wins",
         {"/a", "/a/b"},
         {{"/a/b/c", 2}, {"/a/x", 1}},
         {{"/a", "a", {{"/a/x", "x", {}, 1}}, 1}, {"/a/b", "b", {{"/a/b/c", "c", {}, 2}}, 2}}},
        {"/a/bc is not under /a/b", {"/a/b"}, {{"/a/bc", 1}}, {{"/a/bc", "bc", {}, 1}}},
        {"another separator is no level", {"/a"}, {{"/a\\b", 1}, {"/a/c\\d", 1}},
         {{"/a", "a", {{"/a/c\\d", "c\\d", {}, 1}}, 1}, {"/a\\b", "a\\b", {}, 1}}},
        {"doubled separators make no level", {"/r"}, {{"/r//s", 1}}, {{"/r", "r", {{"/r/s", "s", {}, 1}}, 1}}},
        {"case-insensitive stable sort",
         {"/r"},
         {{"/r/Beta", 1}, {"/r/alpha", 2}, {"/r/Alpha", 3}, {"/r/\xC3\x89t\xC3\xA9", 4}, {"/r/\xC3\xA9" "a", 5}},
         {{"/r",
           "r",
           {{"/r/alpha", "alpha", {}, 2},
            {"/r/Alpha", "Alpha", {}, 3},
            {"/r/Beta", "Beta", {}, 1},
            {"/r/\xC3\xA9" "a", "\xC3\xA9" "a", {}, 5},
            {"/r/\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9", {}, 4}},
           15}}},
        {"equal roots: the later one", {"/a/", "/a"}, {{"/a/b", 1}}, {{"/a", "a", {{"/a/b", "b", {}, 1}}, 1}}},
        {"the root /", {"/"}, {{"/x", 1}}, {{"", "/", {{"/x", "x", {}, 1}}, 1}}},
        {"no folders", {"/a"}, {}, {}},
    };
    // EXPECT lets the remaining rows run after a failure, and the name tells which one failed.
    for (const Case& c : cases) EXPECT_EQ(tree::folder_tree(c.roots, c.folders), c.want) << c.name;
}

TEST(DateTree, Cases) {
    struct Case {
        const char* name;
        Days days;
        std::vector<DateNode> want;
    };
    // The text is cut by byte position: four bytes for the year, seven for the month key, and the
    // rest for the day. Month 13 is labelled December, 00 or x5 January, and a missing day counts
    // as 1. Texts under seven bytes, or with a character lying across a cut, are skipped. Only
    // neighbouring entries share a node, so the input must already be sorted by date to get one
    // node per year.
    const Case cases[] = {
        {"sums upward, newest first",
         {{"2024-05-17", 2}, {"2024-05-02", 3}, {"2023-12-31", 1}},
         {{"2024", "2024", {{"2024-05", "May", {{"2024-05-17", "May 17", {}, 2}, {"2024-05-02", "May 2", {}, 3}}, 5}}, 5},
          {"2023", "2023", {{"2023-12", "December", {{"2023-12-31", "Dec 31", {}, 1}}, 1}}, 1}}},
        {"month 13 and month 00",
         {{"2024-13-01", 1}, {"2024-00-05", 1}},
         {{"2024", "2024",
           {{"2024-13", "December", {{"2024-13-01", "Dec 1", {}, 1}}, 1},
            {"2024-00", "January", {{"2024-00-05", "Jan 5", {}, 1}}, 1}},
           2}}},
        {"seven bytes", {{"2024-05", 4}}, {{"2024", "2024", {{"2024-05", "May", {{"2024-05", "May 1", {}, 4}}, 4}}, 4}}},
        {"short and split texts skipped",
         {{"2024-0", 1}, {"2024\xC3\xA9" "05-01", 1}, {"2024-x5-+9", 2}},
         {{"2024", "2024", {{"2024-x5", "January", {{"2024-x5-+9", "Jan 9", {}, 2}}, 2}}, 2}}},
        {"a year that reappears starts a new node",
         {{"2024-01-01", 1}, {"2023-01-01", 1}, {"2024-02-01", 1}},
         {{"2024", "2024", {{"2024-01", "January", {{"2024-01-01", "Jan 1", {}, 1}}, 1}}, 1},
          {"2023", "2023", {{"2023-01", "January", {{"2023-01-01", "Jan 1", {}, 1}}, 1}}, 1},
          {"2024", "2024", {{"2024-02", "February", {{"2024-02-01", "Feb 1", {}, 1}}, 1}}, 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(tree::date_tree(c.days), c.want) << c.name;
}

TEST_F(SidebarTest, DayCountsSkipUnreadableDays) {
    add_photo(cat.conn(), 1, "day", "'2024-05-17'");
    add_photo(cat.conn(), 2, "day", "CAST(X'FF' AS TEXT)");
    add_photo(cat.conn(), 3, "day", "''");
    add_photo(cat.conn(), 4);
    add_photo(cat.conn(), 5, "day, trashed", "NULL, 1");
    // Photos 2 to 4 have a byte that is not UTF-8, an empty text and no day given, and photo 5 is
    // in the trash. None of them yields a day, and the second figure is 2, so not every row
    // without a listed day adds to it.
    EXPECT_EQ(cat.day_counts().value(), (DayCounts{{{"2024-05-17", 1}}, 2}));
}

TEST_F(SidebarTest, ExposureRangesWithoutAnyAperture) {
    add_photo(cat.conn(), 1, "iso, focal", "100, 35.5");
    add_photo(cat.conn(), 2, "iso, focal, aperture", "3200, 200, 0");
    add_photo(cat.conn(), 3, "iso, aperture", "50, 1.4");
    add_photo(cat.conn(), 4, "trashed, aperture", "1, 1.2");
    // Leaves an aperture of 0 and the trashed photo's 1.2, neither of which may open a range.
    exec(cat.conn(), "UPDATE photo SET aperture = NULL WHERE id = 3");
    // The order is ISO, aperture, focal length. ISO 50 still comes from photo 3, since a missing
    // value in one column does not drop the photo from the others.
    EXPECT_EQ(cat.exif_ranges(), (ExifRanges{ValueRange{50, 3200}, std::nullopt, ValueRange{35.5, 200}}));
    // A column whose query fails has no range; the others are still given.
    exec(cat.conn(), "ALTER TABLE photo RENAME COLUMN iso TO old_iso");
    EXPECT_EQ(cat.exif_ranges(), (ExifRanges{std::nullopt, std::nullopt, ValueRange{35.5, 200}}));
}

}  // namespace
