// The shipped assets' labels and groups, and the pure rules of the asset section's choices.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>

#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/ui/views/edit/asset_picker.hpp"

namespace vantorel::ui::views::asset_picker {

namespace {

using P = OverlayPlacement;

// Rows stand in the order in which asset_choices offers them. The first field must equal the
// library entry's name; otherwise the row is left out and the entry falls to kMineGroup under its
// bare name.
constexpr std::array<CatalogueRow, 12> kLuts{{
    {"linen", "Linen", "Warm", {}},
    {"copper", "Copper", "Warm", {}},
    {"brick", "Brick", "Warm", {}},
    {"ember", "Ember", "Warm", {}},
    {"meadow", "Meadow", "Soft", {}},
    {"chalk", "Chalk", "Soft", {}},
    {"harbor", "Harbor", "Cool", {}},
    {"pine", "Pine", "Cool", {}},
    {"frost", "Frost", "Cool", {}},
    {"dusk", "Dusk", "Deep", {}},
    {"plum", "Plum", "Deep", {}},
    {"slate", "Slate", "Deep", {}},
}};

// Names need to be unique within one kind: "dusk" is here and among the LUTs, and lookups go by
// kind first.
constexpr std::array<CatalogueRow, 16> kSkies{{
    {"clear-noon", "Clear noon", "Clear", {}},
    {"clear-morning", "Clear morning", "Clear", {}},
    {"wisps", "High wisps", "Clouds", {}},
    {"fair", "Scattered clouds", "Clouds", {}},
    {"puffs", "Small clouds", "Clouds", {}},
    {"towers", "Tall clouds", "Clouds", {}},
    {"mackerel", "Cloud rows", "Clouds", {}},
    {"overcast", "Overcast", "Clouds", {}},
    {"storm", "Heavy clouds", "Clouds", {}},
    {"low-sun", "Low sun", "Evening", {}},
    {"afterglow", "Sunset clouds", "Evening", {}},
    {"sunset-clear", "Sunset wisps", "Evening", {}},
    {"dusk", "Dusk", "Evening", {}},
    {"stars", "Stars", "Night", {}},
    {"milky-way", "Milky Way", "Night", {}},
    {"aurora", "Aurora", "Night", {}},
}};

// The sky objects carry a placement. Lights, leaks and weather leave it empty, which
// overlay_defaults reads as a layer without a set position.
constexpr std::array<CatalogueRow, 27> kOverlays{{
    {"bokeh-warm", "Warm lights", "Lights", {}},
    {"bokeh-city", "City lights", "Lights", {}},
    {"leak-amber", "Amber leak", "Light leaks", {}},
    {"leak-rose", "Rose leak", "Light leaks", {}},
    {"leak-corner", "Corner leak", "Light leaks", {}},
    {"snow-light", "Light snow", "Weather", {}},
    {"snow-heavy", "Heavy snow", "Weather", {}},
    {"rain-fine", "Fine rain", "Weather", {}},
    {"rain-heavy", "Heavy rain", "Weather", {}},
    {"moon-full", "Full moon", "Sky objects", P{"screen", 22, 45, -55}},
    {"moon-half", "Half moon", "Sky objects", P{"screen", 22, 45, -55}},
    {"moon-crescent", "Crescent moon", "Sky objects", P{"screen", 22, 50, -60}},
    {"moon-rising", "Rising moon", "Sky objects", P{"screen", 30, -30, 20}},
    {"planet-ringed", "Ringed planet", "Sky objects", P{"screen", 40, 35, -50}},
    {"planet-giant", "Giant planet", "Sky objects", P{"screen", 30, -40, -50}},
    {"comet", "Comet", "Sky objects", P{"screen", 80, 0, -35}},
    {"meteor", "Shooting star", "Sky objects", P{"screen", 70, 10, -45}},
    {"lightning-bolt", "Lightning bolt", "Sky objects", P{"screen", 70, 20, -15}},
    {"lightning-wide", "Lightning across the sky", "Sky objects", P{"screen", 100, 0, -40}},
    {"rainbow", "Rainbow", "Sky objects", P{"screen", 100, 0, 0}},
    {"rainbow-double", "Double rainbow", "Sky objects", P{"screen", 100, 0, 0}},
    {"aurora-curtain", "Aurora", "Sky objects", P{"screen", 100, 0, -30}},
    {"birds-gulls", "Gulls", "Sky objects", P{"multiply", 60, 0, -40}},
    {"birds-geese", "Geese in a V", "Sky objects", P{"multiply", 60, 20, -50}},
    {"birds-flock", "Flock of birds", "Sky objects", P{"multiply", 80, 0, -45}},
    {"cloud-puff", "Cumulus cloud", "Sky objects", P{"screen", 70, 0, -45}},
    {"cloud-wisp", "Thin cloud", "Sky objects", P{"screen", 90, 0, -50}},
}};

// The parameters that take an asset, with their kind and the engine's kind for loading it.
struct KindRow {
    std::string_view tool, key, kind;
    std::uint8_t gpu_kind;
};
// Rows that share a kind must share gpu_kind, because gpu_asset_kind stops at the first match:
// "image" stands here twice, both times with the overlay kind.
constexpr std::array<KindRow, 5> kKinds{{
    {"sky", "asset", "sky", engine::asset_kind::sky},
    {"overlay", "asset", "overlay", engine::asset_kind::overlay},
    {"lut", "asset", "lut", engine::asset_kind::lut},
    {"background", "asset", "image", engine::asset_kind::overlay},
    {"match", "asset", "image", engine::asset_kind::overlay},
}};

// Returns null for an unknown kind or name. The pointer leads into a constant table, so it stays
// valid after the local span is gone.
const CatalogueRow* find_row(std::string_view kind, std::string_view name) {
    const std::span<const CatalogueRow> rows = catalogue(kind);
    const auto it = std::ranges::find(rows, name, &CatalogueRow::name);
    return it == rows.end() ? nullptr : &*it;
}

// A LUT gets no picture, which makes the picker draw its label in the tile; other kinds pass the
// path through.
std::optional<std::string> thumbnail(std::string_view kind, std::string picture) {
    if (kind == "lut") return std::nullopt;
    return picture;
}

}  // namespace

// A kind without shipped rows, "image" among them, gives an empty span, so callers can loop
// without a test.
std::span<const CatalogueRow> catalogue(std::string_view kind) {
    if (kind == "lut") return kLuts;
    if (kind == "sky") return kSkies;
    if (kind == "overlay") return kOverlays;
    return {};
}

std::optional<std::string_view> asset_kind(std::string_view tool, std::string_view key) {
    for (const KindRow& row : kKinds)
        if (row.tool == tool && row.key == key) return row.kind;
    return std::nullopt;
}

std::optional<std::uint8_t> gpu_asset_kind(std::string_view kind) {
    const auto it = std::ranges::find(kKinds, kind, &KindRow::kind);
    if (it == kKinds.end()) return std::nullopt;
    return it->gpu_kind;
}

// Overlays come from two lists, and their order counts: asset_choices searches overlays before
// objects when a name is in both.
std::vector<LibraryList> library_lists(std::string_view kind, const codecs::assets::RenderAssets& assets) {
    if (kind == "sky") return {assets.skies};
    if (kind == "lut") return {assets.luts};
    if (kind == "overlay") return {assets.overlays, assets.objects};
    return {};
}

// Builds the choices in three passes: the current value if it is an absolute path, then the
// catalogue rows which the library holds, then library entries without a row. With entries "mine"
// and "linen" and the current value "/looks/a.cube", a LUT list comes out as a, Linen, mine.
std::vector<AssetEntry> asset_choices(std::string_view kind, std::span<const LibraryList> lists,
                                      std::string_view current) {
    const auto in_library = [&](std::string_view name) -> const codecs::assets::AssetEntry* {
        for (const LibraryList list : lists)
            if (const auto it = std::ranges::find(list, name, &codecs::assets::AssetEntry::name); it != list.end())
                return &*it;
        return nullptr;
    };
    std::vector<AssetEntry> out;
    std::size_t count = 1;
    for (const LibraryList list : lists) count += list.size();
    out.reserve(count);
    // A library name is left to the passes below. A path from disk is in neither, and without this
    // entry no tile could show it as selected.
    if (std::filesystem::path(current).is_absolute())
        out.push_back({std::string(current), asset_label(kind, current), thumbnail(kind, std::string(current)),
                       std::string(kMineGroup)});
    const std::span<const CatalogueRow> rows = catalogue(kind);
    for (const CatalogueRow& row : rows)
        if (const codecs::assets::AssetEntry* entry = in_library(row.name))
            out.push_back({std::string(row.name), std::string(row.label), thumbnail(kind, entry->path.native()),
                           std::string(row.group)});
    // Names known to the catalogue were handled above; skipping them here avoids a second tile.
    for (const LibraryList list : lists)
        for (const codecs::assets::AssetEntry& entry : list)
            if (std::ranges::find(rows, entry.name, &CatalogueRow::name) == rows.end())
                out.push_back({entry.name, entry.name, thumbnail(kind, entry.path.native()), std::string(kMineGroup)});
    return out;
}

// Wraps the single list as a span of one. The span points at this parameter, which lives until the
// call returns.
std::vector<AssetEntry> asset_choices(std::string_view kind, LibraryList entries, std::string_view current) {
    return asset_choices(kind, std::span<const LibraryList>(&entries, 1), current);
}

// Prefers the catalogue label, else takes the file name without its last extension:
// "/looks/a.b.cube" becomes "a.b". A value without a file name, such as one ending in a slash, is
// returned whole.
std::string asset_label(std::string_view kind, std::string_view value) {
    if (const CatalogueRow* row = find_row(kind, value)) return std::string(row->label);
    const std::filesystem::path path(value);
    if (!path.has_filename()) return std::string(value);
    // The stem keeps a name whose only dot leads (".look") whole.
    return path.stem().string();
}

// Groups keep the order of first appearance, so for the result of asset_choices they follow the
// catalogue, after kMineGroup if a file from disk leads the list.
std::vector<std::string> asset_groups(std::span<const AssetEntry> choices) {
    std::vector<std::string> out;
    for (const AssetEntry& c : choices)
        if (std::ranges::find(out, c.group) == out.end()) out.push_back(c.group);
    return out;
}

// An empty selection means all groups. A group that no choice has gives an empty list.
std::vector<AssetEntry> group_choices(std::vector<AssetEntry> choices, std::string_view selected) {
    if (!selected.empty()) std::erase_if(choices, [&](const AssetEntry& c) { return c.group != selected; });
    return choices;
}

// Overwrites the layer's parameters with the row's defaults. Without a placement, scale, x and y
// keep their former values, blend becomes "screen" and sky false. "moon-full" has one and sets sky
// to true, while both rainbows are placed but get false.
void overlay_defaults(std::string_view name, json::Object& params) {
    const CatalogueRow* row = find_row("overlay", name);
    const OverlayPlacement* placed = row && row->placement ? &*row->placement : nullptr;
    params.insert_or_assign("blend", json::Value(placed ? placed->blend : std::string_view("screen")));
    if (placed) {
        params.insert_or_assign("scale", json::Value(placed->scale));
        params.insert_or_assign("x", json::Value(placed->x));
        params.insert_or_assign("y", json::Value(placed->y));
    }
    params.insert_or_assign("sky", json::Value(placed != nullptr && !name.starts_with("rainbow")));
}

}  // namespace vantorel::ui::views::asset_picker
