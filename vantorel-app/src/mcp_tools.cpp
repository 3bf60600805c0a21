// The agent tools and the two readers they share: the catalog of a call and the photo id.

#include "vantorel/app/mcp_tools.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "vantorel/ai/command.hpp"
#include "vantorel/ai/models_folder.hpp"
#include "vantorel/ai/runtime.hpp"
#include "vantorel/app/ops.hpp"
#include "vantorel/catalog/grid.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/catalog/path_filter.hpp"
#include "vantorel/catalog/photo_value.hpp"
#include "vantorel/codecs/video/video.hpp"
#include "vantorel/contract/export_request.hpp"
#include "vantorel/contract/presets.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/ui/export/export_queue.hpp"
#include "vantorel/contract/try.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel::app::mcp {

namespace {

// One text for every way an id can be wrong, pointing the agent to the tool that supplies ids.
constexpr std::string_view kBadPhotoId = "\"id\" must be a photo id. Use list_photos.";

}  // namespace

// Opens the catalog for one call. Every handler that needs the catalog comes through here, so the
// permission is looked up anew on each such call and not just when serving starts.
std::expected<catalog::Catalog, std::string> open_catalog(const std::filesystem::path& path) {
    std::error_code ec;
    // Tested before opening so that a missing file is not created. With the error_code overload a
    // path that cannot be examined yields false and is refused as well, without an exception.
    if (!std::filesystem::exists(path, ec)) return std::unexpected(std::string(kRefusal));
    auto cat = catalog::Catalog::open(path);
    if (!cat) return std::unexpected(cat.error().text());
    // The same text as for a missing file, so the reply does not tell the two cases apart.
    if (!cat->mcp_allowed()) return std::unexpected(std::string(kRefusal));
    return std::move(*cat);
}

// Accepts whole numbers from 1 to the largest signed 64-bit value. Whether such a photo exists is
// left to the handlers.
std::expected<std::int64_t, std::string> photo_id_arg(const json::Value& arguments) {
    const json::Object* o = arguments.as_object();
    if (o == nullptr || o->empty()) return std::unexpected(std::string(kBadPhotoId));
    const json::Value* v = o->find("id");
    // The other spelling counts just when "id" is absent; an "id" of the wrong type is refused
    // even if "photo_id" is good.
    if (v == nullptr) v = o->find("photo_id");
    const json::Number* n = v ? v->as_number() : nullptr;
    // The upper bound protects the cast below: 9223372036854775808 fits the unsigned type but
    // would turn negative as a signed id.
    if (n == nullptr || n->kind() != json::Number::Kind::PosInt || n->as_u64() == 0 ||
        n->as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::unexpected(std::string(kBadPhotoId));
    return static_cast<std::int64_t>(n->as_u64());
}

}  // namespace vantorel::app::mcp

