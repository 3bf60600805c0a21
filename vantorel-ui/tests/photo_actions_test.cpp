/*
 * Checks how clicks, recorded photo actions, direct setters and key presses change the grid
 * selection and the stored rating, flag, label and favourite of photos. NamedPhotos builds an App
 * over a few numbered JPEGs; the tests write the App's fields directly, run a command and compare.
 * Results are read from two sides: stored() queries the catalog afresh, while photo_row() and
 * app.photos show the App's own list, which matches outside SQL only after a reload. The shortcut
 * tests use a Framed App and send keys through the harness. In several tables a row starts from
 * what the row before it left in the shared App.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "vantorel/catalog/xmp.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/sync.hpp"

namespace vantorel::ui_test {
namespace {

using Ids = std::vector<std::int64_t>;
using IdSet = std::set<std::int64_t>;
namespace mods = ui::gui::modifiers;

// An App over the photos p1.jpg, p2.jpg, ... listed in name order.
struct NamedPhotos {
    // Declared before app so that it is destroyed after it: members go in reverse order, and the
    // App is made from this library's options.
    Library lib;
    Ids ids;  // ids[n] is pn.jpg; ids[0] unused
    std::unique_ptr<ui::App> app;

    NamedPhotos(testing::UiHarness& harness, int count) {
        std::vector<std::string> names;
        for (int i = 1; i <= count; ++i) names.push_back(fmt::format("p{}.jpg", i));
        ids = lib.add_jpegs(names);
        // Shifts the ids by one so that the photo number is the index. With two photos the vector
        // becomes {0, id of p1, id of p2}.
        ids.insert(ids.begin(), 0);
        auto made = make_app(harness, lib.options());
        EXPECT_TRUE(made);
        app = std::move(*made);
        // Range tests need the list order to equal the number order, so the sort is set before the
        // reload that applies it. The tests here use at most seven photos, so the names stay
        // single-digit and sort the same as text or as numbers.
        app->query.sort = catalog::GridSort::Name;
        app->reload_photos();
    }
    // Turns photo numbers into a set of ids. A number beyond the library, or a negative one, makes
    // at() throw; 0 would put the filler id 0 in the set.
    IdSet set(std::initializer_list<int> numbers) const {
        IdSet out;
        for (int n : numbers) out.insert(ids.at(static_cast<std::size_t>(n)));
        return out;
    }
    // Returns an optional so that the result compares directly with grid_anchor and open_photo_id.
    // Dereference it only for a nonzero number. A negative number gives 9999, which works as an
    // unlisted photo as long as the small library hands out no such id.
    std::optional<std::int64_t> id(int n) const {
        if (n == 0) return std::nullopt;
        return n > 0 ? std::optional(ids.at(static_cast<std::size_t>(n))) : std::optional<std::int64_t>(9'999);
    }
};

TEST(ClickRules, ShiftAndCommandClicksAsTheGridRulesSay) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    NamedPhotos f(harness, 6);
    // The Shift ranges below are counted over this list, so a short list would make each expected
    // set meaningless; the test stops here instead.
    ASSERT_EQ(f.app->photos.size(), 6u);
    // Photos by number: 0 none, -1 a photo the list does not hold.
    struct Case {
        const char* name;
        std::initializer_list<int> selection;
        int anchor, open, clicked;
        ui::gui::Modifiers held;
        std::initializer_list<int> new_selection;
        int new_anchor, new_open;
    };
    // Ranges include both ends and run either way: anchor 5 and a click on 2 give 2 to 5. Shift
    // alone replaces the old selection, so a click on 6 from the same anchor leaves {5, 6}, while
    // Shift+Cmd keeps photo 1 and adds 3 to 5. A Shift-click leaves the anchor as it was, even
    // when unset, but a Cmd-click moves it to the clicked photo.
    const Case cases[] = {
        {"a plain click selects and opens the photo alone", {1, 2}, 1, 1, 4, mods::none, {4}, 4, 4},
        {"Shift with no anchor and no open photo adds and opens, anchor unset", {2}, 0, 0, 4, mods::shift, {2, 4}, 0, 4},
        {"Shift from anchor 5 to photo 2", {5}, 5, 5, 2, mods::shift, {2, 3, 4, 5}, 5, 2},
        {"a second Shift-click replaces the range", {2, 3, 4, 5}, 5, 2, 6, mods::shift, {5, 6}, 5, 6},
        {"Shift+Cmd adds the range", {1}, 3, 1, 5, mods::command_shift, {1, 3, 4, 5}, 3, 5},
        {"Shift without an anchor starts at the open photo", {}, 0, 2, 4, mods::shift, {2, 3, 4}, 0, 4},
        {"Shift from an anchor the list does not hold adds the photo", {1}, -1, 1, 3, mods::shift, {1, 3}, -1, 3},
        {"Cmd adds the photo and makes it the anchor", {1}, 1, 1, 3, mods::command, {1, 3}, 3, 3},
        {"a Cmd-click that removes the open photo keeps it open", {1, 3}, 1, 3, 3, mods::command, {1}, 3, 3},
        {"Shift+Cmd without a range toggles", {1, 3}, 0, 0, 3, mods::command_shift, {1}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::App& app = *f.app;
        // Selection, anchor and open photo are set again for each row because the rows share one
        // App and the click before has changed them.
        app.selection = f.set(c.selection);
        app.grid_anchor = f.id(c.anchor);
        if (auto open = f.id(c.open)) app.open_photo(*open);
        else app.open_photo_id.reset();
        // The clicked number is nonzero in each row, so the dereference has a value. Photo and
        // modifiers go in together, and the three checks below cover the whole outcome.
        app.click_photo(*f.id(c.clicked), c.held);
        EXPECT_EQ(app.selection, f.set(c.new_selection));
        EXPECT_EQ(app.grid_anchor, f.id(c.new_anchor));
        EXPECT_EQ(app.open_photo_id, f.id(c.new_open));
    }
}

// Tests the set calculation without an App: the list order, selection, anchor and modifiers are
// plain arguments, so no grid state takes part.
TEST(ClickRules, ExtendSelectionLeavesTheGivenSetAlone) {
    const Ids order = {10, 20, 30, 40};
    const IdSet given = {20, 40};
    struct Case {
        std::optional<std::int64_t> anchor;
        std::int64_t clicked;
        bool command, shift;
        IdSet result;
    };
    // From {20, 40} with anchor 30, a Shift-click on 10 gives {10, 20, 30} and drops 40; with
    // Command as well, 40 stays. Photo 99 is not in the order, so no range can be formed and it is
    // just added. With no anchor, Shift+Command falls back to a toggle, which takes 40 out and
    // leaves {20}.
    const Case cases[] = {
        {30, 10, false, true, {10, 20, 30}},  {30, 10, true, true, {10, 20, 30, 40}},
        {30, 99, false, true, {20, 40, 99}},   {std::nullopt, 40, true, true, {20}},
        {30, 20, true, false, {40}},           {30, 30, true, false, {20, 30, 40}},
        {30, 30, false, false, {30}},
    };
    for (const Case& c : cases) {
        const IdSet result = ui::sync::extend_selection(order, given, c.anchor, c.clicked, c.command, c.shift);
        EXPECT_EQ(result, c.result) << c.clicked << (c.command ? " command" : "") << (c.shift ? " shift" : "");
        // The result must be a new set. The rows share this input, so a change to it would also
        // spoil the expectations of the rows that follow.
        EXPECT_EQ(given, (IdSet{20, 40}));
    }
}

TEST(PhotoActions, WhichPhotosACommandActsOn) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    NamedPhotos f(harness, 7);
    ui::App& app = *f.app;
    app.selection = f.set({1, 2});
    // Photo 7 is open but not selected, so the expected ids show whether the selection or the open
    // photo was used.
    app.open_photo(*f.id(7));
    app.view = ui::ViewMode::Compare;
    EXPECT_EQ(app.acted_on_ids(), Ids{*f.id(7)}) << "in Compare the open photo alone";
    app.open_photo_id.reset();
    // Compare does not fall back to the selection: photos 1 and 2 are still selected here, yet
    // nothing is acted on.
    EXPECT_EQ(app.acted_on_ids(), Ids{});
    app.view = ui::ViewMode::Library;
    EXPECT_EQ(app.acted_on_ids(), (Ids{*f.id(1), *f.id(2)}));
    // A recorded command: the selection when it holds the photo, else the photo alone.
    EXPECT_EQ(app.action_targets(*f.id(2)), (Ids{*f.id(1), *f.id(2)}));
    // Photo 5 lies outside the selection {1, 2}, so the command leaves the selection out and takes
    // the clicked photo.
    EXPECT_EQ(app.action_targets(*f.id(5)), Ids{*f.id(5)});
    // Selected ids the list no longer holds act on nothing.
    app.selection = {9'999};
    EXPECT_EQ(app.acted_on_ids(), Ids{});
    // Being selected is not enough for the clicked photo either: 9999 is in the selection, but the
    // list does not hold it, so there is no target.
    EXPECT_EQ(app.action_targets(9'999), Ids{});
}

// The catalog's rows of the photos, by id.
std::map<std::int64_t, catalog::PhotoRecord> stored(ui::App& app, const Ids& ids) {
    std::map<std::int64_t, catalog::PhotoRecord> out;
    auto rows = app.catalog.photos_by_ids(ids);
    EXPECT_TRUE(rows);
    if (rows)
        for (auto& r : *rows) out.emplace(r.id, std::move(r));
    return out;
}

// Finds the file through the App's list, so the photo must be listed under the current query. The
// two bracketed texts keep a missing row or sidecar apart from a sidecar whose label is empty, and
// show up in the failure message.
std::string sidecar_label(const ui::App& app, std::int64_t id) {
    const catalog::PhotoRecord* row = app.photo_row(id);
    if (!row) return "<not listed>";
    auto fields = catalog::xmp::read_sidecar(row->path);
    return fields ? fields->label : "<no sidecar>";
}

TEST(PhotoActions, ARecordedLabelActsOnTheClickedPhotoOrTheWholeSelection) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    NamedPhotos f(harness, 4);
    ui::App& app = *f.app;
    const Ids all = {*f.id(1), *f.id(2), *f.id(3), *f.id(4)};
    app.selection = f.set({1, 2});
    // The action carries its own photo id: 4 is not selected, so the selection {1, 2} must be
    // neither changed nor labelled.
    app.run_photo_action(ui::photo_action::SetColorLabel{"red", *f.id(4)});
    auto rows = stored(app, all);
    EXPECT_EQ(rows[*f.id(4)].label, "red") << "the unselected photo alone";
    EXPECT_EQ(rows[*f.id(1)].label, "");
    EXPECT_EQ(rows[*f.id(2)].label, "");
    EXPECT_EQ(app.photo_row(*f.id(4))->label, "red") << "the library is reloaded";
    EXPECT_EQ(sidecar_label(app, *f.id(4)), "red");
    EXPECT_EQ(app.selection, f.set({1, 2})) << "the selection stays";
    app.run_photo_action(ui::photo_action::SetColorLabel{"red", *f.id(2)});
    // The earlier map does not follow the catalog, so the rows are fetched again before the second
    // action is checked.
    rows = stored(app, all);
    EXPECT_EQ(rows[*f.id(1)].label, "red") << "a selected photo: the whole selection";
    EXPECT_EQ(rows[*f.id(2)].label, "red");
    EXPECT_EQ(rows[*f.id(3)].label, "");
    EXPECT_EQ(sidecar_label(app, *f.id(1)), "red");
    // The same label again is written unchanged, not cleared.
    app.run_photo_action(ui::photo_action::SetColorLabel{"red", *f.id(2)});
    EXPECT_EQ(stored(app, all)[*f.id(2)].label, "red");
    // Ratings and flags the same way.
    app.run_photo_action(ui::photo_action::SetRating{*f.id(1), 4});
    app.run_photo_action(ui::photo_action::SetFlag{*f.id(3), catalog::PickFlag::Reject});
    rows = stored(app, all);
    EXPECT_EQ(rows[*f.id(1)].rating, 4);
    EXPECT_EQ(rows[*f.id(2)].rating, 4);
    EXPECT_EQ(rows[*f.id(3)].rating, 0);
    EXPECT_EQ(rows[*f.id(3)].flag, catalog::PickFlag::Reject);
    EXPECT_EQ(rows[*f.id(1)].flag, catalog::PickFlag::None);
    EXPECT_EQ(app.status_text, "");
}

TEST(PhotoActions, TheOpenPhotosLabelGivenAgainClearsEveryActedOnPhoto) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    NamedPhotos f(harness, 3);
    ui::App& app = *f.app;
    const Ids all = {*f.id(1), *f.id(2), *f.id(3)};
    // Photo 1 is red and photo 2 blue, so the test can tell a decision made once from the open
    // photo from one made per photo: the latter would turn photo 2 red.
    exec_sql(f.lib.catalog, fmt::format("UPDATE photo SET label = 'red' WHERE id = {}; UPDATE photo SET label = "
                                        "'blue' WHERE id = {};",
                                        *f.id(1), *f.id(2)));
    // The SQL went past the App, so its list is stale until this reload.
    app.reload_photos();
    app.open_photo(*f.id(1));
    app.selection = f.set({1, 2});
    // The open photo is already red, so asking for red means clear, and that one decision goes to
    // both selected photos.
    app.set_color_label("red");
    auto rows = stored(app, all);
    EXPECT_EQ(rows[*f.id(1)].label, "");
    EXPECT_EQ(rows[*f.id(2)].label, "") << "the blue one is cleared too";
    EXPECT_EQ(rows[*f.id(3)].label, "") << "not acted on";
    // The open photo has no label now, so the same call sets red on both photos. Unlike the
    // recorded SetColorLabel, this setter toggles.
    app.set_color_label("red");
    rows = stored(app, all);
    EXPECT_EQ(rows[*f.id(1)].label, "red");
    EXPECT_EQ(rows[*f.id(2)].label, "red");
    EXPECT_EQ(rows[*f.id(3)].label, "");
    EXPECT_EQ(sidecar_label(app, *f.id(2)), "red");
    // Without an open photo in the list, nothing.
    app.query.search = "p3";
    app.reload_photos();
    app.set_color_label("green");
    EXPECT_EQ(stored(app, all)[*f.id(1)].label, "red");
}

TEST(PhotoActions, FavouritesToggleAsAGroup) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    NamedPhotos f(harness, 4);
    ui::App& app = *f.app;
    const Ids all = {*f.id(1), *f.id(2), *f.id(3), *f.id(4)};
    // One favourite among three selected photos makes a mixed group, the case in which toggling
    // photo by photo would give {1, 3} instead of all three.
    exec_sql(f.lib.catalog, fmt::format("UPDATE photo SET favorite = 1 WHERE id = {};", *f.id(2)));
    app.reload_photos();
    app.selection = f.set({1, 2, 3});
    // Queries the catalog on each call, so it can be used after each toggle without refreshing
    // anything first.
    const auto favourites = [&] {
        IdSet out;
        for (const auto& [id, row] : stored(app, all))
            if (row.favorite) out.insert(id);
        return out;
    };
    app.run_photo_action(ui::photo_action::ToggleFavorite{*f.id(3)});
    EXPECT_EQ(favourites(), f.set({1, 2, 3})) << "one favourite and two others make three";
    app.run_photo_action(ui::photo_action::ToggleFavorite{*f.id(3)});
    EXPECT_EQ(favourites(), IdSet{}) << "again makes none";
    // The setter: the open photo's mark decides, inverted for every acted-on photo.
    exec_sql(f.lib.catalog, fmt::format("UPDATE photo SET favorite = 1 WHERE id IN ({}, {});", *f.id(1), *f.id(4)));
    app.reload_photos();
    app.open_photo(*f.id(1));
    app.selection = f.set({1, 2, 3});
    app.toggle_favorite();
    EXPECT_EQ(favourites(), f.set({4})) << "the open photo a favourite clears all";
    EXPECT_FALSE(app.photo_row(*f.id(1))->favorite);
    app.toggle_favorite();
    EXPECT_EQ(favourites(), f.set({1, 2, 3, 4}));
}

TEST(PhotoActions, SettersWithNothingToActOnChangeNothingButReload) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    NamedPhotos f(harness, 2);
    ui::App& app = *f.app;
    app.selection.clear();
    app.open_photo_id.reset();
    // Taken before the titles are altered. Photo 1 is later compared with it as a whole record,
    // while photo 2 is checked by rating and flag because its title changes.
    const auto before = stored(app, {*f.id(1), *f.id(2)});
    const std::function<void()> setters[] = {
        [&] { app.set_rating_selected(4); },
        [&] { app.set_flag_selected(catalog::PickFlag::Pick); },
    };
    // Serves as a counter for the titles: the second setter must show "seen 2", so it cannot pass
    // on the reload done by the first.
    std::uint8_t stars = 0;
    for (const auto& set : setters) {
        // A change behind the App's back shows once the setter reloads.
        ++stars;
        exec_sql(f.lib.catalog, fmt::format("UPDATE photo SET title = 'seen {}' WHERE id = {};", stars, *f.id(2)));
        set();
        // photo_row() reads the App's list, which the SQL above did not touch, so the new title
        // can appear there only through a reload.
        EXPECT_EQ(app.photo_row(*f.id(2))->title, fmt::format("seen {}", stars));
        auto after = stored(app, {*f.id(1), *f.id(2)});
        EXPECT_EQ(after[*f.id(1)], before.at(*f.id(1)));
        EXPECT_EQ(after[*f.id(2)].rating, 0);
        EXPECT_EQ(after[*f.id(2)].flag, catalog::PickFlag::None);
    }
}

TEST(PhotoActions, AWriteThatFailsForOnePhotoLeavesTheOthersChanged) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    NamedPhotos f(harness, 3);
    ui::App& app = *f.app;
    const Ids all = {*f.id(1), *f.id(2), *f.id(3)};
    // The trigger makes SQLite reject an update of photo 2 and undo that statement. ABORT undoes
    // the whole failing statement, so one UPDATE covering the three photos would change none of
    // them; the writes have to be separate.
    exec_sql(f.lib.catalog, fmt::format("CREATE TRIGGER refuse BEFORE UPDATE ON photo WHEN NEW.id = {} "
                                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                                        *f.id(2)));
    app.open_photo(*f.id(1));
    // The refused photo sits in the middle, so photo 3 shows that the run goes on after the
    // failure instead of stopping at it.
    app.selection = f.set({1, 2, 3});
    app.status_text.clear();
    struct Case {
        const char* name;
        std::function<void()> run;
        std::function<bool(const catalog::PhotoRecord&)> changed;
    };
    // The rows run on the same photos, so each asks for a value not stored yet; the two ratings
    // are 2 and 5 for that reason. The label and favourite setters toggle on the open photo 1,
    // which has neither mark when they run, so both set it.
    const Case cases[] = {
        {"rating", [&] { app.set_rating_selected(2); }, [](const auto& r) { return r.rating == 2; }},
        {"flag", [&] { app.set_flag_selected(catalog::PickFlag::Pick); },
         [](const auto& r) { return r.flag == catalog::PickFlag::Pick; }},
        {"label", [&] { app.set_color_label("green"); }, [](const auto& r) { return r.label == "green"; }},
        {"favourite", [&] { app.toggle_favorite(); }, [](const auto& r) { return r.favorite; }},
        {"recorded rating", [&] { app.run_photo_action(ui::photo_action::SetRating{*f.id(3), 5}); },
         [](const auto& r) { return r.rating == 5; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        auto rows = stored(app, all);
        EXPECT_TRUE(c.changed(rows[*f.id(1)]));
        EXPECT_FALSE(c.changed(rows[*f.id(2)])) << "the refused photo";
        EXPECT_TRUE(c.changed(rows[*f.id(3)])) << "the photo after it";
        EXPECT_TRUE(c.changed(*app.photo_row(*f.id(3)))) << "the library is reloaded";
        // The refused write is not reported in the status text, which stays as empty as it was
        // before the cases.
        EXPECT_EQ(app.status_text, "");
    }
}

TEST(PhotoActions, ARatingRewritesTheSidecarAndAFavouriteDoesNot) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    NamedPhotos f(harness, 1);
    ui::App& app = *f.app;
    // Without sync no sidecar would be written, and the checks below that none exists would pass
    // for the wrong reason.
    ASSERT_TRUE(app.catalog.xmp_sync_enabled());
    // The path is copied out of the row because the setters reload the list that the row belongs
    // to.
    const std::filesystem::path photo = app.photo_row(*f.id(1))->path;
    const std::filesystem::path sidecar = catalog::xmp::sidecar_path(photo);
    app.open_photo(*f.id(1));
    app.selection = f.set({1});
    app.set_rating_selected(3);
    auto fields = catalog::xmp::read_sidecar(photo);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->rating, 3);
    // With the file gone, a later rewrite shows simply as the file existing again, with no need to
    // compare contents or times.
    std::filesystem::remove(sidecar);
    app.toggle_favorite();
    ASSERT_TRUE(app.photo_row(*f.id(1))->favorite);
    EXPECT_FALSE(std::filesystem::exists(sidecar)) << "no sidecar carries the favourite mark";
    // The recorded action is a second route to the same mark, so it is checked for the sidecar as
    // well.
    app.run_photo_action(ui::photo_action::ToggleFavorite{*f.id(1)});
    EXPECT_FALSE(app.photo_row(*f.id(1))->favorite);
    EXPECT_FALSE(std::filesystem::exists(sidecar));
}

TEST(PhotoActions, OpenInEditorWithoutEditorsChangesNothing) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    NamedPhotos f(harness, 2);
    ui::App& app = *f.app;
    app.selection = f.set({1, 2});
    // Whole records are compared with this snapshot, so a change in any compared field of either
    // photo fails the test.
    const auto before = stored(app, {*f.id(1), *f.id(2)});
    struct Case {
        ui::PhotoAction action;
        std::string status;
    };
    const Case cases[] = {
        {ui::photo_action::OpenInEditor{*f.id(1), 0}, ""},
    };
    for (const Case& c : cases) {
        // The action has no name to print, so the trace gives the index of its alternative.
        SCOPED_TRACE(c.action.index());
        app.status_text.clear();
        app.run_photo_action(c.action);
        EXPECT_EQ(app.status_text, c.status);
        EXPECT_EQ(stored(app, {*f.id(1), *f.id(2)}), before);
        EXPECT_FALSE(app.clipboard.recipe);
        EXPECT_EQ(app.selection, f.set({1, 2}));
    }
}

using ui::gui::Key;

// The rows of both photos of a Framed App, in the catalog and in its list, after every frame.
struct FrameRows {
    std::vector<std::map<std::int64_t, catalog::PhotoRecord>> stored;
    std::vector<std::vector<catalog::PhotoRecord>> listed;
};

TEST(PhotoShortcuts, KeysChangeTheActedOnPhotosInTheFrameThatSawThem) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Framed f(harness, ui::ViewMode::Library, false);
    ui::App& app = *f.app;
    const Ids both = f.ids;
    FrameRows rows;
    // Keeps a copy of both views per frame, because by the time key() returns, the release frame
    // has run too and a change arriving one frame late would look the same.
    f.after = [&] {
        rows.stored.push_back(stored(app, both));
        rows.listed.push_back(app.photos);
    };
    // The label and favourite keys toggle on the open photo's state, so the expectations below
    // need to know which photo is open.
    ASSERT_EQ(app.open_photo_id, both[0]);
    app.selection = {both[0], both[1]};
    using Check = std::function<bool(const catalog::PhotoRecord&)>;
    struct Case {
        const char* name;
        Key key;
        ui::gui::Modifiers held;
        Check holds;
    };
    // The order matters, as marks carry over from row to row. U has a flag to clear because P set
    // one, the second Shift+0 clears because the first made the open photo purple, and 0 has a
    // star to remove because Cmd+1 gave one.
    const Case cases[] = {
        {"3 rates three stars", Key::Num3, mods::none, [](const auto& r) { return r.rating == 3; }},
        {"P picks", Key::P, mods::none, [](const auto& r) { return r.flag == catalog::PickFlag::Pick; }},
        {"U clears the flag", Key::U, mods::none, [](const auto& r) { return r.flag == catalog::PickFlag::None; }},
        {"X rejects", Key::X, mods::none, [](const auto& r) { return r.flag == catalog::PickFlag::Reject; }},
        {"7 labels yellow", Key::Num7, mods::none, [](const auto& r) { return r.label == "yellow"; }},
        {"Shift+0 labels purple", Key::Num0, mods::shift, [](const auto& r) { return r.label == "purple"; }},
        {"Shift+0 again clears it", Key::Num0, mods::shift, [](const auto& r) { return r.label.empty(); }},
        {"L marks favourites", Key::L, mods::none, [](const auto& r) { return r.favorite; }},
        {"Cmd+1 sets one star", Key::Num1, mods::command, [](const auto& r) { return r.rating == 1; }},
        {"0 clears the stars", Key::Num0, mods::none, [](const auto& r) { return r.rating == 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before each key so that index 0 is the frame of this key's press, the one in
        // which the change must already show.
        rows = {};
        harness.key(c.key, c.held);
        ASSERT_EQ(rows.stored.size(), 2u) << "the press frame and the release frame";
        for (const std::int64_t id : both) {
            EXPECT_TRUE(c.holds(rows.stored[0].at(id))) << "the catalog, photo " << id;
            // Looked up by id rather than position, so the check does not depend on how the list
            // is sorted after the change.
            const auto listed = std::ranges::find(rows.listed[0], id, &catalog::PhotoRecord::id);
            ASSERT_NE(listed, rows.listed[0].end());
            EXPECT_TRUE(c.holds(*listed)) << "the list, photo " << id;
        }
    }
    EXPECT_EQ(app.status_text, "");
}

TEST(PhotoShortcuts, InCompareOnlyTheOpenPhotoChanges) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Framed f(harness, ui::ViewMode::Library, false);
    ui::App& app = *f.app;
    const Ids both = f.ids;
    // Both photos start picked, so clearing the flag in Compare shows by contrast which of them
    // was acted on.
    exec_sql(f.lib.catalog, fmt::format("UPDATE photo SET flag = 'pick' WHERE id IN ({}, {});", both[0], both[1]));
    app.reload_photos();
    // Both photos stay selected in Compare, so a key that used the selection would also change the
    // second one.
    app.selection = {both[0], both[1]};
    app.view = ui::ViewMode::Compare;
    // P is the Compare view's own key there: it picks the open photo (picked already) and never
    // the selection.
    harness.key(Key::P);
    const auto picked = stored(app, both);
    EXPECT_EQ(picked.at(both[0]).flag, catalog::PickFlag::Pick);
    EXPECT_EQ(picked.at(both[1]).flag, catalog::PickFlag::Pick);
    EXPECT_EQ(app.open_photo_id, both[0]) << "P acts on the open photo alone in Compare";
    harness.key(Key::U);
    auto after = stored(app, both);
    EXPECT_EQ(after[both[0]].flag, catalog::PickFlag::None) << "U clears the open photo's flag";
    EXPECT_EQ(after[both[1]].flag, catalog::PickFlag::Pick) << "the selection is not acted on";
    // The digit key follows the same rule as U: four stars go to the open photo and the other
    // selected photo stays at 0.
    harness.key(Key::Num4);
    after = stored(app, both);
    EXPECT_EQ(after[both[0]].rating, 4);
    EXPECT_EQ(after[both[1]].rating, 0);
}

TEST(PhotoShortcuts, CopyPasteAndSyncOfUneditedPhotosChangeNoPhoto) {
    VANTOREL_UI_HARNESS(harness, 64, 64);
    Framed f(harness, ui::ViewMode::Library, false);
    ui::App& app = *f.app;
    const Ids both = f.ids;
    app.selection = {both[0], both[1]};
    const auto before = stored(app, both);
    struct Case {
        const char* name;
        Key key;
        ui::gui::Modifiers held;
        bool open;
        std::string status;
        bool copied;
    };
    // The clipboard carries over between rows, so the order counts. The first paste must run
    // before anything is copied, and a copy without an open photo must leave the clipboard empty.
    // The third row copies an unedited photo, which still stores a recipe, so the next paste does
    // run and reports 0 photos changed instead of staying silent.
    const Case cases[] = {
        {"Cmd+V with nothing copied", Key::V, mods::command, true, "", false},
        {"Cmd+C without an open photo", Key::C, mods::command, false, "", false},
        {"Cmd+C", Key::C, mods::command, true, "Copied 0 edit(s)", true},
        {"Cmd+V", Key::V, mods::command, true, "0 photos changed", true},
        {"Cmd+Alt+S", Key::S, mods::command_alt, true, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.open) app.open_photo(both[0]);
        else app.open_photo_id.reset();
        // Cleared per row so that an empty expected status means this key wrote none, not that an
        // older message was left standing.
        app.status_text.clear();
        harness.key(c.key, c.held);
        EXPECT_EQ(app.status_text, c.status);
        EXPECT_EQ(stored(app, both), before);
        // Expects the state after the row, not whether this key copied: once Cmd+C has succeeded,
        // the recipe stays through the paste and the sync.
        EXPECT_EQ(app.clipboard.recipe.has_value(), c.copied);
        EXPECT_EQ(app.view, ui::ViewMode::Library);
    }
}

}  // namespace
}  // namespace vantorel::ui_test
