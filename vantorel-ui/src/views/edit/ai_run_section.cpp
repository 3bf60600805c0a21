#include "vantorel/ui/views/edit/ai_run_section.hpp"

#include <imgui.h>

#include "vantorel/ui/views/masks/spots_ui.hpp"

namespace vantorel::ui::ai_run {

RunState run_state(const App& app, std::string_view tool, const json::Object& params) {
    RunState state;
    state.running = app.ai_tools_running.contains(std::string(tool));
    const json::Value* result = params.find("result");
    state.has_result = result && result->as_string() && !result->as_string()->empty();
    return state;
}

void erase_section(App& app, std::string_view tool, const json::Object&, const theme::Palette& palette) {
    // The run row (its button, hint and App::run_ai_model) is drawn here from run_state once the
    // AI tool runner is part of the App.
    if (tool == "erase") views::spots_ui::detect_section(views::spots_ui::detect_ready(app), palette, app);
    ImGui::Dummy(ImVec2(0, kSectionGap));
}

bool erase_section_slot(App& app, const views::edit_panel::ToolCard& card, json::Object* params,
                        const theme::Palette& palette) {
    erase_section(app, card.spec->id, *params, palette);
    return false;
}

}  // namespace vantorel::ui::ai_run
