#include "vantorel/ui/views/edit/ai_run_section.hpp"

#include <imgui.h>

namespace vantorel::ui::ai_run {

RunState run_state(const App& app, std::string_view tool, const json::Object& params) {
    RunState state;
    state.running = app.ai_tools_running.contains(std::string(tool));
    const json::Value* result = params.find("result");
    state.has_result = result && result->as_string() && !result->as_string()->empty();
    return state;
}

void erase_section(App&, std::string_view, const json::Object&, const theme::Palette&) {
    // The run row (its button, hint and App::run_ai_model) is drawn here from run_state once the
    // AI tool runner is part of the App.
    ImGui::Dummy(ImVec2(0, kSectionGap));
}

bool erase_section_slot(App& app, const views::edit_panel::ToolCard& card, json::Object* params,
                        const theme::Palette& palette) {
    erase_section(app, card.spec->id, *params, palette);
    return false;
}

}  // namespace vantorel::ui::ai_run
