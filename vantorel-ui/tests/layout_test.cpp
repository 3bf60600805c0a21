/*
 * Drives the layout helpers inside a real ImGui frame and compares the results with positions
 * worked out by hand. Each test gives the harness a body that builds panels and items, copies
 * cursor positions, sizes or item rectangles into locals, and checks them once frames have run.
 * Where a colour matters, single pixels of the drawn frame are read as well. The locals are needed
 * because ImGui's cursor and last item belong to the window being built, so they can't be asked
 * for after the body has ended.
 */
#include "vantorel/ui/gui/layout.hpp"

#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "vantorel/testing/ui_harness.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::gui {
namespace {

using testing::Pixel;
using testing::pixel_of;

// One pixel of a frame and the colour it shows.
struct PixelCase {
    std::uint32_t x, y;
    Rgba expected;
};
// Uses EXPECT, so one wrong pixel doesn't hide the others; the coordinates in the message tell
// which case failed.
void expect_pixels(testing::UiHarness& h, std::span<const PixelCase> cases) {
    for (const auto& c : cases) EXPECT_EQ(h.pixel(c.x, c.y), pixel_of(c.expected)) << c.x << "," << c.y;
}

TEST(GuiLayout, PanelsTakeExactSizesFromTheFreeAreaInCreationOrder) {
    VANTOREL_UI_HARNESS(h, 400, 200);
    const theme::Palette& p = theme::dark_palette();
    ImVec2 top_avail, left_avail, left2_min, right_min, central_min, central_avail;
    h.set_body([&](Gui& gui) {
        theme::apply_theme(gui.context(), true);
        top_panel(gui, "top", 38, {p.bar, p.line, {12, 0}}, [&] { top_avail = ImGui::GetContentRegionAvail(); });
        side_panel_left(gui, "left", 100, {p.panel, p.line, {0, 0}}, [&] { left_avail = ImGui::GetContentRegionAvail(); });
        side_panel_left(gui, "left2", 20, {p.green, std::nullopt, {0, 0}}, [&] { left2_min = ImGui::GetCursorScreenPos(); });
        side_panel_right(gui, "right", 80, {p.panel, p.line, {12, 12}}, [&] { right_min = ImGui::GetCursorScreenPos(); });
        central_panel(gui, "central", {p.canvas, std::nullopt, {0, 0}}, [&] {
            central_min = ImGui::GetCursorScreenPos();
            central_avail = ImGui::GetContentRegionAvail();
        });
    });
    h.frame();
    // Padding counts on both sides: 400 - 2 * 12 = 376.
    EXPECT_EQ(top_avail.x, 400 - 24);
    // The left panel has a line at x = 99 yet still offers its full 100, so the line is drawn over
    // the panel's area and takes no room from the content.
    EXPECT_EQ(left_avail.x, 100);
    EXPECT_EQ(left2_min.x, 100);
    // The right panel takes its 80 from the window's right edge, so it starts at 320, and its
    // padding moves the content to 332.
    EXPECT_EQ(right_min.x, 320 + 12);
    EXPECT_EQ(right_min.y, 38 + 12);
    EXPECT_EQ(central_min.x, 120);
    EXPECT_EQ(central_min.y, 38);
    // The central panel gets what the four others left: 200 wide and 162 high.
    EXPECT_EQ(central_avail.x, 400 - 100 - 20 - 80);
    EXPECT_EQ(central_avail.y, 200 - 38);

    // Points on both sides of each boundary catch a panel that is one pixel off. For example, x =
    // 99 is still the left panel's line, 110 lies in the green panel (100 to 119), 120 and 319 are
    // the first and last canvas columns, and 320 is the right panel's line.
    const PixelCase cases[] = {
        {200, 0, p.line},    {200, 37, p.line},   {200, 20, p.bar},     {0, 20, p.line},
        {50, 38, p.line},    {50, 120, p.panel},  {99, 120, p.line},    {0, 199, p.line},
        {110, 120, p.green}, {120, 120, p.canvas}, {319, 120, p.canvas}, {320, 120, p.line},
        {360, 120, p.panel}, {399, 120, p.line},  {250, 199, p.canvas},
    };
    expect_pixels(h, cases);
}

TEST(GuiLayout, ExactAllocationRightToLeftRowsAndClicks) {
    VANTOREL_UI_HARNESS(h, 300, 100);
    Response area;
    ImVec2 first_min, first_max, second_min, second_max, window_right;
    int clicks = 0, doubles = 0, secondary = 0;
    h.set_body([&](Gui& gui) {
        theme::apply_theme(gui.context(), true);
        central_panel(gui, "central", {theme::dark_palette().canvas, std::nullopt, {10, 10}}, [&] {
            // Taken before the row moves the cursor: 10 + 280 = 290, the right edge from which the
            // row is filled.
            window_right = ImVec2(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x, 0);
            RightToLeft row;
            const float w1 = 40, w2 = 60;
            // The width must be given before the button is submitted, because the left edge
            // follows from it: 290 - 40 = 250. The next item ends one spacing of 6 further left,
            // at 244, and starts at 184.
            row.place(w1);
            ImGui::Button("One", ImVec2(w1, 20));
            first_min = ImGui::GetItemRectMin();
            first_max = ImGui::GetItemRectMax();
            row.place(w2);
            ImGui::Button("Two", ImVec2(w2, 20));
            second_min = ImGui::GetItemRectMin();
            second_max = ImGui::GetItemRectMax();
            // A spacing is charged after the last item too, which leaves 280 - 100 - 12 = 168.
            EXPECT_FLOAT_EQ(row.remaining(), 280 - 40 - 60 - 2 * 6);
            // Puts the area at x 10 to 67 and y 50 to 73, so clicks at (20, 60) and (30, 60) hit
            // it and (100, 60) misses.
            ImGui::SetCursorScreenPos(ImVec2(10, 50));
            area = allocate_exact("area", ImVec2(57, 23));
            // The flags are added up over every frame the body runs, so a click reported in two
            // frames would count as 2 and fail the test.
            clicks += area.clicked;
            doubles += area.double_clicked;
            secondary += area.secondary_clicked;
        });
    });
    h.frame();
    EXPECT_FLOAT_EQ(window_right.x, 290);
    EXPECT_FLOAT_EQ(first_max.x, 290);
    EXPECT_FLOAT_EQ(first_min.x, 250);
    EXPECT_FLOAT_EQ(second_max.x, 250 - 6);
    EXPECT_FLOAT_EQ(second_min.x, 250 - 6 - 60);
    EXPECT_FLOAT_EQ(second_min.y, first_min.y);
    EXPECT_FLOAT_EQ(area.size().x, 57);
    EXPECT_FLOAT_EQ(area.size().y, 23);
    EXPECT_FLOAT_EQ(area.min.x, 10);
    h.click(ImVec2(20, 60));
    EXPECT_EQ(clicks, 1);
    h.click(ImVec2(100, 60));  // outside
    EXPECT_EQ(clicks, 1);
    // ImGui pairs clicks by time and distance, so a gap is put between the single clicks and the
    // double click. The plain click count is not checked after this point.
    h.advance(1);
    h.double_click(ImVec2(30, 60));
    EXPECT_EQ(doubles, 1);
    // Button 1 is ImGui's right mouse button.
    h.click(ImVec2(30, 60), 1);
    EXPECT_EQ(secondary, 1);
}

TEST(GuiLayout, BarsAtAPanelsTopAndBottomTakeTheirHeightFillAndInnerLine) {
    VANTOREL_UI_HARNESS(h, 300, 200);
    const theme::Palette& p = theme::dark_palette();
    ImVec2 top_at, bottom_at, content_at, content_avail;
    h.set_body([&](Gui& gui) {
        theme::apply_theme(gui.context(), true);
        // Moves the central panel to x = 60, so a bar placed from the window's edge instead of the
        // panel's would show up in the x checks.
        side_panel_left(gui, "left", 60, {p.panel, std::nullopt, {0, 0}}, [] {});
        central_panel(gui, "central", {p.canvas, std::nullopt, {0, 0}}, [&] {
            panel_bar("toolbar", Edge::Top, 30, {p.bar, p.line, {8, 4}}, [&] { top_at = ImGui::GetCursorScreenPos(); });
            // The bottom bar is submitted before the content, so its height is already gone from
            // the free area when the content asks for it: 200 - 30 - 28 = 142.
            panel_bar("footer", Edge::Bottom, 28, {p.surface, p.border, {6, 0}},
                      [&] { bottom_at = ImGui::GetCursorScreenPos(); });
            content_at = ImGui::GetCursorScreenPos();
            content_avail = ImGui::GetContentRegionAvail();
            // Content taller than what is left lies under the bottom bar.
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(70, 40), ImVec2(290, 199), to_toolkit(p.green));
        });
    });
    h.frame();
    EXPECT_EQ(top_at.x, 60 + 8);
    EXPECT_EQ(top_at.y, 4);
    EXPECT_EQ(bottom_at.x, 60 + 6);
    // The footer's line is on row 172 as well: the content starts on the line's own row, since
    // only padding moves it.
    EXPECT_EQ(bottom_at.y, 200 - 28);
    EXPECT_EQ(content_at.x, 60);
    EXPECT_EQ(content_at.y, 30);
    EXPECT_EQ(content_avail.x, 240);
    EXPECT_EQ(content_avail.y, 200 - 30 - 28);
    // Each bar's line is on the side facing the content: row 29 for the toolbar, row 172 for the
    // footer. The green rectangle reaches into the footer's rows, yet 171 is the last green one.
    const PixelCase cases[] = {
        {100, 10, p.bar},     {100, 28, p.bar},     {100, 29, p.line},  {100, 30, p.canvas},
        {100, 60, p.green},   {100, 171, p.green},  {100, 172, p.border}, {100, 173, p.surface},
        {100, 199, p.surface}, {62, 199, p.surface}, {299, 180, p.surface}, {59, 180, p.panel},
    };
    expect_pixels(h, cases);
}

