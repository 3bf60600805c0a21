#include "vantorel/ui/gui/layout.hpp"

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
    EXPECT_EQ(top_avail.x, 400 - 24);
    EXPECT_EQ(left_avail.x, 100);
    EXPECT_EQ(left2_min.x, 100);
    EXPECT_EQ(right_min.x, 320 + 12);
    EXPECT_EQ(right_min.y, 38 + 12);
    EXPECT_EQ(central_min.x, 120);
    EXPECT_EQ(central_min.y, 38);
    EXPECT_EQ(central_avail.x, 400 - 100 - 20 - 80);
    EXPECT_EQ(central_avail.y, 200 - 38);

    struct Case {
        std::uint32_t x, y;
        Rgba expected;
    };
    const Case cases[] = {
        {200, 0, p.line},    {200, 37, p.line},   {200, 20, p.bar},     {0, 20, p.line},
        {50, 38, p.line},    {50, 120, p.panel},  {99, 120, p.line},    {0, 199, p.line},
        {110, 120, p.green}, {120, 120, p.canvas}, {319, 120, p.canvas}, {320, 120, p.line},
        {360, 120, p.panel}, {399, 120, p.line},  {250, 199, p.canvas},
    };
    for (const auto& c : cases) EXPECT_EQ(h.pixel(c.x, c.y), pixel_of(c.expected)) << c.x << "," << c.y;
}

TEST(GuiLayout, ExactAllocationRightToLeftRowsAndClicks) {
    VANTOREL_UI_HARNESS(h, 300, 100);
    Response area;
    ImVec2 first_min, first_max, second_min, second_max, window_right;
    int clicks = 0, doubles = 0, secondary = 0;
    h.set_body([&](Gui& gui) {
        theme::apply_theme(gui.context(), true);
        central_panel(gui, "central", {theme::dark_palette().canvas, std::nullopt, {10, 10}}, [&] {
            window_right = ImVec2(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x, 0);
            RightToLeft row;
            const float w1 = 40, w2 = 60;
            row.place(w1);
            ImGui::Button("One", ImVec2(w1, 20));
            first_min = ImGui::GetItemRectMin();
            first_max = ImGui::GetItemRectMax();
            row.place(w2);
            ImGui::Button("Two", ImVec2(w2, 20));
            second_min = ImGui::GetItemRectMin();
            second_max = ImGui::GetItemRectMax();
            EXPECT_FLOAT_EQ(row.remaining(), 280 - 40 - 60 - 2 * 6);
            ImGui::SetCursorScreenPos(ImVec2(10, 50));
            area = allocate_exact("area", ImVec2(57, 23));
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
    h.advance(1);
    h.double_click(ImVec2(30, 60));
    EXPECT_EQ(doubles, 1);
    h.click(ImVec2(30, 60), 1);
    EXPECT_EQ(secondary, 1);
}

TEST(GuiLayout, ElisionCutsOneRowAtCharactersAndEndsInAnEllipsis) {
    VANTOREL_UI_HARNESS(h, 64, 64);
    theme::install_fonts(h.gui().context());
    h.frame();
    ImGui::SetCurrentContext(h.gui().context());
    ImFont* font = theme::font(h.gui().context(), theme::Family::Proportional, 12);
    const auto width = [&](const std::string& s) { return font->CalcTextSizeA(12, FLT_MAX, 0, s.c_str()).x; };
    const std::string name = "IMG_20240612_portrait_\xC3\xA9t\xC3\xA9_final.jpg";
    const float full = width(name);
    struct Case {
        float max_width;
        bool cut;
    };
    for (const Case& c : {Case{full + 10, false}, Case{full, false}, Case{full - 1, true}, Case{full / 2, true},
                          Case{40, true}, Case{1, true}}) {
        const std::string out = elide(font, 12, name, c.max_width);
        if (!c.cut) {
            EXPECT_EQ(out, name);
            continue;
        }
        ASSERT_GE(out.size(), 3u);
        EXPECT_EQ(out.substr(out.size() - 3), "\xE2\x80\xA6") << c.max_width;
        const std::string kept = out.substr(0, out.size() - 3);
        EXPECT_EQ(name.compare(0, kept.size(), kept), 0) << out;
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
        ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        tooltip = tip && tip->Active;
    });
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
    for (ImGuiWindow* w : h.gui().context()->Windows)
        if (w->Active && (w->Flags & ImGuiWindowFlags_Popup) && !(w->Flags & ImGuiWindowFlags_ChildMenu)) menu = w;
    ASSERT_NE(menu, nullptr);
    const float row = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    const ImVec2 rating(menu->Pos.x + 30, menu->Pos.y + ImGui::GetStyle().WindowPadding.y + row * 1.5f);
    h.move_to(rating);
    h.frames(12);  // submenus open after a short hover
    ASSERT_GT(item_at.x, 0) << "the submenu did not open";
    EXPECT_GT(submenu_at.x, menu->Pos.x);
    h.click(ImVec2(item_at.x + 10, item_at.y + 4));
    EXPECT_EQ(chosen, (std::vector<std::string>{"Three stars"}));
}

}  // namespace
}  // namespace vantorel::ui::gui
