#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vantorel/codecs/assets.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

// The kinds of named assets `Engine::load_asset` makes resident.
namespace asset_kind {
inline constexpr std::uint8_t sky = 0;             // sky picture: `skies`
inline constexpr std::uint8_t overlay = 1;         // overlay, layer or reference picture: `overlays`
inline constexpr std::uint8_t lut = 2;             // ".cube" 3D LUT: `luts`
inline constexpr std::uint8_t ai_result = 3;       // gain picture of an AI tool: `results`
inline constexpr std::uint8_t erase_patch = 4;     // erase patch: `results` and `patch_rects`
inline constexpr std::uint8_t camera_profile = 5;  // ".dcp" camera profile: `profiles`
// The stored mask picture of an object shape: `overlays`, but only from the AI-results folders
// or the files made for the current export.
inline constexpr std::uint8_t object_mask = 6;
}  // namespace asset_kind

// Where the files that AI runs write may be read from: the "ai-results" folder beside the catalog
// (when its path is known), "vantorel-ai-results" in the temporary folder (while it is private to
// this user: a folder, not a link, mode 0700), and the files this
// process made for the current export.
struct AiResultPlaces {
    std::optional<std::filesystem::path> catalog;  // the catalog file
    std::vector<std::filesystem::path> export_files;

    // The folders, in that order.
    std::vector<std::filesystem::path> folders() const;
};

// A 3D LUT as a texture of n tiles of n x n side by side (entry (r, g, b) at x = b n + r, y = g).
struct LutTexture {
    RenderTarget texture;
    std::uint32_t n = 0;
};

// The side inputs of a render held on the GPU, one record per photo being rendered; owned by the
// caller. Inserting under an existing key releases the old texture.
struct GpuAssetCache {
    using Face = std::vector<std::array<float, 2>>;

    std::optional<std::vector<Face>> faces;
    std::optional<float> as_shot_temp;
    std::unordered_map<std::uint8_t, RenderTarget> planes;  // by AI target number
    std::unordered_map<std::string, RenderTarget> skies;
    std::unordered_map<std::string, RenderTarget> overlays;
    std::unordered_map<std::string, LutTexture> luts;
    std::unordered_map<std::string, LutTexture> profiles;
    std::unordered_map<std::string, RenderTarget> results;
    std::unordered_map<std::string, std::array<float, 4>> patch_rects;
    // In a render's view only: the planes as uploaded, in the source's frame, beside their copies
    // warped into the output frame in `planes`, and the geometry block (p0 to p3 for `geo_map`)
    // that maps output uv to source uv.
    std::unordered_map<std::uint8_t, RenderTarget> source_planes;
    std::optional<PassUniforms> geo_uniforms;
    AiResultPlaces places;
    // Per asset kind, the name an empty name resolved to when `Engine::load_asset` loaded it.
    std::array<std::optional<std::string>, 7> empty_names;

    // The resident picture (skies for kind 0, overlays for 1 and 6, results for 3 and 4) or table
    // (luts for 2, profiles for 5) of a name; an empty name as `Engine::load_asset` resolved it.
    // Null when it is not resident: never another entry.
    const RenderTarget* picture(std::uint8_t kind, std::string_view name) const;
    const LutTexture* table(std::uint8_t kind, std::string_view name) const;

    // A second record holding the same textures (handles, not copies), for a render that puts
    // its own textures in place of some.
    GpuAssetCache share() const;
};

}  // namespace vantorel::engine

namespace vantorel::engine::assets_gpu {

// An asset file: the name the asset is stored under and the file to read.
struct FoundAsset {
    std::string name;
    std::filesystem::path path;

    bool operator==(const FoundAsset&) const = default;
};

// Files larger than this are never read as assets.
inline constexpr std::uintmax_t kMaxAssetFileBytes = std::uintmax_t{512} << 20;

// The file of a named asset. Skies (kind 0), overlays then objects (kind 1) and LUTs (kind 2) are
// looked up by name in their lists (an empty name takes the list's first entry). A name that no
// list holds counts as a file path only where one is stored: an absolute path without ".."
// naming a regular file with the kind's extension ("jpg", "jpeg", "png" for pictures, "cube",
// "dcp"); AI results, erase patches and object masks ("png") only inside the AI-results folders
// or among the export's own files. Nothing for anything else, a FIFO, device or folder, or a file
// over kMaxAssetFileBytes. Looks at metadata only; opens nothing.
std::optional<FoundAsset> find_asset(const codecs::assets::RenderAssets& assets, std::uint8_t kind,
                                     std::string_view name, const AiResultPlaces& places = {});

}  // namespace vantorel::engine::assets_gpu
