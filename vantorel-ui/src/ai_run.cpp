/*
 * Hands the recipe back unchanged with an empty second part, unless an enabled aidenoise or
 * aisharpen edit both asks for the best result and already holds one; that combination is refused
 * with an error text.
 */
#include "vantorel/ui/ai_run.hpp"

namespace vantorel::ui::ai_run {

std::expected<FilledRecipe, std::string> fill_ai_results(const Recipe& recipe, const codecs::Picture&,
                                                         const ai::AiContext&) {
    for (const Edit& edit : recipe.edits) {
        if (!edit.enabled || (edit.tool != "aidenoise" && edit.tool != "aisharpen")) continue;
        const json::Value* best = edit.params.find("best");
        const json::Value* result = edit.params.find("result");
        const bool wants_best = best && best->as_bool() && *best->as_bool();
        const bool has_result = result && result->as_string() && !result->as_string()->empty();
        // Either condition alone lets the edit through; a missing or wrongly typed value counts as
        // not set.
        if (wants_best && has_result) return std::unexpected(std::string("AI best-result re-run is not part of this build yet."));
    }
    return FilledRecipe{recipe, {}};
}

}  // namespace vantorel::ui::ai_run
