/*
 * Runs the commands that follow "cli" on the command line. The run function separates positional
 * arguments from options, looks the first one up in kCommands and calls that row's runner with a
 * Call that refers to the inputs. Runners that open the catalog check the number and form of their
 * arguments first, so a mistyped call ends early. Failures come back as text for the caller to
 * print. Commands that alter a photo's recipe go through change_recipe, so each makes one history
 * step.
 */
#include "vantorel/app/cli.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "cli_lrcat.hpp"
#include "cli_merge.hpp"
#include "cli_print.hpp"
#include "vantorel/app/mcp.hpp"
#include "vantorel/app/ops.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/grid.hpp"
#include "vantorel/catalog/import.hpp"
#include "vantorel/codecs/video/video.hpp"
#include "vantorel/ui/export/video_ui.hpp"
#include "vantorel/contract/export_request.hpp"
#include "vantorel/contract/text.hpp"
#include "vantorel/contract/try.hpp"

namespace vantorel::app::cli {

namespace {

// Options followed by their value besides the export options: both are read by main.
constexpr std::string_view kMainOptions[] = {"--models", "--catalog"};

// The options that main reads count too, because they may stand among the command's arguments.
// Without them "cli --models m list" would take "m" for the command name; with them the only
// positional is "list".
bool takes_value(std::string_view arg) {
    if (std::ranges::find(kMainOptions, arg) != std::end(kMainOptions)) return true;
    return std::ranges::any_of(export_option_names(), [&](const ExportOptionName& o) { return o.flag == arg; });
}

// Flattens the catalog's own error to text, the error type that the runners return.
std::expected<catalog::Catalog, std::string> open_catalog(const std::filesystem::path& path) {
    auto cat = catalog::Catalog::open(path);
    if (!cat) return std::unexpected(cat.error().text());
    return std::move(*cat);
}

// What a command runs with: the arguments after "cli", the positional ones, and its usage message.
struct Call {
    // The references and spans point at what run was given or built, so a Call must not outlive
    // that run.
    const std::filesystem::path& catalog;
    const std::filesystem::path& models;
    std::span<const std::string> args;
    // pos[0] is the command name, so operands start at pos[1] and a size of 2 means one operand.
    std::span<const std::string> pos;
    std::string usage;
    std::ostream& out;
};

using Runner = std::expected<void, std::string> (*)(const Call&);

std::expected<void, std::string> not_available(std::string_view command) {
    return std::unexpected(fmt::format("{} is not available in this build", command));
}

// A command that this build does not have: its usage when it has fewer than `least` positionals.
template <std::size_t least>
std::expected<void, std::string> unavailable(const Call& call) {
    if (call.pos.size() < least) return std::unexpected(call.usage);
    return not_available(call.pos.front());
}

// Changes one tool's values in a photo's recipe. The lambda edits the recipe that change_recipe
// read and returns the text for the history step; an unknown tool is refused inside it, so the
// command ends with that message and without the "Updated" line.
std::expected<void, std::string> edit(const Call& call) {
    auto id = parse_id(call.pos, call.usage);
    if (!id) return std::unexpected(id.error());
    if (call.pos.size() < 3) return std::unexpected("missing tool");
    const std::string& tool = call.pos[2];
    // Skips the command, the id and the tool name. With no pairs left the parameters are empty,
    // and the tool's edit is still enabled or appended.
    const json::Object params = parse_params(call.pos.subspan(3));
    auto cat = open_catalog(call.catalog);
    if (!cat) return std::unexpected(cat.error());
    VANTOREL_TRY(change_recipe(*cat, *id, [&](Recipe& recipe) -> std::expected<std::string, std::string> {
        VANTOREL_TRY(apply_tool_params(recipe, tool, params));
        return "CLI " + tool;
    }));
    call.out << "Updated recipe for photo " << *id << '\n';
    return {};
}

// Needs no catalog, since the looks are built in. The array and its objects are taken as given,
// which relies on tools::list_presets returning an array of objects; a member that is absent or
// not a string prints as an empty column.
std::expected<void, std::string> presets_list(const Call& call) {
    const json::Value list = tools::list_presets();
    for (const json::Value& item : *list.as_array()) {
        const json::Object& o = *item.as_object();
        auto text = [&](std::string_view key) -> std::string {
            const json::Value* v = o.find(key);
            return v && v->as_string() ? *v->as_string() : std::string();
        };
        call.out << text("id") << '\t' << text("name") << '\t' << text("group") << '\n';
    }
    return {};
}

std::expected<void, std::string> preset(const Call& call) {
    auto id = parse_id(call.pos, call.usage);
    if (!id) return std::unexpected(id.error());
    if (call.pos.size() < 3) return std::unexpected("missing preset (see cli presets)");
    // Looked up before the catalog is opened, so an unknown name fails without touching it.
    auto look = find_builtin_preset(call.pos[2]);
    if (!look) return std::unexpected(fmt::format("no preset {} (see cli presets)", call.pos[2]));
    // In percent: without a fourth positional the preset goes on in full, and "preset 7 <preset>
    // 50" applies it at 50.
    double strength = 100;
    if (call.pos.size() > 3) {
        const auto s = parse_decimal(call.pos[3], DecimalWords::Accept);
        // The parse can succeed with a value that is not finite; it is refused here, before it can
        // reach the recipe's numbers. No range is imposed at this point.
        if (!s || !std::isfinite(*s)) return std::unexpected("bad strength");
        strength = *s;
    }
    auto cat = open_catalog(call.catalog);
    if (!cat) return std::unexpected(cat.error());
    VANTOREL_TRY(change_recipe(*cat, *id, [&](Recipe& recipe) -> std::expected<std::string, std::string> {
        apply_preset_to(recipe, look->recipe, strength);
        return "Preset: " + std::string(look->name);
    }));
    call.out << "Applied " << look->name << " to photo " << *id << '\n';
    return {};
}

std::expected<void, std::string> import_command(const Call& call) {
    if (call.pos.size() < 2) return std::unexpected(call.usage);
    const std::string& typed = call.pos[1];
    // With an error code the existence test does not throw: a path that cannot be examined counts
    // as not found.
    std::error_code ec;
    // A path that does not exist would be recorded as a root and reported as an import of nothing.
    if (!std::filesystem::exists(typed, ec)) return std::unexpected("no such file or folder: " + typed);
    auto cat = open_catalog(call.catalog);
    if (!cat) return std::unexpected(cat.error());
    // The resolved path is what the catalog records as a root and what is searched for files; the
    // messages keep the path as typed.
    const std::filesystem::path folder = catalog::import::resolved_path(typed);
    if (auto root = cat->add_root(folder.string()); !root) return std::unexpected(root.error().text());
    const std::vector<std::filesystem::path> files = catalog::import::import_candidates(folder);
    auto report = catalog::import::import_files(*cat, files);
    if (!report) return std::unexpected(report.error().text());
    call.out << "Imported " << report->added.size() << " photos (" << report->skipped
             << " already in catalog) from " << typed << '\n';
    if (report->unreadable > 0) call.out << report->unreadable << " of them could not be read (empty or damaged files)\n";
    if (report->not_utf8 > 0)
        call.out << "Skipped " << report->not_utf8 << " files whose names are not UTF-8 (rename them to import)\n";
    return {};
}

std::expected<void, std::string> list_command(const Call& call) {
    auto cat = open_catalog(call.catalog);
    if (!cat) return std::unexpected(cat.error());
    catalog::GridQuery query;
    query.sort = catalog::GridSort::Taken;
    auto photos = cat->query_photos(query);
    if (!photos) return std::unexpected(photos.error().text());
    // One line per photo with tabs between the columns: id, name, size such as 6000x4000, rating
    // with a star, camera. The cast makes the rating print as a number even if its type is a byte,
    // which a stream would write as a character.
    for (const catalog::PhotoRecord& p : *photos)
        call.out << p.id << '\t' << p.name << '\t' << p.width << 'x' << p.height << '\t' << int(p.rating)
                 << "\u2605" << '\t' << p.camera << '\n';
    return {};
}

// A video's file is an MP4 under an MP4 name; a still is never written as one.
std::expected<void, std::string> check_video_naming(catalog::Catalog& cat, std::int64_t id,
                                                    const std::filesystem::path& output,
                                                    std::span<const std::string> args) {
    // Whether the photo is a video is known only from its stored path, so this check needs the
    // open catalog and runs before any rendering. For a video the output's name alone decides, and
    // --format is not looked at.
    auto photo = photo_by_id(cat, id);
    if (!photo) return std::unexpected(photo.error());
    if (codecs::is_video_path(photo->path)) {
        if (!ui::video::is_mp4_name(output)) return std::unexpected(std::string(ui::video::kNameAsMp4));
        return {};
    }
    // export_options drops an MP4 format without complaint because it cannot see the photo; for a
    // still, this is where that format is refused.
    if (const std::string format = export_format(output, args); is_mp4_format(format))
        return std::unexpected("unsupported format " + format);
    return {};
}

// Reads the options, opens the catalog, then checks the output against the kind of photo, so the
// costly render starts only when the request fits.
std::expected<void, std::string> export_command(const Call& call) {
    auto id = parse_id(call.pos, call.usage);
    if (!id) return std::unexpected(id.error());
    if (call.pos.size() < 3) return std::unexpected("missing output path");
    auto options = export_options(call.pos[2], call.args);
    if (!options) return std::unexpected(options.error());
    auto cat = open_catalog(call.catalog);
    if (!cat) return std::unexpected(cat.error());
    VANTOREL_TRY(check_video_naming(*cat, *id, call.pos[2], call.args));
    // No collision rule is passed, so the default Replace holds and an existing output file is
    // overwritten.
    VANTOREL_TRY(export_photo(*cat, *id, call.pos[2], *options, call.models));
    call.out << "Exported " << call.pos[2] << '\n';
    return {};
}

// Passes the path and not an open catalog, because the agent tools open connections of their own.
std::expected<void, std::string> mcp_command(const Call& call) { return mcp::serve(call.catalog); }

// Fits merge_command to the Runner signature. Like the print runner it leaves the catalog out,
// since both commands work on files alone.
std::expected<void, std::string> merge_runner(const Call& call) { return merge_command(call.pos, call.usage, call.out); }

std::expected<void, std::string> lrcat_runner(const Call& call) {
    return lrcat_command(call.catalog, call.pos, call.usage, call.out);
}

std::expected<void, std::string> print_runner(const Call& call) { return print_command(call.pos, call.usage, call.out); }

// One row per command, in the order of the help text.
struct Command {
    std::string_view name;
    std::string_view synopsis;  // its help line after "vantorel-native cli "
    Runner run;
    std::string_view usage = {};  // the usage message after "usage: cli ", when it is not the synopsis
};

// Read by both run and help_text, so a row added here brings its command and its help line
// together. There is no row for "help": run prints the help when no row matches.
constexpr Command kCommands[] = {
    {"import", "import <folder>", import_command},
    {"list", "list", list_command},
    {"edit", "edit <id> <tool> <key=val>...", edit},
    {"presets", "presets", presets_list},
    {"preset", "preset <id> <preset> [strength]", preset},
    {"export",
     "export <id> <out> [--format jpg|png|tif|webp|psd|dng] [--quality 1-100] [--long px]\n"
     "                             [--space srgb|p3|adobergb|prophoto|rec2020] [--bits 8|16|32]",
     export_command, "export <id> <out.jpg|png|tif|webp|psd|dng> [--long px] [--quality q] [--space s]"},
    {"merge", "merge hdr|pano|focus <out> <files...>", merge_runner},
    {"lrcat", "lrcat <catalog.lrcat>", lrcat_runner},
    {"print", "print <out.pdf> <files...>", print_runner},
    {"mcp", "mcp      (needs Settings > Allow agents (MCP))", mcp_command},
};

}  // namespace

// Built on the first call and kept in a static string, so the returned view stays valid
// afterwards.
std::string_view help_text() {
    static const std::string text = [] {
        std::string t = "Vantorel Studio Native CLI:";
        for (const Command& c : kCommands) t += fmt::format("\n  vantorel-native cli {}", c.synopsis);
        return t;
    }();
    return text;
}

// Keeps the arguments that are neither options nor option values: {"--models", "m", "edit", "3"}
// gives {"edit", "3"}.
std::vector<std::string> positional(std::span<const std::string> args) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Tested before the "--" rule so that the value is skipped along with its option, whatever
        // it looks like. An option at the very end simply ends the loop.
        if (takes_value(args[i])) {
            ++i;
            continue;
        }
        // Only a double dash marks a flag here: "-5" stays positional, so a signed id or strength
        // gets through.
        if (args[i].size() >= 2 && args[i].starts_with("--")) continue;
        out.push_back(args[i]);
    }
    return out;
}

