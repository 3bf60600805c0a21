#include <string>
#include <unordered_map>

#include "vantorel/codecs/still.hpp"
#include "vantorel/engine/asset_cache.hpp"

namespace vantorel::engine {

namespace {

constexpr std::uint32_t kSkySide = 1600;
constexpr std::uint32_t kOverlaySide = 2048;

// A picture asset decoded to fit side x side and uploaded as 8-bit sRGB, unless the map holds
// its name already.
bool load_picture(Engine& engine, const assets_gpu::FoundAsset& found, std::uint32_t side,
                  std::unordered_map<std::string, RenderTarget>& into) {
    if (into.contains(found.name)) return true;
    auto picture = codecs::decode_still(found.path, side);
    if (!picture) return false;
    const codecs::Picture fitted = picture->fit_within(side);
    const std::vector<std::uint8_t> bytes = fitted.to_rgba8();
    into.insert_or_assign(found.name, engine.upload_rgba8(fitted.width, fitted.height, bytes));
    return true;
}

}  // namespace

bool Engine::load_asset(const codecs::assets::RenderAssets& assets, std::uint8_t kind, std::string_view name,
                        GpuAssetCache& cache) {
    // The name is checked and found before anything is read.
    const auto found = assets_gpu::find_asset(assets, kind, name, cache.places);
    if (!found) return false;
    const bool resident = [&] {
        switch (kind) {
            case asset_kind::sky: return load_picture(*this, *found, kSkySide, cache.skies);
            case asset_kind::overlay:
            case asset_kind::object_mask: return load_picture(*this, *found, kOverlaySide, cache.overlays);
            // These kinds load through their own readers; until those are part of the build only
            // what a caller made resident counts.
            case asset_kind::lut: return cache.luts.contains(found->name);
            case asset_kind::ai_result: return cache.results.contains(found->name);
            case asset_kind::erase_patch:
                return cache.results.contains(found->name) && cache.patch_rects.contains(found->name);
            case asset_kind::camera_profile: return cache.profiles.contains(found->name);
            default: return false;
        }
    }();
    if (resident && name.empty() && kind < cache.empty_names.size()) cache.empty_names[kind] = found->name;
    return resident;
}

}  // namespace vantorel::engine
