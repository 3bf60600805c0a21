#pragma once

// The AI results an export renders with: the edits that ask for their best result, re-run at full size.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "vantorel/ai/context.hpp"
#include "vantorel/codecs/picture.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/recipe.hpp"

namespace vantorel::ui::ai_run {

// In recipe order, the edits an export runs again: "aidenoise" or "aisharpen", switched on, "best"
// the boolean true and a non-empty "result" text.
std::vector<std::size_t> best_result_edits(const Recipe& recipe);

// The recipe to render at full size, the result files made for it and the folder that holds them
// (empty when nothing ran), removed with the files when the value is dropped after the render.
struct FilledRecipe {
    Recipe recipe;
    std::vector<std::filesystem::path> files;
    files::PrivateFolder folder;
};

// A copy of the recipe whose best-result edits point at new full-size results, written into a
// folder of the temporary folder made for this call alone (mode 0700, random name). The first
// failing edit ends the call with its error text, and nothing it wrote is left behind.
std::expected<FilledRecipe, std::string> fill_ai_results(const Recipe& recipe, const codecs::Picture& picture,
                                                         const ai::AiContext& ai);

}  // namespace vantorel::ui::ai_run
