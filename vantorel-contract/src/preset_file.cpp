/*
 * Writes presets as a JSON document and reads such a document back into entries. Only unparsable
 * text or a bad outer envelope fails the whole read with a message. Below that, unusable presets
 * and edits are dropped one by one while the rest are kept. An edit gets a new id, then has to
 * pass the tool check and the preset's parts filter before its asset parameters are checked.
 */
#include "vantorel/contract/preset_file.hpp"

#include <algorithm>

#include "json/emitter.hpp"
#include "vantorel/contract/tools.hpp"

namespace vantorel::preset_file {

namespace {

// Unicode white space at both ends (the ASCII set, NEL, NBSP and the U+2000 block, U+3000 etc.).
std::string trim(std::string_view s) {
    // Returns the byte length of the white space character that t starts with, or 0. Each size
    // test comes before the bytes it guards are read.
    auto space_at_start = [](std::string_view t) -> std::size_t {
        auto u = [&](std::size_t i) { return static_cast<unsigned char>(t[i]); };
        if (t.empty()) return 0;
        if (u(0) == ' ' || (u(0) >= 0x09 && u(0) <= 0x0d)) return 1;
        if (t.size() >= 2 && u(0) == 0xc2 && (u(1) == 0x85 || u(1) == 0xa0)) return 2;
        if (t.size() >= 3 && u(0) == 0xe1 && u(1) == 0x9a && u(2) == 0x80) return 3;
        if (t.size() >= 3 && u(0) == 0xe2 && u(1) == 0x80 &&
            (u(2) <= 0x8a || u(2) == 0xa8 || u(2) == 0xa9 || u(2) == 0xaf))
            return 3;
        if (t.size() >= 3 && u(0) == 0xe2 && u(1) == 0x81 && u(2) == 0x9f) return 3;
        if (t.size() >= 3 && u(0) == 0xe3 && u(1) == 0x80 && u(2) == 0x80) return 3;
        return 0;
    };
    auto space_at_end = [&](std::string_view t) -> std::size_t {
        // A suffix counts only if the whole of it is one space character. For C2 A0, n=1 sees A0
        // and fails, then n=2 matches; C3 A0, a letter, matches neither and stays.
        for (std::size_t n = 1; n <= 3 && n <= t.size(); ++n)
            if (space_at_start(t.substr(t.size() - n)) == n) return n;
        return 0;
    };
    while (std::size_t n = space_at_start(s)) s.remove_prefix(n);
    while (std::size_t n = space_at_end(s)) s.remove_suffix(n);
    return std::string(s);
}

// Gives the fallback for a missing key, a value that is not a string, and text that trims to
// nothing.
std::string text_or(const json::Object& o, std::string_view key, std::string_view fallback) {
    const json::Value* v = o.find(key);
    if (v && v->as_string()) {
        std::string t = trim(*v->as_string());
        if (!t.empty()) return t;
    }
    return std::string(fallback);
}

std::optional<Profile> read_profile(const json::Value* v) {
    if (!v) return std::nullopt;
    if (const std::string* name = v->as_string()) return from_name<Profile>(*name);
    const json::Object* o = v->as_object();
    if (o && o->size() == 1 && o->begin()->second.is_null()) return from_name<Profile>(o->begin()->first);
    return std::nullopt;
}

// No filter lets everything through, but a filter that is present and empty lets nothing through.
bool filter_allows(const std::optional<std::vector<std::string>>& filter, std::string_view part) {
    return !filter || std::ranges::find(*filter, part) != filter->end();
}

// An asset named by a file from outside must be a library asset's plain name, never a path.
bool is_plain_asset_name(const json::Value& v) {
    const std::string* name = v.as_string();
    if (!name) return true;  // not a name at all: clamping puts the default back
    // The explicit length 4 keeps the NUL in the search set; built from the literal alone, the
    // view would end before it.
    return name->find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos && *name != "." && *name != "..";
}

// Drops asset parameters that name anything but a library asset.
void drop_outside_assets(Edit& edit) {
    // The result is used unchecked, so the caller must have found the tool already, as read_edit
    // does.
    const ToolSpec* tool = tools::find(edit.tool);
    for (const ToolParam& p : tool->params) {
        const auto* custom = p.value.as_custom();
        if (!custom || custom->kind != CustomKind::Asset) continue;
        if (const json::Value* v = edit.params.find(p.key); v && !is_plain_asset_name(*v)) edit.params.erase(p.key);
    }
}

std::optional<Edit> read_edit(json::Value element, const std::optional<std::vector<std::string>>& filter) {
    json::Object* o = element.as_object();
    if (!o) return std::nullopt;
    // The id is replaced before from_value builds the edit, so an id from the file never reaches
    // it.
    o->insert_or_assign("id", fresh_id());
    if (!o->contains("enabled")) o->insert_or_assign("enabled", true);
    auto edit = Edit::from_value(std::move(element));
    if (!edit || tools::find(edit->tool) == nullptr || !filter_allows(filter, edit->tool)) return std::nullopt;
    if (edit->mask)
        for (const MaskNode& node : edit->mask->nodes) note_id(node.id);
    drop_outside_assets(*edit);
    return std::move(*edit);
}

std::optional<PresetFileEntry> read_preset(const json::Value& element) {
    const json::Object* o = element.as_object();
    if (!o) return std::nullopt;
    std::optional<std::vector<std::string>> filter;
    // A parts value that is not an array counts as no filter. An array without strings makes an
    // empty filter, which blocks every tool and the profile.
    if (const json::Value* parts = o->find("parts"); parts && parts->as_array()) {
        filter.emplace();
        for (const json::Value& p : *parts->as_array())
            if (const std::string* t = p.as_string()) filter->push_back(*t);
    }
    const json::Value* recipe_value = o->find("recipe");
    const json::Object* recipe = recipe_value ? recipe_value->as_object() : nullptr;
    const json::Value* edits = recipe ? recipe->find("edits") : nullptr;
    // An edits array is required even when the preset only sets a profile; it may be empty.
    if (!edits || !edits->as_array()) return std::nullopt;

    PresetFileEntry entry;
    for (const json::Value& e : *edits->as_array())
        if (auto edit = read_edit(e, filter)) entry.recipe.edits.push_back(std::move(*edit));
    if (filter_allows(filter, "profile"))
        entry.recipe.profile = read_profile(recipe->find("profile")).value_or(Profile::Standard);
    if (entry.recipe.edits.empty() && entry.recipe.profile == Profile::Standard) return std::nullopt;
    entry.name = text_or(*o, "name", "Preset");
    entry.group = text_or(*o, "group", "My presets");
    return entry;
}

}  // namespace

std::string to_json(std::span<const Preset> presets) {
    json::Array list;
    for (const Preset& p : presets) {
        json::Array parts;
        // Only neighbouring repeats are collapsed: tools A, A, B, A give parts A, B, A. The reader
        // just tests membership, so the second A changes nothing.
        for (std::size_t i = 0; i < p.recipe.edits.size(); ++i)
            if (i == 0 || p.recipe.edits[i].tool != p.recipe.edits[i - 1].tool)
                parts.emplace_back(p.recipe.edits[i].tool);
        json::Object recipe;
        recipe.insert_or_assign("edits", edits_to_value(p.recipe.edits));
        // Standard is left out because read_preset falls back to it. Any other profile must also
        // be listed in parts, or the filter would block it on reading.
        if (p.recipe.profile != Profile::Standard) {
            parts.emplace_back("profile");
            recipe.insert_or_assign("profile", name_of(p.recipe.profile));
        }
        json::Object preset;
        preset.insert_or_assign("name", p.name);
        preset.insert_or_assign("group", p.group);
        preset.insert_or_assign("parts", std::move(parts));
        preset.insert_or_assign("recipe", std::move(recipe));
        list.emplace_back(std::move(preset));
    }
    json::Object top;
    top.insert_or_assign("format", "vantorel-preset");
    top.insert_or_assign("version", 1);
    top.insert_or_assign("presets", std::move(list));
    std::string out;
    json::detail::TextEmitter e(out, json::detail::TextEmitter::Layout::Pretty);
    e.object(top);
    out += '\n';
    return out;
}

std::expected<std::vector<PresetFileEntry>, std::string> from_json(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return std::unexpected(std::string(kNotAPreset));
    const json::Object* top = value->as_object();
    const json::Value* presets = top ? top->find("presets") : nullptr;
    const json::Value* format = top ? top->find("format") : nullptr;
    if (!presets || !presets->as_array() || !format || !format->as_string() ||
        *format->as_string() != "vantorel-preset")
        return std::unexpected(std::string(kNotAPreset));
    // Checked after the format, so a foreign file gets kNotAPreset whatever its version. A missing
    // or non-numeric version is accepted, as is 1, while 2 gives kNewerVersion.
    if (const json::Value* version = top->find("version"); version && version->as_number())
        if (version->as_number()->to_f64() > 1) return std::unexpected(std::string(kNewerVersion));
    std::vector<PresetFileEntry> entries;
    // Dropped presets are not reported, so the result can be an empty list and still a success.
    for (const json::Value& element : *presets->as_array())
        if (auto entry = read_preset(element)) entries.push_back(std::move(*entry));
    return entries;
}

}  // namespace vantorel::preset_file
