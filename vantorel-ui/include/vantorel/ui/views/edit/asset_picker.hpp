#pragma once

// The asset picker of the tools that take a picture or a colour table, and the background loader
// behind its thumbnails and the layer pictures.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/codecs/assets.hpp"
#include "vantorel/contract/json.hpp"
#include "vantorel/ui/views/masks/asset_cache.hpp"

namespace vantorel::ui::views::asset_picker {

// The longer side of the thumbnails the loader makes.
inline constexpr std::uint32_t kThumbnailSide = 160;

// The body of one load of the layer picture cache: a thumbnail of the file fitting 160 px, sent
// with the path (none when it cannot be decoded). Only a regular file with a picture extension
// is opened, so that a FIFO or device named in a recipe never blocks a loader.
void load_job(const std::string& path, const AssetSender& tx);

// ---- The asset section: which choices a tool's asset parameter offers, and what choosing does ----

// One choice of the grid: what the parameter stores, the caption, the thumbnail's file (none for
// LUTs) and the theme group.
struct AssetEntry {
    std::string value;
    std::string label;
    std::optional<std::string> picture;
    std::string group;
    bool operator==(const AssetEntry&) const = default;
};

// The group of the library's own assets and of a file added from disk.
inline constexpr std::string_view kMineGroup = "Mine";
// The tallest the grid's scroll area grows, in points.
inline constexpr float kGridMaxHeight = 168;

// Where a built-in overlay lands when it is chosen.
struct OverlayPlacement {
    std::string_view blend;
    double scale = 0, x = 0, y = 0;
};
// One shipped asset of the catalogue.
struct CatalogueRow {
    std::string_view name, label, group;
    std::optional<OverlayPlacement> placement;  // overlays only
};
// The catalogue of a kind ("lut", "sky", "overlay") in its order; empty for any other kind.
std::span<const CatalogueRow> catalogue(std::string_view kind);

// The asset kind of a tool's parameter ("sky", "overlay", "lut" or "image"); none for every pair
// but the five tools' "asset".
std::optional<std::string_view> asset_kind(std::string_view tool, std::string_view key);
// The engine's kind for loading an asset of a kind (engine::asset_kind); none for other kinds.
std::optional<std::uint8_t> gpu_asset_kind(std::string_view kind);
// The library's list of a kind: for "overlay" the overlays followed by the objects; none for "image".
std::vector<codecs::assets::AssetEntry> library_entries(std::string_view kind, const codecs::assets::RenderAssets& assets);

// The choices: the current value first while it is an absolute path (group "Mine"), then the
// catalogue's rows in order that the library holds, then the library's other entries in its order
// (group "Mine").
std::vector<AssetEntry> asset_choices(std::string_view kind, std::span<const codecs::assets::AssetEntry> entries,
                                      std::string_view current);
// The catalogue label of a name, else the file stem of a path, else the value itself.
std::string asset_label(std::string_view kind, std::string_view value);
// The distinct groups in the order they first appear.
std::vector<std::string> asset_groups(std::span<const AssetEntry> choices);
// The choices of one group in order (all of them when `selected` is empty).
std::vector<AssetEntry> group_choices(std::span<const AssetEntry> choices, std::string_view selected);
// A chosen overlay's placement: "blend" (the row's, else "screen"); "scale", "x", "y" from a row
// with a placement; "sky" true for such a row unless it is a rainbow, false otherwise.
void overlay_defaults(std::string_view name, json::Object& params);

}  // namespace vantorel::ui::views::asset_picker
