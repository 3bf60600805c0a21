/*
 * Checks the library view's header toolbar, filter chips, details column and footer, both the
 * texts they show and what a click on them does. The plain text and slider functions are called
 * directly; the rest runs the program in a harness on a catalog filled by SQL before it starts. A
 * view test works out where a control should lie, checks by its ID that the pointer really hovers
 * it, clicks, and then reads the App's state, the catalog or the drawn pixels. Reloads are proved
 * by rows written behind the App's back, which it can learn of only by reading the catalog again.
 */
#include "vantorel/ui/views/library/library_header.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "library_header_fixture.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/views/library/library_grid.hpp"

namespace vantorel::ui_test {
namespace {

namespace source = catalog::source;
using catalog::GridSort;
using catalog::PickFlag;

// A folder's title is its last path part, with a trailing slash ignored, so "/lib/one/trip/" gives
// "trip". A path with no last part, or one whose name is not valid UTF-8, falls back to "Folder".
// Albums and persons carry just an id here, so they get a general word, and an empty date is
// "Undated".
TEST(LibraryHeaderTexts, TitleOfEverySource) {
    struct Case {
        catalog::GridSource source;
        std::string title;
    };
    const std::vector<Case> cases{
        {source::All{}, "All photos"},
        {source::Recent{}, "Recently added"},
        {source::LastImport{}, "Last import"},
        {source::Favorites{}, "Favorites"},
        {source::Edited{}, "Edited"},
        {source::DaySuffix{}, "On this day"},
        {source::Trash{}, "Trash"},
        {source::Folder{"/lib/one/trip", false}, "trip"},
        {source::Folder{"/lib/one/trip/", true}, "trip"},
        {source::Folder{"/", false}, "Folder"},
        {source::Folder{"", false}, "Folder"},
        {source::Folder{"/lib/\xff\xfe", false}, "Folder"},
        {source::Folder{"/lib/Ålesund", false}, "Ålesund"},
        {source::Album{3}, "Album"},
        {source::Person{2}, "Person"},
        {source::Date{""}, "Undated"},
        {source::Date{"2024-05"}, "2024-05"},
    };
    for (const Case& c : cases) EXPECT_EQ(views::source_title(c.source), c.title) << c.title;
}

// The second part needs both a hidden count above zero and closed stacks: 120 listed with 3 hidden
// loses it as soon as stacks_open is true.
TEST(LibraryHeaderTexts, CountTextHasNoSingularAndNamesHiddenStackMembersOnlyWhileClosed) {
    struct Case {
        std::size_t listed;
        std::int64_t hidden;
        bool stacks_open;
        std::string text;
    };
    const std::vector<Case> cases{
        {1, 0, false, "1 photos"},
        {0, 0, false, "0 photos"},
        {120, 3, false, "120 photos \u00b7 3 more in stacks"},
        {120, 3, true, "120 photos"},
        {120, 0, false, "120 photos"},
    };
    for (const Case& c : cases) EXPECT_EQ(views::photo_count_text(c.listed, c.hidden, c.stacks_open), c.text);
}

// The label is read after the step, so the list begins with the key that follows Taken. There are
// five keys, and the sixth step shows that the cycle wraps round to "File name".
TEST(LibraryHeaderTexts, SortCycleAndLabels) {
    GridSort sort = GridSort::Taken;
    std::vector<std::string> seen;
    for (int i = 0; i < 6; ++i) {
        sort = views::next_sort(sort);
        seen.emplace_back(views::sort_label(sort));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"File name", "Rating", "Date added", "Last edited", "Capture time",
                                              "File name"}));
}

// Megabytes are decimal: 24,360,000 bytes is 24.36 and prints as 24.4, where units of 1024 × 1024
// would give 23.2. The slider maps its left and right ends, 10 and 82 here, to sizes 80 and 320 in
// a straight line, so 46 gives 80 + 36/72 × 240 = 200. Positions outside the ends are clamped.
TEST(LibraryHeaderTexts, InfoLineAndSliderValues) {
    catalog::PhotoRecord photo;
    photo.width = 6000;
    photo.height = 4000;
    photo.bytes = 24'360'000;
    photo.ext = "jpg";
    EXPECT_EQ(views::photo_info_text(photo), "6000 \u00d7 4000 px \u00b7 24.4 MB \u00b7 JPG");
    photo.bytes = 0;
    photo.ext = "dng";
    EXPECT_EQ(views::photo_info_text(photo), "6000 \u00d7 4000 px \u00b7 0.0 MB \u00b7 DNG");
    EXPECT_FLOAT_EQ(views::thumb_size_at(10, 10, 82), 80);
    EXPECT_FLOAT_EQ(views::thumb_size_at(82, 10, 82), 320);
    EXPECT_FLOAT_EQ(views::thumb_size_at(-500, 10, 82), 80);
    EXPECT_FLOAT_EQ(views::thumb_size_at(900, 10, 82), 320);
    EXPECT_FLOAT_EQ(views::thumb_size_at(46, 10, 82), 200);
}

