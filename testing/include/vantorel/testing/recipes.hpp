#pragma once

#include <cstddef>
#include <string>

#include "vantorel/contract/recipe.hpp"

namespace vantorel::testing {

// Recipe JSON text with `edits` edits (every third with a mask of brush, radial and AI nodes) and
// two layers, the kind of recipe a heavily edited photo stores.
std::string sample_recipe_json(std::size_t edits);

// The document the default recipe is stored as.
extern const std::string kDefaultRecipeDocument;

// "light" with exposure 0.5 and contrast 10 (floats) under a mask of one linear node from (0, 0)
// to (0, 1), ids "n1" and "n2", and the compact document of that edit.
Edit masked_light_edit();
extern const std::string kMaskedLightEditDocument;

// "light" with exposure 1 under a mask of one node of the AI plane `target`.
Edit ai_masked_light_edit(AiTarget target);

}  // namespace vantorel::testing
