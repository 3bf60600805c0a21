/*
 * Drives the album dialog, the bar above the grid and the sidebar's albums header inside a running
 * app, then compares the catalog's album rows and the app's state with the expected ones. A test
 * starts the library with three photos, opens the dialog, changes it by clicks, typed text or
 * direct writes to app->album_dialog, and submits it. A direct write reaches the draw lists with
 * the next frame, so a frame is run before items are looked up or drawn text is read. A submit
 * that succeeds clears app->album_dialog; a refused one leaves it in place with its error set.
 */
#include "vantorel/ui/views/library/album_ui.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <set>

#include "album_fixture.hpp"
#include "ui_shots.hpp"
#include "vantorel/catalog/smart.hpp"

namespace vantorel::ui_test {
namespace {

namespace album_ui = ui::views::album_ui;
using ui::AlbumDialog;
using ui::RuleRow;

// The photos the tests start with. Later counts rest on there being three, such as the photos left
// after an album is deleted.
const std::vector<std::string> kThree = {"a.jpg", "b.jpg", "c.jpg"};
// Packed the way draw lists hold a colour, so it compares directly with what colour_of finds for a
// drawn text.
constexpr ImU32 kErrorColour = IM_COL32(255, 128, 128, 255);

class AlbumDialogTest : public AlbumUi {};

// ---- The stored filter of a new smart album ----

TEST_F(AlbumDialogTest, NewSmartAlbumCreatedAtOnceStoresItsOneRatingRule) {
    // start can mark the test as skipped, but that leaves only the helper, so the body has to
    // check and return by itself before it touches the app.
    start(kThree);
    if (IsSkipped()) return;
    open_new(true);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(drew_in("New Smart Album", "Smart albums update by themselves as photos change."));
    ASSERT_TRUE(press_button("Create"));
    // The untouched dialog holds one rule, rating atLeast "3". The text is stored as a JSON
    // number, hence 3.0.
    EXPECT_EQ(albums(), (Texts{R"([Smart Album] smart {"match":"all","rules":[{"field":"rating","op":"atLeast","value":3.0}]})"}));
    EXPECT_FALSE(app->album_dialog);
}

// Runs one rule per case through the dialog and checks how its text becomes JSON, or which error
// stops it.
TEST_F(AlbumDialogTest, EachRuleIsStoredWithTheValueItsTextGives) {
    struct Case {
        RuleRow rule;
        bool any;
        const char* stored;  // the filter; null: nothing stored
        const char* error;
    };
    // A comma splits a text value into trimmed parts and keeps inner spaces: "Canon , Nikon Z"
    // gives ["Canon","Nikon Z"]. A single part is stored as a bare string and an empty text as an
    // empty array. For favorite, "No" gives false while "maybe" gives true. A number field refuses
    // "abc", and a field outside the table is refused by name.
    const Case cases[] = {
        {{"camera", "has", "Canon , Nikon Z"}, false,
         R"({"match":"all","rules":[{"field":"camera","op":"has","value":["Canon","Nikon Z"]}]})", ""},
        {{"camera", "has", " Canon "}, false, R"({"match":"all","rules":[{"field":"camera","op":"has","value":"Canon"}]})",
         ""},
        {{"camera", "has", ""}, false, R"({"match":"all","rules":[{"field":"camera","op":"has","value":[]}]})", ""},
        {{"iso", "between", "100, 400"}, false,
         R"({"match":"all","rules":[{"field":"iso","op":"between","value":[100.0,400.0]}]})", ""},
        {{"favorite", "is", "No"}, false, R"({"match":"all","rules":[{"field":"favorite","op":"is","value":false}]})",
         ""},
        {{"favorite", "is", "maybe"}, false, R"({"match":"all","rules":[{"field":"favorite","op":"is","value":true}]})",
         ""},
        {{"rating", "atLeast", "4"}, true, R"({"match":"any","rules":[{"field":"rating","op":"atLeast","value":4.0}]})",
         ""},
        {{"iso", "atLeast", "abc"}, false, nullptr, "A rule of this filter needs a number."},
        {{"colour", "is", "2"}, false, nullptr,
         "This filter has a rule the app does not know. Remove it and try again."},
    };
    start(kThree);
    if (IsSkipped()) return;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule.field + " " + c.rule.op + " '" + c.rule.value + "'");
        // Each case compares the whole album table, so the previous case's row has to go first.
        sql("DELETE FROM album");
        open_new(true);
        // Replaces the default rating rule, so the stored filter holds this case's rule alone.
        app->album_dialog->rules = {c.rule};
        harness->frame();
        if (c.any) {
            // "any rule" stands after the "Match" label and the "all rules" button.
            const ImGuiStyle& style = ImGui::GetStyle();
            // Width of a radio button without its label: the square mark, one frame high, and the
            // gap before the text.
            const float radio = ImGui::GetFrameHeight() + style.ItemInnerSpacing.x;
            // Adds up the items to the left on the same row: the label, a gap, the first radio
            // button with its text, and another gap. The last 4 steps just inside the second
            // button. A change to the row's wording or order has to be followed here.
            const float x = row_left() + ImGui::CalcTextSize("Match").x + style.ItemSpacing.x + radio +
                            ImGui::CalcTextSize("all rules").x + style.ItemSpacing.x + 4;
            ASSERT_TRUE(click(find_down(dialog(), dialog()->GetID("any rule"), x)));
            ASSERT_TRUE(app->album_dialog->match_any);
        }
        ASSERT_TRUE(press_button("Create"));
        if (c.stored) {
            // A stored case ends here; its empty error text is not compared.
            EXPECT_EQ(albums(), (Texts{std::string("[Smart Album] smart ") + c.stored}));
            EXPECT_FALSE(app->album_dialog);
            continue;
        }
        // A refused rule must leave no half-made album behind, not even one without a filter.
        EXPECT_TRUE(albums().empty());
        ASSERT_TRUE(app->album_dialog);
        EXPECT_EQ(app->album_dialog->error, c.error);
        harness->frame();
        EXPECT_EQ(colour_of(c.error), kErrorColour);
        // The refused dialog is still open, so it is dropped before the next case opens its own.
        app->album_dialog.reset();
    }
}

