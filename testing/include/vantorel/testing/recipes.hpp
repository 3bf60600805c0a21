#pragma once

#include <cstddef>
#include <string>

namespace vantorel::testing {

// Recipe JSON text with `edits` edits (every third with a mask of brush, radial and AI nodes) and
// two layers, the kind of recipe a heavily edited photo stores.
std::string sample_recipe_json(std::size_t edits);

}  // namespace vantorel::testing
