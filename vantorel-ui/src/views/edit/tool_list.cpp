/*
 * Picks the tools the edit panel shows and draws each one as a framed card. tool_list filters the
 * tool table by search text or by group, joins each hit with its recipe edit and open state into a
 * ToolCard, and hands that to tool_card, which wraps the tool's editor in a frame. No state is
 * kept here: recipe, open sections and group are read from App. The query has to come from
 * search_query, because the match compares lower-case text.
 */
#include "vantorel/ui/views/edit/tool_list.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "vantorel/contract/utf8.hpp"
#include "vantorel/ui/app/tool_cards.hpp"
#include "vantorel/ui/gui/inset.hpp"
#include "vantorel/ui/gui/widgets.hpp"
#include "vantorel/ui/views/masks/ai_enlarge.hpp"

namespace vantorel::ui::views::edit_panel {

namespace {

using theme::Palette;

void space(float points) { ImGui::Dummy(ImVec2(0, points)); }

using gui::Inset;

}  // namespace

// Trimming makes a search of blanks alone empty, so the group filter applies instead of a text
// match.
std::string search_query(std::string_view search) { return unicode_lower(trim_unicode(search)); }

std::string search_text(const ToolSpec& spec) {
    std::string text;
    // The 2 counts the two separating spaces.
    text.reserve(spec.id.size() + spec.label.size() + spec.code.size() + 2);
    text.append(spec.id).append(" ").append(spec.label).append(" ").append(spec.code);
    return unicode_lower(text);
}

// The pointers refer to entries of tools::table() and keep its order; the caller owns nothing.
std::vector<const ToolSpec*> shown_tools(std::string_view query, std::uint8_t group) {
    std::vector<const ToolSpec*> out;
    for (const ToolSpec& spec : tools::table()) {
        // A query searches the whole table and ignores the group; the group counts only while the
        // query is empty.
        const bool shown = query.empty() ? static_cast<std::uint8_t>(spec.group) == group
                                         : search_text(spec).find(query) != std::string::npos;
        if (shown) out.push_back(&spec);
    }
    return out;
}

bool shows_enlarge_block(std::string_view query, std::uint8_t group) {
    if (query.empty()) return group == static_cast<std::uint8_t>(ToolGroup::Quality);
    // The test runs the other way round from the tool search: the query must lie inside one of
    // these words. "scale" hits "upscale", while "enlarge photo" hits nothing.
    for (std::string_view words : {"enlarge", "upscale", "ai enlarge"})
        if (words.find(query) != std::string_view::npos) return true;
    return false;
}

ToolCard card_of(const ToolSpec& spec, const std::vector<Edit>& edits, const std::set<std::string>& open,
                 std::optional<double> as_shot) {
    ToolCard card;
    card.spec = &spec;
    // The index of the tool's first edit; a later edit of the same tool does not reach the card.
    // Without an edit, enabled and edited keep the defaults of ToolCard.
    card.edit = first_edit_of(edits, spec.id);
    card.open = open.contains(std::string(spec.id));
    if (card.edit) {
        const Edit& e = edits[*card.edit];
        card.enabled = e.enabled;
        card.edited = !tools::is_neutral(spec.id, e.params);
    }
    card.as_shot_kelvin = as_shot;
    return card;
}

std::optional<double> as_shot_kelvin(const App& app) {
    if (!app.asset_cache.as_shot_temp) return std::nullopt;
    return static_cast<double>(*app.asset_cache.as_shot_temp);
}

void tool_card(App& app, const ToolCard& card, const Palette& p) {
    ImGui::PushID(std::string(card.spec->id).c_str());
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The frame goes behind the card's content once the content's height is known; a splitter of
    // its own, so that an editor inside may split the list as well.
    ImDrawListSplitter splitter;
    // The merge puts channel 0 below channel 1, so the content goes to 1 and the frame to 0.
    splitter.Split(list, 2);
    splitter.SetCurrentChannel(list, 1);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // Measured before the inset narrows the content region, so the frame spans the full width.
    const float width = ImGui::GetContentRegionAvail().x;
    space(kCardMarginY);
    {
        Inset inset(kCardMarginX, kCardMarginX);
        tool_editor(app, card, p);
    }
    space(kCardMarginY);
    const ImVec2 bottom(top.x + width, ImGui::GetCursorScreenPos().y);
    splitter.SetCurrentChannel(list, 0);
    widgets::frame(list, top, bottom, card.open ? p.surface : p.panel, card.open ? p.border : p.line,
                   theme::Metrics::radius);
    splitter.Merge(list);
    ImGui::PopID();
}

void tool_list(App& app, std::string_view query, const Palette& p) {
    const std::optional<double> as_shot = as_shot_kelvin(app);
    for (const ToolSpec* spec : shown_tools(query, app.tool_group)) {
        // The card is built inside the loop, so it sees changes that an earlier card made to the
        // recipe in the same frame.
        tool_card(app, card_of(*spec, app.recipe.edits, app.open_tool_sections, as_shot), p);
        space(kCardGap);
    }
    if (shows_enlarge_block(query, app.tool_group)) views::ai_enlarge_card(app, p);
}

}  // namespace vantorel::ui::views::edit_panel