// ---- The rule rows ----

TEST_F(AlbumDialogTest, ChangingTheFieldKeepsAnOperatorItAllowsAndElseResetsIt) {
    start(kThree);
    if (IsSkipped()) return;
    open_new(true);
    ASSERT_TRUE(choose_field(0, "Camera"));
    // Camera does not take atLeast, so the operator falls back to "is". The value "3" stays even
    // though it was meant for a rating.
    EXPECT_EQ(app->album_dialog->rules, (std::vector<RuleRow>{{"camera", "is", "3"}}));
    EXPECT_TRUE(drew_in("New Smart Album", "Camera"));
    ASSERT_TRUE(choose_op(0, "has", "contains"));
    EXPECT_EQ(app->album_dialog->rules[0].op, "has");
    ASSERT_TRUE(choose_field(0, "Lens"));
    // Lens also allows "has", so the operator chosen for Camera survives the change.
    EXPECT_EQ(app->album_dialog->rules, (std::vector<RuleRow>{{"lens", "has", "3"}}));
    // The operator menu lists the field's own operators.
    ASSERT_TRUE(choose_field(0, "Favorite"));
    // Favorite has no "has", so the operator is reset once more.
    EXPECT_EQ(app->album_dialog->rules[0].op, "is");
    ASSERT_TRUE(click(op_menu(0)));
    ImGuiWindow* ops = popup();
    ASSERT_NE(ops, nullptr);
    // The drawn text is compared with its spaces removed, so the entries "is" and "is not" read as
    // "isisnot". The exact match also shows that no other operator is listed.
    EXPECT_EQ(testing_text::frame_text(ops->DrawList).text, "isisnot");
}

TEST_F(AlbumDialogTest, AddRuleAppendsACameraRuleAndTheCrossRemovesOnlyItsRow) {
    start(kThree);
    if (IsSkipped()) return;
    open_new(true);
    ASSERT_TRUE(press_button("+ Add rule"));
    EXPECT_EQ(app->album_dialog->rules, (std::vector<RuleRow>{{"rating", "atLeast", "3"}, {"camera", "has", ""}}));
    // A third rule puts the camera row in the middle, so removing the wrong neighbour would show
    // in the rules left over.
    app->album_dialog->rules.push_back({"iso", "is", "200"});
    harness->frame();
    const auto cross = remove_button(1);
    ASSERT_TRUE(cross);
    // The pointer rests on the cross before the click, because the hover text has to be drawn
    // while the row still exists.
    harness->move_to(*cross);
    harness->frames(2);
    EXPECT_TRUE(drew("Remove rule"));
    ASSERT_TRUE(click(cross));
    EXPECT_EQ(app->album_dialog->rules, (std::vector<RuleRow>{{"rating", "atLeast", "3"}, {"iso", "is", "200"}}));
}

