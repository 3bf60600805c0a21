#pragma once

// The Tools tab's list of tool cards: which tools a query or a group shows, what each card is
// handed every frame, and the framed cards themselves.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/contract/recipe.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/views/edit/tool_editor.hpp"

namespace vantorel::ui::views::edit_panel {

// Sizes of a card's frame, in points.
inline constexpr float kCardMarginX = 8;
inline constexpr float kCardMarginY = 6;
inline constexpr float kCardGap = 4;  // after each card

// The search box's text as matched: trimmed of white space and lower-cased by Unicode's full rules.
std::string search_query(std::string_view search);
// The text a query is looked for in: the tool's id, label and code joined by single spaces, lower case.
std::string search_text(const ToolSpec& spec);
// The tools of the table a frame lists, in table order: those whose search text holds the query,
// or without a query those of the group.
std::vector<const ToolSpec*> shown_tools(std::string_view query, std::uint8_t group);
// The AI enlarge block follows the cards: the query is part of "enlarge", "upscale" or
// "ai enlarge", or there is no query and the group is Quality.
bool shows_enlarge_block(std::string_view query, std::uint8_t group);

// What the card of a tool is handed this frame.
ToolCard card_of(const ToolSpec& spec, const std::vector<Edit>& edits, const std::set<std::string>& open,
                 std::optional<double> as_shot_kelvin);
// The open photo's as-shot colour temperature in kelvin, when its picture carries one.
std::optional<double> as_shot_kelvin(const App& app);

// The scroll area's body: a framed card for each shown tool, then the AI enlarge card when
// shows_enlarge_block holds.
void tool_list(App& app, std::string_view query, const theme::Palette& palette);
// One card in its frame: the selected fill and border while open.
void tool_card(App& app, const ToolCard& card, const theme::Palette& palette);

}  // namespace vantorel::ui::views::edit_panel
