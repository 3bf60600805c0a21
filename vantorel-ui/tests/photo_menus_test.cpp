/*
 * Drives a photo's context menu through a headless harness and checks which entries it shows and
 * what a click on each one records. TestMenu draws the menu inside a host window. The tests open
 * it, sweep the pointer down its window to collect hovered ids and heights, then click at those
 * heights. Results come back through two members: `slot` for the organise commands and `choice`
 * for the external editors. Heights found by a sweep can be reused because the menu is opened from
 * the same pointer position each time.
 */
#include "vantorel/ui/views/menus/photo_menus.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>

#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/export/ext_editors.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui_test {
namespace {

namespace views = ui::views;
namespace act = ui::photo_action;
using catalog::PickFlag;
using ui::PhotoAction;

constexpr std::int64_t kPhoto = 42;
constexpr const char* kMenu = "photo-menu";

// A test popup standing in for a photo's context menu: the organise group between separators,
// "Export…", then the external-editor group.
struct TestMenu {
    std::unique_ptr<testing::UiHarness> harness;
    std::optional<PhotoAction> slot;
    views::ExternalEditorChoice choice;
    // A one-shot request: the body clears it as it opens the popup, so a menu closed by a click is
    // not opened again on the next frame.
    bool open_now = false;
    // The editors the App offers, handed to the menu as a view's data.
    std::vector<Editor> editors;

    // The body captures `this`, so the object must keep its address while the harness can draw;
    // make_menu builds it on the heap for that reason.
    explicit TestMenu(std::unique_ptr<testing::UiHarness> h) : harness(std::move(h)) {
        harness->set_body([this](ui::gui::Gui& gui) {
            ui::theme::apply_theme(gui.context(), true);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 600));
            ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
            // OpenPopup hashes the name in the current window's id stack, so it is called inside
            // "host", where the popup itself is submitted.
            if (std::exchange(open_now, false)) ImGui::OpenPopup(kMenu);
            ui::gui::popup_menu(kMenu, [&] {
                ImGui::MenuItem("Copy edits");
                ImGui::Separator();
                views::photo_organize_submenus(kPhoto, slot);
                ImGui::Separator();
                ImGui::MenuItem("Export\u2026");
                views::external_editor_menu(kPhoto, editors, choice);
            });
            ImGui::End();
        });
    }

    // Depth 0 is the context menu and depth 1 a submenu opened from it. The result is null when
    // nothing is open that deep, or when the popup was requested but has no window yet. GImGui is
    // global, so the harness's own context is made current first.
    ImGuiWindow* level(int depth) {
        ImGui::SetCurrentContext(harness->gui().context());
        return GImGui->OpenPopupStack.Size > depth ? GImGui->OpenPopupStack[depth].Window : nullptr;
    }
    bool open() { return level(0) != nullptr; }

    // The ids hovered down the middle of a menu window, top to bottom, with a y on each.
    std::vector<std::pair<ImGuiID, float>> rows(int depth) {
        // Sweeps in steps of 2 pixels and records an id when it differs from the last one
        // recorded. Separators and padding give id 0 and add nothing. The stored y is the first
        // hit on a row, so it lies near the row's top edge. A closed menu gives an empty list.
        ImGuiWindow* w = level(depth);
        std::vector<std::pair<ImGuiID, float>> out;
        if (!w) return out;
        const float x = w->Pos.x + 30, top = w->Pos.y, bottom = w->Pos.y + w->Size.y;
        for (float y = top + 1; y < bottom; y += 2) {
            harness->move_to(ImVec2(x, y));
            if (level(depth) != w) break;  // a submenu opened over the column
            const ImGuiID id = GImGui->HoveredId;
            if (id != 0 && (out.empty() || out.back().first != id)) out.push_back({id, y});
        }
        return out;
    }
    // An ImGui entry's id is a hash of its label within its window, so comparing ids also compares
    // the text, shortcut and spacing included. The window at `depth` must be open.
    std::vector<ImGuiID> ids(int depth, const std::vector<std::string>& labels) {
        std::vector<ImGuiID> out;
        for (const auto& l : labels) out.push_back(level(depth)->GetID(l.c_str()));
        return out;
    }

    void open_menu() {
        // ImGui places a popup at the pointer, so the fixed position puts the menu in the same
        // place on each opening.
        harness->move_to(ImVec2(40, 40));
        open_now = true;
        harness->frames(2);
    }
    // Opens the menu and the named submenu by clicking its entry.
    void open_submenu(const char* name) {
        open_menu();
        ASSERT_TRUE(open());
        // The sweep for the entry is complete before the click, since the loop runs over the
        // finished list; the click then takes the pointer back up to the matching row.
        const ImGuiID id = level(0)->GetID(name);
        for (const auto& [row, y] : rows(0))
            if (row == id) {
                harness->click(ImVec2(level(0)->Pos.x + 30, y));
                harness->frames(2);
                break;
            }
        ASSERT_NE(level(1), nullptr) << name;
    }
};

