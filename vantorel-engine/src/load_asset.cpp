#include <string>
#include <unordered_map>

#include "vantorel/codecs/color/dcp.hpp"
#include "vantorel/codecs/color/lut.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/codecs/gain.hpp"
#include "vantorel/codecs/patch.hpp"
#include "vantorel/engine/asset_cache.hpp"

namespace vantorel::engine {

namespace {

constexpr std::uint32_t kSkySide = 1600;
constexpr std::uint32_t kOverlaySide = 2048;

// A picture asset as an 8-bit sRGB thumbnail fitting side x side, unless the map holds its name
// already.
bool load_picture(Engine& engine, const assets_gpu::FoundAsset& found, std::uint32_t side,
                  std::unordered_map<std::string, RenderTarget>& into) {
    if (into.contains(found.name)) return true;
    auto thumb = codecs::load_thumbnail(found.path, side);
    if (!thumb) return false;
    into.insert_or_assign(found.name, engine.upload_rgba8(thumb->width, thumb->height, thumb->pixels));
    return true;
}

// An AI result: the gain picture's per-channel base-2 gains, as Rgba16Float.
bool load_result(Engine& engine, const assets_gpu::FoundAsset& found, GpuAssetCache& cache) {
    if (cache.results.contains(found.name)) return true;
    auto plane = codecs::gain::read_gray_plane(found.path);
    if (!plane) return false;
    cache.results.insert_or_assign(found.name, Engine::upload_rgba16f(engine.device(), engine.queue(), plane->width,
                                                                      plane->height, plane->values));
    return true;
}

// An erase patch: its pixels as Rgba16Float in `results`, its rectangle as fractions of the frame
// in `patch_rects`.
bool load_patch(Engine& engine, const assets_gpu::FoundAsset& found, GpuAssetCache& cache) {
    if (cache.results.contains(found.name) && cache.patch_rects.contains(found.name)) return true;
    auto patch = codecs::patch::read_patch(found.path);
    if (!patch) return false;
    const float w = patch->frame_width ? static_cast<float>(patch->frame_width) : 1.0f;
    const float h = patch->frame_height ? static_cast<float>(patch->frame_height) : 1.0f;
    cache.patch_rects.insert_or_assign(found.name, std::array<float, 4>{patch->left / w, patch->top / h,
                                                                        patch->width / w, patch->height / h});
    cache.results.insert_or_assign(found.name, Engine::upload_rgba16f(engine.device(), engine.queue(), patch->width,
                                                                      patch->height, patch->pixels));
    return true;
}

// A ".cube" LUT as its tiled texture of n^2 x n (Rgba16Float) with its size n. A table whose
// strip is wider than the device's largest texture is not loaded.
bool load_lut(Engine& engine, const assets_gpu::FoundAsset& found, GpuAssetCache& cache) {
    if (cache.luts.contains(found.name)) return true;
    auto lut = codecs::lut::read_cube_file(found.path);
    if (!lut) return false;
    if (lut->size * lut->size > engine.device().limits().max_texture_dimension_2d) return false;
    const codecs::lut::RgbaGrid grid = lut->to_rgba_grid();
    cache.luts.insert_or_assign(found.name, LutTexture{Engine::upload_rgba16f(engine.device(), engine.queue(), grid.width,
                                                                              grid.height, grid.cells),
                                                       grid.height});
    return true;
}

// A ".dcp" camera profile evaluated on a 17-point grid, tiled as a 289 x 17 Rgba16Float texture.
bool load_profile(Engine& engine, const assets_gpu::FoundAsset& found, GpuAssetCache& cache) {
    constexpr std::uint64_t kProfileGrid = 17;
    if (cache.profiles.contains(found.name)) return true;
    auto profile = codecs::dcp::read_profile_file(found.path);
    if (!profile) return false;
    const codecs::lut::RgbaGrid grid = codecs::dcp::profile_to_lut(*profile, kProfileGrid).to_rgba_grid();
    cache.profiles.insert_or_assign(found.name, LutTexture{Engine::upload_rgba16f(engine.device(), engine.queue(),
                                                                                  grid.width, grid.height, grid.cells),
                                                           grid.height});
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
            case asset_kind::lut: return load_lut(*this, *found, cache);
            case asset_kind::ai_result: return load_result(*this, *found, cache);
            case asset_kind::erase_patch: return load_patch(*this, *found, cache);
            case asset_kind::camera_profile: return load_profile(*this, *found, cache);
            default: return false;
        }
    }();
    if (resident && name.empty() && kind < cache.empty_names.size()) cache.empty_names[kind] = found->name;
    return resident;
}

}  // namespace vantorel::engine
