// The agent tools, one record each: name, description, input schema, annotation and handler.
// "tools/list" announces them in table order; the dispatcher runs them by name.

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "vantorel/app/mcp.hpp"
#include "vantorel/app/mcp_tools.hpp"
#include "vantorel/contract/export_request.hpp"
#include "vantorel/contract/presets.hpp"

namespace vantorel::app::mcp {

namespace {

namespace t = mcp_tools;
using Member = json::Object::Member;
using Names = std::initializer_list<std::string_view>;

// The elements of an initializer list are const, so the members are copied into the vector before
// the object is built.
json::Value object(std::initializer_list<Member> members) {
    return json::Value(json::Object::from_members(std::vector<Member>(members)));
}

// The span looks into the array behind the initializer list, which lives just as long as the
// calling expression; tool_schema must finish with it before it returns.
json::Value schema(std::initializer_list<Member> properties, Names required) {
    return tool_schema(json::Object::from_members(std::vector<Member>(properties)),
                       std::span(required.begin(), required.size()));
}

// typed("boolean") gives {"type": "boolean"}. This "type" is announced to the agent and also read
// back by wrong_kind, so a type put here takes effect in both places.
json::Value typed(std::string_view type) { return object({{"type", type}}); }

// The schema asks for an integer and nothing more; that the id must be above zero and fit a signed
// 64-bit value is enforced by photo_id_arg.
json::Value photo_id() { return object({{"type", "integer"}, {"description", "Photo id from list_photos"}}); }

// A named function, since two rows of the table share it as their input_schema pointer.
json::Value photo_id_only() { return schema({{"id", photo_id()}}, {"id"}); }

// Built from the offered formats, so the announced enum follows that list without an edit here.
// The enum informs the agent; wrong_kind compares JSON kinds and does not look at it.
json::Value format_names() {
    json::Array names;
    for (ExportFormat f : offered_formats()) names.emplace_back(agent_name(f));
    return names;
}

// Walks the name table by index and casts each index to the enum, which holds as long as
// ColorSpace counts up from 0 without gaps, in the order of its names.
json::Value space_names() {
    json::Array names;
    for (std::size_t i = 0; i < EnumNames<ColorSpace>::names.size(); ++i)
        names.emplace_back(cli_name(static_cast<ColorSpace>(i)));
    return names;
}

// One flat list for all formats together; which depth goes with which format is told in words by
// the description of "bits".
json::Value bit_depths() {
    json::Array depths;
    for (std::uint8_t bits : every_allowed_bits()) depths.emplace_back(bits);
    return depths;
}

// Decides the annotation in announced(): Read becomes "readOnlyHint": true and Write becomes
// "destructiveHint": false. The dispatcher does not consult it.
enum class Hint { Read, Write };

// One row of the table. Exactly one of the two handlers is set: call_tool reads a photo id if
// `photo` is set, and takes `photo` for granted when `library` is null, so a row with neither
// would call a null pointer.
struct AgentTool {
    std::string_view name;
    std::string_view description;
    Hint hint;
    // A function instead of a stored value: the schema is built afresh for each announcement and
    // each call, and the table itself holds no JSON.
    json::Value (*input_schema)();
    ToolOutcome (*library)(const t::Path&, const json::Value&) = nullptr;  // a tool of the whole library
    ToolOutcome (*photo)(const t::Path&, const json::Value&, std::int64_t) = nullptr;  // of one photo, by its id
    std::string_view alias = {};  // a further name the dispatcher answers to; not announced
};

// Rows are filled by position, so a tool of one photo has to put nullptr in the library slot
// before its handler, while list_presets can simply stop after the library slot. Adding a row here
// is enough to have the tool announced, checked and dispatched.
const AgentTool kTools[] = {
    {"list_photos", "List photos of the catalog.", Hint::Read,
     [] {
         // Nothing is required. The limits come from the constants the handler clamps with, so a
         // "limit" above kLimitMax is announced as out of range but answered with kLimitMax rows
         // at most, not with an error.
         return schema({{"text", object({{"type", "string"}, {"description", "Words in name, keywords or camera"}})},
                        {"rating",
                         object({{"type", "integer"}, {"minimum", t::kRatingMin}, {"maximum", t::kRatingMax}})},
                        {"edited", typed("boolean")},
                        {"limit", object({{"type", "integer"},
                                          {"minimum", t::kLimitMin},
                                          {"maximum", t::kLimitMax},
                                          {"default", t::kLimitDefault}})},
                        {"offset", object({{"type", "integer"}, {"minimum", 0}})}},
                       {});
     },
     t::list_photos, nullptr, "library_list"},
    {"get_photo", "All details of one photo.", Hint::Read, photo_id_only, nullptr, t::get_photo},
    {"get_recipe", "The edits of a photo as JSON.", Hint::Read, photo_id_only, nullptr, t::get_recipe},
    {"set_recipe",
     "Replace the edits of a photo. The original file is never changed and every step stays in the history. "
     "Each edit is {\"tool\",\"params\"}.",
     Hint::Write,
     [] {
         // The type check goes no deeper than "recipe" being an object; a missing "edits" inside
         // it is reported by the handler.
         return schema({{"id", photo_id()},
                        {"recipe", object({{"type", "object"},
                                           {"description",
                                            "Same shape as get_recipe returns; only \"edits\" is required"}})}},
                       {"id", "recipe"});
     },
     nullptr, t::set_recipe},
    {"photo_edit",
     "Set one tool's values (updating that tool if it is already there) or run a plain-language command such as "
     "\"brighter, warmer\".",
     Hint::Write,
     [] {
         // Just "id" is required, because "tool" and "command" are alternatives and this schema
         // does not express that; the handler refuses a call that has neither.
         return schema({{"id", photo_id()},
                        {"tool", typed("string")},
                        {"params", typed("object")},
                        {"command", typed("string")}},
                       {"id"});
     },
     nullptr, t::photo_edit},
    {"list_presets", "The presets apply_preset accepts: id, name, group and which tools each one sets.", Hint::Read,
     [] { return schema({}, {}); }, t::list_presets},
    {"import_photos",
     "Add photo files or folders to the catalog where they are. Files already in the catalog are skipped.",
     Hint::Write,
     [] {
         // The "items" type makes wrong_kind test every entry too: ["/a", 5] is answered with
         // "paths" must be a list of strings.
         return schema({{"paths", object({{"type", "array"},
                                          {"items", typed("string")},
                                          {"minItems", 1},
                                          {"description", "Absolute paths of files or folders"}})}},
                       {"paths"});
     },
     t::import_photos, nullptr, "library_import"},
    {"apply_preset", "Apply a preset by name or id.", Hint::Write,
     [] {
         return schema({{"id", photo_id()},
                        {"preset", typed("string")},
                        {"strength", object({{"type", "number"},
                                             {"minimum", kPresetStrengthMin},
                                             {"maximum", kPresetStrengthMax},
                                             {"default", kPresetStrengthFull}})}},
                       {"id", "preset"});
     },
     nullptr, t::apply_preset},
    {"export_photo", "Render a photo with its edits to a new file. Existing files are never replaced.", Hint::Write,
     [] {
         // The default format is taken from a default ExportOptions, so the announcement follows a
         // change made there.
         return schema(
             {{"id", photo_id()},
              {"folder", object({{"type", "string"}, {"description", "Absolute path of the target folder"}})},
              {"format",
               object({{"type", "string"}, {"enum", format_names()}, {"default", agent_name(ExportOptions().format)}})},
              {"bits", object({{"type", "integer"},
                               {"enum", bit_depths()},
                               {"description", "Bits per channel: PNG / PSD / JXL 8 or 16, AVIF 8 or 16 (10-bit), "
                                               "TIFF 16 or 32 (float)"}})},
              {"quality",
               object({{"type", "number"}, {"minimum", kExportQualityMin}, {"maximum", kExportQualityMax}})},
              {"long_edge", object({{"type", "integer"},
                                    {"minimum", kExportLongEdgeMin},
                                    {"description", "Long edge in px; full size when missing"}})},
              {"space", object({{"type", "string"}, {"enum", space_names()}})},
              {"name", object({{"type", "string"}, {"description", "File name without extension"}})}},
             {"id", "folder"});
     },
     nullptr, t::export_photo},
};

// Builds the record for "tools/list". The alias is left out, so an agent learns just the main name
// although call_tool answers to both.
json::Value announced(const AgentTool& tool) {
    json::Value annotations =
        tool.hint == Hint::Read ? object({{"readOnlyHint", true}}) : object({{"destructiveHint", false}});
    return object({{"name", tool.name},
                   {"description", tool.description},
                   {"inputSchema", tool.input_schema()},
                   {"annotations", std::move(annotations)}});
}

// "integer", "number", "string", "boolean", "object" or "array" as the argument's wanted kind.
bool has_kind(const json::Value& value, std::string_view kind) {
    if (kind == "integer") return value.as_number() && value.as_number()->is_integer();
    if (kind == "number") return value.as_number() != nullptr;
    if (kind == "string") return value.as_string() != nullptr;
    if (kind == "boolean") return value.as_bool() != nullptr;
    if (kind == "object") return value.as_object() != nullptr;
    if (kind == "array") return value.as_array() != nullptr;
    // A kind not listed above is accepted unchecked, so a new schema type needs its own line here
    // to be enforced.
    return true;
}

// Completes the sentence in wrong_kind: a "limit" of "ten" gives "limit" must be a whole number.
// The last return stands for "array", the one kind left of those has_kind knows.
std::string_view kind_words(std::string_view kind) {
    if (kind == "integer") return "a whole number";
    if (kind == "number") return "a number";
    if (kind == "string") return "a string";
    if (kind == "boolean") return "true or false";
    if (kind == "object") return "an object";
    return "a list";
}

// Null when the schema is not an object or has no textual "type", which callers take as nothing to
// check. The pointer leads into the schema and is valid as long as that is.
const std::string* type_of(const json::Value& schema) {
    const json::Object* o = schema.as_object();
    const json::Value* type = o ? o->find("type") : nullptr;
    return type ? type->as_string() : nullptr;
}

// The error naming the first argument given with another JSON kind than the tool's schema declares
// (list items included); a missing argument is left to the tool.
std::optional<std::string> wrong_kind(const json::Value& schema, const json::Value& arguments) {
    // Arguments that are not an object pass here: a photo tool has already refused them for lack
    // of an id, and the library tools read every argument as absent.
    const json::Object* given = arguments.as_object();
    const json::Object* s = schema.as_object();
    const json::Value* properties = s ? s->find("properties") : nullptr;
    if (given == nullptr || properties == nullptr || !properties->as_object()) return std::nullopt;
    // The walk follows the schema, not the arguments, so a member the schema does not know, such
    // as "photo_id", goes unmentioned.
    for (const auto& [name, property] : *properties->as_object()) {
        const json::Value* value = given->find(name);
        const std::string* kind = type_of(property);
        if (value == nullptr || kind == nullptr) continue;
        if (!has_kind(*value, *kind)) return "\"" + name + "\" must be " + std::string(kind_words(*kind)) + ".";
        // The property is known to be an object here, since type_of found a kind in it.
        const json::Value* items = property.as_object()->find("items");
        const std::string* item_kind = items ? type_of(*items) : nullptr;
        if (item_kind == nullptr) continue;
        // The value is an array because it has just passed has_kind; this relies on "items"
        // standing beside "type": "array" in the schemas, as it does for "paths".
        for (const json::Value& item : *value->as_array())
            if (!has_kind(item, *item_kind))
                return "\"" + name + "\" must be a list of " + *item_kind + "s.";
    }
    return std::nullopt;
}

}  // namespace

// "required" is written even when empty: list_presets announces {"type": "object", "properties":
// {}, "required": []}.
json::Value tool_schema(json::Object properties, std::span<const std::string_view> required) {
    json::Array names;
    for (std::string_view n : required) names.emplace_back(n);
    return object({{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(names)}});
}

json::Value tool_list() {
    json::Array tools;
    for (const AgentTool& tool : kTools) tools.push_back(announced(tool));
    return json::Value(std::move(tools));
}

// Runs the first row whose name or alias matches. The id is read first, then the argument kinds
// are checked, then the handler runs, so handlers start with both checks passed.
ToolOutcome call_tool(const std::filesystem::path& catalog, std::string_view name, const json::Value& arguments) {
    for (const AgentTool& tool : kTools) {
        // The test for an empty alias matters: call_reply passes an empty name when the request
        // has none, and that would otherwise match the first row without an alias.
        if (tool.name != name && (tool.alias.empty() || tool.alias != name)) continue;
        std::optional<std::int64_t> id;
        if (tool.photo) {
            // Read before the general kind check so that a bad id gets the more helpful message:
            // {"id": "7"} is told to use list_photos, not merely that a whole number is wanted.
            auto read = photo_id_arg(arguments);
            if (!read) return ToolFailure{read.error()};
            id = *read;
        }
        if (auto wrong = wrong_kind(tool.input_schema(), arguments)) return ToolFailure{std::move(*wrong)};
        if (tool.library) return tool.library(catalog, arguments);
        // The id is set here, since a row without a library handler has a photo handler and went
        // through the reading above.
        return tool.photo(catalog, arguments, *id);
    }
    // Kept apart from ToolFailure because call_reply answers it with a JSON-RPC error, while a
    // failure becomes a tool result marked "isError".
    return UnknownTool{};
}

}  // namespace vantorel::app::mcp