// Returns null when no harness can be created, which the tests turn into a skip instead of a
// failure.
std::unique_ptr<TestMenu> make_menu() {
    auto made = testing::UiHarness::create(900, 600);
    if (!made) return nullptr;
    return std::make_unique<TestMenu>(std::move(*made));
}

void set_editors(TestMenu& menu, const std::vector<std::string>& names) {
    menu.editors.clear();
    for (const auto& n : names) menu.editors.push_back(Editor{n, "/usr/bin/" + n});
}

TEST(PhotoMenus, SubmenuEntriesReadAsTheTableAndRecordTheirCommands) {
    auto menu = make_menu();
    if (!menu) GTEST_SKIP() << "no headless device";
    struct Entry {
        std::string text;
        PhotoAction action;
    };
    struct Submenu {
        const char* name;
        std::vector<Entry> entries;
    };
    // The shown text and the recorded value can differ: "Violet" records "purple", and the label
    // entry "None" records an empty string.
    const Submenu submenus[] = {
        {"Rating",
         {{"5 stars   5", act::SetRating{kPhoto, 5}},
          {"4 stars   4", act::SetRating{kPhoto, 4}},
          {"3 stars   3", act::SetRating{kPhoto, 3}},
          {"2 stars   2", act::SetRating{kPhoto, 2}},
          {"1 star   1", act::SetRating{kPhoto, 1}},
          {"None   0", act::SetRating{kPhoto, 0}}}},
        {"Flag",
         {{"Pick   P", act::SetFlag{kPhoto, PickFlag::Pick}},
          {"Reject   X", act::SetFlag{kPhoto, PickFlag::Reject}},
          {"None   U", act::SetFlag{kPhoto, PickFlag::None}}}},
        {"Color label",
         {{"Red   6", act::SetColorLabel{"red", kPhoto}},
          {"Yellow   7", act::SetColorLabel{"yellow", kPhoto}},
          {"Green   8", act::SetColorLabel{"green", kPhoto}},
          {"Blue   9", act::SetColorLabel{"blue", kPhoto}},
          {"Violet   Shift+0", act::SetColorLabel{"purple", kPhoto}},
          {"None", act::SetColorLabel{"", kPhoto}}}},
    };
    for (const Submenu& s : submenus) {
        SCOPED_TRACE(s.name);
        menu->open_submenu(s.name);
        std::vector<std::string> texts;
        for (const Entry& e : s.entries) texts.push_back(e.text);
        const auto want = menu->ids(1, texts);
        std::vector<ImGuiID> seen;
        std::vector<float> ys;
        // One sweep serves the whole submenu: the ids are checked against the table, and the
        // heights are kept for the clicks below.
        for (const auto& [id, y] : menu->rows(1)) {
            seen.push_back(id);
            ys.push_back(y);
        }
        ASSERT_EQ(seen, want);  // exactly these entries, in this order
        for (std::size_t i = 0; i < s.entries.size(); ++i) {
            SCOPED_TRACE(s.entries[i].text);
            menu->slot = act::ToggleFavorite{7};  // an earlier command the click replaces
            // The sweep left the submenu open for the first entry; each click closes the menu, so
            // later entries have to open it again.
            if (i > 0) menu->open_submenu(s.name);
            ImGuiWindow* sub = menu->level(1);
            ASSERT_NE(sub, nullptr);
            menu->harness->click(ImVec2(sub->Pos.x + 30, ys[i]));
            ASSERT_TRUE(menu->slot);
            EXPECT_EQ(*menu->slot, s.entries[i].action);
            EXPECT_FALSE(menu->open());  // the click closed the whole menu
        }
    }
    // The organise group's own entry.
    menu->open_menu();
    const ImGuiID toggle = menu->level(0)->GetID("Toggle favorite   L");
    const auto top = menu->rows(0);
    const auto it = std::ranges::find(top, toggle, &std::pair<ImGuiID, float>::first);
    ASSERT_NE(it, top.end());
    // Emptied first, so that the value found afterwards can only come from this click.
    menu->slot.reset();
    menu->harness->click(ImVec2(menu->level(0)->Pos.x + 30, it->second));
    EXPECT_EQ(menu->slot, std::optional<PhotoAction>(act::ToggleFavorite{kPhoto}));
    EXPECT_FALSE(menu->open());
    EXPECT_EQ(act::SetColorLabel{}.label, "");
    // These pin the zero-based positions of two alternatives in the variant; reordering its types
    // would fail here.
    EXPECT_EQ(PhotoAction(act::ToggleFavorite{}).index(), 8u);
    EXPECT_EQ(PhotoAction(act::OpenInEditor{}).index(), 4u);
}