class HeaderView : public LibraryHeaderTest {
protected:
    void SetUp() override {
        // Ratings run 1, 2, 3, 4, 5, 0 and repeat along the ids, so a list in id or capture order
        // is not in rating order and the sort test can tell them apart.
        for (int id = 1; id <= 24; ++id) add_photo(lib, id, fmt::format("rating = {}", id % 6));
        // The rows must be in before this call, so that the first load finds them. If no harness
        // can be made, start() skips the test from within SetUp and the test body does not run,
        // which is why the tests use `app` and `harness` without checking them.
        start();
    }
    // A photo the App has not seen: it shows (and the counts grow) once the list is reloaded.
    std::int64_t next_unseen = 100;
    // Returns the id just inserted and moves on to the next. Numbering from 100 keeps clear of the
    // 24 seeded ids, and a fresh id per call lets one test prove several reloads.
    std::int64_t add_unseen() {
        add_photo(lib, next_unseen);
        return next_unseen++;
    }
    bool reloaded_since(std::int64_t unseen) const { return app->photo_row(unseen) != nullptr; }
};

// Starting from Taken, six steps through five keys end on Name, so the extra click at the end
// finds the pill labelled "File name" and moves on to Rating.
TEST_F(HeaderView, SixClicksOnTheSortPillWalkTheCycleEachReloading) {
    ASSERT_EQ(app->query.sort, GridSort::Taken);
    const std::vector<GridSort> expected{GridSort::Name,  GridSort::Rating, GridSort::Added,
                                         GridSort::Edited, GridSort::Taken,  GridSort::Name};
    for (const GridSort want : expected) {
        const std::int64_t unseen = add_unseen();
        // Worked out again in each round, because the sort pill is as wide as its current label
        // and its left edge moves when the label changes.
        const auto t = toolbar();
        // The pill's ID is hashed from its label, so it has to be taken while the old sort is
        // still set. The std::string supplies the terminated text GetID reads.
        click_item(t.sort, header_bar()->GetID(std::string(views::sort_label(app->query.sort)).c_str()));
        EXPECT_EQ(app->query.sort, want);
        EXPECT_TRUE(reloaded_since(unseen)) << views::sort_label(want);
    }
    // The list follows the key: by rating, ascending.
    click_item(toolbar().sort, header_bar()->GetID("File name"));
    ASSERT_EQ(app->query.sort, GridSort::Rating);
    EXPECT_TRUE(std::ranges::is_sorted(app->photos, {}, &catalog::PhotoRecord::rating));
}

TEST_F(HeaderView, DirectionToggleFlipsTheOrderAndReloads) {
    const std::int64_t unseen = add_unseen();
    // The toggle has no text to hash, so its ID comes from "##icon" inside a scope made from the
    // icon's number.
    const ImGuiID toggle = id_in_scope(header_bar(), int(ui::icons::Icon::Sort), "##icon");
    click_item(toolbar().direction, toggle);
    EXPECT_TRUE(app->query.descending);
    EXPECT_TRUE(reloaded_since(unseen));
    click_item(toolbar().direction, toggle);
    EXPECT_FALSE(app->query.descending);
}

