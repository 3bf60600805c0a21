#pragma once

// The agent tools that the dispatcher hands photo calls to. Each opens its own catalog connection
// (when it needs one) and closes it before it returns.

#include <cstdint>
#include <expected>
#include <string>
#include <filesystem>

#include "vantorel/app/mcp.hpp"
#include "vantorel/catalog/photo.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/contract/recipe.hpp"

namespace vantorel::app::mcp_tools {

using Path = std::filesystem::path;

// {"photos": [{"camera","height","id","name","path","rating","width"}...], "total": N}.
mcp::ToolOutcome list_photos(const Path& catalog, const json::Value& arguments);
// {"added": [ids...], "skipped": N}.
mcp::ToolOutcome import_photos(const Path& catalog, const json::Value& arguments);

// Every field of the photo record.
mcp::ToolOutcome get_photo(catalog::PhotoRecord row);
// The recipe with all seven members, null for a missing profile asset or name.
mcp::ToolOutcome get_recipe(const Recipe& recipe);
// Replaces the photo's top-level edits (and whatever else the agent's recipe gives): {"edits","id"}.
mcp::ToolOutcome set_recipe(const Path& catalog, const json::Value& arguments, std::int64_t id);
// One tool's values or a plain-language command: the text "Applied: ...".
mcp::ToolOutcome photo_edit(const Path& catalog, const json::Value& arguments, std::int64_t id);
// A built-in preset at a strength in percent: {"id","preset"}.
mcp::ToolOutcome apply_preset(const json::Value& arguments, const Path& catalog, std::int64_t id);
// The export options an "export_photo" call asks for: "format", "space", "quality", "bits" (a depth
// the format does not take gives its first) and "long_edge"; the rest at the defaults.
std::expected<ExportOptions, std::string> export_options(const json::Value& arguments);
// Renders the photo into a new file of the folder (never replacing one): {"path"}.
mcp::ToolOutcome export_photo(const Path& catalog, const json::Value& arguments, std::int64_t id);

}  // namespace vantorel::app::mcp_tools