TEST_F(AlbumDialogTest, ValueFieldsShowTheirHintsAndUnknownKeysAQuestionMark) {
    // Every field of the catalog's table has its hint; "between" has its own.
    for (const catalog::smart::FieldSpec& f : catalog::smart::FIELDS) {
        // These lookups need no app, so they come before start and are checked even where the rest
        // of the test is skipped.
        const std::string_view hint = album_ui::value_hint(f.key, "is");
        const std::set<std::string_view> known{"value (a, b = any of)", "pick, reject, none", "yes / no",
                                               "landscape, portrait, square"};
        EXPECT_TRUE(known.contains(hint)) << f.key << ": " << hint;
        EXPECT_EQ(album_ui::value_hint(f.key, "between"), "low, high");
        EXPECT_EQ(album_ui::field_label(f.key), f.label);
    }
    struct Case {
        const char* field;
        const char* op;
        const char* hint;
    };
    const Case hints[] = {{"flag", "is", "pick, reject, none"},
                          {"favorite", "not", "yes / no"},
                          {"orientation", "is", "landscape, portrait, square"},
                          {"camera", "has", "value (a, b = any of)"},
                          {"iso", "between", "low, high"}};
    for (const Case& c : hints) EXPECT_EQ(album_ui::value_hint(c.field, c.op), c.hint) << c.field;
    EXPECT_EQ(album_ui::field_label("bogus"), "?");

    start(kThree);
    if (IsSkipped()) return;
    open_new(true);
    // The first two rows have empty values so that their hints are drawn. The third has a field
    // and an operator outside the tables, plus a value to mark where its text ends.
    app->album_dialog->rules = {{"flag", "is", ""}, {"iso", "between", ""}, {"bogus", "zz", "x"}};
    harness->frames(2);
    const std::string drawn = testing_text::frame_text(dialog()->DrawList).text;
    // Searched for without spaces, as the collected text has none: "pick, reject, none" becomes
    // "pick,reject,none".
    for (const char* text : {"Flag", "pick,reject,none", "ISO", "isbetween", "low,high"})
        EXPECT_NE(drawn.find(text), std::string::npos) << text << " in " << drawn;
    // The unknown field and operator: "?" twice, then the value.
    EXPECT_NE(drawn.find("??x"), std::string::npos) << drawn;
}

// ---- Submitting ----

TEST_F(AlbumDialogTest, EnterSubmitsAPlainAlbumWhateverHasTheFocusButNotASmartOne) {
    start(kThree);
    if (IsSkipped()) return;
    open_new(true);
    // Enter leaves a smart album's dialog open and stores nothing.
    key(Key::Enter);
    EXPECT_TRUE(app->album_dialog);
    EXPECT_TRUE(albums().empty());
    // Opens over the smart dialog that is still showing and takes its place.
    open_new(false);
    // The name field has the keyboard focus with its text selected: typing replaces it.
    ImGui::SetCurrentContext(harness->gui().context());
    // GImGui is read directly here, which is why the harness's context is made current first. A
    // nonzero id means some item holds the keyboard.
    EXPECT_NE(GImGui->ActiveId, 0u);
    harness->type(" Trip ");
    harness->frame();
    // The dialog keeps the text exactly as typed; the spaces are trimmed when it is submitted, as
    // the stored "[Trip]" shows.
    EXPECT_EQ(app->album_dialog->name, " Trip ");
    key(Key::KeypadEnter);
    EXPECT_FALSE(app->album_dialog);
    EXPECT_EQ(albums(), (Texts{"[Trip] album NULL"}));
    // Enter with nothing focused.
    open_new(false);
    // Takes the keyboard away from the name field, so Enter has to work without a focused item.
    // The untouched default name is then stored.
    ImGui::ClearActiveID();
    harness->frame();
    key(Key::Enter);
    EXPECT_EQ(albums(), (Texts{"[Trip] album NULL", "[New Album] album NULL"}));
}