TEST(PhotoMenus, NoEditorsAddNothingAfterExport) {
    auto menu = make_menu();
    if (!menu) GTEST_SKIP() << "no headless device";
    set_editors(*menu, {});
    menu->open_menu();
    ASSERT_TRUE(menu->open());
    const auto top = menu->rows(0);
    ASSERT_FALSE(top.empty());
    EXPECT_EQ(top.back().first, menu->level(0)->GetID("Export\u2026"));
    // No separator below it either: the menu's content ends with the entry's row.
    ImGuiWindow* w = menu->level(0);
    // From the first hit on the last row down to the window's bottom there may be no more than one
    // line of text, some item spacing and the padding.
    EXPECT_LE(w->Pos.y + w->Size.y - (top.back().second), ImGui::GetFontSize() + 3 * ImGui::GetStyle().ItemSpacing.y +
                                                              ImGui::GetStyle().WindowPadding.y);
}

TEST(PhotoMenus, EditorEntriesInListOrderAndTheSecondReportsIndexOne) {
    auto menu = make_menu();
    if (!menu) GTEST_SKIP() << "no headless device";
    const std::vector<std::string> names = {"Krita", "GIMP 2.10", "Darkroom \"X\""};
    set_editors(*menu, names);
    menu->open_menu();
    ASSERT_TRUE(menu->open());
    const auto top = menu->rows(0);
    ImGuiWindow* w = menu->level(0);
    std::vector<ImGuiID> tail;
    for (std::size_t i = top.size() - 3; i < top.size(); ++i) tail.push_back(top[i].first);
    std::vector<ImGuiID> want;
    // An editor entry's id is scoped by its list index as well as its label, so the order of the
    // list is part of what is compared.
    for (std::size_t i = 0; i < names.size(); ++i)
        want.push_back(id_in_scope(w, static_cast<int>(i), ("Edit in " + names[i] + "\u2026").c_str()));
    EXPECT_EQ(tail, want);
    // The separator has no id, so "Export…" comes directly before the three editors in the sweep.
    EXPECT_EQ(top[top.size() - 4].first, w->GetID("Export\u2026"));

    // With three editors at the end, size() - 2 is the middle one, "GIMP 2.10", whose list index
    // is 1.
    menu->harness->click(ImVec2(w->Pos.x + 30, top[top.size() - 2].second));
    EXPECT_EQ(menu->choice, (views::ExternalEditorChoice{true, kPhoto, 1}));
    EXPECT_FALSE(menu->open());
    // An editor click reports through `choice` alone and leaves the organise slot empty.
    EXPECT_FALSE(menu->slot);
}

}  // namespace
}  // namespace vantorel::ui_test
