#pragma once

// The AI results an export renders with: the edits that ask for their best result, re-run at full size.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "vantorel/ai/context.hpp"
#include "vantorel/codecs/picture.hpp"
#include "vantorel/contract/recipe.hpp"

namespace vantorel::ui::ai_run {

// The recipe to render at full size and the temporary files made for it. Until the AI retouch
// tools arrive the recipe comes back unchanged with no files, unless an enabled "aidenoise" or
// "aisharpen" edit asks for its best result ("best" true and a non-empty "result"): then the error
// "AI best-result re-run is not part of this build yet.".
struct FilledRecipe {
    Recipe recipe;
    std::vector<std::filesystem::path> files;
};
std::expected<FilledRecipe, std::string> fill_ai_results(const Recipe& recipe, const codecs::Picture& picture,
                                                         const ai::AiContext& ai);

}  // namespace vantorel::ui::ai_run
