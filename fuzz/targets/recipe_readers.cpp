// The recipe, layer, edit and mask readers and the agent's and command line's export options.

#include "fuzz_input.hpp"
#include "vantorel/contract/export_request.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/contract/mask.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/contract/recipe_writer.hpp"

// Gives the same text to the recipe, edit and layer readers on their own, then to the mask and
// export readers if it parses as JSON. An accepted recipe is also sanitized, written out and read
// again. Results are discarded, so rejected input still returns 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantorel;
    const std::string_view text = fuzz::text(data, size);
    if (auto r = Recipe::read_json(text)) {
        const Recipe clean = Recipe::sanitize(*r);
        (void)Recipe::from_json(recipe_to_json(clean));
        (void)clean.to_value();
    }
    (void)Recipe::from_json(text);
    (void)Edit::read_json(text);
    (void)Layer::read_json(text);
    if (auto value = json::parse(text)) {
        (void)Mask::from_value(*value);
        (void)read_export_request(*value, ExportRoad::Agent);
        (void)read_export_request(*value, ExportRoad::CommandLine);
    }
    return 0;
}