namespace vantorel::app::mcp_tools {

namespace {

using mcp::ToolFailure;
using mcp::ToolOutcome;

// Arguments read leniently: a member of the wrong JSON type counts as absent.
const json::Value* arg(const json::Value& arguments, std::string_view key) {
    // Null both for a missing member and for arguments that are not an object, so callers handle
    // the two alike.
    const json::Object* o = arguments.as_object();
    return o ? o->find(key) : nullptr;
}
// Points into the arguments without copying, so the result must not outlive them.
const std::string* text_arg(const json::Value& arguments, std::string_view key) {
    const json::Value* v = arg(arguments, key);
    return v ? v->as_string() : nullptr;
}
const json::Number* number_arg(const json::Value& arguments, std::string_view key) {
    const json::Value* v = arg(arguments, key);
    return v ? v->as_number() : nullptr;
}
// A JSON integer of 0 or more.
std::optional<std::uint64_t> whole_arg(const json::Value& arguments, std::string_view key) {
    // A negative number counts as absent and brings in the caller's default, where one might
    // expect it to be raised to the minimum.
    const json::Number* n = number_arg(arguments, key);
    if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
    return n->as_u64();
}

json::Value object(std::initializer_list<json::Object::Member> members) {
    return json::Value(json::Object::from_members(std::vector<json::Object::Member>(members)));
}

// The short form used for lists, without keywords; get_photo gives the full record.
json::Value listed_photo(const catalog::PhotoRecord& p) {
    return object({{"id", p.id},
                   {"name", p.name},
                   {"path", p.path},
                   {"width", p.width},
                   {"height", p.height},
                   {"rating", p.rating},
                   {"camera", p.camera}});
}

// The catalog, with the photo's row as proof that the photo exists.
std::expected<catalog::Catalog, std::string> open_photo(const Path& path, std::int64_t id) {
    // Used by the tools that change a recipe, so that an unknown id ends the call before
    // change_recipe is reached.
    auto cat = mcp::open_catalog(path);
    if (!cat) return std::unexpected(cat.error());
    VANTOREL_TRY(photo_by_id(*cat, id));
    return std::move(*cat);
}

using Change = std::expected<std::string, std::string>;

// A name that stays one entry of the chosen folder (blank: the export's own name).
bool is_plain_file_name(std::string_view name) {
    // Without a "/" the name cannot lead into another folder, and "." and ".." name folders
    // themselves. A NUL would cut the path short in system calls that take C strings. "..a"
    // passes, as it is an ordinary name.
    return name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Appends the agent's edit list to `into` as new edits; its first element that does not fit is the error.
std::expected<void, std::string> add_agent_edits(const json::Array& elements, Recipe& into) {
    // Stops at the first bad element, with the earlier ones already appended to `into`; the caller
    // therefore passes a working copy and drops it on error.
    for (const json::Value& element : elements) {
        const json::Object* o = element.as_object();
        const json::Value* tool = o ? o->find("tool") : nullptr;
        // The pointer `o` is known to be set after this test, because a tool could be found only
        // inside an object; the lines below rely on that.
        if (tool == nullptr || !tool->as_string()) return std::unexpected("every edit needs a \"tool\"");
        const std::string& id = *tool->as_string();
        if (vantorel::tools::find(id) == nullptr) return std::unexpected("unknown tool \"" + id + "\"");
        const json::Value* params = o->find("params");
        // Missing "params", or "params" that are not an object, count as an empty object, so
        // {"tool": id} alone is a valid edit.
        json::Object given = params && params->as_object() ? *params->as_object() : json::Object();
        // `into` already holds the edits before this one, so the order of the agent's list is the
        // order of the recipe.
        Edit edit = Edit::new_(id, std::move(given), into);
        // A value that is not a boolean is passed over and leaves the flag as Edit::new_ set it.
        if (const json::Value* enabled = o->find("enabled"); enabled && enabled->as_bool())
            edit.enabled = *enabled->as_bool();
        if (const json::Value* mask = o->find("mask")) {
            // A mask that does not read would be lost without a word: the call fails instead.
            auto read = Mask::from_value(*mask);
            if (!read) return std::unexpected("bad recipe: " + read.error().message);
            edit.mask = std::move(*read);
        }
        into.edits.push_back(std::move(edit));
    }
    return {};
}

}  // namespace

ToolOutcome list_photos(const Path& path, const json::Value& arguments) {
    auto cat = mcp::open_catalog(path);
    if (!cat) return ToolFailure{cat.error()};
    catalog::GridQuery query;
    query.sort = catalog::GridSort::Taken;
    if (const std::string* text = text_arg(arguments, "text")) {
        if (count_chars(*text) > kSearchTextMax)
            return ToolFailure{fmt::format("\"text\" must be at most {} characters.", kSearchTextMax)};
        query.search = *text;
    }
    // The minimum is taken in 64 bits before narrowing; cast first, a rating of 256 would become 0
    // and switch the filter off.
    query.min_rating =
        static_cast<std::uint8_t>(std::min<std::uint64_t>(whole_arg(arguments, "rating").value_or(0), kRatingMax));
    if (const json::Value* edited = arg(arguments, "edited"); edited && edited->as_bool())
        query.edited_only = *edited->as_bool();
    // The query brings all matching rows and the page is cut afterwards, which is what lets
    // "total" count every match.
    auto rows = cat->query_photos(query);
    if (!rows) return ToolFailure{rows.error().text()};

    const std::uint64_t offset = whole_arg(arguments, "offset").value_or(0);
    // Both ends are clamped: a limit of 0 is raised to kLimitMin if that is higher, and an absent
    // or negative one becomes kLimitDefault.
    const std::uint64_t limit =
        std::clamp<std::uint64_t>(whole_arg(arguments, "limit").value_or(kLimitDefault), kLimitMin, kLimitMax);
    json::Array photos;
    // Comparing i - offset avoids the sum offset + limit, which could wrap for a huge offset. With
    // 25 rows, offset 20 and limit 10, rows 20 to 24 are listed and "total" is 25; an offset of 25
    // or more gives an empty list.
    for (std::uint64_t i = offset; i < rows->size() && i - offset < limit; ++i)
        photos.push_back(listed_photo((*rows)[i]));
    return object({{"total", rows->size()}, {"photos", std::move(photos)}});
}

// Works in three steps: collect the given paths, check and resolve them all, then import root by
// root and add up the reports into one answer.
ToolOutcome import_photos(const Path& path, const json::Value& arguments) {
    std::vector<std::string> given;
    // "paths" wins over "folder", which is an unannounced fallback for a single path. Entries that
    // are not strings are dropped here, though a call through call_tool has already been refused
    // for them.
    if (const json::Value* paths = arg(arguments, "paths"); paths && paths->as_array()) {
        for (const json::Value& p : *paths->as_array())
            if (p.as_string()) given.push_back(*p.as_string());
    } else if (const std::string* folder = text_arg(arguments, "folder")) {
        given.push_back(*folder);
    } else {
        return ToolFailure{"\"paths\" must be a list of file or folder paths."};
    }
    auto cat = mcp::open_catalog(path);
    if (!cat) return ToolFailure{cat.error()};
    // Every path is checked before anything is imported; a missing one would otherwise be
    // reported as an import of nothing.
    std::vector<std::filesystem::path> roots;
    for (const std::string& p : given) {
        std::error_code ec;
        // The error names the path as the agent wrote it, while the import works on the resolved
        // form.
        if (!std::filesystem::exists(p, ec)) return ToolFailure{"no such file or folder: " + p};
        roots.push_back(catalog::import::resolved_path(p));
    }
    json::Array added;
    std::uint64_t skipped = 0, unreadable = 0, not_utf8 = 0;
    for (const std::filesystem::path& root : roots) {
        std::error_code ec;
        // Folders alone are recorded as roots of the catalog; a single file is imported without
        // one. This happens before the import, so a root that cannot be recorded ends the call
        // before its files are read in.
        if (std::filesystem::is_directory(root, ec))
            if (auto recorded = cat->add_root(catalog::path_text(root)); !recorded)
                return ToolFailure{recorded.error().text()};
        auto report = catalog::import::import_files(*cat, catalog::import::import_candidates(root));
        if (!report) return ToolFailure{report.error().text()};
        for (std::int64_t id : report->added) added.emplace_back(id);
        skipped += report->skipped;
        unreadable += report->unreadable;
        not_utf8 += report->not_utf8;
    }
    return object({{"added", std::move(added)},
                   {"names_not_utf8", not_utf8},
                   {"skipped", skipped},
                   {"unreadable", unreadable}});
}

// Neither argument is used, as this answer needs no catalog.
ToolOutcome list_presets(const Path&, const json::Value&) { return tools::list_presets(); }

// Joins two lookups, the row and its keywords; if either fails the whole call fails, so a photo is
// not shown with keywords silently missing.
ToolOutcome get_photo(const Path& path, const json::Value&, std::int64_t id) {
    auto cat = mcp::open_catalog(path);
    if (!cat) return ToolFailure{cat.error()};
    auto row = photo_by_id(*cat, id);
    if (!row) return ToolFailure{row.error()};
    // The row by id comes without its keywords.
    auto keywords = cat->keywords_of(id);
    if (!keywords) return ToolFailure{keywords.error().text()};
    row->keywords = std::move(*keywords);
    return catalog::photo_to_value(*row);
}

// Gives the recipe in the shape set_recipe takes, so an agent can read it, change it and send it
// back.
ToolOutcome get_recipe(const Path& path, const json::Value&, std::int64_t id) {
    auto cat = mcp::open_catalog(path);
    if (!cat) return ToolFailure{cat.error()};
    auto recipe = cat->load_recipe(id);
    if (!recipe) return ToolFailure{recipe.error().text()};
    json::Value value = recipe->to_value();
    json::Object* o = value.as_object();
    if (o == nullptr) return ToolFailure{"the recipe is not a JSON object"};
    // Adds the two keys as null where the recipe has none, so they are present in every successful
    // answer; values already there stay.
    for (std::string_view key : {"profileAsset", "profileName"})
        if (!o->contains(key)) o->insert_or_assign(std::string(key), nullptr);
    return value;
}

// The stored recipe with the agent's members in place of the stored ones (what it leaves out stays as
// stored) and its edits as new edits. A version-1 recipe upgrades only what the agent sent: the
// stored layers keep their values.
std::expected<void, std::string> merge_agent_recipe(const json::Object& given, const json::Array& edits,
                                                    Recipe& recipe) {
    // The merge is done on the JSON form, by top-level key. With stored layers A and B and a
    // request holding just "edits", both layers stay; a request with "layers" replaces the whole
    // list, not single layers.
    json::Value merged = recipe.to_value();
    json::Object* members = merged.as_object();
    if (members == nullptr) return std::unexpected("the recipe is not a JSON object");
    for (const auto& [key, value] : given)
        if (key != "edits") members->insert_or_assign(key, value);
    // Emptied before the recipe is read, so the stored edits go away and the agent's come in
    // through add_agent_edits, which makes new edits of them and reports errors in its own words.
    members->insert_or_assign("edits", json::Array());
    auto read = Recipe::from_value(std::move(merged));
    if (!read) return std::unexpected("bad recipe: " + read.error().message);
    // Must be noted before the next line overwrites the version, or no old recipe would be
    // recognised. The version is the merged one, so a "version" sent by the agent decides over the
    // stored one.
    const bool from_v1 = read->version <= 1;
    read->version = Recipe::kCurrentVersion;
    VANTOREL_TRY(add_agent_edits(edits, *read));
    if (from_v1) {
        // Every edit in this list came from the agent, as the stored ones were emptied above, so
        // all of them are upgraded.
        for (Edit& e : read->edits) e.migrate_v1();
        // Layers are upgraded just when the agent sent them; otherwise they are the stored ones
        // and would have their values changed unasked.
        if (given.contains("layers"))
            for (Layer& l : read->layers)
                for (Edit& e : l.edits) e.migrate_v1();
    }
    // Assigned last, so an error on any earlier line leaves the caller's recipe as it was.
    recipe = std::move(*read);
    return {};
}

ToolOutcome set_recipe(const Path& path, const json::Value& arguments, std::int64_t id) {
    auto cat = open_photo(path, id);
    if (!cat) return ToolFailure{cat.error()};
    const json::Value* given = arg(arguments, "recipe");
    if (given == nullptr) return ToolFailure{"\"recipe\" is missing."};
    // arg() finds nothing in a value that is not an object, so passing this test also proves that
    // "recipe" is one; the callback dereferences as_object() on that ground.
    const json::Value* edits = arg(*given, "edits");
    if (edits == nullptr || !edits->as_array()) return ToolFailure{"\"recipe.edits\" is missing."};
    // The callback alters the recipe in place and returns a text for the change; returning an
    // error instead makes the call fail with that message.
    auto stored = change_recipe(*cat, id, [&](Recipe& recipe) -> Change {
        VANTOREL_TRY(merge_agent_recipe(*given->as_object(), *edits->as_array(), recipe));
        return "Agent: set recipe";
    });
    if (!stored) return ToolFailure{stored.error()};
    // Counts the edits of the recipe as change_recipe returned it, not those in the request.
    return object({{"edits", stored->edits.size()}, {"id", id}});
}

// Two ways to one change: a command in plain language, or one tool with its values. If both are
// given, the command is run and "tool" and "params" are ignored.
ToolOutcome photo_edit(const Path& path, const json::Value& arguments, std::int64_t id) {
    auto cat = open_photo(path, id);
    if (!cat) return ToolFailure{cat.error()};
    const std::string* command = text_arg(arguments, "command");
    const std::string* tool = text_arg(arguments, "tool");
    if (command == nullptr && tool == nullptr) return ToolFailure{"provide either command or tool"};
    // Filled from inside the callback, whose return value is taken up by the text of the change;
    // the agent's answer needs a second way out.
    std::string answer;
    auto stored = change_recipe(*cat, id, [&](Recipe& recipe) -> Change {
        if (command) {
            auto lines = ai::command::run_command(recipe, *command);
            if (!lines) return std::unexpected(lines.error());
            answer = ai::command::applied_text(*lines);
            return fmt::format("{}", fmt::join(*lines, ", "));
        }
        const json::Value* params = arg(arguments, "params");
        json::Object given = params && params->as_object() ? *params->as_object() : json::Object();
        // `tool` is set here: the call was refused above if both were missing, and the branch for
        // a command has already returned.
        VANTOREL_TRY(apply_tool_params(recipe, *tool, given));
        answer = ai::command::applied_text(std::span(tool, 1));
        return *tool;
    });
    if (!stored) return ToolFailure{stored.error()};
    // A plain string, which call_reply sends as it is, without JSON quotes.
    return json::Value(std::move(answer));
}

ToolOutcome apply_preset(const Path& path, const json::Value& arguments, std::int64_t id) {
    const std::string* wanted = text_arg(arguments, "preset");
    if (wanted == nullptr) return ToolFailure{"\"preset\" is missing."};
    // Looked up before the catalog is opened, so a mistyped preset gets its own message whatever
    // the state of the catalog or the photo.
    auto look = find_builtin_preset(*wanted);
    if (!look) return ToolFailure{fmt::format("No preset \"{}\". Use list_presets.", *wanted)};
    auto cat = open_photo(path, id);
    if (!cat) return ToolFailure{cat.error()};
    const json::Number* strength = number_arg(arguments, "strength");
    auto stored = change_recipe(*cat, id, [&](Recipe& recipe) -> Change {
        // A missing strength means full strength. The number is passed on as given, since the
        // announced range is not checked on this side.
        apply_preset_to(recipe, look->recipe, strength ? strength->to_f64() : kPresetStrengthFull);
        return "Preset: " + std::string(look->name);
    });
    if (!stored) return ToolFailure{stored.error()};
    return object({{"id", id}, {"preset", look->name}});
}

// Shares the reader of export requests and marks this one as coming from the agent.
std::expected<ExportOptions, std::string> export_options(const json::Value& arguments) {
    return read_export_request(arguments, ExportRoad::Agent);
}

// The folder and the options are checked before the catalog is opened, and the photo and the name
// before an output path is chosen, so a bad request ends before rendering starts.
ToolOutcome export_photo(const Path& path, const json::Value& arguments, std::int64_t id) {
    const std::string* folder = text_arg(arguments, "folder");
    if (folder == nullptr) return ToolFailure{"\"folder\" is missing."};
    std::error_code ec;
    if (!std::filesystem::is_directory(*folder, ec)) return ToolFailure{*folder + " is not a folder."};
    auto options = export_options(arguments);
    if (!options) return ToolFailure{options.error()};

    auto cat = mcp::open_catalog(path);
    if (!cat) return ToolFailure{cat.error()};
    auto row = photo_by_id(*cat, id);
    if (!row) return ToolFailure{row.error()};
    const std::string* name = text_arg(arguments, "name");
    if (name && !is_plain_file_name(*name))
        return ToolFailure{"\"name\" must be a file name without \"/\" or NUL, other than \".\" and \"..\"."};
    // Empty, because one call writes one file and has no earlier names of its own to keep clear
    // of.
    std::set<std::string> used;
    // A video is written as MP4 whatever the format asked, and named so.
    const std::string_view extension = codecs::is_video_path(row->path) ? "mp4" : file_extension(options->format);
    auto output = ui::export_queue::unique_output_path(*folder, name ? *name : row->name, extension, used);
    if (!output) return ToolFailure{output.error()};
    const std::filesystem::path models = ai::models_dir(ai::executable_path());
    // Unique: a file that appears at the name meanwhile is kept and the next free name taken.
    auto written = app::export_photo(*cat, id, *output, *options, models, ui::export_queue::Collision::Unique);
    if (!written) return ToolFailure{written.error()};
    // Reports the path really written, which can differ from the one chosen above if that name was
    // taken in the meantime.
    return object({{"path", catalog::path_text(*written)}});
}

}  // namespace vantorel::app::mcp_tools