TEST_F(HeaderView, SizeSliderSetsItsEndsClampsDragsAndTheGridOfThatFrameFollows) {
    const auto t = toolbar();
    const ImGuiID slider = header_bar()->GetID(views::kSizeSliderId);
    const float mid = t.slider.centre().y;
    ASSERT_EQ(hovered_at(ImVec2(t.slider.min.x, mid)), slider);
    // The grid's content height in the frame that drew it, against the geometry of a cell size.
    const auto content_height = [&] {
        // Both cursor positions move together when the window scrolls, so their difference is the
        // laid-out height whatever the scroll position.
        ImGuiWindow* grid = window_with("library-grid");
        return grid ? grid->DC.CursorMaxPos.y - grid->DC.CursorStartPos.y : -1.0f;
    };
    const auto expected_height = [&](float size) {
        ImGuiWindow* grid = window_with("library-grid");
        // The scrollbar's width is taken off first, as it leaves less room for columns and so
        // changes the number of rows. The content is expected to end 10 points short of the rows'
        // full pitch.
        const views::GridGeometry g =
            views::grid_geometry(grid->Size.x - ImGui::GetStyle().ScrollbarSize, size, app->photos.size());
        return static_cast<float>(g.rows) * g.pitch() - 10;
    };

    // Press and release are sent apart so that the size and the grid's height can be checked while
    // the button is still down: the press alone must set the size, and the grid drawn with it must
    // already use it.
    harness->press(ImVec2(t.slider.min.x, mid));
    EXPECT_FLOAT_EQ(app->library.grid_cell_size, 80);
    EXPECT_NEAR(content_height(), expected_height(80), 1);
    harness->release(ImVec2(t.slider.min.x, mid));
    EXPECT_FLOAT_EQ(app->library.grid_cell_size, 80);

    harness->press(ImVec2(t.slider.max.x, mid));
    EXPECT_FLOAT_EQ(app->library.grid_cell_size, 320);
    EXPECT_NEAR(content_height(), expected_height(app->library.grid_cell_size), 1);
    harness->release(ImVec2(t.slider.max.x, mid));
    // Shows that the two sizes give clearly different heights. Without this gap the checks above,
    // with their tolerance of 1, could pass on a grid that ignored the slider.
    EXPECT_GT(expected_height(320), expected_height(80) + 100);

    // Dragged past either end: clamped.
    harness->drag(ImVec2(t.slider.centre().x, mid), ImVec2(t.slider.max.x + 60, mid));
    EXPECT_FLOAT_EQ(app->library.grid_cell_size, 320);
    harness->drag(ImVec2(t.slider.centre().x, mid), ImVec2(t.slider.min.x - 60, mid));
    EXPECT_FLOAT_EQ(app->library.grid_cell_size, 80);
    // A drag to the middle.
    harness->drag(ImVec2(t.slider.min.x + 2, mid), ImVec2(t.slider.min.x + 36, mid));
    // The pointer ends 36 points from the left end, half of the 72-point track, and 80 + 36/72 ×
    // 240 = 200.
    EXPECT_FLOAT_EQ(app->library.grid_cell_size, 200);
}

TEST_F(HeaderView, SliderFillEndsAtTheCellSizeWithTheKnobThere) {
    // Parks the pointer over the middle of the window, so no hover look changes the pixels read
    // from the toolbar.
    harness->move_to(ImVec2(500, 300));
    app->library.grid_cell_size = 215;
    harness->frames(2);
    const auto t = toolbar();
    const ui::theme::Palette& p = palette();
    const int cy = static_cast<int>(t.slider.min.y + 8);  // the track's middle row, cy - 1.5 .. cy + 1.5
    // Size 215 is (215 - 80) / 240 = 0.5625 of the range, and 0.5625 × 72 = 40.5 points along the
    // track.
    const float end = t.slider.min.x + 40.5f;
    // Filled from the left end, rail past the knob.
    EXPECT_EQ(harness->pixel(std::uint32_t(t.slider.min.x + 8), cy), pixel_of(p.accent));
    EXPECT_EQ(harness->pixel(std::uint32_t(t.slider.min.x + 30), cy), pixel_of(p.accent));
    EXPECT_EQ(harness->pixel(std::uint32_t(t.slider.max.x - 8), cy), pixel_of(p.slider_track));
    EXPECT_EQ(harness->pixel(std::uint32_t(end + 10), cy), pixel_of(p.slider_track));
    // The knob: 4.5 around the fill's end, in `knob`, also above the track.
    EXPECT_TRUE(harness->pixel(std::uint32_t(end), cy - 3).near(pixel_of(p.knob), 3));
    EXPECT_TRUE(harness->pixel(std::uint32_t(end), cy + 3).near(pixel_of(p.knob), 3));
    EXPECT_EQ(harness->pixel(std::uint32_t(end), cy - 6), pixel_of(p.bar));
    testing::keep_shot(*harness, "library_header_slider");
}

