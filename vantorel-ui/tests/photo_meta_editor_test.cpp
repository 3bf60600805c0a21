/*
 * Checks the metadata editor of the details column, first its helper functions and then the live
 * fields. The live tests find fields by hovering, type into them, and compare the catalog's
 * columns, the sidecar files and the pending edit kept in the gui's memory for each photo. Enter
 * writes a changed field to all selected photos, or to the open photo alone when it is outside the
 * selection. Text that has not been entered waits with its own photo until that photo changes in
 * the catalog.
 */
#include "vantorel/ui/views/library/photo_meta.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "library_header_fixture.hpp"
#include "vantorel/catalog/xmp.hpp"
#include "vantorel/ui/views/library/library_grid.hpp"

namespace vantorel::ui_test {
namespace {

namespace photo_meta = ui::photo_meta;
using Names = std::vector<std::string>;

// Keywords are joined with a comma and a space; the "|" inside "Places|France" belongs to the name
// and stays. No keywords give an empty string.
TEST(PhotoMetaParts, ShownValuesJoinTheKeywords) {
    catalog::PhotoRecord photo;
    photo.title = "Harbour";
    photo.keywords = {"Paris", "Places|France"};
    const photo_meta::MetaDraft shown = photo_meta::shown_values(photo);
    EXPECT_EQ(shown.title, "Harbour");
    EXPECT_EQ(shown.keywords, "Paris, Places|France");
    EXPECT_EQ(photo_meta::shown_values(catalog::PhotoRecord{}).keywords, "");
}

// `own` is what a photo has, `old_names` the field before the edit and `new_names` the field after
// it. In the second case "sea" left the field, but this photo never had it; "boat" is new and goes
// to the end; "city" was never in the field and stays, giving sun, city, boat. Names are compared
// with case, so "Paris" to "paris" is a removal and an addition.
TEST(PhotoMetaParts, MergedKeywordsKeepOthersDropRemovedAddNew) {
    struct Case {
        Names own, old_names, new_names, out;
    };
    const std::vector<Case> cases{
        {{"sea", "sun"}, {"sea", "sun"}, {"sun", "boat"}, {"sun", "boat"}},
        {{"sun", "city"}, {"sea", "sun"}, {"sun", "boat"}, {"sun", "city", "boat"}},
        {{"Paris"}, {"Paris"}, {"paris"}, {"paris"}},
        {{"a", "b"}, {}, {"c"}, {"a", "b", "c"}},
        {{"a", "b"}, {"a", "b"}, {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(photo_meta::merged_keywords(c.own, c.old_names, c.new_names), c.out);
}

TEST(PhotoMetaParts, DotTooltipsNameTheLabelAndItsKey) {
    const Names expected{"Red label (6)", "Yellow label (7)", "Green label (8)", "Blue label (9)",
                         "Violet label (Shift+0)"};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(photo_meta::label_tooltip(i), expected[i]);
}

class EditorView : public LibraryHeaderTest {
protected:
    // The rows and keywords go into the catalog before start(). Photo 4 gets no keywords, and each
    // caption and creator carries its photo's id, so a value written to the wrong photo shows up.
    void SetUp() override {
        for (int id = 1; id <= 4; ++id)
            add_photo(lib, id, fmt::format("path = '{}', caption = 'c{}', creator = 'm{}'",
                                           (lib.photos / fmt::format("p{}.jpg", id)).string(), id, id));
        add_keywords(lib, 1, {"sea", "sun"});
        add_keywords(lib, 2, {"city"});
        add_keywords(lib, 3, {"Paris", "Places|France"});
        start();
    }
    // The five fields' heights, found down the details column at its right end.
    std::vector<float> field_ys() {
        // Records a height each time the pointer enters a different widget and stops after five.
        // Without a details window the list is empty, which callers catch by checking its size.
        std::vector<float> ys;
        ImGuiWindow* w = details();
        if (!w) return ys;
        ImGuiID last = 0;
        for (float y = w->Pos.y + 1; y < w->Pos.y + w->Size.y && ys.size() < 5; y += 2) {
            const ImGuiID id = hovered_at(ImVec2(kDetailsRight - 10, y));
            if (id != 0 && id != last) ys.push_back(y);
            last = id;
        }
        return ys;
    }
    // Runs from top to bottom, because the values index the heights field_ys() returns.
    enum Field { Title, Caption, Creator, Copyright, Keywords };
    // Clicks into the field, selects all and types; Enter afterwards when `enter`.
    void type_into(Field field, const std::string& text, bool enter = true) {
        // The heights are measured again on each call rather than kept between calls. The click
        // lands 4 pixels below the first hit, inside the field. With an empty `text` the old
        // content stays, fully selected, so a paste that follows replaces it.
        const auto ys = field_ys();
        ASSERT_EQ(ys.size(), 5u);
        click(ImVec2(kDetailsRight - 10, ys[field] + 4));
        harness->key(ui::gui::Key::A, ui::gui::Modifiers{false, true});
        if (!text.empty()) harness->type(text);
        if (enter) harness->key(ui::gui::Key::Enter);
        harness->frames(2);
    }
    // Rebuilds the key the editor stores its edit under: the editor's name hashed with the details
    // window's id as seed, then the photo id's bytes hashed on top. The parameter must stay 64
    // bits wide, since its size goes into the hash.
    ImGuiID editor_key(std::int64_t id) {
        return ImHashData(&id, sizeof id, ImHashStr(photo_meta::kEditorId, 0, details()->ID));
    }
    // Null when nothing is stored for the photo. `edits` holds the text in the fields and `base`
    // the values that text started from.
    const photo_meta::PendingEdit* pending(std::int64_t id) {
        return harness->gui().memory().get<photo_meta::PendingEdit>(editor_key(id));
    }
    // Serves as a write detector: the tests take an unchanged value to mean that the photo was not
    // written.
    std::string rev(std::int64_t id) { return column_text(lib, id, "rev"); }
    // A sidecar that cannot be opened reads as an empty string, so a search in it finds nothing.
    std::string sidecar(std::int64_t id) {
        std::ifstream in(catalog::xmp::sidecar_path(lib.photos / fmt::format("p{}.jpg", id)));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Ids for rows added without telling the app, starting well above the four photos of SetUp.
    std::int64_t unseen = 100;
};

TEST_F(EditorView, KeywordsFieldShowsTheJoinedNames) {
    open(3);
    const auto* p = pending(3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->edits.keywords, "Paris, Places|France");
    // Opening a photo leaves no difference between the two, so nothing counts as edited yet.
    EXPECT_EQ(p->base, p->edits);
}

TEST_F(EditorView, TitleWithThreeSelectedReachesAllThreeAndNothingElseOfTheirs) {
    open(1);
    // The open photo is part of this selection, so the edit goes to all three; photo 4 is the
    // control that must stay untouched.
    app->selection = {1, 2, 3};
    harness->frames(2);
    type_into(Title, "Harbour");
    for (const std::int64_t id : {1, 2, 3}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(column_text(lib, id, "title"), "Harbour");
        EXPECT_EQ(column_text(lib, id, "caption"), fmt::format("c{}", id));
        EXPECT_EQ(column_text(lib, id, "creator"), fmt::format("m{}", id));
        EXPECT_NE(sidecar(id).find("Harbour"), std::string::npos) << "the sidecar";
    }
    EXPECT_EQ(stored_keywords(lib, 1), (Names{"sea", "sun"}));
    EXPECT_EQ(column_text(lib, 4, "title"), "");
    EXPECT_EQ(pending(1) ? pending(1)->edits.title : "", "Harbour") << "the next frame starts from the new values";
    EXPECT_EQ(pending(1)->base.title, "Harbour");
}

TEST_F(EditorView, KeywordEditsMergeIntoEverySelectedPhoto) {
    open(1);
    app->selection = {1, 2};
    // Gives photo 2 a keyword it shares with photo 1, directly in the catalog; the app sees it
    // only after reload_photos().
    exec_sql(lib.catalog, "INSERT INTO photo_keyword(photo, keyword) SELECT 2, id FROM keyword WHERE name = 'sun'");
    app->reload_photos();
    harness->frames(2);
    ASSERT_EQ(app->photo_row(2)->keywords, (Names{"sun", "city"}));
    // Photo 1's field changes from "sea, sun" to "sun, boat", so the edit is: drop "sea", add
    // "boat". Photo 2 has sun and city, and therefore ends with sun, city and boat instead of a
    // copy of the field.
    type_into(Keywords, "sun, boat");
    EXPECT_EQ(stored_keywords(lib, 1), (Names{"sun", "boat"}));
    EXPECT_EQ(stored_keywords(lib, 2), (Names{"sun", "city", "boat"}));
    EXPECT_EQ(stored_keywords(lib, 3), (Names{"Paris", "Places|France"}));
    EXPECT_EQ(column_text(lib, 2, "caption"), "c2") << "a keyword edit writes no text";
}

TEST_F(EditorView, CaseChangeIsAKeywordChangeAndDuplicatesKeepTheFirstForm) {
    open(3);
    const std::string before = rev(3);
    type_into(Keywords, "paris, Places|France");
    EXPECT_NE(rev(3), before) << "the keywords were not written";
    open(1);
    // Duplicates are matched without regard to case, unlike the check for a change above: "A"
    // repeats "a", and the first spelling wins.
    type_into(Keywords, "a, A, b");
    EXPECT_EQ(stored_keywords(lib, 1), (Names{"a", "b"}));
}

TEST_F(EditorView, FocusInAndOutWithoutTypingWritesNothingAndDoesNotReload) {
    open(1);
    const std::string before = rev(1);
    const std::int64_t all = app->sidebar_counts.all;
    // Added behind the app's back: a reload would count this photo and raise `sidebar_counts.all`,
    // so an equal count proves that none took place.
    add_photo(lib, unseen++);
    type_into(Title, "", false);
    click(ImVec2(kDetailsLeft + 100, kViewH - 100.0f));  // away from the fields
    harness->frames(2);
    EXPECT_EQ(rev(1), before);
    EXPECT_EQ(app->sidebar_counts.all, all);
    // The same with Enter on an unchanged text.
    const auto ys = field_ys();
    ASSERT_EQ(ys.size(), 5u);
    click(ImVec2(kDetailsRight - 10, ys[Caption] + 4));
    // Enter alone must not cause a write either; the text has to differ from the stored caption.
    harness->key(ui::gui::Key::Enter);
    harness->frames(2);
    EXPECT_EQ(rev(1), before);
    EXPECT_EQ(app->sidebar_counts.all, all);
}

TEST_F(EditorView, TypedTextStaysWithItsPhotoUntilTheCatalogChangesIt) {
    open(1);
    type_into(Title, "Dunes", false);
    // Another photo shown while the field still holds the focus: nothing is written.
    app->select_only_and_open(2);
    harness->frames(3);
    EXPECT_EQ(column_text(lib, 1, "title"), "");
    ASSERT_NE(pending(1), nullptr);
    EXPECT_EQ(pending(1)->edits.title, "Dunes");
    EXPECT_EQ(pending(2)->edits.title, "") << "buffers mixed between photos";
    // Back to it: the typed text shows again, and Enter writes it.
    open(1);
    EXPECT_EQ(pending(1)->edits.title, "Dunes");
    const auto ys = field_ys();
    ASSERT_EQ(ys.size(), 5u);
    click(ImVec2(kDetailsRight - 10, ys[Title] + 4));
    harness->key(ui::gui::Key::Enter);
    harness->frames(2);
    EXPECT_EQ(column_text(lib, 1, "title"), "Dunes");

    // Typed, then the photo changes in the catalog meanwhile: the typed text is dropped.
    type_into(Caption, "Windy", false);
    app->select_only_and_open(2);
    harness->frames(2);
    // The stored caption goes from "c1" to "Calm", so the values the typed text started from no
    // longer hold, and "Windy" gives way to the catalog's text.
    exec_sql(lib.catalog, "UPDATE photo SET caption = 'Calm' WHERE id = 1");
    app->reload_photos();
    open(1);
    EXPECT_EQ(pending(1)->edits.caption, "Calm");
    EXPECT_EQ(column_text(lib, 1, "caption"), "Calm");
}

TEST_F(EditorView, ATitleTypedForTheOpenPhotoOutsideTheSelectionReachesItAlone) {
    open(1);
    // A Cmd-click has taken the open photo out of the selection, which holds two others.
    app->selection = {2, 3};
    harness->frames(2);
    ASSERT_EQ(app->open_photo_id, 1);
    // The open photo is not among the selected ones, so the edit applies to it and not to the
    // selection.
    type_into(Title, "Lighthouse");
    EXPECT_EQ(column_text(lib, 1, "title"), "Lighthouse");
    EXPECT_EQ(column_text(lib, 2, "title"), "");
    EXPECT_EQ(column_text(lib, 3, "title"), "");
}

TEST_F(EditorView, ALineBreakPastedIntoAFieldIsDropped) {
    open(4);
    harness->gui().set_clipboard("North\nSea");
    type_into(Title, "", false);
    // The break is removed without a space in its place, and it does not act as Enter: both halves
    // arrive in one title.
    harness->key(ui::gui::Key::V, ui::gui::Modifiers{false, true});
    harness->key(ui::gui::Key::Enter);
    harness->frames(2);
    EXPECT_EQ(column_text(lib, 4, "title"), "NorthSea");
}

TEST_F(EditorView, EditorWithTypedTextForAPersonToLookAt) {
    open(3);
    type_into(Title, "Pont Neuf at dusk");
    type_into(Creator, "A. Photographer", false);
    // Moves the pointer off the fields so that no hover effect ends up in the picture.
    harness->move_to(ImVec2(500, 300));
    harness->frames(2);
    testing::keep_shot(*harness, "photo_meta_editor");
    // The title was entered, while the creator was only typed and so is still a pending edit in
    // the picture.
    EXPECT_EQ(pending(3)->edits.creator, "A. Photographer");
}

TEST_F(EditorView, LabelRowDotsShowAndSetTheLabel) {
    exec_sql(lib.catalog, "UPDATE photo SET label = 'green' WHERE id = 1");
    app->reload_photos();
    open(1);
    app->selection = {1, 2};
    harness->frames(2);
    // The label row sits one interactive height above the "METADATA" heading: scan for the green dot.
    ImGuiWindow* w = details();
    ASSERT_NE(w, nullptr);
    context();
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const float first = kDetailsLeft + ui::theme::measure(ui::theme::TextStyle::Label, "Label").x + gap;
    // The middle of dot `i`: each step is one cell plus one gap, and half a cell leads from the
    // cell's left edge to its centre.
    const auto dot_x = [&](int i) { return first + i * (photo_meta::kLabelCell + gap) + photo_meta::kLabelCell / 2; };
    std::optional<float> green_y;
    // Goes down one pixel at a time, so the first hit is the top row of the green cell and not
    // somewhere inside it.
    for (float y = w->Pos.y + 1; y < w->Pos.y + w->Size.y && !green_y; y += 1)
        if (hovered_at(ImVec2(dot_x(2), y)) == w->GetID("label-green")) green_y = y;
    ASSERT_TRUE(green_y);
    // The cell's top is found: its middle 8 below.
    const float cy = *green_y + 8, green_cx = dot_x(2), red_cx = dot_x(0);
    // The pointer leaves the row before pixels are read, so that hovering cannot alter the
    // colours.
    harness->move_to(ImVec2(500, 300));
    harness->frames(1);
    const ui::theme::Palette& p = palette();
    const auto px = [&](float x, float y) { return harness->pixel(std::uint32_t(x), std::uint32_t(y)); };
    // Current: 6.0 with a ring at 7.4; the others 4.8.
    EXPECT_TRUE(px(green_cx + 5, cy).near(pixel_of(views::LABEL_COLORS[2].colour), 16)) << px(green_cx + 5, cy);
    EXPECT_TRUE(px(green_cx, cy - 7).near(pixel_of(p.text), 90)) << px(green_cx, cy - 7);
    EXPECT_TRUE(px(red_cx + 3, cy).near(pixel_of(views::LABEL_COLORS[0].colour), 16));
    EXPECT_EQ(px(red_cx + 6, cy), pixel_of(p.panel));
    EXPECT_EQ(px(red_cx, cy - 8), pixel_of(p.panel));
    // A tooltip while the pointer rests on a dot.
    harness->move_to(ImVec2(dot_x(4), cy));
    // Tooltips wait for the pointer to rest, so enough frames are run for the delay to pass.
    harness->frames(40);
    bool tooltip = false;
    for (ImGuiWindow* t : GImGui->Windows)
        if (t->Active && (t->Flags & ImGuiWindowFlags_Tooltip)) tooltip = true;
    EXPECT_TRUE(tooltip);

    // Green on a green photo clears the label of both acted-on photos; red then sets red.
    click(ImVec2(green_cx, cy));
    EXPECT_EQ(column_text(lib, 1, "label"), "");
    EXPECT_EQ(column_text(lib, 2, "label"), "");
    click(ImVec2(red_cx, cy));
    EXPECT_EQ(column_text(lib, 1, "label"), "red");
    EXPECT_EQ(column_text(lib, 2, "label"), "red");
    EXPECT_EQ(column_text(lib, 3, "label"), "");
}

}  // namespace
}  // namespace vantorel::ui_test
