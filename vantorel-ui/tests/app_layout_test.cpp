/*
 * Draws the whole app layout in a test harness and checks panel geometry, window lifetimes, the
 * placement of the open photo and the view table. The layout tests make an App, install a body
 * that calls app_layout, run frames, then read ImGui's window records or the frame's pixels. The
 * body refers to the App, so state set on the App's fields between frames shows up in the next
 * ones. The export height limits and the view table are checked by direct calls, without a frame.
 */
#include "vantorel/ui/app/layout.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/view_table.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui_test {
namespace {

using testing::pixel_of;
using ui::ViewMode;
namespace views = ui::views;

constexpr std::uint32_t kW = 1000, kH = 700;

// FindWindowByName searches the current context, so the harness's own context is made current
// first. It gives null for a window that was never begun; one that has closed is still found,
// which is why callers also look at WasActive.
ImGuiWindow* window_named(ui::gui::Gui& gui, const char* name) {
    ImGui::SetCurrentContext(gui.context());
    return ImGui::FindWindowByName(name);
}

TEST(AppLayout, CentralPanelOfEachViewTakesWhatTheSidePanelsLeave) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    Library lib;
    struct Case {
        std::uint8_t view;
        const char* central;
        float width;
    };
    // Views 3, 5 and 6 share the canvas panel at full width. 7 and 255 must land on the welcome
    // panel just as 0 does.
    const Case cases[] = {
        {1, views::kLibraryCenterId, kW - 236.0f - 288.0f},
        {2, views::kEditCenterId, kW - 248.0f - 304.0f},
        {4, views::kMergeCenterId, kW - 304.0f},
        {3, views::kCanvasCenterId, kW},
        {5, views::kCanvasCenterId, kW},
        {6, views::kCanvasCenterId, kW},
        {0, views::kWelcomeId, kW},
        {7, views::kWelcomeId, kW},
        {255, views::kWelcomeId, kW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.view));
        auto app = make_app(harness, lib.options());
        ASSERT_TRUE(app);
        (*app)->view = static_cast<ViewMode>(c.view);
        // The body refers to this round's app, so it has to be replaced before frames run for the
        // next round.
        harness.set_body([&](ui::gui::Gui& gui) { ui::app_layout(**app, gui); });
        // ImGui copies Active into WasActive when a frame starts, so a window new in the first
        // frame has WasActive set only in the second.
        harness.frames(2);
        ImGuiWindow* central = window_named(harness.gui(), c.central);
        ASSERT_NE(central, nullptr);
        EXPECT_TRUE(central->WasActive);
        EXPECT_EQ(central->Size.x, c.width);
        EXPECT_EQ(central->Size.y, kH - 38.0f);
        EXPECT_EQ(central->Pos.y, 38.0f);
        // Left of the central panel: a side panel's fill, or the central panel's own.
        const bool left_panel = c.view == 1 || c.view == 2;
        const ui::theme::Palette& p = ui::theme::dark_palette();
        // x 100 lies inside the left panels, 236 and 248 wide. The Merge view has a right panel
        // only, so it shows the canvas here.
        EXPECT_EQ(harness.pixel(100, 400), pixel_of(left_panel ? p.panel : p.canvas));
        // The welcome card covers the middle of its panel down to about y 490; the edit view's
        // right panel is read in its margin, beside the Tools tab's cards.
        const bool welcome = std::string_view(c.central) == views::kWelcomeId;
        const std::uint32_t right = c.view == 2 ? kW - 5 : kW - 100;
        EXPECT_EQ(harness.pixel(c.view == 1 || c.view == 2 || c.view == 4 ? right : 500, welcome ? 690 : 400),
                  pixel_of(c.view == 1 || c.view == 2 || c.view == 4 ? p.panel : p.canvas));
    }
}

TEST(AppLayout, ExportWindowHeightLimits) {
    struct Case {
        float screen;
        float body, window;
    };
    // The rows fit a body of the screen less 120, at most 660, and a window of the screen less 80,
    // in whole numbers: 1000 gives 660 and 920, 700.01 gives 580 and 620.
    const Case cases[] = {{600, 480, 520}, {1000, 660, 920}, {700.01f, 580, 620}, {780, 660, 700}};
    for (const Case& c : cases) {
        const auto [body, window] = views::export_window_height_limits(c.screen);
        EXPECT_EQ(body, c.body) << c.screen;
        EXPECT_EQ(window, c.window) << c.screen;
    }
}

