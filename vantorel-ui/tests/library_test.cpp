/*
 * Checks what App::reload_photos puts into the app's lists for a given catalog and query. A test
 * builds a catalog with real rows, changes it by SQL or sets app.query and the search state, then
 * calls reload_photos and compares the public lists, counts and trees. SQL runs on the catalog
 * file and not through the app, so a change shows in the app after the next reload and not before.
 * The tests also cover what a reload must leave alone, and what it gives when the photo table
 * cannot be read.
 */
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vantorel/contract/log.hpp"
#include "vantorel/testing/app_fixture.hpp"

namespace vantorel::ui_test {
namespace {

using Names = std::vector<std::string>;
using Ids = std::vector<std::int64_t>;

// Keeps the list's order, so a comparison with a Names value checks the sorting as well as the
// members.
Names names_of(const ui::App& app) {
    Names out;
    for (const auto& p : app.photos) out.push_back(p.name);
    return out;
}

// Rows written straight into the photo table: an id, a folder, a capture day (or none) and the
// columns given.
void add_rows(const Library& lib, std::int64_t first, int count, const std::string& day_sql,
              const std::string& extra_columns = "", const std::string& extra_values = "") {
    // The recursive query counts i from first to first + count - 1: first 1 and count 70 give ids
    // 1 to 70. The seed row comes out whatever the bound is, so count has to be at least 1.
    // day_sql is spliced in as an SQL expression worked out for each row, so it may use i, and a
    // literal day needs its own quotes. The two extra texts each begin with a comma because they
    // continue a list.
    exec_sql(lib.catalog,
             fmt::format("WITH RECURSIVE n(i) AS (SELECT {0} UNION ALL SELECT i + 1 FROM n WHERE i < {1}) "
                         "INSERT INTO photo(id, path, name, name_key, ext, folder, kind, added, day{2}) "
                         "SELECT i, '/rows/IMG_' || i || '.jpg', 'IMG_' || i || '.jpg', 'img_' || i, 'jpg', '/rows', "
                         "'image', i, {3}{4} FROM n",
                         first, first + count - 1, extra_columns, day_sql, extra_values));
}

// The log lines of one module while it lives.
class LogCapture {
public:
    // Adds a sink to the logger that log::get hands out for the module, so lines written by the
    // app's own code through that logger land in text_.
    explicit LogCapture(const std::string& module) : logger_(log::get(module)) {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(text_);
        // Level, a space, then the message: the tests search for "error " followed by the text.
        sink->set_pattern("%l %v");
        logger_->sinks().push_back(sink);
    }
    // Takes off the last sink, so captures on one module have to end in the reverse order of their
    // start, and nobody else may add a sink in between. Without this the logger, which can outlive
    // the capture, would keep a sink that writes to a destroyed stream.
    ~LogCapture() { logger_->sinks().pop_back(); }
    std::string text() const { return text_.str(); }

private:
    // The sink holds a reference to this stream. The destructor's body runs before the members go,
    // so the sink is off the logger by then.
    std::ostringstream text_;
    std::shared_ptr<spdlog::logger> logger_;
};

// In description mode reload_photos lists the photos of the last result, in its order, after the
// other filters. The result carries the text it answers, and it counts only when that text equals
// the trimmed search text.
TEST(LibraryQuery, TheDescriptionSearchOrdersTheFilteredPhotosByItsResult) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp f(harness, {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"});
    const Ids& ids = f.ids;
    const Library& lib = f.lib;
    ui::App& app = *f.app;
    ASSERT_EQ(ids.size(), 5u);
    const std::int64_t a = ids[0], b = ids[1], c = ids[2], d = ids[3], e = ids[4];
    // d is in the trash, e has no stars: the query below (one star at least) leaves both out.
    exec_sql(lib.catalog, fmt::format("UPDATE photo SET rating = 3 WHERE id IN ({}, {}, {}, {});"
                                      "UPDATE photo SET trashed = 1 WHERE id = {};",
                                      a, b, c, d, d));
    app.query.min_rating = 1;
    using Result = std::optional<std::pair<std::string, Ids>>;
    // a stands twice, d is trashed and e is unrated, so c, a, d, a, e, b comes down to c, a, b.
    // That order differs from the ordinary a, b, c, which shows in each case which of the two
    // paths ran.
    const Ids stored = {c, a, d, a, e, b};
    struct Case {
        const char* name;
        std::string search;
        bool describe;
        Result result;
        Names listed;
    };
    // The cases that fall back to the ordinary query, and the one with description mode off, hold
    // a stored result too. It must be ignored there: the last case stores c, yet the search for
    // "b." in the names lists b.
    const Case cases[] = {
        {"a word with blanks around it: the filtered photos in the stored order, each once", " sea ", true,
         Result{{"sea", stored}}, {"c.jpg", "a.jpg", "b.jpg"}},
        {"a tab and a no-break space trim as well", "\tsea\u00a0", true, Result{{"sea", stored}},
         {"c.jpg", "a.jpg", "b.jpg"}},
        {"a result for a longer word gives none", " sea ", true, Result{{"seaside", stored}}, {}},
        {"no result yet gives none", "sea", true, std::nullopt, {}},
        {"a blank text runs the ordinary query", "   ", true, Result{{"", {e, b}}}, {"a.jpg", "b.jpg", "c.jpg"}},
        {"an empty text runs the ordinary query", "", true, Result{{"sea", stored}}, {"a.jpg", "b.jpg", "c.jpg"}},
        {"description mode off: the text searches the names", "b.", false, Result{{"b.", {c}}}, {"b.jpg"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        app.query.search = k.search;
        app.search_state.describe_mode = k.describe;
        app.search_state.last_result = k.result;
        app.reload_photos();
        EXPECT_EQ(names_of(app), k.listed);
        EXPECT_EQ(app.query.search, k.search) << "the query keeps its text";
    }
}

// min_rating stays 3 while unrated_only is switched on. Were both conditions applied together, no
// photo could meet them; the expected list is a.jpg, the one photo that was given no rating.
TEST(LibraryQuery, UnratedOnlyWinsOverTheMinimumRating) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp f(harness, {"a.jpg", "b.jpg", "c.jpg"});
    const Ids& ids = f.ids;
    const Library& lib = f.lib;
    ui::App& app = *f.app;
    exec_sql(lib.catalog, fmt::format("UPDATE photo SET rating = 3 WHERE id = {}; UPDATE photo SET rating = 5 WHERE "
                                      "id = {};",
                                      ids[1], ids[2]));
    app.query.min_rating = 3;
    app.reload_photos();
    EXPECT_EQ(names_of(app), (Names{"b.jpg", "c.jpg"}));
    app.query.unrated_only = true;
    app.reload_photos();
    EXPECT_EQ(names_of(app), (Names{"a.jpg"}));
}

// Day 70 counted from 2024-01-01 is 2024-03-10 (31 + 29 + 10, a leap year). The newest 60 of the
// 70 begin at day 11, 2024-01-11, so ten January days are missing from the facet but still stand
// in the tree.
TEST(LibraryQuery, TheDayFacetKeepsTheNewest60DaysAndTheTreeKeepsAll) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    // The catalog is opened and closed once so that its tables exist for add_rows. The app is made
    // after the rows, so its first load sees them and no reload is needed.
    Library lib;
    { auto cat = catalog::Catalog::open(lib.catalog); }
    // 70 days from 2024-01-01 to 2024-03-10, one photo each; a newer day only in the trash; an
    // empty and a missing day.
    add_rows(lib, 1, 70, "date('2024-01-01', '+' || (i - 1) || ' days')");
    // Counted by mistake, this trashed day would come first in app.days and add a second year to
    // the tree.
    add_rows(lib, 100, 1, "'2025-06-01'", ", trashed", ", 1");
    add_rows(lib, 101, 1, "''");
    add_rows(lib, 102, 1, "NULL");
    auto made = make_app(harness, lib.options());
    ASSERT_TRUE(made);
    ui::App& app = **made;
    ASSERT_EQ(app.days.size(), 60u);
    EXPECT_EQ(app.days.front(), "2024-03-10");
    EXPECT_EQ(app.days.back(), "2024-01-11") << "the 60th newest";
    ASSERT_EQ(app.date_tree.size(), 1u);
    EXPECT_EQ(app.date_tree[0].key, "2024");
    EXPECT_EQ(app.date_tree[0].count, 70);
    ASSERT_FALSE(app.date_tree[0].children.empty());
    EXPECT_EQ(app.date_tree[0].children.back().key, "2024-01") << "older days stay reachable in the tree";
    EXPECT_EQ(app.date_tree[0].children.back().children.size(), 31u);
    EXPECT_EQ(app.undated_count, 2);
}

// The rows are chosen so that each rule shows: two photos share the 50mm lens, which must be
// listed once, and the trashed photo alone has the A7 IV and the 85mm, which must not appear. The
// keywords go in as sea, Beach and come out sorted, although no photo carries them.
TEST(LibraryQuery, TheFacetsAndListsDescribeTheWholeCatalogOutsideTheTrash) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp f(harness, {"a.jpg", "b.jpg", "c.jpg"});
    const Ids& ids = f.ids;
    const Library& lib = f.lib;
    ui::App& app = *f.app;
    EXPECT_TRUE(app.cameras.empty()) << "a catalog without cameras";
    EXPECT_TRUE(app.lenses.empty());
    EXPECT_TRUE(app.keywords.empty());
    exec_sql(lib.catalog,
             fmt::format("UPDATE photo SET camera = 'Z 8', lens = '50mm' WHERE id = {0};"
                         "UPDATE photo SET camera = 'EOS R5', lens = '50mm' WHERE id = {1};"
                         "UPDATE photo SET camera = 'A7 IV', lens = '85mm', trashed = 1 WHERE id = {2};"
                         "INSERT INTO keyword(name) VALUES ('sea'), ('Beach');",
                         ids[0], ids[1], ids[2]));
    ASSERT_TRUE(app.catalog.create_album("Trip"));
    app.query.camera = "Z 8";
    app.reload_photos();
    EXPECT_EQ(names_of(app), Names{"a.jpg"});
    EXPECT_EQ(app.cameras, (Names{"EOS R5", "Z 8"})) << "the filter does not narrow the facets";
    EXPECT_EQ(app.lenses, Names{"50mm"});
    EXPECT_EQ(app.keywords, (Names{"Beach", "sea"}));
    // The app's copies are compared with a fresh read from the catalog, then with fixed numbers,
    // so an error shared by both reads would still show.
    auto counts = app.catalog.sidebar_counts();
    ASSERT_TRUE(counts);
    EXPECT_EQ(app.sidebar_counts, *counts);
    EXPECT_EQ(app.sidebar_counts.all, 2);
    EXPECT_EQ(app.sidebar_counts.trash, 1);
    auto folders = app.catalog.folder_counts();
    ASSERT_TRUE(folders);
    EXPECT_EQ(app.folder_counts, *folders);
    ASSERT_EQ(app.folder_counts.size(), 1u);
    EXPECT_EQ(app.folder_counts[0].count, 2);
    ASSERT_EQ(app.albums.size(), 1u);
    EXPECT_EQ(app.albums[0].name, "Trip");
    EXPECT_EQ(app.people_state.people, app.catalog.people());
}

// The id 999 belongs to no photo and must survive in the selection as well: a reload does not
// prune it.
TEST(LibraryQuery, AReloadLeavesSelectionOpenPhotoAnchorAndViewAlone) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp f(harness, {"a.jpg", "b.jpg", "c.jpg"});
    const Ids& ids = f.ids;
    ui::App& app = *f.app;
    app.selection = {ids[0], ids[1], 999};
    app.open_photo(ids[1]);
    app.grid_anchor = ids[0];
    app.view = ui::ViewMode::Compare;
    app.query.search = "c.";
    app.reload_photos();
    EXPECT_EQ(names_of(app), Names{"c.jpg"}) << "the new list holds none of them";
    EXPECT_EQ(app.selection, (std::set<std::int64_t>{ids[0], ids[1], 999}));
    EXPECT_EQ(app.open_photo_id, ids[1]);
    EXPECT_EQ(app.grid_anchor, ids[0]);
    EXPECT_EQ(app.view, ui::ViewMode::Compare);
    // None of the selected ids is in the new list, and selected_ids answers with b alone, which is
    // the open photo.
    EXPECT_EQ(app.selected_ids(), Ids{ids[1]}) << "the hidden selection is not part of the ordered one";
}

TEST(LibraryQuery, AnUnreadableCatalogGivesEmptyListsZeroCountsAndALogLine) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp f(harness, {"a.jpg", "b.jpg"});
    const Library& lib = f.lib;
    ui::App& app = *f.app;
    // The lists have to be filled first, or finding them empty after the failed reload would prove
    // nothing.
    ASSERT_EQ(app.photos.size(), 2u);
    ASSERT_EQ(app.sidebar_counts.all, 2);
    ASSERT_FALSE(app.folder_tree.empty());
    ASSERT_FALSE(app.folder_counts.empty());
    app.status_text.clear();
    // With the table renamed, the queries on photo fail while the database file itself still
    // opens.
    exec_sql(lib.catalog, "ALTER TABLE photo RENAME TO photo_gone");
    LogCapture logged("vantorel_ui::library");
    app.reload_photos();
    EXPECT_TRUE(app.photos.empty()) << "the old list does not stay";
    EXPECT_EQ(app.sidebar_counts, catalog::SidebarCounts{});
    EXPECT_TRUE(app.folder_counts.empty());
    EXPECT_TRUE(app.folder_tree.empty());
    EXPECT_TRUE(app.date_tree.empty());
    EXPECT_EQ(app.undated_count, 0);
    EXPECT_TRUE(app.library.stack_sizes.empty());
    EXPECT_TRUE(app.cameras.empty());
    EXPECT_TRUE(app.days.empty());
    EXPECT_EQ(app.status_text, "") << "no message";
    const std::string text = logged.text();
    EXPECT_NE(text.find("error the photo list could not be read: "), std::string::npos) << text;
    EXPECT_NE(text.find("no such table: photo"), std::string::npos) << text;
    // A second error line from the same reload shows that the failed photo list does not stop the
    // sidebar counts from being tried.
    EXPECT_NE(text.find("error the sidebar counts could not be read: "), std::string::npos) << text;
    // The next call tries again.
    exec_sql(lib.catalog, "ALTER TABLE photo_gone RENAME TO photo");
    app.reload_photos();
    EXPECT_EQ(app.photos.size(), 2u);
    EXPECT_EQ(app.sidebar_counts.all, 2);
}

