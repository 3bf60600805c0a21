#pragma once

// The agent tool server: MCP as JSON-RPC 2.0, one message per line on standard input and output.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "vantorel/catalog/catalog.hpp"
#include "vantorel/contract/json.hpp"

namespace vantorel::app::mcp {

inline constexpr std::string_view kServerName = "vantorel-studio";
inline constexpr std::string_view kServerVersion = "1.0.0";
inline constexpr std::string_view kInstructions =
    "Photo library and RAW editor. Edits are recipes; original files are never changed.";
// The first is the default.
// The longest message line the server reads; a longer one gets the parse error and is read away.
inline constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;
inline constexpr std::string_view kProtocolVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};
inline constexpr std::string_view kRefusal =
    "Agents may not use this catalog yet. Turn on \"Allow agents (MCP)\" in the Settings of Vantorel Studio.";

// What a tool answers: a JSON value, a failure text (an error result), or that no tool has the name.
struct ToolFailure {
    std::string message;
    bool operator==(const ToolFailure&) const = default;
};
struct UnknownTool {
    bool operator==(const UnknownTool&) const = default;
};
using ToolOutcome = std::variant<json::Value, ToolFailure, UnknownTool>;

// Serves until standard input ends (or carries bytes that are not UTF-8). Refuses to start, reading
// nothing, when the catalog file is missing, cannot be opened or does not allow agents. Standard
// output carries protocol messages only: anything else written to it goes to standard error.
std::expected<void, std::string> serve(const std::filesystem::path& catalog);

// One input line (without its line end): the reply, or none for blank lines and messages
// without an "id".
std::optional<json::Value> handle_line(const std::filesystem::path& catalog, std::string_view line);

json::Value result_reply(json::Value id, json::Value result);
json::Value error_reply(json::Value id, std::int64_t code, std::string_view message);

// The nine tools as "tools/list" announces them, built afresh on each call.
json::Value tool_list();
// {"properties": ..., "required": [...], "type": "object"}.
json::Value tool_schema(json::Object properties, std::span<const std::string_view> required);

// Runs one tool by its exact name ("library_list" and "library_import" are aliases).
ToolOutcome call_tool(const std::filesystem::path& catalog, std::string_view name, const json::Value& arguments);

// Opens the catalog for one call; refused (kRefusal) when the file is missing or no longer allows
// agents, since the switch may be turned off while the server runs.
std::expected<catalog::Catalog, std::string> open_catalog(const std::filesystem::path& catalog);

// A whole number from 1 to 2^63-1 in "id" (or, without "id", in "photo_id").
std::expected<std::int64_t, std::string> photo_id_arg(const json::Value& arguments);

}  // namespace vantorel::app::mcp