TEST_F(HeaderView, LoupeOpensEditOnlyWithAnOpenPhotoAndCompareShowsCompare) {
    // With neither an open photo nor a selection, Loupe has nothing to show: the click must leave
    // the view alone and start no decode.
    app->open_photo_id.reset();
    app->selection.clear();
    harness->frames(2);
    const ImGuiID loupe = header_bar()->GetID("Loupe");
    click_item(toolbar().loupe, loupe);
    EXPECT_EQ(app->view, ui::ViewMode::Library);
    EXPECT_FALSE(app->busy_work.has_value());

    open(5);
    const auto t = toolbar();
    ASSERT_EQ(hovered_at(t.loupe.centre()), loupe);
    // Uses the harness's own click after checking the ID by hand. The fixture's click helpers move
    // the pointer away afterwards, which runs another frame, and busy_work is to be read as the
    // click left it.
    harness->click(t.loupe.centre());
    EXPECT_EQ(app->view, ui::ViewMode::Edit);
    ASSERT_TRUE(app->busy_work.has_value());
    EXPECT_EQ(app->busy_work->kind, ui::BusyWork::Kind::Decode);
    EXPECT_EQ(app->busy_work->photo, 5);

    // The view is set back by hand, and the frames draw the library toolbar again before Compare
    // is looked for.
    app->view = ui::ViewMode::Library;
    harness->frames(2);
    click_item(toolbar().compare, header_bar()->GetID("Compare"));
    EXPECT_EQ(app->view, ui::ViewMode::Compare);
}

TEST_F(HeaderView, GridButtonIsShownSelectedAndDoesNothing) {
    const auto t = toolbar();
    harness->move_to(ImVec2(500, 300));
    const ui::theme::Palette& p = palette();
    // The selected look's fill, 3 points in from the button's left edge.
    EXPECT_EQ(harness->pixel(std::uint32_t(t.grid.min.x + 3), std::uint32_t(t.grid.centre().y)),
              testing::over(p.accent_soft, p.bar));
    // Loupe is the contrast: a button that is not selected has the opaque `surface` fill, while
    // the selected fill is a tint that has to be blended over the bar to get the expected pixel.
    EXPECT_EQ(harness->pixel(std::uint32_t(t.loupe.min.x + 3), std::uint32_t(t.loupe.centre().y)), pixel_of(p.surface));
    const auto before = app->query;
    click_item(t.grid, header_bar()->GetID("Grid"));
    EXPECT_EQ(app->view, ui::ViewMode::Library);
    EXPECT_EQ(app->query.sort, before.sort);
}

// The header's count as drawn: the right end of the ink left of the toolbar, against the text's width.
class CountView : public LibraryHeaderTest {
protected:
    void SetUp() override {
        // Photos 1 to 4 share one stack, and a closed stack lists one of its members, so 123
        // photos give 120 listed and 3 hidden.
        for (int id = 1; id <= 123; ++id) add_photo(lib, id, id <= 4 ? "stack = 1" : "");
        start();
    }
    // Returns the edge just past the rightmost pixel that differs from the bar's colour, looking
    // no further than x = 700 so that the toolbar is left out. The result is 0 when nothing is
    // drawn there.
    float ink_right() {
        harness->move_to(ImVec2(700, 400));
        harness->frames(2);
        const auto bar = pixel_of(palette().bar);
        float right = 0;
        for (std::uint32_t y = 40; y < 66; ++y)
            for (std::uint32_t x = std::uint32_t(kCentreLeft); x < 700; ++x)
                if (harness->pixel(x, y) != bar) right = std::max(right, float(x + 1));
        return right;
    }
    // Lays the line out as title, gap, then count, with the count's start rounded to a whole
    // point. The title is fixed as "All photos", so this holds only while that source is shown.
    float text_right(const std::string& count) {
        context();
        const float gap = ImGui::GetStyle().ItemSpacing.x;
        const float title = ui::theme::measure(ui::theme::TextStyle::Title, "All photos").x;
        return std::round(kCentreLeft + title + gap) + ui::theme::measure(ui::theme::TextStyle::Label, count).x;
    }
};

TEST_F(CountView, HiddenStackMembersAreCountedOnlyWhileStacksAreClosed) {
    ASSERT_EQ(app->photos.size(), 120u);
    EXPECT_EQ(app->hidden_in_stacks(app->photos), 3);
    EXPECT_NEAR(ink_right(), text_right("120 photos \u00b7 3 more in stacks"), 3);
    app->query.stacks_open = true;
    // Changing the query by hand does not refresh the list, so the reload has to follow. All four
    // stack members are then listed, and 120 becomes 123.
    app->reload_photos();
    ASSERT_EQ(app->photos.size(), 123u);
    EXPECT_NEAR(ink_right(), text_right("123 photos"), 3);
}

