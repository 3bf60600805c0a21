#pragma once

// The recipe document: compact JSON text as the catalog stores it.

#include <array>
#include <string>

#include "vantorel/contract/recipe.hpp"

namespace vantorel {

// Members in declaration order; absent optional members left out; 32-bit floats in their shortest
// form ("0.1"), parameter values as the JSON values they hold. A non-finite float is written null:
// sanitize a recipe before storing it.
std::string recipe_to_json(const Recipe& recipe);

// "[x,y,w,h]" with the 32-bit float form of recipe_to_json.
std::string box_to_json(const std::array<float, 4>& box);

}  // namespace vantorel
