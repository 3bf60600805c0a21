#include "vantorel/app/cli.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "vantorel/ai/context.hpp"
#include "cli_merge.hpp"
#include "vantorel/app/mcp.hpp"
#include "vantorel/app/ops.hpp"
#include "vantorel/codecs/assets.hpp"
#include "vantorel/engine/engine.hpp"
#include "vantorel/ui/export_queue.hpp"
#include "vantorel/ui/xmp_embed.hpp"
#include "vantorel/catalog/catalog.hpp"
#include "vantorel/catalog/grid.hpp"
#include "vantorel/catalog/import.hpp"

namespace vantorel::app::cli {

namespace {

constexpr std::string_view kEditUsage = "usage: cli edit <id> <tool> <key=val>...";
constexpr std::string_view kPresetUsage = "usage: cli preset <id> <preset> [strength]";
constexpr std::string_view kExportUsage =
    "usage: cli export <id> <out.jpg|png|tif|webp|psd|dng> [--long px] [--quality q] [--space s]";
constexpr std::string_view kOptionsWithValues[] = {"--long", "--bits", "--space", "--models",
                                                   "--format", "--catalog", "--quality"};

bool takes_value(std::string_view arg) {
    return std::ranges::find(kOptionsWithValues, arg) != std::end(kOptionsWithValues);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A decimal number: optional sign, digits with an optional fraction and exponent, or inf,
// infinity or nan in any letter case.
std::optional<double> parse_decimal(std::string_view text) {
    std::string_view body = text;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    std::string word = ascii_lower(body);
    if (word == "inf" || word == "infinity")
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
    std::size_t i = 0, int_digits = 0, frac_digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++int_digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++frac_digits;
    }
    if (int_digits + frac_digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    std::string digits = (int_digits == 0 ? "0" : "") + std::string(body);  // from_chars wants a leading digit
    double value = 0;
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // Beyond the range: infinity; below it: zero.
        bool big = digits.find_first_of("eE") == std::string::npos || digits.find("e-") == std::string::npos;
        value = big ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (res.ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// A whole number with an optional "+" within [0, max].
template <class U>
std::optional<U> parse_whole(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    U value{};
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

// The value of the first occurrence of `option`; absent when the option is the last argument.
std::optional<std::string> first_value(std::span<const std::string> args, std::string_view option) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == option) return args[i + 1];
    return std::nullopt;
}

std::expected<catalog::Catalog, std::string> open_catalog(const std::filesystem::path& path) {
    auto cat = catalog::Catalog::open(path);
    if (!cat) return std::unexpected(cat.error().text());
    return std::move(*cat);
}

std::expected<void, std::string> not_available(std::string_view command) {
    return std::unexpected(fmt::format("{} is not available in this build", command));
}

std::expected<void, std::string> edit(const std::filesystem::path& catalog_path, std::span<const std::string> pos,
                                      std::ostream& out) {
    auto id = parse_id(pos, kEditUsage);
    if (!id) return std::unexpected(id.error());
    if (pos.size() < 3) return std::unexpected("missing tool");
    const std::string& tool = pos[2];
    auto cat = open_catalog(catalog_path);
    if (!cat) return std::unexpected(cat.error());
    auto recipe = cat->load_recipe(*id);
    if (!recipe) return std::unexpected(recipe.error().text());
    auto params = parse_params(pos.subspan(3));
    if (auto applied = apply_tool_params(*recipe, tool, params); !applied) return applied;
    if (auto saved = cat->save_recipe(*id, *recipe, "CLI " + tool); !saved) return std::unexpected(saved.error().text());
    out << "Updated recipe for photo " << *id << '\n';
    return {};
}

std::expected<void, std::string> presets_list(std::ostream& out) {
    const json::Value list = tools::list_presets();
    for (const json::Value& item : *list.as_array()) {
        const json::Object& o = *item.as_object();
        auto text = [&](std::string_view key) -> std::string {
            const json::Value* v = o.find(key);
            return v && v->as_string() ? *v->as_string() : std::string();
        };
        out << text("id") << '\t' << text("name") << '\t' << text("group") << '\n';
    }
    return {};
}

std::expected<void, std::string> preset(const std::filesystem::path& catalog_path, std::span<const std::string> pos,
                                        std::ostream& out) {
    auto id = parse_id(pos, kPresetUsage);
    if (!id) return std::unexpected(id.error());
    if (pos.size() < 3) return std::unexpected("missing preset (see cli presets)");
    auto look = find_builtin_preset(pos[2]);
    if (!look) return std::unexpected(fmt::format("no preset {} (see cli presets)", pos[2]));
    auto cat = open_catalog(catalog_path);
    if (!cat) return std::unexpected(cat.error());
    auto recipe = cat->load_recipe(*id);
    if (!recipe) return std::unexpected(recipe.error().text());
    double strength = 100;
    if (pos.size() > 3)
        if (auto s = parse_decimal(pos[3])) strength = *s;
    apply_preset_to(*recipe, look->recipe, strength);
    if (auto saved = cat->save_recipe(*id, *recipe, "Preset: " + std::string(look->name)); !saved)
        return std::unexpected(saved.error().text());
    out << "Applied " << look->name << " to photo " << *id << '\n';
    return {};
}

std::expected<void, std::string> import_command(const std::filesystem::path& catalog_path,
                                                std::span<const std::string> pos, std::ostream& out) {
    if (pos.size() < 2) return std::unexpected("usage: cli import <folder>");
    const std::string& typed = pos[1];
    std::error_code ec;
    // A path that does not exist would be recorded as a root and reported as an import of nothing.
    if (!std::filesystem::exists(typed, ec)) return std::unexpected("no such file or folder: " + typed);
    auto cat = open_catalog(catalog_path);
    if (!cat) return std::unexpected(cat.error());
    const std::filesystem::path folder = resolved_path(typed);
    if (auto root = cat->add_root(folder.string()); !root) return std::unexpected(root.error().text());
    const std::vector<std::filesystem::path> files = import_candidates(folder);
    auto report = catalog::import::import_files(*cat, files);
    if (!report) return std::unexpected(report.error().text());
    out << "Imported " << report->added.size() << " photos (" << report->skipped << " already in catalog) from "
        << typed << '\n';
    return {};
}

std::expected<void, std::string> list_command(const std::filesystem::path& catalog_path, std::ostream& out) {
    auto cat = open_catalog(catalog_path);
    if (!cat) return std::unexpected(cat.error());
    catalog::GridQuery query;
    query.sort = catalog::GridSort::Taken;
    auto photos = cat->query_photos(query);
    if (!photos) return std::unexpected(photos.error().text());
    for (const catalog::PhotoRecord& p : *photos)
        out << p.id << '\t' << p.name << '\t' << p.width << 'x' << p.height << '\t' << int(p.rating)
            << "\u2605" << '\t' << p.camera << '\n';
    return {};
}

std::expected<void, std::string> export_command(const std::filesystem::path& catalog_path,
                                                const std::filesystem::path& models, std::span<const std::string> args,
                                                std::span<const std::string> pos, std::ostream& out) {
    auto id = parse_id(pos, kExportUsage);
    if (!id) return std::unexpected(id.error());
    if (pos.size() < 3) return std::unexpected("missing output path");
    auto options = export_options(pos[2], args);
    if (!options) return std::unexpected(options.error());
    auto cat = open_catalog(catalog_path);
    if (!cat) return std::unexpected(cat.error());
    if (auto exported = export_photo(*cat, *id, pos[2], *options, models); !exported)
        return std::unexpected(exported.error());
    out << "Exported " << pos[2] << '\n';
    return {};
}

}  // namespace

std::string_view help_text() {
    return "Vantorel Studio Native CLI:\n"
           "  vantorel-native cli import <folder>\n"
           "  vantorel-native cli list\n"
           "  vantorel-native cli edit <id> <tool> <key=val>...\n"
           "  vantorel-native cli presets\n"
           "  vantorel-native cli preset <id> <preset> [strength]\n"
           "  vantorel-native cli export <id> <out> [--format jpg|png|tif|webp|psd|dng] [--quality 1-100] [--long px]\n"
           "                             [--space srgb|p3|adobergb|prophoto|rec2020] [--bits 8|16|32]\n"
           "  vantorel-native cli merge hdr|pano|focus <out> <files...>\n"
           "  vantorel-native cli lrcat <catalog.lrcat>\n"
           "  vantorel-native cli print <out.pdf> <files...>\n"
           "  vantorel-native cli mcp      (needs Settings > Allow agents (MCP))";
}

std::vector<std::string> positional(std::span<const std::string> args) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (takes_value(args[i])) {
            ++i;
            continue;
        }
        if (args[i].size() >= 2 && args[i].starts_with("--")) continue;
        out.push_back(args[i]);
    }
    return out;
}

std::expected<std::int64_t, std::string> parse_id(std::span<const std::string> pos, std::string_view usage) {
    if (pos.size() < 2) return std::unexpected(std::string(usage));
    std::string_view text = pos[1];
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::unexpected("bad id");
    std::string signed_text = (negative ? "-" : "") + std::string(text);
    std::int64_t id = 0;
    auto res = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), id);
    if (res.ec != std::errc()) return std::unexpected("bad id");
    return id;
}

