#pragma once

// Plain-language edit commands in English and Chinese ("warmer", "make the sky bluer",
// "暖一点"): parsed against a recipe into an edit plan, and the plan applied to a recipe.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/ai/command_plan.hpp"
#include "vantorel/contract/recipe.hpp"

namespace vantorel::ai::command {

// The plan of a command for this recipe, or the sentence to show instead: the empty-input,
// not-understood or already-set message, in Chinese when the text holds a Chinese character.
// The recipe is not changed.
std::expected<EditPlan, std::string> parse_command(std::string_view text, const Recipe& recipe);

// Parses and applies in one step: the plan's lines, or the parser's message with the recipe
// left unchanged.
std::expected<std::vector<std::string>, std::string> run_command(Recipe& recipe, std::string_view text);

// The agent's answer for applied lines: "Applied: " and the lines joined with ", ".
std::string applied_text(std::span<const std::string> lines);

// Clears the recipe when the plan resets (edits, layers, geometry), then applies every change.
void apply_plan(Recipe& recipe, const EditPlan& plan);

// Updates the tool's edit for the change's region (enabled again, values set and clamped) or
// appends a new edit, with a region mask when the change is for a region.
void apply_change(Recipe& recipe, const EditChange& change);

// The first edit of the tool for the region, disabled ones included: for the whole photo one
// without mask nodes, for a region one whose mask is exactly that region's AI node.
const Edit* find_edit(const std::vector<Edit>& edits, std::string_view tool, Region region);
Edit* find_edit(std::vector<Edit>& edits, std::string_view tool, Region region);

// The one-node AI mask that selects a region (0 to 9). The second form draws a node id that
// `into` does not use yet.
Mask region_mask(Region region);
Mask region_mask(Region region, const Recipe& into);

}  // namespace vantorel::ai::command
