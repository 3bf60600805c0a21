#pragma once

// The edits list at the bottom of the edit view's left panel: the recipe's edits in the order they
// apply, each with its switch, its name (which opens its tool), a summary and the move and delete
// buttons.

#include <cstddef>
#include <string>
#include <vector>

#include "vantorel/contract/recipe.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui::views::edits_list {

inline constexpr const char* kScrollId = "active_edits_list";
inline constexpr float kRowHeight = 22;
inline constexpr float kIconSize = 9;

// The one thing a frame of the list asks for; a later widget's action replaces an earlier one.
struct EditsListAction {
    enum class Kind : std::uint8_t { None, Toggle, Open, Move, Delete };
    Kind kind = Kind::None;
    std::size_t index = 0;
    std::size_t to = 0;  // Move: the index it moves to
};

// Draws the list of the recipe's edits (the target layer's while the layer swap has them in
// place) and carries out the frame's action through App::edit_changed.
void show(App& app, const theme::Palette& palette);

// The header's title: "EDITS (n)", or "EDITS · LAYER NAME (n)" for the named layer.
std::string title(std::size_t count, const std::string* layer_name);

// The row's short text: the first changed number with its unit and the count of changes, the
// number of curves changed, the length of a changed list, or "On"; empty for a tool not in the
// table or an edit that changes nothing.
std::string summary(const Edit& edit);

// The parameter differs from the tool's default (numbers by more than 1e-9).
bool param_changed(const json::Object& params, const json::Object& defaults, const ToolParam& param);

// Takes the edit at `from` out and inserts it at `to`; false, and nothing moves, when they are
// equal or either is out of range.
bool move_edit(std::vector<Edit>& edits, std::size_t from, std::size_t to);

}  // namespace vantorel::ui::views::edits_list
