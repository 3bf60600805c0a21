/*
 * Reruns the AI denoise and sharpen edits marked for their best quality before an export.
 * best_result_edits picks them by index, and fill_ai_results runs each one into a PNG in a private
 * folder, then points the edit's "result" at that PNG. Only a copy of the recipe changes. The
 * returned FilledRecipe owns the folder, so it has to outlive every read of those files.
 */
#include "vantorel/ui/export/ai_run.hpp"

#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "vantorel/ai/erase.hpp"
#include "vantorel/contract/files.hpp"

namespace vantorel::ui::ai_run {

namespace {

namespace fs = std::filesystem;

}  // namespace

std::vector<std::size_t> best_result_edits(const Recipe& recipe) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < recipe.edits.size(); ++i) {
        const Edit& edit = recipe.edits[i];
        if (!edit.enabled || (edit.tool != "aidenoise" && edit.tool != "aisharpen")) continue;
        const json::Value* best = edit.params.find("best");
        const json::Value* result = edit.params.find("result");
        const bool wants_best = best && best->as_bool() && *best->as_bool();
        // An edit without an earlier result is passed over even when "best" is set.
        const bool has_result = result && result->as_string() && !result->as_string()->empty();
        if (wants_best && has_result) out.push_back(i);
    }
    return out;
}

std::expected<FilledRecipe, std::string> fill_ai_results(const Recipe& recipe, const codecs::Picture& picture,
                                                         const ai::AiContext& ai) {
    FilledRecipe filled{recipe, {}, {}};
    // The indexes stay valid through the loop below, which changes parameters but never adds or
    // removes edits.
    const std::vector<std::size_t> edits = best_result_edits(filled.recipe);
    if (edits.empty()) return filled;
    auto folder = files::PrivateFolder::make("vantorel-best-");
    if (!folder) return std::unexpected(folder.error());
    filled.folder = std::move(*folder);
    for (const std::size_t index : edits) {
        Edit& edit = filled.recipe.edits[index];
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        const fs::path path = filled.folder.path() / fmt::format("vantorel-best-{}-{}.png", edit.tool, now.count());
        auto ran = ai::erase::run_ai_tool(ai, edit.tool, edit.params, picture, path, true);
        // The first failure ends the fill; `filled` goes out of scope here and takes its folder
        // handle along.
        if (!ran) {
            return std::unexpected(ran.error().message());
        }
        edit.params.insert_or_assign("result", json::Value(path.string()));
        filled.files.push_back(path);
    }
    return filled;
}

}  // namespace vantorel::ui::ai_run