// ---- Chips ----

enum class Chip : std::uint8_t { Pick, Reject, Star3, Unrated, Green, Edited };

class ChipsView : public HeaderView {
protected:
    // The positions are worked out anew for each click, and click_item fails the test if the item
    // under the point has another ID. That also ties the third dot to the green label.
    void click_chip(Chip chip) {
        const auto c = chips();
        switch (chip) {
            case Chip::Pick: click_item(c.pick, chip_id("Pick")); break;
            case Chip::Reject: click_item(c.reject, chip_id("Reject")); break;
            case Chip::Star3: click_item(rating_star(3), star_id(3)); break;
            case Chip::Unrated: click_item(c.unrated, chip_id("Unrated")); break;
            case Chip::Green: click_item(c.dots[2], chip_id("label-green")); break;
            case Chip::Edited: click_item(c.edited, chip_id("Edited")); break;
        }
    }
};

TEST_F(ChipsView, EachChipChangesTheQueryAsItsRuleSaysAndReloads) {
    struct State {
        std::optional<PickFlag> flag;
        std::uint8_t min_rating;
        bool unrated;
        std::optional<std::string> label;
        bool edited;
    };
    // Fills in the neutral value for whatever a case leaves out, so a row of the table names just
    // the fields that matter, up to the last one it sets.
    const auto st = [](std::optional<PickFlag> flag = {}, std::uint8_t min = 0, bool unrated = false,
                       std::optional<std::string> label = {}, bool edited = false) {
        return State{flag, min, unrated, std::move(label), edited};
    };
    struct Case {
        const char* name;
        State before;
        Chip click;
        State after;
    };
    // The cases cover three rules: clicking the value already set clears it, Pick and Reject
    // replace each other, and a minimum rating and "unrated" cannot both be on, so setting one
    // resets the other.
    const std::vector<Case> cases{
        {"Pick", st(), Chip::Pick, st(PickFlag::Pick)},
        {"Pick then Pick", st(PickFlag::Pick), Chip::Pick, st()},
        {"Pick then Reject", st(PickFlag::Pick), Chip::Reject, st(PickFlag::Reject)},
        {"Reject then Reject", st(PickFlag::Reject), Chip::Reject, st()},
        {"minimum while unrated", st({}, 0, true), Chip::Star3, st({}, 3, false)},
        {"the minimum's own star", st({}, 3), Chip::Star3, st({}, 0)},
        {"unrated on resets the minimum", st({}, 2), Chip::Unrated, st({}, 0, true)},
        {"unrated off keeps 0", st({}, 0, true), Chip::Unrated, st({}, 0, false)},
        {"the current dot clears", st({}, 0, false, "green"), Chip::Green, st()},
        {"another dot sets", st({}, 0, false, "red"), Chip::Green, st({}, 0, false, "green")},
        {"edited", st(), Chip::Edited, st({}, 0, false, {}, true)},
        {"edited off", st({}, 0, false, {}, true), Chip::Edited, st()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A reference, not a copy, so the checks after the click read what the chip wrote.
        auto& q = app->query;
        q.flag = c.before.flag;
        q.min_rating = c.before.min_rating;
        q.unrated_only = c.before.unrated;
        q.label = c.before.label;
        q.edited_only = c.before.edited;
        // The state was written straight into the query, so a reload and two frames are needed
        // before the chips stand for it and can be clicked.
        app->reload_photos();
        harness->frames(2);
        // Taken again for each case, because each one leaves its extra photo in the catalog and
        // the total keeps growing.
        const std::int64_t all = app->sidebar_counts.all;
        add_unseen();
        click_chip(c.click);
        EXPECT_EQ(q.flag, c.after.flag);
        EXPECT_EQ(q.min_rating, c.after.min_rating);
        EXPECT_EQ(q.unrated_only, c.after.unrated);
        EXPECT_EQ(q.label, c.after.label);
        EXPECT_EQ(q.edited_only, c.after.edited);
        // The total is compared and not the list, since many of these filters hide the new photo:
        // it has no flag, no rating and no label. The total counts it whatever the filter is.
        EXPECT_EQ(app->sidebar_counts.all, all + 1) << "not reloaded";
    }
}

TEST_F(ChipsView, PickChipListsOnlyPickedPhotosInTheSameFrame) {
    exec_sql(lib.catalog, "UPDATE photo SET flag = 'pick' WHERE id IN (3, 7)");
    app->reload_photos();
    harness->frames(2);
    click_chip(Chip::Pick);
    // listed() sorts the ids, so this checks which photos are shown and not their order.
    EXPECT_EQ(listed(), (std::vector<std::int64_t>{3, 7}));
    click_chip(Chip::Pick);
    EXPECT_EQ(listed().size(), 24u);
}

TEST_F(ChipsView, MinimumRatingGroupLooksAndCurrentDot) {
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        app->dark = dark;
        app->query.min_rating = 0;
        app->query.label = "green";
        harness->move_to(ImVec2(500, 300));
        harness->frames(2);
        const ui::theme::Palette& p = palette();
        const auto c = chips();
        // Cuts the point down to the whole pixel that contains it.
        const auto px = [&](float x, float y) { return harness->pixel(std::uint32_t(x), std::uint32_t(y)); };
        const float gy = c.rating.centre().y;
        // Without a minimum: `surface` inside the left margin, `border` on the outline.
        EXPECT_EQ(px(c.rating.min.x + 3, gy), pixel_of(p.surface));
        EXPECT_EQ(px(c.rating.min.x, gy), pixel_of(p.border));
        EXPECT_EQ(px(c.rating.min.x + 20, c.rating.min.y), pixel_of(p.border));
        // The current dot: 5.5 in its colour with a `text` ring at 6.8; another dot 4.2 across.
        const ImVec2 green = c.dots[2].centre(), red = c.dots[0].centre();
        EXPECT_TRUE(px(green.x + 4, green.y).near(pixel_of(views::LABEL_COLORS[2].colour), 12));
        // The wide tolerance is for the ring, which at 6.8 does not fall exactly on the pixel row
        // 7 points up and may be blended with the bar.
        EXPECT_TRUE(px(green.x, green.y - 7).near(pixel_of(p.text), 90)) << px(green.x, green.y - 7);
        EXPECT_TRUE(px(red.x + 2, red.y).near(pixel_of(views::LABEL_COLORS[0].colour), 12));
        // Five points out is past an ordinary dot's 4.2 but would be inside the current dot's 5.5,
        // so this pixel tells the two sizes apart.
        EXPECT_EQ(px(red.x + 5, red.y), pixel_of(p.bar));
        EXPECT_EQ(px(red.x, red.y - 7), pixel_of(p.bar));
        if (dark) testing::keep_shot(*harness, "library_chips_no_minimum");

        // The positions in `c` and `gy` stay in use, as the group's size does not depend on the
        // minimum.
        app->query.min_rating = 3;
        harness->frames(2);
        EXPECT_EQ(px(c.rating.min.x + 3, gy), testing::over(p.accent_soft, p.bar));
        // The outline over the fill.
        EXPECT_EQ(px(c.rating.min.x, gy), testing::over(p.accent_line, testing::over(p.accent_soft, p.bar)));
        if (dark) testing::keep_shot(*harness, "library_chips_minimum");
    }
}