TEST_F(AlbumDialogTest, ARenameStoresTheTrimmedNameAndABlankNameIsRefused) {
    start(kThree);
    if (IsSkipped()) return;
    const std::int64_t id = add_album("Old");
    app->edit_album(id);
    harness->frames(2);
    ASSERT_NE(window("Rename Album"), nullptr);
    // A rename of a plain album offers neither the selection tick box nor the rule rows.
    EXPECT_FALSE(drew_in("Rename Album", "Add the selected photos"));
    EXPECT_FALSE(drew_in("Rename Album", "Match"));
    // Typed over the selected name.
    harness->type("   ");
    harness->frame();
    ASSERT_TRUE(press_button("Save"));
    // Three spaces trim to nothing, so the save is refused and the dialog stays open for another
    // try.
    ASSERT_TRUE(app->album_dialog);
    EXPECT_EQ(app->album_dialog->error, "Give the album a name.");
    harness->frame();
    EXPECT_EQ(colour_of("Give the album a name."), kErrorColour);
    set_name(" Trip ");
    ASSERT_TRUE(press_button("Save"));
    EXPECT_FALSE(app->album_dialog);
    EXPECT_EQ(albums(), (Texts{"[Trip] album NULL"}));
    // Saving also switches the grid to the album, and the list in the app already carries the new
    // name.
    EXPECT_TRUE(app->query.source == catalog::GridSource(source::Album{id}));
    EXPECT_EQ(app->albums.at(0).name, "Trip");
}

TEST_F(AlbumDialogTest, AddTheSelectedPhotosFillsTheNewAlbumWithItsUndoRecord) {
    start(kThree);
    if (IsSkipped()) return;
    select({"a.jpg", "c.jpg"});
    open_new(false, true);
    EXPECT_TRUE(drew_in("New Album", "Add the selected photos"));
    ASSERT_TRUE(press_button("Create"));
    ASSERT_EQ(app->albums.size(), 1u);
    const std::int64_t album = app->albums[0].id;
    // Ordered by position, so this checks the order of the photos as well as which ones were
    // added.
    EXPECT_EQ(column("SELECT photo FROM album_photo ORDER BY pos"),
              (Texts{std::to_string(id("a.jpg")), std::to_string(id("c.jpg"))}));
    EXPECT_EQ(app->status_text, "Added 2 photos to album");
    ASSERT_EQ(app->library_undo.size(), 1u);
    EXPECT_TRUE(app->query.source == catalog::GridSource(source::Album{album}));
    EXPECT_EQ(app->photos.size(), 2u);
    // Unticked, the album stays empty.
    open_new(false, true);
    // Unticks the box by writing its flag; the photos are still selected, so only the flag can
    // keep them out.
    app->album_dialog->add_selection = false;
    ASSERT_TRUE(press_button("Create"));
    // Still the two rows of the first album, and still its single undo record.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM album_photo"), 2);
    EXPECT_EQ(app->library_undo.size(), 1u);
}

TEST_F(AlbumDialogTest, AFailedCreateKeepsTheDialogWithTheErrorAndTheCloseButtonDropsIt) {
    start(kThree);
    if (IsSkipped()) return;
    // Makes each insert into album fail with a known message, which the dialog shows behind the
    // prefix "sqlite error: ".
    sql("CREATE TRIGGER refuse BEFORE INSERT ON album BEGIN SELECT RAISE(ABORT, 'no albums today'); END");
    open_new(false);
    ASSERT_TRUE(press_button("Create"));
    ASSERT_TRUE(app->album_dialog);
    EXPECT_EQ(app->album_dialog->error, "sqlite error: no albums today");
    harness->frame();
    EXPECT_EQ(colour_of("sqlite error: no albums today"), kErrorColour);
    // A failed create must not move the grid to an album that does not exist.
    EXPECT_TRUE(app->query.source == catalog::GridSource(source::All{}));
    ASSERT_TRUE(click(close_button(dialog())));
    EXPECT_FALSE(app->album_dialog);
    harness->frame();
    EXPECT_EQ(window("New Album"), nullptr);
    EXPECT_TRUE(albums().empty());
}

