#pragma once

// What a tool card of the Tools tab asks of the open recipe, and the App carrying it out: the
// switch, opening and closing, masking and resetting the tool, and writing a card's working copy
// of the parameters back as one step under the tool's label.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "vantorel/contract/recipe.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/app/app.hpp"

namespace vantorel::ui {

// The requests of one card header in a frame.
struct ToolCardRequests {
    std::optional<bool> enable;  // the switch was flipped to this value
    bool toggle_open = false;
    bool mask = false;
    bool reset = false;

    bool operator==(const ToolCardRequests&) const = default;
};

// The first edit of the list whose tool is `tool`, masked or not.
std::optional<std::size_t> first_edit_of(const std::vector<Edit>& edits, std::string_view tool);

// Carries out the requests in order: the switch (the edit's flag; without an edit, turning it on
// appends one at the defaults and opens the card; a step under the tool's label), opening or
// closing (no step), the mask (without an edit one at the defaults is appended, without a step;
// the edit becomes the mask target with its last part selected, the Layers tab shows and the
// status says so), then the reset (the first edit goes, with its mask: "Reset " and the label).
void run_tool_card_requests(App& app, const ToolSpec& spec, const ToolCardRequests& requests);

// The card's working copy becomes the tool's first edit's parameters and switches it on, or a new
// edit of them is appended; one step under the tool's label.
void write_tool_params(App& app, const ToolSpec& spec, json::Object params);

// "Masks now go on " and the tool's label.
inline constexpr std::string_view kMasksNowGoOn = "Masks now go on ";

}  // namespace vantorel::ui