json::Object parse_params(std::span<const std::string> pairs) {
    json::Object params;
    for (const std::string& arg : pairs) {
        auto eq = arg.find('=');
        if (eq == std::string::npos) continue;
        std::string key = arg.substr(0, eq);
        std::string_view value = std::string_view(arg).substr(eq + 1);
        json::Value v;
        if (auto number = parse_decimal(value))
            v = json::Value(*number);  // null when not finite
        else if (value == "true" || value == "false")
            v = json::Value(value == "true");
        else
            v = json::Value(value);
        params.insert_or_assign(std::move(key), std::move(v));
    }
    return params;
}

std::expected<ExportOptions, std::string> export_options(const std::filesystem::path& output,
                                                         std::span<const std::string> args) {
    ExportOptions o;
    std::string format_name = first_value(args, "--format").value_or("");
    if (!first_value(args, "--format")) {
        auto ext = output.filename().extension().string();
        format_name = ext.size() > 1 ? ext.substr(1) : "jpg";
    }
    auto format = parse_export_format(format_name);
    if (!format) return std::unexpected("unsupported format " + format_name);
    o.format = *format;
    if (auto space_text = first_value(args, "--space")) {
        auto space = parse_color_space(*space_text);
        if (!space)
            return std::unexpected("unknown color space " + *space_text + " (srgb, p3, adobergb, prophoto, rec2020)");
        o.space = *space;
    }
    if (auto quality_text = first_value(args, "--quality")) {
        auto quality = parse_whole<std::uint8_t>(*quality_text);
        if (!quality) return std::unexpected("bad --quality");
        o.quality = std::clamp<std::uint8_t>(*quality, 1, 100);
    }
    if (auto long_text = first_value(args, "--long")) {
        auto edge = parse_whole<std::uint32_t>(*long_text);
        if (!edge) return std::unexpected("bad --long");
        o.max_edge = std::max<std::uint32_t>(*edge, 16);
    }
    if (auto bits_text = first_value(args, "--bits")) {
        auto bits = parse_whole<std::uint8_t>(*bits_text);
        auto allowed = allowed_bits(o.format);
        if (!bits || std::ranges::find(allowed, *bits) == allowed.end()) return std::unexpected("bad --bits");
        o.bits = *bits;
    } else if (o.format == ExportFormat::Tiff || o.format == ExportFormat::Psd) {
        o.bits = 16;
    }
    return o;
}

std::expected<void, std::string> run(const std::filesystem::path& catalog_path, const std::filesystem::path& models,
                                     std::span<const std::string> args, std::ostream& out) {
    auto pos = positional(args);
    std::string command = pos.empty() ? "help" : pos.front();
    if (command == "edit") return edit(catalog_path, pos, out);
    if (command == "presets") return presets_list(out);
    if (command == "preset") return preset(catalog_path, pos, out);
    if (command == "export") return export_command(catalog_path, models, args, pos, out);
    if (command == "import") return import_command(catalog_path, pos, out);
    if (command == "list") return list_command(catalog_path, out);
    if (command == "merge") {
        if (pos.size() < 3) return std::unexpected("usage: cli merge hdr|pano|focus <out> <files...>");
        return merge_command(pos, out);
    }
    if (command == "lrcat") {
        if (pos.size() < 2) return std::unexpected("usage: cli lrcat <catalog.lrcat>");
        return not_available(command);
    }
    if (command == "print") {
        if (pos.size() < 2) return std::unexpected("usage: cli print <out.pdf> <files...>");
        return not_available(command);
    }
    if (command == "mcp") return mcp::serve(catalog_path);
    out << help_text() << '\n';
    return {};
}

}  // namespace vantorel::app::cli
