/*
 * Checks how unknown paths are picked from a list, and how paths become text. Each call moves the
 * shared span past what it has looked at and records texts in `seen`, so repeated calls walk the
 * list once and end with an empty result.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vantorel/catalog/path_filter.hpp"

namespace {

using namespace vantorel::catalog;
namespace fs = std::filesystem;

TEST(NextUnknownPath, GivesEachNewPathOnceAndSkipsKnownOnes) {
    const std::vector<fs::path> given = {"/p/a.jpg", "/p/b.jpg", "/p/a.jpg", "/p/known.jpg", "/p/c.jpg",
                                         "/p/b.jpg", std::string("/p/\xFF.jpg"), "/p/\xEF\xBF\xBD.jpg"};
    const std::unordered_set<std::string> known = {"/p/known.jpg", "/p/c.jpg"};
    std::unordered_set<std::string> seen;
    std::span<const fs::path> remaining(given);
    std::vector<fs::path> got;
    while (auto next = next_unknown_path(remaining, seen, known)) got.push_back(*next);
    // The last two paths differ in bytes but have the same text: the 0xFF byte becomes U+FFFD,
    // which the other name already holds. The second therefore counts as a repeat.
    EXPECT_EQ(got, (std::vector<fs::path>{"/p/a.jpg", "/p/b.jpg", std::string("/p/\xFF.jpg")}));
    EXPECT_TRUE(remaining.empty());
    EXPECT_EQ(seen, (std::unordered_set<std::string>{"/p/a.jpg", "/p/b.jpg", "/p/known.jpg", "/p/c.jpg",
                                                     "/p/\xEF\xBF\xBD.jpg"}));
}

TEST(NextUnknownPath, StopsRightAfterThePathItGives) {
    const std::vector<fs::path> given = {"/p/known.jpg", "/p/a.jpg", "/p/b.jpg"};
    std::unordered_set<std::string> seen;
    std::span<const fs::path> remaining(given);
    EXPECT_EQ(next_unknown_path(remaining, seen, {"/p/known.jpg"}), fs::path("/p/a.jpg"));
    // Three paths went in; the known one is skipped, the next returned, and one is left for a
    // later call.
    EXPECT_EQ(remaining.size(), 1u);
}

TEST(PathText, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(path_text(std::string("/a/\xC3\xA9\xFF")), "/a/\xC3\xA9\xEF\xBF\xBD");
    EXPECT_EQ(path_text("rel/x.jpg"), "rel/x.jpg");
}

}  // namespace
