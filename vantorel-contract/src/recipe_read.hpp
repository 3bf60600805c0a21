#pragma once

// The strict recipe reader at a text reader's place, for the files that nest recipes in records
// of their own.

#include "json/text_source.hpp"
#include "vantorel/contract/recipe.hpp"

namespace vantorel::json::detail {

Result<Recipe> read_recipe_at(TextSource& s);

}  // namespace vantorel::json::detail
