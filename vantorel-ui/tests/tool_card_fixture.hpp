#pragma once

// The Tools tab of an App in the edit view, found and used through the toolkit's items: the tool
// list window, the ids of cards and rows, and clicks on them checked against what is hovered.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "vantorel/contract/tools.hpp"
#include "vantorel/testing/app_fixture.hpp"
#include "vantorel/ui/app/tool_cards.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/tool_editor.hpp"
#include "vantorel/ui/views/edit/tool_list.hpp"
#include "vantorel/ui/views/edit/tools_tab.hpp"

namespace vantorel::ui_test {
namespace tools_fixture {

namespace panel = ui::views::edit_panel;
using Icon = ui::icons::Icon;

// The toolkit items under the pointer along a line: each id's first and last point.
struct Spans {
    std::map<ImGuiID, std::pair<ImVec2, ImVec2>> by_id;
    std::vector<ImGuiID> order;

    bool has(ImGuiID id) const { return by_id.contains(id); }
    ImVec2 centre(ImGuiID id) const {
        const auto it = by_id.find(id);
        if (it == by_id.end()) {
            ADD_FAILURE() << "item not found";
            return {0, 0};
        }
        return {(it->second.first.x + it->second.second.x) / 2, (it->second.first.y + it->second.second.y) / 2};
    }
};

inline Spans scan(testing::UiHarness& h, ImVec2 from, ImVec2 step, int steps) {
    ImGui::SetCurrentContext(h.gui().context());
    Spans s;
    for (int i = 0; i < steps; ++i) {
        const ImVec2 at(from.x + step.x * i, from.y + step.y * i);
        h.move_to(at);
        const ImGuiID id = GImGui->HoveredId;
        if (!id) continue;
        const auto [it, fresh] = s.by_id.try_emplace(id, at, at);
        if (fresh) s.order.push_back(id);
        else it->second.second = at;
    }
    return s;
}

inline ImGuiID hash(std::string_view text, ImGuiID seed) { return ImHashStr(text.data(), text.size(), seed); }

// The Tools tab's list of cards in the harness's last frame; null when none is shown.
inline ImGuiWindow* tool_list_window(testing::UiHarness& h) {
    ImGui::SetCurrentContext(h.gui().context());
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->Active && std::string_view(w->Name).find(panel::kToolListId) != std::string_view::npos) return w;
    return nullptr;
}

// An App in the edit view with its photo shown and the Tools tab in the right panel.
struct ToolsApp {
    Framed f;
    ui::App& app;
    testing::UiHarness& h;

    explicit ToolsApp(testing::UiHarness& harness) : f(harness, ui::ViewMode::Edit), app(*f.app), h(harness) {
        EXPECT_TRUE(drain_until(app, h.gui(), [&] { return app.source_photo == app.open_photo_id; }));
        h.frames(3);
    }
    void set_recipe(Recipe r) {
        app.recipe = std::move(r);
        app.commit_history("start");
        h.frames(2);
    }

    ImGuiWindow* list() const {
        if (ImGuiWindow* w = tool_list_window(h)) return w;
        ADD_FAILURE() << "no tool list";
        return GImGui->Windows[0];
    }
    ImGuiID scope(std::string_view tool) const { return hash(tool, list()->ID); }
    ImGuiID label(std::string_view tool) const { return hash("label", scope(tool)); }
    ImGuiID enable(std::string_view tool) const { return hash("enabled", scope(tool)); }
    ImGuiID icon(std::string_view tool, Icon which) const {
        const int n = static_cast<int>(which);
        return hash("##icon", ImHashData(&n, sizeof n, scope(tool)));
    }
    ImGuiID row(std::string_view tool, std::string_view key) const {
        return hash(tools::find(tool)->param(key)->label, hash(key, scope(tool)));
    }
    ImGuiID option(std::string_view tool, std::string_view key, std::string_view text) const {
        return hash(text, hash(key, hash(key, scope(tool))));
    }
    // The list's content: its left and right edges, top and bottom.
    float left() const { return list()->DC.CursorStartPos.x; }
    float right() const { return list()->WorkRect.Max.x; }
    float top() const { return list()->InnerRect.Min.y; }
    float bottom() const { return list()->InnerRect.Max.y; }

    // What lies down the list `dx` points from its left edge.
    Spans column(float dx, float step = 5) {
        const float from = top() + 1;
        return scan(h, ImVec2(left() + dx, from), ImVec2(0, step), int((bottom() - from) / step));
    }
    // The header's label column: each card's label, slider rows and their values.
    Spans labels() { return column(panel::kCardMarginX + ui::theme::Metrics::switch_width + panel::kHeaderGap + 4); }
    // The tools whose cards the column found, in order.
    std::vector<std::string> cards(const Spans& s) const {
        std::vector<std::string> out;
        for (ImGuiID id : s.order)
            for (const ToolSpec& t : tools::table())
                if (id == label(t.id)) out.emplace_back(t.id);
        return out;
    }
    // The header's buttons from the right: 0 the chevron, 1 the menu, 2 the mask, 3 the reset.
    ImVec2 header_button(ImVec2 header, int n) const {
        const float chevron = ui::widgets::icon_button_size(panel::kChevronIcon).x;
        const float icon = ui::widgets::icon_button_size(panel::kHeaderIcon).x;
        float x = right() - panel::kCardMarginX - chevron / 2;
        if (n > 0) x = right() - panel::kCardMarginX - chevron - 2 - (n - 1) * (icon + 2) - icon / 2;
        return {x, header.y};
    }
    // A click on the item, checked to be the one hovered there first.
    void click(ImVec2 at, ImGuiID expected) {
        h.move_to(at);
        ASSERT_EQ(GImGui->HoveredId, expected) << at.x << "," << at.y;
        h.click(at);
        h.frames(2);
    }
    std::size_t steps() const { return app.history_rows.size(); }
    std::int64_t stored_steps() const { return count_rows(f.lib.catalog, "SELECT COUNT(*) FROM history"); }
};

inline const Edit* first(const ui::App& app, std::string_view tool) {
    const auto i = ui::first_edit_of(app.recipe.edits, tool);
    return i ? &app.recipe.edits[*i] : nullptr;
}

}  // namespace tools_fixture
}  // namespace vantorel::ui_test
