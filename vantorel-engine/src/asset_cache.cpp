/*
 * Turns the asset names of a recipe into files and finds their uploaded textures again. find_asset
 * first matches the name against the library lists, then treats it as an absolute path, which must
 * pass the kind's extension, size and, for AI pictures, folder tests. GpuAssetCache holds the
 * textures by name: picture and table choose the map for a kind, and share builds a second cache
 * from the first. An empty name has a meaning on both sides: the first library entry in
 * find_asset, the name recorded for the kind in the cache.
 */
#include <algorithm>
#include <array>
#include <span>
#include <system_error>

#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/text.hpp"

namespace vantorel::engine {

namespace fs = std::filesystem;

// The folder beside the catalog is listed without asking whether it exists; among_ai_results skips
// a folder it cannot resolve. When the temporary folder is unknown, only the catalog's remains.
std::vector<fs::path> AiResultPlaces::folders() const {
    std::vector<fs::path> out;
    if (catalog && catalog->has_parent_path()) out.push_back(catalog->parent_path() / "ai-results");
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    // A folder of fixed name in the shared temporary folder counts only while it is this user's own.
    if (!ec && files::is_private_folder(temp / "vantorel-ai-results")) out.push_back(temp / "vantorel-ai-results");
    return out;
}

namespace assets_gpu {

namespace {

// Lower case and without the dot, the form lower_extension returns.
constexpr std::array<std::string_view, 3> kPictures{"jpg", "jpeg", "png"};
constexpr std::array<std::string_view, 1> kCube{"cube"};
constexpr std::array<std::string_view, 1> kDcp{"dcp"};
constexpr std::array<std::string_view, 1> kPng{"png"};

// Where a kind accepts a file path instead of a library name.
struct PathRule {
    // A view of one of the constant arrays above, which outlive every rule.
    std::span<const std::string_view> extensions;
    bool ai_results_only = false;
};

// A kind without a rule is refused by find_asset before the library is searched, so a new kind
// needs a case here even if it is only found by library name.
std::optional<PathRule> path_rule(std::uint8_t kind) {
    switch (kind) {
        case asset_kind::sky:
        case asset_kind::overlay: return PathRule{kPictures, false};
        case asset_kind::lut: return PathRule{kCube, false};
        case asset_kind::camera_profile: return PathRule{kDcp, false};
        case asset_kind::ai_result:
        case asset_kind::erase_patch:
        case asset_kind::object_mask: return PathRule{kPng, true};
        default: return std::nullopt;
    }
}

// Null for the kinds without a library; their names can only be paths.
const std::vector<codecs::assets::AssetEntry>* library_list(const codecs::assets::RenderAssets& assets, std::uint8_t kind) {
    switch (kind) {
        case asset_kind::sky: return &assets.skies;
        case asset_kind::overlay: return &assets.overlays;
        case asset_kind::lut: return &assets.luts;
        default: return nullptr;
    }
}

// A regular file (links followed) of at most the size cap.
bool readable_file(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || status.type() != fs::file_type::regular) return false;
    // On failure file_size returns the largest value and sets ec instead of throwing, so both are
    // tested. A file of exactly the cap still passes.
    const std::uintmax_t size = fs::file_size(path, ec);
    return !ec && size <= kMaxAssetFileBytes;
}

std::string lower_extension(const fs::path& path) {
    std::string ext = path.extension().string();
    // Drops the dot: "a.PNG" gives "png". A name without an extension gives an empty text, which
    // is in none of the lists.
    if (!ext.empty()) ext.erase(0, 1);
    return ascii_lower(ext);
}

// Whether `path` (canonical) lies inside `folder` (canonical).
bool inside(const fs::path& path, const fs::path& folder) {
    // Compares whole path components, not characters: for folder /t/ai, the path /t/ai2/x.png
    // stops at "ai2" and is outside, while /t/ai/x.png uses up the folder and has "x.png" left.
    // The folder itself does not count as inside.
    const auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return f == folder.end() && p != path.end();
}

bool among_ai_results(const fs::path& canonical, const AiResultPlaces& places) {
    std::error_code ec;
    for (const fs::path& folder : places.folders()) {
        // The folder is resolved too, since the path already is: behind a link the two would not
        // share their leading components.
        const fs::path root = fs::canonical(folder, ec);
        if (!ec && inside(canonical, root)) return true;
    }
    // Export files count one by one; their neighbours in the same folder do not.
    for (const fs::path& file : places.export_files) {
        const fs::path made = fs::canonical(file, ec);
        if (!ec && made == canonical) return true;
    }
    return false;
}

// The checked file a name stands for when it is a path, as its canonical form.
std::optional<fs::path> checked_path(std::string_view name, const PathRule& rule, const AiResultPlaces& places) {
    // The system ends a path at a zero character, so "a.txt", zero, ".png" would pass the
    // extension test and open a.txt.
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    const fs::path path(name);
    if (!path.is_absolute()) return std::nullopt;
    for (const fs::path& part : path)
        if (part == "..") return std::nullopt;
    const std::string ext = lower_extension(path);
    if (std::find(rule.extensions.begin(), rule.extensions.end(), ext) == rule.extensions.end()) return std::nullopt;
    if (!readable_file(path)) return std::nullopt;
    std::error_code ec;
    // Resolves links before the folder test, which then judges where the file really lies and not
    // where a link to it stands.
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    if (rule.ai_results_only && !among_ai_results(canonical, places)) return std::nullopt;
    return canonical;
}

}  // namespace

std::optional<FoundAsset> find_asset(const codecs::assets::RenderAssets& assets, std::uint8_t kind, std::string_view name,
                                     const AiResultPlaces& places) {
    const auto rule = path_rule(kind);
    if (!rule) return std::nullopt;
    const codecs::assets::AssetEntry* entry = nullptr;
    if (const auto* list = library_list(assets, kind)) {
        const auto named = [&](const std::vector<codecs::assets::AssetEntry>& l) -> const codecs::assets::AssetEntry* {
            const auto it = std::find_if(l.begin(), l.end(), [&](const auto& e) { return e.name == name; });
            return it == l.end() ? nullptr : &*it;
        };
        if (name.empty()) {
            // With an empty list, entry stays null and checked_path refuses the empty name.
            if (!list->empty()) entry = &list->front();
        } else {
            entry = named(*list);
            // Overlays may also name a library object, but an overlay of the same name wins, and
            // an empty name never reaches the objects.
            if (!entry && kind == asset_kind::overlay) entry = named(assets.objects);
        }
    }
    if (entry) {
        // The library's own file, still a regular file now.
        if (!readable_file(entry->path)) return std::nullopt;
        // Gives the entry's own name, so a caller that asked with an empty name learns which asset
        // it got. A path below keeps the name as asked and only its file is canonical.
        return FoundAsset{entry->name, entry->path};
    }
    auto path = checked_path(name, *rule, places);
    if (!path) return std::nullopt;
    return FoundAsset{std::string(name), std::move(*path)};
}

}  // namespace assets_gpu

}  // namespace vantorel::engine