// Reads pos[1] as a signed 64-bit decimal. The sign is taken off and only a minus is put back,
// because std::from_chars accepts no leading plus: "+7" gives 7, "-7" gives -7, and "+-7" fails
// the digit test.
std::expected<std::int64_t, std::string> parse_id(std::span<const std::string> pos, std::string_view usage) {
    if (pos.size() < 2) return std::unexpected(std::string(usage));
    std::string_view text = pos[1];
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // std::from_chars would stop at the first other character and take "12abc" as 12, so the text
    // must be all digits first.
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::unexpected("bad id");
    std::string signed_text = (negative ? "-" : "") + std::string(text);
    std::int64_t id = 0;
    auto res = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), id);
    // After the digit test it is the range that can still fail: 9223372036854775808 is one past
    // the largest id and is refused.
    if (res.ec != std::errc()) return std::unexpected("bad id");
    return id;
}

json::Object parse_params(std::span<const std::string> pairs) {
    json::Object params;
    for (const std::string& arg : pairs) {
        // Only the first "=" splits, so "a=b=c" sets a to "b=c". An argument with no "=" is passed
        // over without an error.
        auto eq = arg.find('=');
        if (eq == std::string::npos) continue;
        std::string key = arg.substr(0, eq);
        std::string_view value = std::string_view(arg).substr(eq + 1);
        json::Value v;
        // The order decides the type: a number first, then the two exact words, then text. So
        // "x=1.5" becomes a number, "x=true" a boolean and "x=True" a string.
        if (auto number = parse_decimal(value, DecimalWords::Accept))
            v = json::Value(*number);  // null when not finite
        else if (value == "true" || value == "false")
            v = json::Value(value == "true");
        else
            v = json::Value(value);
        // A key given twice keeps its last value.
        params.insert_or_assign(std::move(key), std::move(v));
    }
    return params;
}

