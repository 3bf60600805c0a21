/*
 * Finds the folder that holds the render assets and lists the pictures, objects and LUTs in it.
 * scan_library takes the candidate roots from asset_roots in order of preference, settles on the
 * first with a luts or skies subfolder, and runs scan_folder on its four subfolders. An unreadable
 * or absent folder gives an empty list instead of an error, and if no root qualifies the result
 * stays default-constructed.
 */
#include "vantorel/codecs/assets.hpp"

#include "vantorel/contract/utf8.hpp"
#include "vantorel/contract/text.hpp"
#include <algorithm>
#include <array>
#include <cstdint>
#include <system_error>

namespace vantorel::codecs::assets {

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> kPictureExtensions{"jpg", "jpeg", "png"};
constexpr std::array<std::string_view, 3> kObjectExtensions{"png", "jpg", "jpeg"};
constexpr std::array<std::string_view, 1> kLutExtensions{"cube"};


// The name before the last dot and the lower-cased extension after it; no extension for a name
// whose only dot leads it, or for "..".
struct Split {
    std::string stem;
    std::string extension;
    bool has_extension = false;
};

// "dusk.v2.JPG" splits into "dusk.v2" and "jpg", while ".cube" keeps its whole name as the stem
// and has no extension.
Split split_name(const std::string& file) {
    if (file == "..") return {file, {}, false};
    const std::size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0) return {file, {}, false};
    return {file.substr(0, dot), ascii_lower(file.substr(dot + 1)), true};
}

bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

}  // namespace

std::vector<fs::path> asset_roots(const std::optional<fs::path>& folder, const std::optional<fs::path>& executable) {
    std::vector<fs::path> roots;
    if (folder) roots.push_back(*folder);
    if (executable && executable->has_parent_path()) {
        const fs::path beside = executable->parent_path();
        roots.push_back(beside / "../Resources/assets");
        roots.push_back(beside / "assets");
    }
    // Relative, so these depend on the working directory of the process; they come last and count
    // only when no earlier root qualifies.
    roots.emplace_back("src/assets");
    roots.emplace_back("../src/assets");
    roots.emplace_back("assets");
    return roots;
}

std::vector<AssetEntry> scan_folder(const fs::path& folder, std::span<const std::string_view> extensions) {
    std::vector<AssetEntry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& path = it->path();
        const Split split = split_name(path.filename().string());
        if (!split.has_extension) continue;
        if (std::find(extensions.begin(), extensions.end(), split.extension) == extensions.end()) continue;
        std::error_code status_error;
        const fs::file_status status = fs::status(path, status_error);
        // Only regular files: a FIFO or a device would block or never end when a render opens it.
        if (status_error || status.type() != fs::file_type::regular) continue;
        // A stem that is not valid UTF-8 gives an empty name but keeps its path, so the file stays
        // in the list, sorted first.
        entries.push_back({is_valid_utf8(split.stem) ? split.stem : std::string(), path});
    }
    // sky.jpg and sky.png share the name "sky"; the stable sort leaves them in the order the
    // directory iterator gave them.
    std::stable_sort(entries.begin(), entries.end(), [](const AssetEntry& a, const AssetEntry& b) { return a.name < b.name; });
    return entries;
}

RenderAssets scan_library(const std::optional<fs::path>& folder) {
    std::optional<fs::path> executable;
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) executable = std::move(self);

    RenderAssets assets;
    for (const fs::path& root : asset_roots(folder, executable)) {
        if (!is_folder(root / "luts") && !is_folder(root / "skies")) continue;
        assets.skies = scan_folder(root / "skies", kPictureExtensions);
        assets.overlays = scan_folder(root / "overlays", kPictureExtensions);
        assets.objects = scan_folder(root / "objects", kObjectExtensions);
        assets.luts = scan_folder(root / "luts", kLutExtensions);
        assets.root = root;
        // Roots are not merged: a subfolder absent here stays an empty list even if a later root
        // has it.
        break;
    }
    return assets;
}

}  // namespace vantorel::codecs::assets