// ---- Details column ----

class DetailsView : public LibraryHeaderTest {
protected:
    void SetUp() override {
        // Photos 1 to 3 each add one line to the details: an empty camera name counts as no
        // camera, photo 2 has a camera, and photo 3 has the exposure values as well.
        add_photo(lib, 1, "width = 6000, height = 4000, bytes = 24360000, camera = ''");
        add_photo(lib, 2, "camera = 'Canon EOS R5'");
        add_photo(lib, 3, "camera = 'Canon EOS R5', iso = 400, aperture = 2.8, focal = 35, shutter = 0.004");
        add_photo(lib, 4);
        start();
    }
    // The ID is hashed from a begin and an end pointer, since a string_view need not be
    // terminated.
    ImGuiID pill_id(std::string_view text) { return details()->GetID(text.data(), text.data() + text.size()); }
    // The top of a details pill found down the column at its left end.
    std::optional<float> pill_y(std::string_view text, float x = kDetailsLeft + 10) {
        // The column is probed downwards in steps of 2 points, one frame per probe, so the height
        // found can lie slightly below the true edge. The result is empty when the column is not
        // shown or the pill is not at this x.
        return find_y(details(), pill_id(text), x);
    }
    void click_details(std::string_view text, float x = kDetailsLeft + 10) {
        const auto y = pill_y(text, x);
        ASSERT_TRUE(y) << text;
        // Goes 5 points further down from the first hit, to click inside the pill and not on its
        // edge.
        click(ImVec2(x, *y + 5));
    }
    // Adds up the widths and gaps of the pills before the named one and returns a point 10 inside
    // it, so "Pick" gives kDetailsLeft + 10. A text outside the three gives the end of the row,
    // without the 10.
    float pill_x(std::string_view before_text) {
        float x = kDetailsLeft;
        for (const std::string_view t : {"Pick", "Reject", "Fav"}) {
            const float w = ui::widgets::pill_button_size(t == "Pick" ? ui::icons::Icon::Flag
                                                          : t == "Reject" ? ui::icons::Icon::Cross
                                                                          : ui::icons::Icon::Heart,
                                                          t, false)
                                .x;
            if (t == before_text) return x + 10;
            x += w + ImGui::GetStyle().ItemSpacing.x;
        }
        return x;
    }
};

