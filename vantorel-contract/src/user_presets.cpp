// The user presets and the favourite presets: "presets.json" and "preset_favorites.json".

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "recipe_read.hpp"
#include "settings_read.hpp"
#include "vantorel/contract/settings.hpp"
#include "vantorel/contract/utf8.hpp"

namespace vantorel {

using json::Result;
using json::detail::assign;
using json::detail::Field;
using json::detail::TextSource;
using json::detail::load_list;
using json::detail::read_record;
using json::detail::read_whole_list;

namespace {

// The order matters: read_user_preset is handed an index into this table and picks the member by
// it.
constexpr std::array<Field, 4> kUserPresetFields{{{"id"}, {"name"}, {"category"}, {"recipe"}}};

// Index 3 and anything above falls to the recipe, so a field added to the table needs its own case
// before the default.
Result<UserPreset> read_user_preset(TextSource& s) {
    return read_record<UserPreset>(s, {"struct UserPreset", "struct UserPreset with 4 elements"}, kUserPresetFields,
                                   [](TextSource& src, UserPreset& p, std::size_t i) -> Result<void> {
                                       switch (i) {
                                           case 0: return assign(src.string(), p.id);
                                           case 1: return assign(src.string(), p.name);
                                           case 2: return assign(src.string(), p.category);
                                           default: return assign(json::detail::read_recipe_at(src), p.recipe);
                                       }
                                   });
}

void note_mask_ids(const std::optional<Mask>& mask) {
    if (!mask) return;
    for (const MaskNode& node : mask->nodes) note_id(node.id);
}

void note_edit_ids(const std::vector<Edit>& edits) {
    for (const Edit& e : edits) {
        note_id(e.id);
        note_mask_ids(e.mask);
    }
}

// Walks each place in a recipe where ids occur: its own edits with their masks, then every layer
// with its mask and edits. A new member that carries ids has to be added here, or loading would
// not pass them to note_id.
void note_recipe_ids(const Recipe& recipe) {
    note_edit_ids(recipe.edits);
    for (const Layer& layer : recipe.layers) {
        note_id(layer.id);
        note_mask_ids(layer.mask);
        note_edit_ids(layer.edits);
    }
}

// The folder first, then the file through save_settings_file with `reads` as its test.
template <class Reads>
std::expected<void, std::string> save_in_folder(const std::filesystem::path& path, std::string_view bytes,
                                                Reads&& reads) {
    // A bare file name such as "presets.json" has an empty parent path, and there is then no
    // folder to create.
    if (const std::filesystem::path folder = path.parent_path(); !folder.empty()) {
        std::error_code ec;
        // With the error_code overload a failure comes back as a message instead of an exception,
        // and a folder that already exists is no error.
        std::filesystem::create_directories(folder, ec);
        if (ec) return std::unexpected(fmt::format("cannot create {}: {}", folder.string(), ec.message()));
    }
    // The parsed result is thrown away; only whether the text could be read counts.
    return files::save_settings_file(path, bytes,
                                     [&](std::string_view text) { return reads(text).has_value(); });
}

}  // namespace

// Builds a preset from the recipe's profile fields and edits; its layers are not carried over.
// `taken` is used only to keep the new id distinct from those of the existing presets.
UserPreset UserPreset::from_recipe(std::string_view name, std::string category, const Recipe& recipe,
                                   std::span<const UserPreset> taken) {
    UserPreset p;
    // Draws at least one id and draws again while any preset in `taken` already has it.
    do {
        p.id = fresh_id();
    } while (std::ranges::any_of(taken, [&](const UserPreset& t) { return t.id == p.id; }));
    // A name made only of white space ends up empty here.
    p.name = std::string(trim_unicode(name));
    p.category = std::move(category);
    p.recipe.version = 2;
    p.recipe.profile = recipe.profile;
    p.recipe.profileAsset = recipe.profileAsset;
    p.recipe.profileName = recipe.profileName;
    p.recipe.edits = recipe.edits;
    // The loop changes the preset's own copies, so the recipe passed in keeps its results and mask
    // ids.
    for (Edit& e : p.recipe.edits) {
        // A result picture belongs to the photo it was made for.
        if (json::Value* result = e.params.find("result")) *result = json::Value("");
        if (e.mask) e.mask = e.mask->with_fresh_ids();
    }
    return p;
}

// The same function serves as parser in load_user_presets and as the test in save_user_presets, so
// a change to the accepted format affects both.
Result<std::vector<UserPreset>> read_user_presets_json(std::string_view text) {
    return read_whole_list<UserPreset>(text, read_user_preset);
}

Result<std::vector<std::string>> read_preset_favorites_json(std::string_view text) {
    return read_whole_list<std::string>(text, [](TextSource& s) { return s.string(); });
}

// Every id in the loaded list, from the preset down to the mask nodes, goes through note_id before
// the caller gets the presets.
std::vector<UserPreset> load_user_presets(const std::filesystem::path& path) {
    auto presets = load_list<UserPreset>(path, read_user_presets_json);
    for (const UserPreset& p : presets) {
        note_id(p.id);
        note_recipe_ids(p.recipe);
    }
    return presets;
}

std::vector<std::string> load_preset_favorites(const std::filesystem::path& path) {
    auto ids = load_list<std::string>(path, read_preset_favorites_json);
    // Favourites are noted by id alone, with no check that a preset with that id exists.
    for (const std::string& id : ids) note_id(id);
    return ids;
}

// The text is tested with the reader that load_user_presets uses, so writer and reader must agree
// on the format.
std::expected<void, std::string> save_user_presets(const std::filesystem::path& path,
                                                   std::span<const UserPreset> presets) {
    return save_in_folder(path, user_presets_to_pretty_json(presets), read_user_presets_json);
}

std::expected<void, std::string> save_preset_favorites(const std::filesystem::path& path,
                                                       std::span<const std::string> ids) {
    return save_in_folder(path, preset_favorites_to_pretty_json(ids), read_preset_favorites_json);
}

}  // namespace vantorel
