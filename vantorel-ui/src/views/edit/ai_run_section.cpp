/*
 * Draws an AI tool's run row from state derived afresh on each call, and adds two further rows for
 * the erase card alone.
 */
#include "vantorel/ui/views/edit/ai_run_section.hpp"

#include <imgui.h>

#include "vantorel/ui/views/masks/ai_run_row.hpp"
#include "vantorel/ui/views/masks/erase_object.hpp"
#include "vantorel/ui/views/masks/spots_ui.hpp"

namespace vantorel::ui::ai_run {

RunState run_state(const App& app, std::string_view tool, const json::Object& params) {
    RunState state;
    state.running = app.ai_tools_running.contains(std::string(tool));
    const json::Value* result = params.find("result");
    // A missing, non-string or empty "result" counts as no result, so the pointers are tested
    // before the text is.
    state.has_result = result && result->as_string() && !result->as_string()->empty();
    return state;
}

void erase_section(App& app, std::string_view tool, const json::Object& params, const theme::Palette& palette) {
    const RunState state = run_state(app, tool, params);
    run_row(tool, params, state.has_result, state.running, app, palette);
    ImGui::Dummy(ImVec2(0, kSectionGap));
}

// Needs a non-null params. The run row is drawn for whichever tool the card names, and the return
// value is false on each path.
bool erase_section_slot(App& app, const views::edit_panel::ToolCard& card, json::Object* params,
                        const theme::Palette& palette) {
    erase_section(app, card.spec->id, *params, palette);
    // The erase card's own rows after the run row.
    if (card.spec->id == "erase") {
        views::erase_object::erase_object_button(app, palette);
        views::spots_ui::detect_section(views::spots_ui::detect_ready(app), palette, app);
    }
    return false;
}

}  // namespace vantorel::ui::ai_run
