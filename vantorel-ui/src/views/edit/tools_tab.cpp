/*
 * Lays out the tools tab from top to bottom: layer banner, search box, group row, profile row and
 * the scrolling list of tool cards. The search box writes app.tool_search and the group row writes
 * app.tool_group. The list is drawn after both and reads them then, so typing or a click on a
 * group changes the list within the same frame.
 */
#include "vantorel/ui/views/edit/tools_tab.hpp"

#include <cmath>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/gui/icons.hpp"
#include "vantorel/ui/gui/layout.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/edit/profile_ui.hpp"
#include "vantorel/ui/views/edit/tool_list.hpp"
#include "vantorel/ui/views/masks/layers_ui.hpp"

namespace vantorel::ui::views::edit_panel {

namespace {

using theme::Metrics;
using theme::Palette;
using theme::TextStyle;

void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

}  // namespace

// Favorites carries no group value, so group_row can neither mark it as selected nor store it.
std::array<GroupEntry, 6> group_entries() {
    const auto entry = [](ToolGroup g) { return GroupEntry{tools::group_label(g), static_cast<std::uint8_t>(g)}; };
    return {{{"Favorites", std::nullopt}, entry(ToolGroup::Essentials), entry(ToolGroup::Landscape),
             entry(ToolGroup::Portrait), entry(ToolGroup::Creative), entry(ToolGroup::Quality)}};
}

std::string selected_group_text(std::string_view label) { return std::string(label) + " \u2022"; }

void tool_search_box(App& app, const Palette& p) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // Font size plus the frame padding of 2 above and below that is pushed for the input further
    // down; the two must agree, or the text field will not fit the painted box.
    const float field = ImGui::GetFontSize() + 2 * 2.0f;
    const ImVec2 max(start.x + width, start.y + field + 2 * kSearchMarginY);
    widgets::frame(ImGui::GetWindowDrawList(), start, max, p.field, p.border, Metrics::radius);
    const ImVec2 inner(start.x + kSearchMarginX, start.y + kSearchMarginY);
    // Rounded so that the icon starts at a whole offset from the field's top.
    const float icon_top = inner.y + std::round((field - kSearchIcon) / 2);
    icons::paint_icon(ImGui::GetWindowDrawList(), ImVec2(inner.x, icon_top),
                      ImVec2(inner.x + kSearchIcon, icon_top + kSearchIcon), icons::Icon::Search, p.text_muted);
    const float field_left = inner.x + kSearchIcon + ImGui::GetStyle().ItemSpacing.x;
    ImGui::SetCursorScreenPos(ImVec2(field_left, inner.y));
    // ImGui takes a width of zero as the default and a negative one as a distance from the right
    // edge, so a very narrow panel is held at 1.
    ImGui::SetNextItemWidth(std::max(max.x - kSearchMarginX - field_left, 1.0f));
    // The box painted above serves as the background, so the input's own is made transparent in
    // its normal, hovered and active states.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
    // ImGui draws the hint of an empty field in the disabled text colour.
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, gui::to_toolkit_vec(p.text_muted));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(2, 2));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    theme::want_glyphs(app.tool_search);
    ImGui::InputTextWithHint(kToolSearchField, std::string(kToolSearchHint).c_str(), &app.tool_search);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(4);
    // Goes back to the corner and claims the whole box, so the next item starts below the painted
    // frame and not below the smaller input.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, max.y - start.y));
}

void group_row(App& app, const Palette& p) {
    gui::WrappingRow row(ImVec2(6, 4));
    for (const GroupEntry& entry : group_entries()) {
        // Keeps the widgets of the entries apart: the plain ones all use the id "entry".
        ImGui::PushID(std::string(entry.label).c_str());
        bool clicked = false;
        if (entry.group && *entry.group == app.tool_group) {
            // The same text is measured and drawn, so the width given to the row includes the
            // bullet.
            const std::string text = selected_group_text(entry.label);
            row.place(widgets::theme_button_size(text));
            clicked = widgets::theme_button(text, true, p).clicked;
        } else {
            // An unselected entry is bare text, as wide as its label but as tall as a button, so
            // that it lines up with the selected one.
            const ImVec2 m = theme::measure(TextStyle::Label, entry.label);
            const ImVec2 at = row.place(ImVec2(m.x, Metrics::button_height));
            const gui::Response r = gui::allocate_exact("entry", ImVec2(m.x, Metrics::button_height));
            theme::draw_text(ImVec2(at.x, at.y + std::round((Metrics::button_height - m.y) / 2)), TextStyle::Label,
                             entry.label, p.text_dim);
            clicked = r.clicked;
        }
        // "Favorites" has no list of its own yet: a click keeps the group.
        if (clicked && entry.group) app.tool_group = *entry.group;
        ImGui::PopID();
    }
    row.end();
}

void tools_tab(App& app, const Palette& p) {
    // Vertical item spacing is set to zero for the whole tab, the list included, so the gaps are
    // exactly those given to space().
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    layers_ui::layer_edit_banner(app, p);
    tool_search_box(app, p);
    space(kTabGap);
    group_row(app, p);
    space(kTabGap);
    profile_row(app, p);
    space(kTabGap);
    // Taken after the search box has run, so it holds this frame's typing.
    const std::string query = search_query(app.tool_search);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    // A size of zero takes the room left in the panel. BeginChild returns false when nothing of
    // the child is visible; the cards are skipped then, but EndChild is still required.
    if (ImGui::BeginChild(kToolListId, ImVec2(0, 0), false, ImGuiWindowFlags_NoSavedSettings))
        tool_list(app, query, p);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
}

}  // namespace vantorel::ui::views::edit_panel
