/*
 * Drives the bar above the photo grid through real window frames and checks both what is drawn and
 * what reaches the catalog. A test sets the open photo, the selection and the query source on the
 * app, reloads the photos where the source changed, and runs frames so that the bar is drawn for
 * that state. It then finds buttons by their drawn text, clicks them, and reads the result back
 * from the app's fields, the status text and SQL rows. The order matters: a state change shows on
 * screen only after a frame has run.
 */
#include "vantorel/ui/views/library/selection_bar.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "album_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/ui/gui/widgets.hpp"

namespace vantorel::ui_test {
namespace {

namespace views = ui::views;
using Bar = views::GridBar;

const std::vector<std::string> kFour = {"a.jpg", "b.jpg", "c.jpg", "d.jpg"};

class SelectionBar : public AlbumUi {
public:
    // Opens the "Add to album" menu: its window, or null.
    ImGuiWindow* open_menu() {
        // Null also covers a button that could not be clicked, so callers assert on the result
        // before they use popup(). The extra frame runs between the click and the lookup of the
        // window the click opens.
        if (!click(bar_button("Add to album"))) return nullptr;
        harness->frame();
        return popup();
    }
    // Reads the text out of the popup's draw list, where spaces do not appear and entries run
    // together: "family", "Trips" and "New album" come back as "familyTripsNewalbum". A closed
    // menu gives an empty string.
    std::string menu_text() {
        ImGuiWindow* w = popup();
        return w ? testing_text::frame_text(w->DrawList).text : "";
    }
};

TEST_F(SelectionBar, ShownForTheOpenPhotoAloneAndTheAlbumBarWithout) {
    start(kFour);
    // GTEST_SKIP leaves only the function it stands in, so after a skip inside start() the test
    // body has to return by itself before it touches app.
    if (IsSkipped()) return;
    // At start the first photo is open and selected.
    app->selection.clear();
    harness->frames(2);
    // With the selection cleared the photo is still open, and that photo alone makes the "1
    // selected" below.
    ASSERT_TRUE(app->open_photo_id);
    EXPECT_EQ(views::chosen_grid_bar(*app), Bar::Selection);
    EXPECT_TRUE(drew_in_grid_area("1 selected"));
    for (const char* text : {"Add to album", "Stack Ctrl+G", "Unstack Shift+Ctrl+G", "Virtual copy Ctrl+'",
                             "Rename\u2026 F2", "Trash Del", "Open stacks"})
        EXPECT_TRUE(drew_in_grid_area(text)) << text;
    EXPECT_FALSE(drew_in_grid_area("Edit album\u2026"));
    EXPECT_FALSE(drew_in_grid_area("Remove from album"));
    // The bar's row and 8 points lie between the area's margin and the grid.
    const float with_bar = grid()->Pos.y;
    // Neither a selection nor an open photo is left now, and the source is no album, so no bar has
    // a reason to show. The grid's top measured here is the baseline for the bar's height.
    app->open_photo_id.reset();
    harness->frames(2);
    EXPECT_EQ(views::chosen_grid_bar(*app), Bar::None);
    EXPECT_FALSE(drew_in_grid_area("selected"));
    const float without = grid()->Pos.y;
    EXPECT_EQ(without, grid_area()->Pos.y + views::kGridMargin);
    EXPECT_EQ(with_bar - without, ui::theme::Metrics::row_height + ImGui::GetStyle().ItemSpacing.y + views::kBarGap);
    // An album with nothing selected: the album bar alone, the same gap.
    const std::int64_t album = add_album("Trip");
    app->query.source = catalog::source::Album{album};
    app->reload_photos();
    harness->frames(2);
    EXPECT_EQ(views::chosen_grid_bar(*app), Bar::Album);
    EXPECT_TRUE(drew_in_grid_area("Delete album"));
    EXPECT_FALSE(drew_in_grid_area("Add to album"));
    // The album bar takes the same height as the selection bar, so changing from one to the other
    // does not move the grid.
    EXPECT_EQ(grid()->Pos.y, with_bar);
    // Selected photos count as the selection bar's.
    app->query.source = catalog::source::All{};
    app->reload_photos();
    select({"a.jpg", "b.jpg", "d.jpg"});
    harness->frames(2);
    EXPECT_TRUE(drew_in_grid_area("3 selected"));
    testing::keep_shot(*harness, "selection_bar_three_selected");
    EXPECT_EQ(colour_of("3 selected"), packed(ui::theme::dark_palette().text_dim));
}

TEST_F(SelectionBar, AddToAlbumListsPlainAlbumsAndAddsTheSelection) {
    start(kFour);
    if (IsSkipped()) return;
    const std::int64_t trips = add_album("Trips");
    // The rules argument makes this a smart album, even with an empty rule list, so its name must
    // be missing from the menu text below.
    add_album("Best", R"({"rules":[]})");
    const std::int64_t family = add_album("family");
    select({"b.jpg", "c.jpg"});
    harness->frame();
    ASSERT_NE(open_menu(), nullptr);
    // The order ignores case and creation: "Trips" was made first, and a plain byte comparison
    // would also put its capital T before the f of "family".
    EXPECT_EQ(menu_text(), "familyTripsNewalbumwithselection\u2026");
    ImGuiWindow* menu = popup();
    const char* trips_id = reinterpret_cast<const char*>(&trips);
    // Rebuilds the ImGui ID of the entry from the inside out: the bytes of the album's id are
    // hashed with the menu's ID as seed, then the label is hashed with that result as seed.
    // Entries are thus told apart by album id, not by name alone. A change to how the menu scopes
    // its entries has to be repeated here.
    const ImGuiID entry = ImHashStr("Trips", 0, ImHashData(trips_id, sizeof trips, menu->ID));
    ASSERT_TRUE(click(find_down(menu, entry, menu->ContentRegionRect.Min.x + 6, 2)));
    EXPECT_EQ(popup(), nullptr) << "the menu closes";
    EXPECT_EQ(app->status_text, "Added 2 photos to album");
    EXPECT_EQ(column("SELECT album || ':' || photo FROM album_photo ORDER BY pos"),
              (Texts{std::to_string(trips) + ":" + std::to_string(id("b.jpg")),
                     std::to_string(trips) + ":" + std::to_string(id("c.jpg"))}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM album_photo WHERE album = " + std::to_string(family)), 0);
    // Two photos were added but one undo entry exists, so the add is recorded as a single step.
    EXPECT_EQ(app->library_undo.size(), 1u);
}

TEST_F(SelectionBar, WithOnlySmartAlbumsTheMenuOffersANewAlbumWithTheSelection) {
    start(kFour);
    if (IsSkipped()) return;
    add_album("Best", R"({"rules":[]})");
    // No select() is needed here, because the photo open and selected from the start already
    // brings up the bar.
    ASSERT_NE(open_menu(), nullptr);
    EXPECT_EQ(menu_text(), "Newalbumwithselection\u2026");
    ImGuiWindow* menu = popup();
    // This entry sits directly under the menu's ID, without an album id in between, so GetID on
    // the window is enough.
    ASSERT_TRUE(click(find_down(menu, menu->GetID("New album with selection\u2026"), menu->ContentRegionRect.Min.x + 6, 2)));
    ASSERT_TRUE(app->album_dialog);
    EXPECT_STREQ(app->album_dialog->title(), "New Album");
    EXPECT_TRUE(app->album_dialog->add_selection);
    EXPECT_FALSE(app->album_dialog->smart);
}

TEST_F(SelectionBar, RemoveFromAlbumOnlyForAListedPlainAlbumAndAllOrNothing) {
    start(kFour);
    if (IsSkipped()) return;
    const std::int64_t trip = add_album("Trip");
    const std::int64_t best = add_album("Best", R"({"rules":[]})");
    select(kFour);
    // Puts all four photos into the plain album. The row counts further down start from these
    // four.
    app->add_selection_to_album(trip);
    struct Case {
        catalog::GridSource source;
        bool shown;
    };
    const Case cases[] = {
        {catalog::source::Album{trip}, true},
        {catalog::source::Album{best}, false},
        {catalog::source::Album{trip + best + 7}, false},
        {catalog::source::All{}, false},
    };
    for (const Case& c : cases) {
        app->query.source = c.source;
        app->reload_photos();
        // The selection is the same for each case, so only the source can decide whether the
        // button shows.
        select({"a.jpg"});
        harness->frames(2);
        EXPECT_EQ(drew_in_grid_area("Remove from album"), c.shown);
    }
    // A forced failure removes nothing, says so and reloads.
    app->query.source = catalog::source::Album{trip};
    app->reload_photos();
    select({"a.jpg", "c.jpg"});
    harness->frame();
    // The trigger refuses the row of c.jpg only. RAISE(ABORT) undoes just the statement that hit
    // it, so if a.jpg's row is deleted by an earlier statement, the count of 4 below holds only
    // when the whole removal is rolled back.
    sql("CREATE TRIGGER refuse BEFORE DELETE ON album_photo WHEN OLD.photo = " + std::to_string(id("c.jpg")) +
        " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    mark();
    ASSERT_TRUE(click(bar_button("Remove from album")));
    EXPECT_EQ(app->status_text, "Remove from album failed: sqlite error: refused");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM album_photo"), 4);
    EXPECT_TRUE(reloaded());
    sql("DROP TRIGGER refuse");
    mark();
    // Cleared so that the empty text checked after the click shows that a successful removal
    // writes no message, rather than meeting the old failure text.
    app->status_text.clear();
    // No new select() comes before this click: a.jpg and c.jpg must still be selected after the
    // failed attempt, since both are gone afterwards.
    ASSERT_TRUE(click(bar_button("Remove from album")));
    EXPECT_EQ(app->status_text, "");
    EXPECT_EQ(column("SELECT photo FROM album_photo ORDER BY pos"),
              (Texts{std::to_string(id("b.jpg")), std::to_string(id("d.jpg"))}));
    EXPECT_TRUE(reloaded());
    EXPECT_EQ(app->photos.size(), 2u);
}

TEST_F(SelectionBar, TheCommandButtonsRunOnTheSelection) {
    start(kFour);
    if (IsSkipped()) return;
    select({"a.jpg", "b.jpg"});
    harness->frame();
    ASSERT_TRUE(click(bar_button("Stack Ctrl+G")));
    EXPECT_EQ(app->status_text, "Stacked");
    // Both members carry a stack value, but a closed stack lists one photo for the two, so the
    // grid goes from 4 to 3.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM photo WHERE stack IS NOT NULL"), 2);
    // The stacks switch: the members listed, its text and look changed.
    EXPECT_EQ(app->photos.size(), 3u);
    ASSERT_TRUE(click(bar_button("Open stacks")));
    EXPECT_TRUE(app->query.stacks_open);
    EXPECT_EQ(app->photos.size(), 4u);
    EXPECT_TRUE(drew_in_grid_area("Close stacks"));
    EXPECT_FALSE(drew_in_grid_area("Open stacks"));
    EXPECT_EQ(colour_of("Close stacks"), packed(ui::theme::dark_palette().accent));
    EXPECT_EQ(colour_of("Trash Del"), packed(ui::theme::dark_palette().text_dim));
    ASSERT_TRUE(click(bar_button("Close stacks")));
    EXPECT_FALSE(app->query.stacks_open);
    // Leaves the stacks open, so that a.jpg and b.jpg are both listed when the next step selects
    // them.
    ASSERT_TRUE(click(bar_button("Open stacks")));

    select({"a.jpg", "b.jpg"});
    harness->frame();
    ASSERT_TRUE(click(bar_button("Unstack Shift+Ctrl+G")));
    EXPECT_EQ(app->status_text, "Unstacked");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM photo WHERE stack IS NOT NULL"), 0);

    // Opening c.jpg moves the target away from a.jpg and b.jpg, as the copy_of value below shows.
    app->open_photo(id("c.jpg"));
    harness->frame();
    ASSERT_TRUE(click(bar_button("Virtual copy Ctrl+'")));
    EXPECT_EQ(app->status_text, "Virtual copy created");
    EXPECT_EQ(rows("SELECT COUNT(*) FROM photo WHERE copy_of = " + std::to_string(id("c.jpg"))), 1);

    select({"a.jpg"});
    harness->frame();
    ASSERT_TRUE(click(bar_button("Rename\u2026 F2")));
    EXPECT_NE(window("Rename photos"), nullptr);
    // The rename window depends on rename_template. Resetting it and running a frame takes the
    // window away before the next button is clicked.
    app->rename_template.reset();
    harness->frame();

    select({"a.jpg", "d.jpg"});
    harness->frame();
    ASSERT_TRUE(click(bar_button("Trash Del")));
    // Trashing sets a flag on the photo rows and keeps them in the table.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM photo WHERE trashed = 1"), 2);
}

}  // namespace
}  // namespace vantorel::ui_test
