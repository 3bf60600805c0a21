#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::codecs::assets {

// One file of the asset library: its name (the file name without its last extension; empty when
// that is not valid UTF-8) and its full path.
struct AssetEntry {
    std::string name;
    std::filesystem::path path;

    bool operator==(const AssetEntry&) const = default;
};

// The asset library as renders and pickers use it: the files of the folders "skies", "overlays",
// "objects" and "luts" of one asset root, each list sorted by name; all empty and no root when
// no root was found.
struct RenderAssets {
    std::vector<AssetEntry> skies;
    std::vector<AssetEntry> overlays;
    std::vector<AssetEntry> objects;
    std::vector<AssetEntry> luts;
    std::optional<std::filesystem::path> root;

    bool operator==(const RenderAssets&) const = default;
};

// The candidate asset roots, in order: the given folder; beside the executable
// "../Resources/assets" and "assets"; then "src/assets", "../src/assets" and "assets" relative to
// the current folder.
std::vector<std::filesystem::path> asset_roots(const std::optional<std::filesystem::path>& folder,
                                               const std::optional<std::filesystem::path>& executable);

// The regular files directly in `folder` whose lower-cased extension is one of `extensions`,
// sorted by the bytes of their names (stable). Never fails: what cannot be read is left out.
std::vector<AssetEntry> scan_folder(const std::filesystem::path& folder, std::span<const std::string_view> extensions);

// The library of the first candidate root (executable from /proc/self/exe) that holds a "luts"
// or else a "skies" folder. Never fails.
RenderAssets scan_library(const std::optional<std::filesystem::path>& folder = std::nullopt);

}  // namespace vantorel::codecs::assets