TEST_F(AlbumDialogTest, EditAlbumOpensListedAlbumsWithTheirRules) {
    start(kThree);
    if (IsSkipped()) return;
    const std::int64_t smart = add_album(
        "Best", R"({"match":"any","rules":[{"field":"rating","op":"atLeast","value":4.0},)"
                R"({"field":"camera","op":"has","value":["Canon","Nikon"]}]})");
    // The JSON breaks off in the middle of a rule. The catalog takes the text as it is, so the
    // dialog has to cope with it.
    const std::int64_t broken = add_album("Broken", R"({"match":"any","rules":[{"field":)");
    const std::int64_t no_match = add_album("Bare", R"({"rules":[]})");
    // An id that is not among the listed albums opens nothing.
    app->edit_album(smart + 99);
    EXPECT_FALSE(app->album_dialog);

    app->edit_album(smart);
    harness->frames(2);
    ASSERT_NE(window("Edit Smart Album"), nullptr);
    EXPECT_EQ(app->album_dialog->name, "Best");
    EXPECT_TRUE(app->album_dialog->match_any);
    // Filter values turn back into row text: the number 4.0 reads "4.0" and the array is joined as
    // "Canon, Nikon".
    EXPECT_EQ(app->album_dialog->rules,
              (std::vector<RuleRow>{{"rating", "atLeast", "4.0"}, {"camera", "has", "Canon, Nikon"}}));
    EXPECT_TRUE(drew_in("Edit Smart Album", "Save"));
    // Saved unchanged, the same filter is stored again.
    ASSERT_TRUE(press_button("Save"));
    EXPECT_EQ(albums().at(0), R"([Best] smart {"match":"any","rules":[{"field":"rating","op":"atLeast","value":4.0},)"
                              R"({"field":"camera","op":"has","value":["Canon","Nikon"]}]})");

    app->edit_album(broken);
    ASSERT_TRUE(app->album_dialog);
    // A filter that cannot be parsed still counts as smart, but opens with no rules and with "all"
    // as the match.
    EXPECT_TRUE(app->album_dialog->smart);
    EXPECT_FALSE(app->album_dialog->match_any);
    EXPECT_TRUE(app->album_dialog->rules.empty());
    // Called while the broken album's dialog is open. The album id checked below shows that the
    // dialog now belongs to the other album, whose missing "match" also reads as "all".
    app->edit_album(no_match);
    EXPECT_FALSE(app->album_dialog->match_any);
    EXPECT_EQ(app->album_dialog->album, no_match);
}

TEST_F(AlbumDialogTest, AFailedFilterWriteKeepsTheNewName) {
    start(kThree);
    if (IsSkipped()) return;
    const std::int64_t id = add_album("Best", R"({"rules":[]})");
    // Fires for updates that set the filter column, so the write of the name passes and the write
    // of the filter fails.
    sql("CREATE TRIGGER refuse BEFORE UPDATE OF filter ON album BEGIN SELECT RAISE(ABORT, 'read only'); END");
    app->edit_album(id);
    harness->frame();
    set_name("Better");
    ASSERT_TRUE(press_button("Save"));
    ASSERT_TRUE(app->album_dialog);
    EXPECT_EQ(app->album_dialog->error, "sqlite error: read only");
    // The name and the filter are written separately, name first, and the failure of the second
    // does not undo the first.
    EXPECT_EQ(albums(), (Texts{R"([Better] smart {"rules":[]})"}));
}

// ---- The album buttons and the new-album buttons ----

TEST_F(AlbumDialogTest, AlbumButtonsShowOnlyForAnAlbumAndDeleteKeepsThePhotos) {
    start(kThree);
    if (IsSkipped()) return;
    const std::int64_t id = add_album("Trip");
    select({"a.jpg", "b.jpg"});
    app->add_selection_to_album(id);
    // Adding the photos left an undo record. It is cleared so that the last check speaks of the
    // deletion alone.
    app->library_undo.clear();
    // With neither a selection nor an open photo there is no reason for the selection bar, so the
    // bar's choice depends on the grid's source.
    app->selection.clear();
    app->open_photo_id.reset();
    harness->frames(2);
    EXPECT_EQ(ui::views::chosen_grid_bar(*app), ui::views::GridBar::None);
    EXPECT_FALSE(drew("Edit album\u2026"));
    // The source is set directly, so the photos have to be reloaded for the grid to match it.
    app->query.source = source::Album{id};
    app->reload_photos();
    harness->frames(2);
    EXPECT_TRUE(drew_in_grid_area("Edit album\u2026"));
    EXPECT_TRUE(drew_in_grid_area("Delete album"));
    EXPECT_FALSE(drew_in_grid_area("selected"));

    ASSERT_TRUE(click(bar_button("Edit album\u2026")));
    ASSERT_TRUE(app->album_dialog);
    EXPECT_EQ(app->album_dialog->album, id);
    harness->frame();
    EXPECT_NE(window("Rename Album"), nullptr);
    // The dialog is closed and a frame run so that its window no longer covers the bar when the
    // next button is looked for.
    app->album_dialog.reset();
    harness->frame();

    ASSERT_TRUE(click(bar_button("Delete album")));
    EXPECT_TRUE(app->query.source == catalog::GridSource(source::All{}));
    EXPECT_EQ(app->status_text, "Album deleted (photos stay in the library)");
    EXPECT_TRUE(albums().empty());
    // The album's links to its photos go with it, while all three photo rows stay and the grid
    // shows them again.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM album_photo"), 0);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM photo"), 3);
    EXPECT_EQ(app->photos.size(), 3u);
    EXPECT_TRUE(app->library_undo.empty());
}