// A photo's stack column holds the id of the stack's top photo, and stack_sizes is keyed by that
// id. The hidden number is each listed stack's size less its members in the list given.
TEST(LibraryQuery, HiddenInStacksCountsTheMembersTheListLeavesOut) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    OpenApp f(harness, {"s1.jpg", "s2.jpg", "s3.jpg", "s4.jpg", "s5.jpg", "s6.jpg", "t1.jpg", "t2.jpg", "loose.jpg"});
    const Ids& ids = f.ids;
    const Library& lib = f.lib;
    ui::App& app = *f.app;
    ASSERT_EQ(ids.size(), 9u);
    // A stack of five topped by s1 (s6 in it too, but in the trash) and one of two topped by t1.
    exec_sql(lib.catalog, fmt::format("UPDATE photo SET stack = {0} WHERE id IN ({0}, {1}, {2}, {3}, {4}, {5});"
                                      "UPDATE photo SET trashed = 1 WHERE id = {5};"
                                      "UPDATE photo SET stack = {6} WHERE id IN ({6}, {7});",
                                      ids[0], ids[1], ids[2], ids[3], ids[4], ids[5], ids[6], ids[7]));
    app.reload_photos();
    ASSERT_EQ(names_of(app), (Names{"s1.jpg", "t1.jpg", "loose.jpg"})) << "stacks closed";
    EXPECT_EQ(app.library.stack_sizes,
              (std::unordered_map<std::int64_t, std::int64_t>{{ids[0], 5}, {ids[6], 2}}))
        << "only listed stacks, trashed members not counted";
    // The stack of s1 has five members outside the trash and shows one, the stack of t1 has two
    // and shows one: 4 + 1.
    EXPECT_EQ(app.hidden_in_stacks(app.photos), 4 + 1);
    app.query.stacks_open = true;
    app.reload_photos();
    ASSERT_EQ(app.photos.size(), 8u);
    // All five and both members are listed now, so 5 - 5 and 2 - 2 leave nothing hidden.
    EXPECT_EQ(app.hidden_in_stacks(app.photos), 0);
    // A stack missing from the map counts 0; an empty map gives 0.
    app.library.stack_sizes.erase(ids[0]);
    // With its entry erased, the size of s1's stack is unknown; the one listed member must not
    // turn the count into -1.
    const std::vector<catalog::PhotoRecord> tops(app.photos.begin(), app.photos.begin() + 1);
    ASSERT_EQ(tops[0].stack, ids[0]);
    EXPECT_EQ(app.hidden_in_stacks(tops), 0);
    app.library.stack_sizes = {{ids[6], 2}};
    std::vector<catalog::PhotoRecord> one_of_t;
    for (const auto& p : app.photos)
        if (p.id == ids[6]) one_of_t.push_back(p);
    EXPECT_EQ(app.hidden_in_stacks(one_of_t), 1);
    app.library.stack_sizes.clear();
    EXPECT_EQ(app.hidden_in_stacks(one_of_t), 0);
}

}  // namespace
}  // namespace vantorel::ui_test
