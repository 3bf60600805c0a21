#pragma once

// Photo operations the command line and the agent tools share.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/photo.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/contract/presets.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/ui/export/export_queue.hpp"

namespace vantorel::app {

// Sets the given parameters on the recipe's first unmasked edit of the tool (enabling it), or
// appends a new edit; "unknown tool \"x\"" when the tool table lacks the tool.
std::expected<void, std::string> apply_tool_params(Recipe& recipe, std::string_view tool, const json::Object& params);

// The first built-in look whose id or name matches, ASCII letter case ignored.
std::optional<BuiltinPreset> find_builtin_preset(std::string_view text);

// The recipe replaced by the preset applied at `strength` percent.
void apply_preset_to(Recipe& recipe, const Recipe& preset, double strength);

// Reads, changes and stores the photo's recipe with one history step as one catalog transaction
// (see Catalog::change_recipe); the stored recipe, or the change's refusal or the catalog's error text.
std::expected<Recipe, std::string> change_recipe(catalog::Catalog& cat, std::int64_t id,
                                                 const catalog::Catalog::RecipeChange& change);

// The photo row of `id`, or "no photo with id N" / the catalog's error text.
std::expected<catalog::PhotoRecord, std::string> photo_by_id(catalog::Catalog& cat, std::int64_t id);

// Renders the photo with its recipe on a GPU device of its own and writes `output` (never the photo
// itself), with the photo's metadata when the options keep it; a file already at `output` is
// replaced, or with Collision::Unique left alone for the next free "-N" name. Gives the path written.
std::expected<std::filesystem::path, std::string> export_photo(
    catalog::Catalog& cat, std::int64_t id, const std::filesystem::path& output, const ExportOptions& options,
    const std::filesystem::path& models,
    ui::export_queue::Collision collision = ui::export_queue::Collision::Replace);

}  // namespace vantorel::app

namespace vantorel::app::tools {

// The built-in looks as agents list them: "id", "name", "group" and "sets" (tool ids in order).
json::Value list_presets();

}  // namespace vantorel::app::tools