TEST_F(DetailsView, CameraAndCaptureLinesShowOnlyWhenThePhotoHasThem) {
    std::vector<float> tops;
    // The optional lines stand above the pills, so the height at which Pick is found shows how
    // many of them were drawn.
    for (const std::int64_t id : {1, 2, 3}) {
        open(id);
        const auto y = pill_y("Pick");
        ASSERT_TRUE(y) << id;
        tops.push_back(*y);
    }
    context();
    const float line = ui::theme::measure(ui::theme::TextStyle::Small, "Canon").y + ImGui::GetStyle().ItemSpacing.y;
    // The tolerance allows for the 2-point steps of the search that found the two heights.
    EXPECT_NEAR(tops[1] - tops[0], line, 2.5) << "the camera line";
    EXPECT_NEAR(tops[2] - tops[1], line, 2.5) << "the capture line";
}

TEST_F(DetailsView, RatingFlagsAndFavouriteActOnTheActedOnPhotos) {
    open(1);
    // open() selects its photo alone, so the wider selection has to be set after it. Photo 1 is
    // the one shown, but the edits must reach photo 2 as well, and photo 3 must stay as it was.
    app->selection = {1, 2};
    harness->frames(2);
    click_details("Pick", pill_x("Pick"));
    EXPECT_EQ(column_text(lib, 1, "flag"), "pick");
    EXPECT_EQ(column_text(lib, 2, "flag"), "pick");
    EXPECT_EQ(column_text(lib, 3, "flag"), "none");
    // Pick shown selected: clicking it again clears both.
    click_details("Pick", pill_x("Pick"));
    EXPECT_EQ(column_text(lib, 1, "flag"), "none");
    EXPECT_EQ(column_text(lib, 2, "flag"), "none");
    click_details("Reject", pill_x("Reject"));
    EXPECT_EQ(column_text(lib, 1, "flag"), "reject");
    EXPECT_EQ(column_text(lib, 2, "flag"), "reject");
    click_details("Fav", pill_x("Fav"));
    EXPECT_EQ(column_text(lib, 1, "favorite"), "1");
    EXPECT_EQ(column_text(lib, 2, "favorite"), "1");
    EXPECT_EQ(column_text(lib, 3, "favorite"), "0");

    // The rating picker beside "Rating": its fourth star.
    const auto pick = pill_y("Pick", pill_x("Pick"));
    ASSERT_TRUE(pick);
    context();
    const float label = ui::theme::measure(ui::theme::TextStyle::Label, "Rating").x + ImGui::GetStyle().ItemSpacing.x;
    // These stars are hashed directly under the details window, unlike those of the filter group,
    // which have the group's ID in between.
    const ImGuiID star4 = details()->GetID("star-4");
    std::optional<float> star_y;
    // Stars are 15 points apart, so the fourth starts 45 points after the label and its gap, and 6
    // more lands inside it.
    const float star_x = kDetailsLeft + label + 3 * 15 + 6;
    // The rating row lies above the flag pills, so just the 40 points over Pick are searched, and
    // the loop stops at the first hit.
    for (float y = *pick - 40; y < *pick && !star_y; y += 2)
        if (hovered_at(ImVec2(star_x, y)) == star4) star_y = y;
    ASSERT_TRUE(star_y);
    click(ImVec2(star_x, *star_y + 3));
    EXPECT_EQ(column_text(lib, 1, "rating"), "4");
    EXPECT_EQ(column_text(lib, 2, "rating"), "4");
    EXPECT_EQ(column_text(lib, 3, "rating"), "0");
}

