#pragma once

// Albums driven through App::ui_frame: the album dialog's items found under the pointer, the bar
// above the grid, the sidebar's albums header and the album rows read back from the catalog.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library_undo_fixture.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/library/album_ui.hpp"
#include "vantorel/ui/views/library/library_panels.hpp"

namespace vantorel::ui_test {

namespace source = catalog::source;

}  // namespace vantorel::ui_test

namespace vantorel::ui {
inline void PrintTo(const RuleRow& r, std::ostream* out) { *out << r.field << " " << r.op << " '" << r.value << "'"; }
}  // namespace vantorel::ui

namespace vantorel::ui_test {

// A palette colour as the draw lists hold it.
inline ImU32 packed(ui::gui::Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// The window's usual size, at which the selection bar of an album's photos fits its row.
class AlbumUi : public LibraryUi {
public:
    AlbumUi() { harness_size = {1440, 900}; }

    // The album rows: "[name] kind filter" in id order.
    Texts albums() const {
        return column("SELECT '[' || name || '] ' || kind || ' ' || COALESCE(filter, 'NULL') FROM album ORDER BY id");
    }
    std::int64_t add_album(const std::string& name, std::optional<std::string> filter = std::nullopt) {
        auto id = app->catalog.create_album(name, filter);
        EXPECT_TRUE(id) << id.error().text();
        app->reload_photos();
        harness->frame();
        return id ? *id : -1;
    }

    // The dialog's window while it is shown.
    ImGuiWindow* dialog() { return app->album_dialog ? window(app->album_dialog->title()) : nullptr; }
    void open_new(bool smart, bool add_selection = false) {
        app->open_new_album_dialog(smart, add_selection);
        harness->frames(2);
    }
    // The name as if typed: the name field, which holds the keyboard from the start and would
    // write its own text back, lets go first.
    void set_name(const std::string& name) {
        ImGui::SetCurrentContext(harness->gui().context());
        ImGui::ClearActiveID();
        app->album_dialog->name = name;
        harness->frame();
    }
    // A plain button of the dialog (its left column).
    bool press_button(const char* label) {
        if (!app->album_dialog) return false;
        return click(plain_button(app->album_dialog->title(), label));
    }
    // The left edge of the dialog's rows.
    float row_left() { return dialog()->ContentRegionRect.Min.x; }
    // An item of rule row `index` found down the column `dx` points in from the rows' left edge.
    std::optional<ImVec2> rule_item(int index, const char* label, float dx) {
        ImGuiWindow* w = dialog();
        if (!w) return std::nullopt;
        return find_down(w, id_in_scope(w, index, label), row_left() + dx, 2);
    }
    float spacing() const { return ImGui::GetStyle().ItemSpacing.x; }
    // The field menu, the operator menu, the value field and "×" of a rule row.
    std::optional<ImVec2> field_menu(int i) { return rule_item(i, "##smart_field", 6); }
    std::optional<ImVec2> op_menu(int i) { return rule_item(i, "##smart_op", 170 + spacing() + 6); }
    std::optional<ImVec2> value_field(int i) { return rule_item(i, "##smart_value", 300 + 2 * spacing() + 6); }
    std::optional<ImVec2> remove_button(int i) { return rule_item(i, "\u00D7", 470 + 3 * spacing() + 4); }

    // The open popup window (a drop-down's list or a menu), if any.
    ImGuiWindow* popup() {
        ImGui::SetCurrentContext(harness->gui().context());
        if (GImGui->OpenPopupStack.empty()) return nullptr;
        ImGuiWindow* w = GImGui->OpenPopupStack.back().Window;
        return w && w->Active ? w : nullptr;
    }
    // Chooses an entry of the open popup by its toolkit id.
    bool choose(ImGuiID (*id_of)(ImGuiWindow*, const char*), const char* label) {
        ImGuiWindow* w = popup();
        if (!w) return false;
        return click(find_down(w, id_of(w, label), w->ContentRegionRect.Min.x + 6, 2));
    }
    static ImGuiID plain_id(ImGuiWindow* w, const char* label) { return w->GetID(label); }
    // A drop-down's field entry by its label.
    bool choose_field(int row, const char* label) { return click(field_menu(row)) && choose(&plain_id, label); }
    // An operator entry (each under its operator key) by the key and its label.
    bool choose_op(int row, std::string_view op, const char* label) {
        if (!click(op_menu(row))) return false;
        ImGuiWindow* w = popup();
        if (!w) return false;
        const ImGuiID scope = ImHashStr(op.data(), op.size(), w->ID);
        return click(find_down(w, ImHashStr(label, 0, scope), w->ContentRegionRect.Min.x + 6, 2));
    }

    // ---- The library panels ----
    ImGuiWindow* window_with(std::string_view part) {
        ImGui::SetCurrentContext(harness->gui().context());
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::string_view(w->Name).find(part) != std::string_view::npos) return w;
        return nullptr;
    }
    // The central panel's area that holds the bar above the grid and the grid.
    ImGuiWindow* grid_area() { return window_with(std::string("/") + views::kGridAreaId + "_"); }
    ImGuiWindow* grid() { return window_with("/library-grid_"); }
    // The middle of the bar row above the grid.
    float bar_middle() { return grid_area()->Pos.y + views::kGridMargin + ui::theme::Metrics::row_height / 2; }
    // A bar button found along the bar's row under its text (its toolkit id).
    std::optional<ImVec2> bar_button(std::string_view text) {
        ImGuiWindow* w = grid_area();
        if (!w) return std::nullopt;
        const ImGuiID item = w->GetID(text.data(), text.data() + text.size());
        const float y = bar_middle();
        for (float x = w->Pos.x + 2; x < w->Pos.x + w->Size.x; x += 3)
            if (hovers(ImVec2(x, y), item)) return ImVec2(x + 4, y);
        return std::nullopt;
    }
    bool drew_in_grid_area(std::string_view text) {
        ImGuiWindow* w = grid_area();
        return w && testing_text::frame_text(w->DrawList).text.find(testing_text::without_spaces(text)) !=
                        std::string::npos;
    }
    ImGuiWindow* sidebar() { return window_with(views::kSidebarId); }
};

}  // namespace vantorel::ui_test