TEST_F(AlbumDialogTest, TheAlbumsHeaderButtonsOpenTheDialogWithTheirHoverTexts) {
    start(kThree);
    if (IsSkipped()) return;
    ImGuiWindow* side = sidebar();
    ASSERT_NE(side, nullptr);
    const float size = ui::widgets::icon_button_size(album_ui::kNewAlbumIcon).x;
    const float right = side->ContentRegionRect.Max.x;
    // Rebuilds the toolkit id of an icon button: the icon's number is hashed into the window's id,
    // and "##icon" into that. Both steps must match how the button is drawn, or the search finds
    // nothing.
    const auto icon_id = [&](ui::icons::Icon icon) {
        const int n = static_cast<int>(icon);
        return ImHashStr("##icon", 0, ImHashData(&n, sizeof n, side->ID));
    };
    // The buttons are laid out from the right edge, the smart one outermost. With a size of 20 and
    // a spacing of 8, the centres would lie 10 and 38 points in from the edge.
    const auto smart = find_down(side, icon_id(ui::icons::Icon::Sparkle), right - size / 2, 2);
    const auto plain = find_down(side, icon_id(ui::icons::Icon::Plus), right - size - spacing() - size / 2, 2);
    ASSERT_TRUE(smart);
    ASSERT_TRUE(plain);
    struct Case {
        ImVec2 at;
        const char* hover;
        bool selection;
        const char* title;
        bool add_selection;
    };
    // The smart button leaves the selection out even when a photo is selected. The plain one
    // offers to add it, but only when there is one.
    const Case cases[] = {
        {*smart, "New Smart Album", true, "New Smart Album", false},
        {*plain, "New Album", true, "New Album", true},
        {*plain, "New Album", false, "New Album", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Clears what the previous case left, since its dialog and selection would otherwise
        // decide the outcome of this one.
        app->album_dialog.reset();
        app->selection.clear();
        app->open_photo_id.reset();
        if (c.selection) select({"b.jpg"});
        harness->move_to(c.at);
        harness->frames(2);
        EXPECT_TRUE(drew(c.hover));
        ASSERT_TRUE(click(c.at));
        ASSERT_TRUE(app->album_dialog);
        EXPECT_STREQ(app->album_dialog->title(), c.title);
        EXPECT_EQ(app->album_dialog->add_selection, c.add_selection);
    }
}

TEST_F(AlbumDialogTest, TheSmartAlbumDialogWithThreeRulesLooksRight) {
    start(kThree);
    if (IsSkipped()) return;
    open_new(true);
    set_name("Sharp portraits");
    // The last value is left empty so that its hint is drawn, and the error is set by hand so that
    // its line appears without a submit.
    app->album_dialog->rules = {{"rating", "atLeast", "4"}, {"orientation", "is", "portrait"}, {"iso", "between", ""}};
    app->album_dialog->error = "A rule of this filter needs a number.";
    harness->frames(3);
    testing::keep_shot(*harness, "album_dialog_three_rules");
    // The cross is the rightmost item of a rule row, so if it lies inside the window, the menus
    // and the value field to its left do not run past the right edge either.
    const auto cross = remove_button(2);
    ASSERT_TRUE(cross);
    ASSERT_TRUE(value_field(2));
    // The rows' widgets lie inside the window.
    EXPECT_LT(cross->x, dialog()->Pos.x + dialog()->Size.x);
}

}  // namespace
}  // namespace vantorel::ui_test
