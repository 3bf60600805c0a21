#pragma once

// The records of the settings files beside the catalog, and their pretty JSON form: two-space
// indent, one member or element per line, members in declaration order, no final line feed.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/contract/export_options.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/contract/recipe.hpp"

namespace vantorel {

// One entry of "presets.json".
struct UserPreset {
    std::string id;
    std::string name;
    std::string category;
    Recipe recipe;

    // A preset of the recipe's look: a fresh id that no preset of `taken` has, the name without
    // Unicode white space at either end, and a version 2 recipe of the profile and the edits alone
    // (a "result" parameter emptied, masks with fresh node ids; no layers, the default geometry).
    static UserPreset from_recipe(std::string_view name, std::string category, const Recipe& recipe,
                                  std::span<const UserPreset> taken = {});

    bool operator==(const UserPreset&) const = default;
};

// One entry of "export-presets.json".
struct ExportPreset {
    std::string name;
    ExportOptions opts;

    bool operator==(const ExportPreset&) const = default;
};

// One entry of "external-editors.json".
struct Editor {
    std::string name;
    std::string path;
    std::uint8_t bits = 8;
    ColorSpace space = ColorSpace::Srgb;
    ExportFormat format = ExportFormat::Jpeg;

    // A detected or added editor: 16 bits, Adobe RGB, TIFF.
    static Editor new_(std::string name, std::string path);

    bool operator==(const Editor&) const = default;
};

std::string recipe_to_pretty_json(const Recipe& recipe);
std::string export_options_to_pretty_json(const ExportOptions& options);
std::string user_presets_to_pretty_json(std::span<const UserPreset> presets);
std::string preset_favorites_to_pretty_json(std::span<const std::string> ids);
std::string export_presets_to_pretty_json(std::span<const ExportPreset> presets);
std::string editors_to_pretty_json(std::span<const Editor> editors);
// "app-settings.json": the map with its keys in byte order.
std::string settings_map_to_pretty_json(const json::Object& settings);

// Readers of the export options: every missing member takes its default.
json::Result<ExportOptions> read_export_options_json(std::string_view text);

// "export-presets.json": one array of {"name", "opts"} (or [name, opts]) records.
json::Result<std::vector<ExportPreset>> read_export_presets_json(std::string_view text);

// "external-editors.json": one array of {"name", "path", "bits", "space", "format"} records (or the
// values as an array, "format" last and optional); a missing "format" is "Tiff".
json::Result<std::vector<Editor>> read_editors_json(std::string_view text);

// The export presets of a file; a missing or damaged file gives none (a damaged one is logged).
std::vector<ExportPreset> load_export_presets(const std::filesystem::path& path);
// Writes the list over the file through a temporary file; a damaged file is kept aside first.
std::expected<void, std::string> save_export_presets(const std::filesystem::path& path,
                                                     std::span<const ExportPreset> presets);
// "presets.json": one array of {"id", "name", "category", "recipe"} (or the four values as an
// array), the recipes read strictly, neither migrated nor clamped.
json::Result<std::vector<UserPreset>> read_user_presets_json(std::string_view text);
// "preset_favorites.json": one array of preset ids.
json::Result<std::vector<std::string>> read_preset_favorites_json(std::string_view text);

// The lists of the two files; a missing or damaged file gives none (a damaged one is logged).
// Every stored id (presets, their edits and mask nodes, favourites) raises the id counter past it.
std::vector<UserPreset> load_user_presets(const std::filesystem::path& path);
std::vector<std::string> load_preset_favorites(const std::filesystem::path& path);
// Writes the list over the file through a temporary file, its folder made first; a damaged file
// is kept aside first.
std::expected<void, std::string> save_user_presets(const std::filesystem::path& path,
                                                   std::span<const UserPreset> presets);
std::expected<void, std::string> save_preset_favorites(const std::filesystem::path& path,
                                                       std::span<const std::string> ids);

// Saving under a name replaces every preset of that name and appends the new one at the end.
std::expected<void, std::string> save_export_preset(const std::filesystem::path& path, const ExportPreset& preset);
std::expected<void, std::string> delete_export_preset(const std::filesystem::path& path, std::string_view name);

}  // namespace vantorel