TEST(GuiLayout, AWrappingRowFlowsOntoTheNextLineAtThePanelsWidth) {
    struct Case {
        std::uint32_t width;
        int lines;
        std::vector<ImVec2> at;
    };
    // Seven items of 50 x 20 (the fourth 30 high) with 6 x 4 spacing, from (10, 10).
    const Case cases[] = {
        {200, 3, {{10, 10}, {66, 10}, {122, 10}, {10, 34}, {66, 34}, {122, 34}, {10, 68}}},
        {320, 2, {{10, 10}, {66, 10}, {122, 10}, {178, 10}, {234, 10}, {10, 44}, {66, 44}}},
    };
    for (const Case& c : cases) {
        VANTOREL_UI_HARNESS(h, c.width, 200);
        std::vector<ImVec2> at;
        int lines = 0;
        ImVec2 after;
        h.set_body([&](Gui& gui) {
            theme::apply_theme(gui.context(), true);
            central_panel(gui, "central", {theme::dark_palette().canvas, std::nullopt, {10, 10}}, [&] {
                // The body runs again with each frame, and positions from an earlier run would
                // otherwise pile up.
                at.clear();
                WrappingRow row(ImVec2(6, 4));
                for (int i = 0; i < 7; ++i) {
                    const ImVec2 size(50, i == 3 ? 30.0f : 20.0f);
                    const ImVec2 placed = row.place(size);
                    // place() must also move the cursor to the position it returns, because the
                    // button is drawn at the cursor.
                    EXPECT_EQ(ImGui::GetCursorScreenPos().x, placed.x);
                    ImGui::Button(("item " + std::to_string(i)).c_str(), size);
                    at.push_back(ImGui::GetItemRectMin());
                }
                row.end();
                lines = row.lines();
                after = ImGui::GetCursorScreenPos();
            });
        });
        h.frame();
        EXPECT_EQ(lines, c.lines) << c.width;
        // Stops here on a wrong count, since the loop below indexes both vectors.
        ASSERT_EQ(at.size(), c.at.size());
        for (std::size_t i = 0; i < at.size(); ++i) {
            EXPECT_EQ(at[i].x, c.at[i].x) << c.width << " item " << i;
            EXPECT_EQ(at[i].y, c.at[i].y) << c.width << " item " << i;
        }
        // end() puts the cursor back at the left edge, directly under the last line and with no
        // spacing added: 68 + 20 = 88 for width 200, 44 + 20 = 64 for width 320.
        EXPECT_EQ(after.x, 10);
        EXPECT_EQ(after.y, c.at.back().y + 20) << c.width;
    }
}