TEST_F(DetailsView, PickPillInTheSelectedLookForAPickedPhoto) {
    exec_sql(lib.catalog, "UPDATE photo SET flag = 'pick' WHERE id = 1");
    app->reload_photos();
    open(1);
    const auto y = pill_y("Pick", pill_x("Pick"));
    ASSERT_TRUE(y);
    harness->move_to(ImVec2(500, 300));
    const ui::theme::Palette& p = palette();
    const float mid = *y + 8;
    // The tint is blended over `panel`, the column's background, where the toolbar's buttons and
    // the chips lie on `bar`.
    EXPECT_EQ(harness->pixel(std::uint32_t(kDetailsLeft + 3), std::uint32_t(mid)), testing::over(p.accent_soft, p.panel));
    // Takes off the 10 points pill_x adds, which leaves the pill's left edge.
    const float reject = pill_x("Reject") - 10;
    EXPECT_EQ(harness->pixel(std::uint32_t(reject + 3), std::uint32_t(mid)), pixel_of(p.surface));
}

TEST_F(DetailsView, OpenInEditShowsTheEditView) {
    open(2);
    click_details("Open in Edit");
    EXPECT_EQ(app->view, ui::ViewMode::Edit);
    EXPECT_EQ(app->open_photo_id, 2);
}

TEST_F(DetailsView, AnOpenPhotoTheFilterHidesLeavesThePlaceholder) {
    open(2);
    ASSERT_NE(details(), nullptr);
    // No photo here is picked, so this filter empties the list while photo 2 stays the open one.
    app->query.flag = PickFlag::Pick;
    app->reload_photos();
    harness->move_to(ImVec2(500, 300));
    harness->frames(2);
    // Only windows active in the last frame are searched, so null means the details were not
    // drawn, not that their window never existed.
    EXPECT_EQ(details(), nullptr);
    EXPECT_EQ(app->open_photo_id, 2);
    // The icon 0.36 of the content height down, centred: 26 points of `text_muted` strokes.
    const ui::theme::Palette& p = palette();
    const float top = views::kTopBarHeight + 12, height = kViewH - 12 - top;
    // The offset is snapped to 1/32 of a point before it is added to the top of the content.
    const float icon_top = top + std::round(0.36f * height * 32) / 32;
    const float icon_left = kDetailsLeft + ((kDetailsRight - kDetailsLeft) - 26) / 2;
    int muted = 0, above = 0;
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 26; ++x) {
            // The strokes cover a small part of the 26 × 26 box, so more than 20 matching pixels
            // are enough. The same box 30 points higher must be bare panel, which shows that the
            // icon does not sit above its place.
            if (harness->pixel(std::uint32_t(icon_left + x), std::uint32_t(icon_top + y)).near(pixel_of(p.text_muted), 20))
                ++muted;
            if (harness->pixel(std::uint32_t(icon_left + x), std::uint32_t(icon_top - 30 + y)) != pixel_of(p.panel)) ++above;
        }
    EXPECT_GT(muted, 20);
    EXPECT_EQ(above, 0);
    testing::keep_shot(*harness, "library_details_placeholder");
}

// ---- Footer ----

TEST_F(HeaderView, FooterHoldsTheBadgeThenTheLightroomLinkAtTheRight) {
    ImGuiWindow* footer = window_with(views::kLeftFooterId);
    ASSERT_NE(footer, nullptr);
    context();
    const ImVec2 link = ui::theme::measure(ui::theme::TextStyle::Fine, views::kLightroomLink);
    const float right = views::kLibraryLeftWidth - 12, mid = kViewH - 17.0f;
    // The link ends at the column's right margin: 2 points inside its end is hovered, and 3 points
    // beyond its measured width on the left is not.
    EXPECT_EQ(hovered_at(ImVec2(right - 2, mid)), footer->GetID(views::kLightroomLinkId));
    EXPECT_NE(hovered_at(ImVec2(right - link.x - 3, mid)), footer->GetID(views::kLightroomLinkId));
    // The badge's disc at the row's left end.
    EXPECT_EQ(hovered_at(ImVec2(14, mid)), footer->GetID("##catalog-dot"));
    // A click on the link asks for the Lightroom catalog to convert.
    ui::dialogs::Scripted script;
    // The answer is queued before the click, so the dialog is cancelled as soon as it is asked for
    // and the test sees just the request.
    script.answer_cancel();
    click(ImVec2(right - 2, mid));
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(script.requests()[0].kind, ui::dialogs::Kind::File);
    ASSERT_TRUE(script.requests()[0].filter);
    EXPECT_EQ(script.requests()[0].filter->extensions, std::vector<std::string>{"lrcat"});
}

}  // namespace
}  // namespace vantorel::ui_test