TEST(AppLayout, WindowsExistOnlyWhileTheirFlagsAreSet) {
    VANTOREL_UI_HARNESS(harness, kW, 600);
    Library lib;
    auto app = make_app(harness, lib.options());
    ASSERT_TRUE(app);
    harness.set_body([&](ui::gui::Gui& gui) { ui::app_layout(**app, gui); });
    harness.frames(2);
    EXPECT_EQ(window_named(harness.gui(), views::kExportWindow), nullptr);
    EXPECT_EQ(window_named(harness.gui(), views::kSettingsWindow), nullptr);

    (*app)->export_window_open = true;
    (*app)->settings_window_open = true;
    harness.frames(3);
    ImGuiWindow* exporting = window_named(harness.gui(), views::kExportWindow);
    ImGuiWindow* settings = window_named(harness.gui(), views::kSettingsWindow);
    ASSERT_NE(exporting, nullptr);
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(exporting->WasActive);
    EXPECT_EQ(exporting->SizeFull.x, 720);
    EXPECT_LE(exporting->SizeFull.y, 520);
    EXPECT_EQ(settings->SizeFull.x, 440);
    EXPECT_EQ(settings->SizeFull.y, 560);

    // The window's close button clears its flag.
    const ImRect close = exporting->TitleBarRect();
    // The button's centre is taken as half a font size plus 4 in from the title bar's right end.
    harness.click(ImVec2(close.Max.x - ImGui::GetFontSize() * 0.5f - 4, close.GetCenter().y));
    harness.frames(2);
    EXPECT_FALSE((*app)->export_window_open);
    // The closed window's record remains, so it is found and only inactive, unlike the null before
    // it first opened.
    EXPECT_FALSE(window_named(harness.gui(), views::kExportWindow)->WasActive);
    EXPECT_TRUE((*app)->settings_window_open);
}

TEST(AppLayout, EditViewShowsTheOpenPhotosDisplayTextureFittedAndCentred) {
    VANTOREL_UI_HARNESS(harness, kW, kH);
    Library lib;
    auto app = make_app(harness, lib.options());
    ASSERT_TRUE(app);
    ui::App& a = **app;
    a.view = ViewMode::Edit;
    a.open_photo_id = 7;
    // A 4 x 2 texture: left half red, right half blue.
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) rgba.insert(rgba.end(), {std::uint8_t(x < 2 ? 255 : 0), 0, std::uint8_t(x < 2 ? 0 : 255), 255});
    const ImTextureID id = harness.gui().textures().add("display", a.engine->upload_rgba8(4, 2, rgba).texture);
    harness.set_body([&](ui::gui::Gui& gui) { ui::app_layout(a, gui); });
    const ui::theme::Palette& p = ui::theme::dark_palette();
    // The canvas spans x 248..696 and y 68..612 (under the 30-point toolbar, above the 88-point
    // filmstrip): the picture fitted within 392 x 472, 392 x 196 at x 276..668, y 236..432.
    struct Case {
        std::int64_t photo;
        bool shown;
    };
    // The texture is tagged with a photo id: 7 matches the open photo and is drawn, 8 does not and
    // leaves the bare canvas.
    for (const Case c : {Case{7, true}, Case{8, false}}) {
        a.display_texture = ui::ShownTexture{a.engine->upload_rgba8(4, 2, rgba), id, c.photo, 4, 2};
        harness.frames(2);
        const testing::Pixel red{255, 0, 0, 255}, blue{0, 0, 255, 255};
        // The scale is 392 / 4 = 98, so red meets blue at x 276 + 2 * 98 = 472. The later points
        // sit about one pixel inside each edge, then about two outside.
        EXPECT_EQ(harness.pixel(300, 340), c.shown ? red : pixel_of(p.canvas));
        EXPECT_EQ(harness.pixel(640, 340), c.shown ? blue : pixel_of(p.canvas));
        EXPECT_EQ(harness.pixel(300, 237), c.shown ? red : pixel_of(p.canvas));
        EXPECT_EQ(harness.pixel(300, 431), c.shown ? red : pixel_of(p.canvas));
        EXPECT_EQ(harness.pixel(277, 340), c.shown ? red : pixel_of(p.canvas));
        EXPECT_EQ(harness.pixel(667, 340), c.shown ? blue : pixel_of(p.canvas));
        EXPECT_EQ(harness.pixel(470, 234), pixel_of(p.canvas));
        EXPECT_EQ(harness.pixel(470, 434), pixel_of(p.canvas));
        EXPECT_EQ(harness.pixel(274, 340), pixel_of(p.canvas));
        EXPECT_EQ(harness.pixel(670, 340), pixel_of(p.canvas));
    }
}

TEST(ViewTable, EveryModeOnceTheTabsInTheirOrder) {
    std::vector<std::string_view> tabs;
    std::set<ViewMode> modes;
    for (const ui::ViewRow& row : ui::view_table()) {
        EXPECT_TRUE(modes.insert(row.mode).second) << int(row.mode);
        EXPECT_NE(row.draw, nullptr);
        EXPECT_NE(row.ready, nullptr);
        if (!row.tab.empty()) tabs.push_back(row.tab);
        // Comparing addresses shows that the lookup returns the table's own row, not a copy.
        EXPECT_EQ(&ui::view_row(row.mode), &row);
    }
    EXPECT_EQ(modes.size(), 7u);
    EXPECT_EQ(tabs, (std::vector<std::string_view>{"Library", "Edit", "Compare", "Merge"}));
    EXPECT_EQ(ui::view_row(static_cast<ViewMode>(7)).mode, ViewMode::Welcome);
}

}  // namespace
}  // namespace vantorel::ui_test