TEST(GuiLayout, ElisionCutsOneRowAtCharactersAndEndsInAnEllipsis) {
    VANTOREL_UI_HARNESS(h, 64, 64);
    theme::install_fonts(h.gui().context());
    h.frame();
    // The font is measured outside a body, so the harness's context is made current by hand.
    ImGui::SetCurrentContext(h.gui().context());
    ImFont* font = theme::font(h.gui().context(), theme::Family::Proportional, 12);
    // FLT_MAX and 0 turn off the width limit and wrapping, so this is the width of the text on one
    // line.
    const auto width = [&](const std::string& s) { return font->CalcTextSizeA(12, FLT_MAX, 0, s.c_str()).x; };
    const std::string name = "IMG_20240612_portrait_\xC3\xA9t\xC3\xA9_final.jpg";
    const float full = width(name);
    struct Case {
        float max_width;
        bool cut;
    };
    // A text exactly as wide as the limit stays whole, and one pixel less cuts it. The limit of 1
    // tests a space too narrow for any text.
    for (const Case& c : {Case{full + 10, false}, Case{full, false}, Case{full - 1, true}, Case{full / 2, true},
                          Case{40, true}, Case{1, true}}) {
        const std::string out = elide(font, 12, name, c.max_width);
        if (!c.cut) {
            EXPECT_EQ(out, name);
            continue;
        }
        // The ellipsis is three bytes in UTF-8. Without this check a shorter result would make
        // size() - 3 wrap around.
        ASSERT_GE(out.size(), 3u);
        EXPECT_EQ(out.substr(out.size() - 3), "\xE2\x80\xA6") << c.max_width;
        // The byte of the name that follows the kept part must not be a continuation byte. A cut
        // before the first é leaves 0xC3 next, which passes; a cut inside it leaves 0xA9, which
        // fails.
        const std::string kept = out.substr(0, out.size() - 3);
        EXPECT_EQ(name.compare(0, kept.size(), kept), 0) << out;
        // When the limit is narrower than the ellipsis itself, the result can't fit, so the width
        // is checked only above that.
        if (c.max_width >= width("\xE2\x80\xA6")) {
            EXPECT_LE(width(out), c.max_width) << out;
        }
        // Never half a character: the kept part is whole UTF-8.
        EXPECT_TRUE(kept.empty() || (static_cast<unsigned char>(name[kept.size()]) & 0xC0) != 0x80) << out;
    }
    // Only the first row is shown.
    EXPECT_EQ(elide(font, 12, "first\nsecond", 500), "first\xE2\x80\xA6");
}

