#pragma once

// The AI run section at the top of the cards of the tools whose result a model run makes
// ("erase", "aidenoise", "aisharpen", "restore"): the run row with the tool's state, then 4 px.

#include <string_view>

#include "vantorel/contract/json.hpp"
#include "vantorel/ui/app/app.hpp"
#include "vantorel/ui/gui/theme.hpp"
#include "vantorel/ui/views/edit/tool_editor.hpp"

namespace vantorel::ui::ai_run {

// What the run row is told: the tool's run is in flight, and its "result" is a non-empty text.
struct RunState {
    bool running = false;
    bool has_result = false;
    bool operator==(const RunState&) const = default;
};
RunState run_state(const App& app, std::string_view tool, const json::Object& params);

inline constexpr float kSectionGap = 4;

// The section of one tool's card; it changes no parameter.
void erase_section(App& app, std::string_view tool, const json::Object& params, const theme::Palette& palette);
// The section as the tool editor draws it before a card's rows.
bool erase_section_slot(App& app, const views::edit_panel::ToolCard& card, json::Object* params,
                        const theme::Palette& palette);

}  // namespace vantorel::ui::ai_run
