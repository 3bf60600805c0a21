/*
 * Tests the filter pills above the photo grid, first the plain functions behind them with tables,
 * then the menus with a real pointer. FilterView loads a small library, finds items by moving the
 * pointer until ImGui reports the expected id, clicks them and checks the query, the listed photos
 * and single pixels. To see whether a click reloaded, a test adds a photo behind the app's back
 * and watches the sidebar count: it moves only if the app read the library again. The last test
 * draws facet_menu in a window of its own, without the app.
 */
#include "vantorel/ui/views/library/filter_bar.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_header_fixture.hpp"

namespace vantorel::ui_test {
namespace {

using catalog::Range;

// Years are the first 4 characters, months the first 7, days the whole 10, each group in order of
// first appearance and without repeats. Text too short for a prefix adds none: "2024-0" has 6
// characters, so it gives the year 2024 but no month, and "20" gives nothing.
TEST(FilterBarParts, DatePrefixesYearsThenMonthsThenDays) {
    struct Case {
        std::vector<std::string> days;
        std::vector<std::string> prefixes;
    };
    const std::vector<Case> cases{
        {{"2024-05-17", "2024-05-02", "2023-12-31"},
         {"2024", "2023", "2024-05", "2023-12", "2024-05-17", "2024-05-02", "2023-12-31"}},
        {{"2024-05-17", "2024-05-17", "2024-06-01"}, {"2024", "2024-05", "2024-06", "2024-05-17", "2024-06-01"}},
        {{"2024-0", "20"}, {"2024"}},
        {{""}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(views::date_prefixes(c.days), c.prefixes);
}

TEST(FilterBarParts, EmptyListSentenceAndBoundClamping) {
    EXPECT_EQ(views::empty_facet_text("Keywords"), "No keywords in this library yet.");
    EXPECT_EQ(views::empty_facet_text("Date"), "No date in this library yet.");
    struct Case {
        double low, high;
        Range out;
    };
    // Both results lie within 100 to 6400 and the low one is never above the high one. So 50 and
    // 80 both rise to 100, 7000 twice falls to 6400 twice, and 200 to 800 passes unchanged.
    const std::vector<Case> cases{
        {300, 200, {300, 300}},   // a low bound above the high one raises the high one
        {100, 9000, {100, 6400}}, // a high bound above the largest value stores the largest
        {50, 80, {100, 100}},
        {7000, 7000, {6400, 6400}},
        {200, 800, {200, 800}},
    };
    for (const Case& c : cases) EXPECT_EQ(views::clamp_bounds(c.low, c.high, {100, 6400}), c.out) << c.low << " " << c.high;
}

class FilterView : public LibraryHeaderTest {
protected:
    // The photos go in before start(), so the app begins with them. Photo 4 is in the trash with
    // the highest ISO, to show that trashed photos stay out of the ranges, and photo 5 has no
    // camera data at all.
    void SetUp() override {
        add_photo(lib, 1, "camera = 'Canon', lens = 'RF 35', iso = 100, focal = 35");
        add_photo(lib, 2, "camera = 'Nikon', lens = 'Z 50', iso = 400, focal = 50");
        add_photo(lib, 3, "camera = 'Nikon', iso = 6400");
        add_photo(lib, 4, "iso = 12800, trashed = 1");
        add_photo(lib, 5);
        start();
    }
    // The texts in pill order, which gives the indices used below: 0 Keywords, 1 Date, 2 Exposure,
    // 3 Lens, 4 Camera. A set filter shows its value in place of the label, except Exposure, which
    // keeps its name whatever ranges are set.
    std::vector<std::string> pill_texts() {
        const auto& q = app->query;
        const auto text = [](const std::optional<std::string>& f, const char* label) {
            return f ? (f->empty() ? std::string("Undated") : *f) : std::string(label);
        };
        return {text(q.keyword, "Keywords"), text(q.day_prefix, "Date"), "Exposure", text(q.lens, "Lens"),
                text(q.camera, "Camera")};
    }
    // Looked up anew on each call, because a chosen value changes the pill's text and can shift
    // the pills beside it.
    ItemBox pill(int i) { return filter_pills(pill_texts())[static_cast<std::size_t>(i)]; }
    // Opens a pill's menu; its window.
    ImGuiWindow* open_pill(int i, const char* label) {
        const std::string text = pill_texts()[static_cast<std::size_t>(i)];
        const ItemBox box = pill(i);
        // The id is made from the label and the text shown, so this also proves that the pill
        // reads as the query says before it is clicked.
        EXPECT_EQ(hovered_at(box.centre()), facet_pill_id(label, text)) << label;
        harness->click(box.centre());
        harness->frames(2);
        return open_menu();
    }
    // The first item hovered scanning down the window at `x`, below `from`: its height and id.
    std::optional<std::pair<float, ImGuiID>> next_item(ImGuiWindow* w, float x, float from, ImGuiID after = 0) {
        // Steps of two pixels, so the height returned is at most that far below the item's top
        // edge when the scan starts above it. Id 0 means nothing is hovered, and `after` skips an
        // item already found.
        for (float y = from; y < w->Pos.y + w->Size.y; y += 2) {
            const ImGuiID id = hovered_at(ImVec2(x, y));
            if (id != 0 && id != after) return std::pair{y, id};
        }
        return std::nullopt;
    }
    std::int64_t unseen = 100;
    // Ids from 100 up stay clear of the five photos of SetUp. The app is not told, so its counts
    // stay as they are until it reloads.
    void add_unseen() { add_photo(lib, unseen++); }
};

TEST_F(FilterView, KeywordsMenuWithoutKeywordsShowsAnyKeywordSelectedAndTheEmptySentence) {
    ASSERT_TRUE(app->keywords.empty());
    ImGuiWindow* menu = open_pill(0, "Keywords");
    ASSERT_NE(menu, nullptr);
    EXPECT_GE(menu->Size.x, views::kFacetMenuWidth);
    const ImGuiID any = menu->GetID("Any keyword");
    const auto first = next_item(menu, menu->Pos.x + 20, menu->Pos.y + 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->second, any);
    // No value list, and only the entry is an item.
    for (ImGuiWindow* w : GImGui->Windows) EXPECT_NE(w->ParentWindow, menu) << w->Name;
    // The scan starts 20 pixels lower and still skips "Any keyword" itself, so a hit here would
    // have to be a second item.
    EXPECT_FALSE(next_item(menu, menu->Pos.x + 20, first->first + 20, any));
    // "Any keyword" in the selected look: its row differs from the menu's fill below it.
    harness->move_to(ImVec2(menu->Pos.x + menu->Size.x + 40, menu->Pos.y + 5));
    // Close to the right edge, beyond the text, so both pixels show plain fill: one in the row,
    // one just above the menu's bottom edge.
    const auto x = std::uint32_t(menu->Pos.x + menu->Size.x - 12);
    EXPECT_NE(harness->pixel(x, std::uint32_t(first->first + 4)), harness->pixel(x, std::uint32_t(menu->Pos.y + menu->Size.y - 3)));
    testing::keep_shot(*harness, "filter_keywords_empty");
}

TEST_F(FilterView, KeywordsMenuListsTheKeywordsAndChoosingOneFilters) {
    add_keywords(lib, 1, {"sea", "sun"});
    add_keywords(lib, 2, {"city"});
    // The keywords were written after start(), so the app has to read the library again before the
    // menu can offer them.
    app->reload_photos();
    harness->frames(2);
    ASSERT_EQ(app->keywords.size(), 3u);
    ImGuiWindow* menu = open_pill(0, "Keywords");
    ASSERT_NE(menu, nullptr);
    ImGuiWindow* values = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->ParentWindow == menu && std::string_view(w->Name).find("values") != std::string_view::npos) values = w;
    ASSERT_NE(values, nullptr);
    harness->move_to(ImVec2(menu->Pos.x + menu->Size.x + 40, menu->Pos.y + 5));
    testing::keep_shot(*harness, "filter_keywords_menu");
    const std::size_t sea = std::ranges::find(app->keywords, "sea") - app->keywords.begin();
    // A keyword that is not found gives an index equal to the size, which must stop the test
    // before the index goes into an id.
    ASSERT_LT(sea, app->keywords.size());
    const ImGuiID sea_id = id_in_scope(values, static_cast<int>(sea), "sea");
    const auto y = find_y(values, sea_id, values->Pos.x + 20);
    ASSERT_TRUE(y);
    click(ImVec2(values->Pos.x + 20, *y + 3));
    EXPECT_EQ(app->query.keyword, "sea");
    EXPECT_EQ(listed(), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(open_menu(), nullptr) << "the menu stays open";
    // The pill names the keyword in the selected look.
    harness->frames(2);
    EXPECT_EQ(hovered_at(pill(0).centre()), facet_pill_id("Keywords", "sea"));
    harness->move_to(ImVec2(500, 300));
    // Three pixels inside the left edge is fill and not text. The pointer was moved away first, so
    // no hover colour mixes in, and the selected colour is expected blended over the bar beneath
    // it.
    EXPECT_EQ(harness->pixel(std::uint32_t(pill(0).min.x + 3), std::uint32_t(pill(0).centre().y)),
              testing::over(palette().accent_soft, palette().bar));
}

TEST_F(FilterView, CameraChosenAgainReportsNoChangeAndAnyCameraClears) {
    app->query.camera = "Nikon";
    app->reload_photos();
    harness->frames(2);
    ASSERT_EQ(listed(), (std::vector<std::int64_t>{2, 3}));
    ASSERT_EQ(hovered_at(pill(4).centre()), facet_pill_id("Camera", "Nikon"));
    harness->move_to(ImVec2(500, 300));
    EXPECT_EQ(harness->pixel(std::uint32_t(pill(4).min.x + 3), std::uint32_t(pill(4).centre().y)),
              testing::over(palette().accent_soft, palette().bar));

    // The count is kept before a photo is added unseen. Choosing Nikon again must leave it alone,
    // as nothing changed, while "Any camera" must reload and raise it by one.
    const std::int64_t all = app->sidebar_counts.all;
    add_unseen();
    ImGuiWindow* menu = open_pill(4, "Camera");
    ASSERT_NE(menu, nullptr);
    ImGuiWindow* values = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->ParentWindow == menu) values = w;
    ASSERT_NE(values, nullptr);
    const std::size_t nikon = std::ranges::find(app->cameras, "Nikon") - app->cameras.begin();
    const auto y = find_y(values, id_in_scope(values, static_cast<int>(nikon), "Nikon"), values->Pos.x + 20);
    ASSERT_TRUE(y);
    click(ImVec2(values->Pos.x + 20, *y + 3));
    EXPECT_EQ(app->query.camera, "Nikon");
    EXPECT_EQ(app->sidebar_counts.all, all) << "choosing the same camera reloaded";
    EXPECT_EQ(open_menu(), nullptr);

    menu = open_pill(4, "Camera");
    ASSERT_NE(menu, nullptr);
    // "Any camera" belongs to the menu itself and not to its list of values, so its id is taken
    // from the menu window.
    const auto any = find_y(menu, menu->GetID("Any camera"), menu->Pos.x + 20);
    ASSERT_TRUE(any);
    click(ImVec2(menu->Pos.x + 20, *any + 3));
    EXPECT_FALSE(app->query.camera);
    EXPECT_EQ(app->sidebar_counts.all, all + 1);
    // Photos 1, 2, 3 and 5 and the one added unseen; photo 4 is in the trash.
    EXPECT_EQ(listed().size(), 5u);
}

TEST_F(FilterView, IsoSwitchedOnTakesTheWholeRangeAndTypedBoundsAreClamped) {
    const std::int64_t all = app->sidebar_counts.all;
    add_unseen();
    ImGuiWindow* menu = open_pill(2, "Exposure");
    ASSERT_NE(menu, nullptr);
    EXPECT_GE(menu->Size.x, views::kExposureMenuWidth);
    const float box_x = menu->Pos.x + ImGui::GetStyle().WindowPadding.x + 8;
    const auto iso = next_item(menu, box_x, menu->Pos.y + 1);
    ASSERT_TRUE(iso);
    click(ImVec2(box_x, iso->first + 4));
    ASSERT_TRUE(app->query.iso);
    EXPECT_EQ(*app->query.iso, (Range{100, 6400}));  // the trashed photo's 12800 aside
    EXPECT_EQ(app->sidebar_counts.all, all + 1);
    EXPECT_EQ(listed(), (std::vector<std::int64_t>{1, 2, 3}));  // the unseen photo has no ISO
    ASSERT_NE(open_menu(), nullptr) << "a check box keeps the menu open";

    // A low bound typed above the high one raises the high one.
    app->query.iso = Range{100, 200};
    harness->frames(2);
    menu = open_menu();
    // The row's items from the left: the check box, the low and the high field.
    const float mid_y = iso->first + 4;
    std::vector<float> starts;
    ImGuiID last = 0;
    // A new start is noted whenever the hovered id changes to another item. The gaps between items
    // give id 0, which resets `last`.
    for (float x = menu->Pos.x + 1; x < menu->Pos.x + menu->Size.x; x += 2) {
        const ImGuiID id = hovered_at(ImVec2(x, mid_y));
        if (id != 0 && id != last) starts.push_back(x);
        last = id;
    }
    ASSERT_EQ(starts.size(), 3u);
    const float low_x = starts[1] + 20, high_x = starts[2] + 20;
    struct Typed {
        const char* what;
        float x;
        const char* text;
        Range stored;
    };
    // The rows build on one another, so their order matters: 100 to 200 becomes 300 to 300, then
    // the high bound goes to 6400, and that result must survive the text that is no number.
    const std::vector<Typed> typed{
        {"a low bound above the high one raises the high one", low_x, "300", {300, 300}},
        {"a high bound above the largest value stores the largest", high_x, "9000", {300, 6400}},
        {"text that is no number leaves the bound", low_x, "abc", {300, 6400}},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.what);
        // The double click opens the field for typing and Enter commits it, so the typed text
        // replaces the old bound.
        harness->double_click(ImVec2(t.x, mid_y));
        harness->frames(1);
        harness->type(t.text);
        harness->key(ui::gui::Key::Enter);
        harness->frames(1);
        ASSERT_TRUE(app->query.iso);
        EXPECT_EQ(*app->query.iso, t.stored);
    }
    // A range of 300 to 6400 keeps ISO 400 and ISO 6400 and drops photo 1 with ISO 100.
    EXPECT_EQ(listed(), (std::vector<std::int64_t>{2, 3}));
}

TEST_F(FilterView, ApertureWithoutDataCannotBeSwitchedOnButClearStillClearsIt) {
    // Set directly in the query, since no photo here has an aperture and the menu offers no way to
    // switch it on.
    app->query.aperture = Range{2, 4};
    app->reload_photos();
    harness->frames(2);
    // Selected while any range is present.
    harness->move_to(ImVec2(500, 300));
    EXPECT_EQ(harness->pixel(std::uint32_t(pill(2).min.x + 3), std::uint32_t(pill(2).centre().y)),
              testing::over(palette().accent_soft, palette().bar));
    ImGuiWindow* menu = open_pill(2, "Exposure");
    ASSERT_NE(menu, nullptr);
    const float box_x = menu->Pos.x + ImGui::GetStyle().WindowPadding.x + 8;
    const auto iso = next_item(menu, box_x, menu->Pos.y + 1);
    ASSERT_TRUE(iso);
    // Below ISO's check box the next is Focal length's: Aperture's row has none.
    const auto focal = next_item(menu, box_x, iso->first + 4, iso->second);
    ASSERT_TRUE(focal);
    // The distance between two check boxes in pixels. Neighbouring rows would be about one frame
    // height apart; more than one and a half means a row without a check box lies between them.
    const float row = focal->first - iso->first;
    EXPECT_GT(row, 1.5f * ImGui::GetFrameHeight()) << "a check box on the Aperture row";
    harness->move_to(ImVec2(500, 300));
    testing::keep_shot(*harness, "filter_exposure_menu");

    const std::int64_t all = app->sidebar_counts.all;
    add_unseen();
    const auto clear = find_y(menu, menu->GetID(std::string(views::kClearExposure).c_str()), box_x);
    ASSERT_TRUE(clear);
    click(ImVec2(box_x, *clear + 4));
    EXPECT_FALSE(app->query.aperture);
    EXPECT_EQ(app->sidebar_counts.all, all + 1);
    harness->move_to(ImVec2(500, 300));
    // Clearing leaves the menu open, so it is closed before the pill's pixel is read. With no
    // range left the pill must be back to its plain surface.
    harness->key(ui::gui::Key::Escape);
    harness->frames(2);
    EXPECT_EQ(harness->pixel(std::uint32_t(pill(2).min.x + 3), std::uint32_t(pill(2).centre().y)),
              pixel_of(palette().surface));
}

// facet_menu alone, over a list with the empty value.
TEST(FacetMenu, TheEmptyValueReadsUndatedInThePillAndTheMenu) {
    VANTOREL_UI_HARNESS(harness, 600, 500);
    const std::vector<std::string> values{"2024", ""};
    // An optional that holds a value is a chosen filter, even if that value is empty; only nullopt
    // would mean that no date is chosen.
    std::optional<std::string> field = "";
    bool changed = false;
    const ui::theme::Palette& p = ui::theme::dark_palette();
    harness.set_body([&](ui::gui::Gui&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 500));
        ImGui::Begin("facet", nullptr, ImGuiWindowFlags_NoDecoration);
        // The body runs once per frame and a change is reported in a single one, so the results
        // are gathered over the whole test.
        changed |= views::facet_menu("Date", "Any date", values, field, p);
        ImGui::End();
    });
    harness.frames(2);
    // The calls below are made outside a frame, so ImGui has to be pointed at the harness's
    // context first.
    ImGui::SetCurrentContext(harness.gui().context());
    ImGuiWindow* w = ImGui::FindWindowByName("facet");
    // Built the way ImGui nests ids: the window's id seeds the hash of "Date", which in turn seeds
    // the hash of the text shown.
    const ImGuiID pill = ImHashStr("Undated", 0, ImHashStr("Date", 0, w->ID));
    const ImVec2 at(w->DC.CursorStartPos.x + 10, w->DC.CursorStartPos.y + 10);
    harness.move_to(at);
    ASSERT_EQ(GImGui->HoveredId, pill);
    harness.click(at);
    harness.frames(2);
    ASSERT_FALSE(GImGui->OpenPopupStack.empty());
    ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
    ImGuiWindow* list = nullptr;
    for (ImGuiWindow* c : GImGui->Windows)
        if (c->ParentWindow == menu) list = c;
    ASSERT_NE(list, nullptr);
    // The empty value is second in the list, hence index 1 in its id, while its visible text is
    // "Undated".
    const ImGuiID undated = id_in_scope(list, 1, "Undated");
    std::optional<float> y;
    for (float yy = list->Pos.y + 1; yy < list->Pos.y + list->Size.y && !y; yy += 2) {
        harness.move_to(ImVec2(list->Pos.x + 20, yy));
        if (GImGui->HoveredId == undated) y = yy;
    }
    ASSERT_TRUE(y);
    harness.click(ImVec2(list->Pos.x + 20, *y + 3));
    EXPECT_FALSE(changed) << "the value shown was chosen again";
    EXPECT_EQ(field, "");
}

}  // namespace
}  // namespace vantorel::ui_test