namespace {

// Builds the request that export_format and export_options share, so both start from the same
// format.
json::Object export_request(const std::filesystem::path& output, std::span<const std::string> args) {
    // The extension comes with its dot: "out.png" gives ".png" and then "png", while "out" and
    // "out." have nothing after a dot and fall back to "jpg".
    const std::string ext = output.filename().extension().string();
    return command_line_export_request(args, ext.size() > 1 ? ext.substr(1) : "jpg");
}

}  // namespace

// The format as the request names it, not yet checked for support; empty when the request holds no
// text for it.
std::string export_format(const std::filesystem::path& output, std::span<const std::string> args) {
    const json::Object request = export_request(output, args);
    const json::Value* format = request.find("format");
    return format && format->as_string() ? *format->as_string() : std::string();
}

// Letter case is ignored, so "MP4" matches too.
bool is_mp4_format(std::string_view name) { return ascii_lower(name) == "mp4"; }

std::expected<ExportOptions, std::string> export_options(const std::filesystem::path& output,
                                                         std::span<const std::string> args) {
    json::Object request = export_request(output, args);
    // MP4 is the videos' format, which the photo decides once it is read: the other options apply.
    if (const json::Value* format = request.find("format"); format && format->as_string() && is_mp4_format(*format->as_string()))
        request.erase("format");
    return read_export_request(json::Value(std::move(request)), ExportRoad::CommandLine);
}

std::expected<void, std::string> run(const std::filesystem::path& catalog_path, const std::filesystem::path& models,
                                     std::span<const std::string> args, std::ostream& out) {
    // Must live until the command returns: the name and the Call's pos are views into it.
    const std::vector<std::string> pos = positional(args);
    const std::string_view name = pos.empty() ? "help" : std::string_view(pos.front());
    for (const Command& c : kCommands) {
        if (c.name != name) continue;
        // A row without a usage text of its own shows its synopsis, so "list" gives "usage: cli
        // list".
        const std::string usage = fmt::format("usage: cli {}", c.usage.empty() ? c.synopsis : c.usage);
        return c.run({catalog_path, models, args, pos, usage, out});
    }
    // Reached by "help" and by a name that is not in the table; both print the help and return
    // success.
    out << help_text() << '\n';
    return {};
}

}  // namespace vantorel::app::cli
