// Lightroom develop settings: the Lua-table text of catalogs and ".lrtemplate" presets, Camera Raw
// XMP presets and packets embedded in other files, the settings blobs, and their conversion to a
// recipe, which must write out and read back as a recipe.

#include <cstdlib>

#include "fuzz_input.hpp"
#include "vantorel/catalog/lightroom/catalog_reader.hpp"
#include "vantorel/catalog/lightroom/crs.hpp"
#include "vantorel/catalog/lightroom/presets.hpp"
#include "vantorel/contract/recipe_writer.hpp"

namespace {

using namespace vantorel;

void check_stored_form(const Recipe& recipe) {
    if (!Recipe::read_json(recipe_to_json(recipe))) std::abort();  // a saved recipe that cannot be read
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantorel::catalog::lightroom;
    const std::string_view input = vantorel::fuzz::text(data, size);
    // Catalog rows hold the text or a zlib blob of it; either way the settings reader sees text.
    const std::string text = develop_blob_text(input);
    const DevelopSettings settings = parse_develop_settings(text);
    check_stored_form(develop_to_recipe(settings, true).recipe);
    check_stored_form(develop_to_recipe(read_xmp_settings(text), false).recipe);
    if (auto preset = lrtemplate_preset(text)) check_stored_form(preset->recipe);
    if (auto preset = xmp_preset(text)) check_stored_form(preset->recipe);
    if (auto packet = embedded_xmp(input))
        if (auto preset = xmp_preset(*packet)) check_stored_form(preset->recipe);
    return 0;
}
