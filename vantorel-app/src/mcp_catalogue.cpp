// The nine tools that "tools/list" announces: names, descriptions, input schemas, annotations.

#include <initializer_list>
#include <utility>

#include "vantorel/app/mcp.hpp"

namespace vantorel::app::mcp {

namespace {

using Member = json::Object::Member;

json::Value object(std::initializer_list<Member> members) {
    return json::Value(json::Object::from_members(std::vector<Member>(members)));
}

json::Value array(std::initializer_list<json::Value> items) { return json::Value(json::Array(items)); }

json::Value photo_id() {
    return object({{"type", "integer"}, {"description", "Photo id from list_photos"}});
}

json::Value typed(std::string_view type) { return object({{"type", type}}); }

enum class Hint { Read, Write };

json::Value tool(std::string_view name, std::string_view description, json::Value schema, Hint hint) {
    json::Value annotations =
        hint == Hint::Read ? object({{"readOnlyHint", true}}) : object({{"destructiveHint", false}});
    return object({{"name", name},
                   {"description", description},
                   {"inputSchema", std::move(schema)},
                   {"annotations", std::move(annotations)}});
}

json::Object props(std::initializer_list<Member> members) {
    return json::Object::from_members(std::vector<Member>(members));
}

}  // namespace

json::Value tool_schema(json::Object properties, std::span<const std::string_view> required) {
    json::Array names;
    for (std::string_view n : required) names.emplace_back(n);
    return object({{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(names)}});
}

json::Value tool_list() {
    using Names = std::initializer_list<std::string_view>;
    auto schema = [](json::Object properties, Names required) {
        return tool_schema(std::move(properties), std::span(required.begin(), required.size()));
    };
    json::Array tools;
    tools.push_back(tool("list_photos", "List photos of the catalog.",
                         schema(props({{"text", object({{"type", "string"},
                                                        {"description", "Words in name, keywords or camera"}})},
                                       {"rating", object({{"type", "integer"}, {"minimum", 1}, {"maximum", 5}})},
                                       {"edited", typed("boolean")},
                                       {"limit", object({{"type", "integer"},
                                                         {"minimum", 1},
                                                         {"maximum", 1000},
                                                         {"default", 50}})},
                                       {"offset", object({{"type", "integer"}, {"minimum", 0}})}}),
                                {}),
                         Hint::Read));
    tools.push_back(tool("get_photo", "All details of one photo.", schema(props({{"id", photo_id()}}), {"id"}),
                         Hint::Read));
    tools.push_back(tool("get_recipe", "The edits of a photo as JSON.", schema(props({{"id", photo_id()}}), {"id"}),
                         Hint::Read));
    tools.push_back(tool(
        "set_recipe",
        "Replace the edits of a photo. The original file is never changed and every step stays in the history. "
        "Each edit is {\"tool\",\"params\"}.",
        schema(props({{"id", photo_id()},
                      {"recipe", object({{"type", "object"},
                                         {"description",
                                          "Same shape as get_recipe returns; only \"edits\" is required"}})}}),
               {"id", "recipe"}),
        Hint::Write));
    tools.push_back(tool("photo_edit",
                         "Set one tool's values (updating that tool if it is already there) or run a plain-language "
                         "command such as \"brighter, warmer\".",
                         schema(props({{"id", photo_id()},
                                       {"tool", typed("string")},
                                       {"params", typed("object")},
                                       {"command", typed("string")}}),
                                {"id"}),
                         Hint::Write));
    tools.push_back(tool("list_presets",
                         "The presets apply_preset accepts: id, name, group and which tools each one sets.",
                         schema(json::Object(), {}), Hint::Read));
    tools.push_back(tool("import_photos",
                         "Add photo files or folders to the catalog where they are. Files already in the catalog "
                         "are skipped.",
                         schema(props({{"paths", object({{"type", "array"},
                                                         {"items", typed("string")},
                                                         {"minItems", 1},
                                                         {"description", "Absolute paths of files or folders"}})}}),
                                {"paths"}),
                         Hint::Write));
    tools.push_back(tool("apply_preset", "Apply a preset by name or id.",
                         schema(props({{"id", photo_id()},
                                       {"preset", typed("string")},
                                       {"strength", object({{"type", "number"},
                                                            {"minimum", 0},
                                                            {"maximum", 150},
                                                            {"default", 100}})}}),
                                {"id", "preset"}),
                         Hint::Write));
    tools.push_back(tool(
        "export_photo", "Render a photo with its edits to a new file. Existing files are never replaced.",
        schema(props({{"id", photo_id()},
                      {"folder", object({{"type", "string"}, {"description", "Absolute path of the target folder"}})},
                      {"format", object({{"type", "string"},
                                         {"enum", array({"jpeg", "png", "tiff", "webp", "avif", "jxl", "psd", "dng"})},
                                         {"default", "jpeg"}})},
                      {"bits", object({{"type", "integer"},
                                       {"enum", array({8, 16, 32})},
                                       {"description", "Bits per channel: PNG / PSD / JXL 8 or 16, AVIF 8 or 16 "
                                                       "(10-bit), TIFF 16 or 32 (float)"}})},
                      {"quality", object({{"type", "number"}, {"minimum", 1}, {"maximum", 100}})},
                      {"long_edge", object({{"type", "integer"},
                                            {"minimum", 16},
                                            {"description", "Long edge in px; full size when missing"}})},
                      {"space", object({{"type", "string"},
                                        {"enum", array({"srgb", "p3", "adobergb", "prophoto", "rec2020"})}})},
                      {"name", object({{"type", "string"}, {"description", "File name without extension"}})}}),
               {"id", "folder"}),
        Hint::Write));
    return json::Value(std::move(tools));
}

}  // namespace vantorel::app::mcp
