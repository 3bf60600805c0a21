#pragma once

// The agent tools that the dispatcher calls. Each opens its own catalog connection (when it needs
// one) and closes it before it returns.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "vantorel/app/mcp.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/contract/json.hpp"

namespace vantorel::app::mcp_tools {

using Path = std::filesystem::path;

// The ranges of list_photos's arguments, as announced and applied.
inline constexpr std::uint64_t kRatingMin = 1, kRatingMax = 5;
inline constexpr std::uint64_t kLimitMin = 1, kLimitMax = 1000, kLimitDefault = 50;
// The longest search text list_photos takes, in characters.
inline constexpr std::size_t kSearchTextMax = 1000;

// Tools of the whole library.
// {"photos": [{"camera","height","id","name","path","rating","width"}...], "total": N}.
mcp::ToolOutcome list_photos(const Path& catalog, const json::Value& arguments);
// {"added": [ids...], "skipped": N}.
mcp::ToolOutcome import_photos(const Path& catalog, const json::Value& arguments);
// The built-in looks: [{"group","id","name","sets"}...].
mcp::ToolOutcome list_presets(const Path& catalog, const json::Value& arguments);

// Tools of one photo, called with its id.
// Every field of the photo record, with its keywords.
mcp::ToolOutcome get_photo(const Path& catalog, const json::Value& arguments, std::int64_t id);
// The recipe with all seven members, null for a missing profile asset or name.
mcp::ToolOutcome get_recipe(const Path& catalog, const json::Value& arguments, std::int64_t id);
// Replaces the photo's top-level edits (and whatever else the agent's recipe gives): {"edits","id"}.
mcp::ToolOutcome set_recipe(const Path& catalog, const json::Value& arguments, std::int64_t id);
// One tool's values or a plain-language command: the text "Applied: ...".
mcp::ToolOutcome photo_edit(const Path& catalog, const json::Value& arguments, std::int64_t id);
// A built-in preset at a strength in percent: {"id","preset"}.
mcp::ToolOutcome apply_preset(const Path& catalog, const json::Value& arguments, std::int64_t id);
// Renders the photo into a new file of the folder (never replacing one): {"path"}.
mcp::ToolOutcome export_photo(const Path& catalog, const json::Value& arguments, std::int64_t id);

// The export options an "export_photo" call asks for: "format", "space", "quality", "bits" (a depth
// the format does not take gives its first) and "long_edge"; the rest at the defaults.
std::expected<ExportOptions, std::string> export_options(const json::Value& arguments);

}  // namespace vantorel::app::mcp_tools