namespace vantorel::engine {

namespace {

// Carries exactly these five values; a further member of RenderTarget would have to be added here
// to reach a shared cache.
RenderTarget same_texture(const RenderTarget& t) { return {t.texture, t.view, t.width, t.height, t.format}; }

template <class Map, class Copy>
Map share_map(const Map& map, Copy copy) {
    Map out;
    for (const auto& [key, value] : map) out.emplace(key, copy(value));
    return out;
}

// The value under the name, or for an empty name under the one recorded for the kind. Null when
// the kind has no slot, its slot is unset or the name is not in the map. The pointer is to the
// map's own value and lasts no longer than that entry.
template <class Map>
const typename Map::mapped_type* lookup(const Map& map, const std::array<std::optional<std::string>, 7>& empty_names,
                                        std::uint8_t kind, std::string_view name) {
    std::string key(name);
    if (name.empty()) {
        if (kind >= empty_names.size() || !empty_names[kind]) return nullptr;
        key = *empty_names[kind];
    }
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

const RenderTarget* GpuAssetCache::picture(std::uint8_t kind, std::string_view name) const {
    switch (kind) {
        case asset_kind::sky: return lookup(skies, empty_names, kind, name);
        case asset_kind::overlay:
        // Object masks live in the overlays' map, yet an empty name is still resolved through the
        // slot of the kind asked for.
        case asset_kind::object_mask: return lookup(overlays, empty_names, kind, name);
        case asset_kind::ai_result:
        case asset_kind::erase_patch: return lookup(results, empty_names, kind, name);
        default: return nullptr;
    }
}

const LutTexture* GpuAssetCache::table(std::uint8_t kind, std::string_view name) const {
    switch (kind) {
        case asset_kind::lut: return lookup(luts, empty_names, kind, name);
        case asset_kind::camera_profile: return lookup(profiles, empty_names, kind, name);
        default: return nullptr;
    }
}

// Members are carried over one by one, so a new member of the cache stays at its default in the
// shared one until it is added here.
GpuAssetCache GpuAssetCache::share() const {
    const auto lut = [](const LutTexture& l) { return LutTexture{same_texture(l.texture), l.n}; };
    GpuAssetCache out;
    out.faces = faces;
    out.as_shot_temp = as_shot_temp;
    out.planes = share_map(planes, same_texture);
    out.skies = share_map(skies, same_texture);
    out.overlays = share_map(overlays, same_texture);
    out.luts = share_map(luts, lut);
    out.profiles = share_map(profiles, lut);
    out.results = share_map(results, same_texture);
    out.patch_rects = patch_rects;
    out.source_planes = share_map(source_planes, same_texture);
    out.geo_uniforms = geo_uniforms;
    out.places = places;
    out.empty_names = empty_names;
    return out;
}

}  // namespace vantorel::engine
