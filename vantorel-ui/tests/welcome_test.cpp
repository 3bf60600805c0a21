/*
 * Checks the welcome card's size arithmetic, its drawn position and what its tiles and link do.
 * The drawing tests read single pixels at coordinates derived from the same size functions. The
 * click tests sweep the pointer down a column to find an item by its ImGui ID, click its middle,
 * and then look at the app, the scripted dialogs and the import window's state. That import state
 * is reached without an app, so tests that open the window clear it again before they end.
 */
#include "vantorel/ui/views/welcome/welcome.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/dialogs.hpp"
#include "vantorel/ui/export/import_ui.hpp"
#include "vantorel/ui/app/layout.hpp"
#include "vantorel/ui/app/headless.hpp"

namespace vantorel::ui_test {
namespace {

namespace views = ui::views;
using testing::pixel_of;
using ui::ViewMode;

// The y range down the column `x` over which the pointer hovers the item `label` of the window.
std::optional<std::pair<float, float>> hover_column(testing::UiHarness& harness, const char* window, const char* label,
                                                    float x, float from, float to) {
    // ImGui keeps its current context in a global, so it is set before HoveredId is read. The
    // sweep stops at the first step past the item and returns nullopt if the item was not met.
    // Ends are sampled every 3 pixels: a 64-pixel tile is hit 21 or 22 times, giving a span of 60
    // or 63.
    ImGui::SetCurrentContext(harness.gui().context());
    std::optional<std::pair<float, float>> span;
    for (float y = from; y < to; y += 3) {
        harness.move_to(ImVec2(x, y));
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        if (w && GImGui->HoveredId == w->GetID(label)) {
            if (!span) span = {y, y};
            span->second = y;
        } else if (span) {
            break;
        }
    }
    return span;
}

// The card takes the available width less 32, up to 600: 500 gives 468, and 632 is where the limit
// is reached. The space above is 0.42 of the height beyond 430, but at least 16; at 468 the
// product is 15.96, so 16 still holds. Multiples of 1/32 are exact in a float, which permits
// EXPECT_EQ.
TEST(WelcomeSizes, CardWidthAndSpaceAbove) {
    struct Width {
        float available, card;
    };
    for (const Width w : {Width{500, 468}, Width{632, 600}, Width{2000, 600}, Width{100, 68}})
        EXPECT_EQ(views::welcome_card_width(w.available), w.card) << w.available;
    struct Space {
        float available, space;
    };
    // (700 - 430) x 0.42 = 113.4, to 1/32 px 113.40625.
    for (const Space s : {Space{300, 16}, Space{430, 16}, Space{468, 16}, Space{700, 113.40625f}, Space{862, 181.4375f}})
        EXPECT_EQ(views::welcome_top_space(s.available), s.space) << s.available;
}

struct Welcome : public LayoutTest {
    // This two-argument start hides the inherited one, so the base call has to be qualified.
    void start(std::uint32_t w, std::uint32_t h) { LayoutTest::start(w, h, ViewMode::Welcome); }
};

// Walks inward from both window edges until the colour leaves the canvas, which measures the card
// without trusting its position. A 500-wide window should give 468 pixels from x 16, a 1400-wide
// one 600 pixels from x 400.
TEST_F(Welcome, CardIsCentredAtItsWidthInNarrowAndWideWindows) {
    const auto& p = ui::theme::dark_palette();
    for (const std::uint32_t window : {500u, 1400u}) {
        SCOPED_TRACE(window);
        start(window, 700);
        const float card = views::welcome_card_width(static_cast<float>(window));
        // Row 150 crosses the card below its rounded top corners (its top lies at 38 + 97.4375).
        std::uint32_t x0 = 0;
        while (x0 < window && harness->pixel(x0, 150) == pixel_of(p.canvas)) ++x0;
        std::uint32_t x1 = window - 1;
        while (x1 > x0 && harness->pixel(x1, 150) == pixel_of(p.canvas)) --x1;
        EXPECT_EQ(static_cast<float>(x1 - x0 + 1), card);
        EXPECT_EQ(static_cast<float>(x0), (static_cast<float>(window) - card) / 2);
        EXPECT_EQ(harness->pixel(x0, 150), pixel_of(p.line));
        // Three pixels in lies past the border line, so this sees the card's fill.
        EXPECT_EQ(harness->pixel(x0 + 3, 150), pixel_of(p.panel));
    }
}

// The bar above takes 38 of the 300 points, and the 262 left are under 430, so the minimum space
// applies. Rows 53, 54 and 55 must then be canvas, border and fill; column 450 is the card's
// middle, far from its corners.
TEST_F(Welcome, ShortWindowLeaves16PointsAboveTheCard) {
    start(900, 300);
    const auto& p = ui::theme::dark_palette();
    EXPECT_EQ(harness->pixel(450, 38 + 16 - 1), pixel_of(p.canvas));
    EXPECT_EQ(harness->pixel(450, 38 + 16), pixel_of(p.line));
    EXPECT_EQ(harness->pixel(450, 38 + 16 + 1), pixel_of(p.panel));
}

TEST_F(Welcome, TilesOpenTheImportWindowOrConvertALightroomCatalogAndTheLinkGoesToTheLibrary) {
    start(1000, 700);
    namespace dialogs = ui::dialogs;
    const std::filesystem::path folder = lib.dir / "picked";
    // The card spans x 200..800, its body 224..776; the second tile begins at 224 + 271 + 10.
    struct Case {
        const char* label;
        float x;
        // The replies the scripted dialog gives: a list with paths is a choice, an empty list a
        // cancel, and an error a dialog that failed to open.
        std::vector<dialogs::Answer> answers;
        std::vector<dialogs::Request> asked;
        // Unset means that the import window was not opened. An empty list means it is open with
        // no folder chosen, as after "Import from a card".
        std::optional<std::vector<std::filesystem::path>> sources;  // the import window's list
        std::string status;
    };
    const dialogs::Filter lrcat{"Lightroom Catalog", {"lrcat"}};
    const std::vector<Case> cases{
        {"Open a folder", 240, {std::vector<std::filesystem::path>{folder}}, {{dialogs::Kind::Folders, "Open folders", {}, ""}},
         std::vector<std::filesystem::path>{folder}, ""},
        {"Open a folder", 240, {std::vector<std::filesystem::path>{}}, {{dialogs::Kind::Folders, "Open folders", {}, ""}},
         std::nullopt, ""},
        {"Open a folder", 240, {std::unexpected(std::string(dialogs::kDialogFailed))},
         {{dialogs::Kind::Folders, "Open folders", {}, ""}}, std::nullopt, "The file dialog could not be opened."},
        {"Import from a card", 520, {}, {}, std::vector<std::filesystem::path>{}, ""},
        {"Bring a Lightroom catalog", 240, {std::vector<std::filesystem::path>{}}, {{dialogs::Kind::File, {}, lrcat, ""}},
         std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        *ui::import_ui::lock_state() = {};
        // Frames are run after the reset so that the interface is drawn without the previous
        // case's import window before the sweep looks for a tile.
        harness->frames(2);
        app->status_text.clear();
        dialogs::Scripted script(c.answers);
        const auto span = hover_column(*harness, views::kWelcomeId, c.label, c.x, 38, 700);
        ASSERT_TRUE(span);
        EXPECT_NEAR(span->second - span->first, 63, 3);  // a 64-point tile
        harness->click(ImVec2(c.x, (span->first + span->second) / 2));
        // Compares the complete list of requests, so a tile that opens a second dialog, or one
        // where none belongs, fails too.
        EXPECT_EQ(script.requests(), c.asked);
        EXPECT_EQ(ui::import_ui::lock_state()->sources, c.sources);
        EXPECT_EQ(app->status_text, c.status);
        EXPECT_EQ(app->busy_text, "");  // a cancelled Lightroom dialog starts nothing
        EXPECT_EQ(app->view, ViewMode::Welcome);
    }
    *ui::import_ui::lock_state() = {};
    harness->frames(2);
    app->status_text.clear();
    // The link sits at the right end of the body, so x 770 is used, just inside the edge at 776.
    const auto link = hover_column(*harness, views::kWelcomeId, "Go to Library", 770, 38, 700);
    ASSERT_TRUE(link);
    harness->click(ImVec2(770, (link->first + link->second) / 2));
    EXPECT_EQ(app->view, ViewMode::Library);
    EXPECT_EQ(app->status_text, "");
}

// Draws the card alone in a plain window, without the code that normally carries out its action.
// The click may therefore only be reported; run_welcome_action is then called by hand to see the
// effect.
TEST_F(Welcome, TheCardOnlyChoosesItsActionWhichRunsAfterIt) {
    start(1000, 700);
    views::WelcomeAction chosen = views::WelcomeAction::None;
    std::string status_after_card;
    harness->set_body([&](ui::gui::Gui& gui) {
        const auto p = ui::theme::apply_theme(gui.context(), true);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 700));
        ImGui::Begin("card", nullptr, ImGuiWindowFlags_NoDecoration);
        // The same left edge and width as in the real 1000-wide view, so x 520 again falls on the
        // second tile.
        ImGui::SetCursorScreenPos(ImVec2(200, 20));
        const auto action = views::welcome_card_frame(600, *app, p);
        // The action is returned in the frame of the click, and later frames report None, which
        // must not overwrite it.
        if (action != views::WelcomeAction::None) chosen = action;
        status_after_card = app->status_text;
        ImGui::End();
    });
    harness->frames(2);
    const auto span = hover_column(*harness, "card", "Import from a card", 520, 0, 700);
    ASSERT_TRUE(span);
    harness->click(ImVec2(520, (span->first + span->second) / 2));
    EXPECT_EQ(chosen, views::WelcomeAction::ImportCard);
    EXPECT_EQ(status_after_card, "");
    *ui::import_ui::lock_state() = {};
    views::run_welcome_action(*app, views::WelcomeAction::None);
    // None must leave the import state untouched. The chosen action then opens the window with an
    // empty list, which differs from unset.
    EXPECT_FALSE(ui::import_ui::lock_state()->sources);
    views::run_welcome_action(*app, chosen);
    EXPECT_EQ(ui::import_ui::lock_state()->sources, std::vector<std::filesystem::path>{});
    *ui::import_ui::lock_state() = {};
}

// Renders the whole app at 1440x900 with an empty catalog. The 862 points under the bar put the
// card's top at 219.4375, and (1440 - 600) / 2 = 420 is its left edge, so 1019 is its last column.
TEST(WelcomeScreenshot, EmptyCatalogShowsTheCardCentred) {
    Library lib;
    ui::LaunchOptions o = lib.options();
    o.view = ViewMode::Welcome;
    VANTOREL_SCREENSHOT(shot, o, lib.dir / "welcome.png", 1440, 900);
    ASSERT_EQ(shot.width, 1440);
    const auto at = [&](int x, int y) { return shot.at(x, y); };
    const auto& p = ui::theme::dark_palette();
    // 600 wide from x 420; its top at 38 + 181.4375, so row 240 lies below the rounded corners.
    EXPECT_EQ(at(419, 240), pixel_of(p.canvas));
    EXPECT_EQ(at(420, 240), pixel_of(p.line));
    EXPECT_EQ(at(425, 240), pixel_of(p.panel));
    EXPECT_EQ(at(1014, 240), pixel_of(p.panel));
    EXPECT_EQ(at(1019, 240), pixel_of(p.line));
    EXPECT_EQ(at(1020, 240), pixel_of(p.canvas));
    // Its top edge lies between rows 218 and 221, the stroke blended over the fractional row.
    EXPECT_EQ(at(720, 218), pixel_of(p.canvas));
    EXPECT_EQ(at(720, 222), pixel_of(p.panel));
    // The exact blend on a fractional row is not predicted. It is enough that one of the three
    // rows shows a colour that is neither canvas nor fill.
    bool stroke = false;
    for (int y = 219; y <= 221; ++y) stroke = stroke || (at(720, y) != pixel_of(p.canvas) && at(720, y) != pixel_of(p.panel));
    EXPECT_TRUE(stroke);
}

}  // namespace
}  // namespace vantorel::ui_test
