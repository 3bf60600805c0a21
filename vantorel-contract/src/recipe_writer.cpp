/*
 * Turns a recipe, or a box of four floats, into compact JSON text by running the shared record
 * emitters over a TextEmitter bound to a local string.
 */
#include "vantorel/contract/recipe_writer.hpp"

#include "json/emitter.hpp"
#include "json/record_writer.hpp"

namespace vantorel {

using json::detail::TextEmitter;

std::string recipe_to_json(const Recipe& recipe) {
    std::string out;
    out.reserve(128);
    TextEmitter e(out, TextEmitter::Layout::Compact);
    json::detail::emit_recipe(e, recipe);
    return out;
}

std::string box_to_json(const std::array<float, 4>& box) {
    std::string out;
    TextEmitter e(out, TextEmitter::Layout::Compact);
    json::detail::emit_floats(e, box);
    return out;
}

}  // namespace vantorel