TEST(GuiLayout, HoverTextsAndPopupMenusWithSubmenus) {
    VANTOREL_UI_HARNESS(h, 400, 300);
    ImVec2 button_at, submenu_at, item_at;
    std::vector<std::string> chosen;
    bool tooltip = false;
    h.set_body([&](Gui& gui) {
        theme::apply_theme(gui.context(), true);
        central_panel(gui, "central", {theme::dark_palette().canvas, std::nullopt, {10, 10}}, [&] {
            ImGui::Button("Photo", ImVec2(80, 24));
            button_at = ImGui::GetItemRectMin();
            hover_text("Right-click for more");
            context_menu("photo-menu", [&] {
                if (ImGui::MenuItem("Pick", "P")) chosen.emplace_back("Pick");
                submenu("Rating", [&] {
                    submenu_at = ImGui::GetWindowPos();
                    if (ImGui::MenuItem("Three stars")) chosen.emplace_back("Three stars");
                    item_at = ImGui::GetItemRectMin();
                });
            });
        });
        // ImGui keeps a tooltip's window after it has gone, so finding it by name is not enough;
        // Active tells whether it was submitted in this frame.
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        tooltip = tip && tip->Active;
    });
    // The button covers (10, 10) to (90, 34), so this point is on it and (300, 250) is not.
    h.move_to(ImVec2(30, 20));
    h.frame();
    EXPECT_TRUE(tooltip);
    h.move_to(ImVec2(300, 250));
    h.frame();
    EXPECT_FALSE(tooltip);

    h.click(ImVec2(30, 20), 1);
    h.frame();
    // The menu opened at the pointer: its second entry is the submenu.
    ImGuiWindow* menu = nullptr;
    ImGui::SetCurrentContext(h.gui().context());
    // An open submenu is a popup too, but carries the ChildMenu flag; leaving it out finds the
    // outer menu.
    for (ImGuiWindow* w : h.gui().context()->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup) && !(w->Flags & ImGuiWindowFlags_ChildMenu)) menu = w;
    ASSERT_NE(menu, nullptr);
    // A menu entry is one font height plus the vertical spacing high, so the middle of the second
    // entry lies 1.5 rows below the window's padding.
    const float row = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    const ImVec2 rating(menu->Pos.x + 30, menu->Pos.y + ImGui::GetStyle().WindowPadding.y + row * 1.5f);
    h.move_to(rating);
    h.frames(12);  // submenus open after a short hover
    // item_at starts at zero and is set only by the submenu's body, so a positive x shows that the
    // body ran.
    ASSERT_GT(item_at.x, 0) << "the submenu did not open";
    EXPECT_GT(submenu_at.x, menu->Pos.x);
    h.click(ImVec2(item_at.x + 10, item_at.y + 4));
    // Comparing the whole list also shows that "Pick" was not chosen on the way and that the click
    // was reported once.
    EXPECT_EQ(chosen, (std::vector<std::string>{"Three stars"}));
}

}  // namespace
}  // namespace vantorel::ui::gui
