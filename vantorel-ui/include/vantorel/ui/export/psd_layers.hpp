#pragma once

// The recipe's picture layers rendered one by one for a layered PSD export: a "Background" and one
// PSD layer per visible layer, each with its own pixels, transparency, opacity and blend mode.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/codecs/encode/psd_layer.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::ui::psd_layers {

// One PSD layer to render.
struct PsdLayerSource {
    std::string name;  // the layer's name, "Layer" when blank
    Recipe recipe;     // what renders the layer's pixels
    // The recipe of everything under the layer and a copy of its mask, when the mask has parts.
    std::optional<std::pair<Recipe, Mask>> mask;
    float opacity = 100;   // the layer's own, 0 to 100
    bool picture = false;  // a picture layer (kind "image"): rendered over white and black to find its alpha
    std::uint8_t blend = 0;

    bool operator==(const PsdLayerSource&) const = default;
};
using PsdLayerPlan = PsdLayerSource;

// One rendered layer for the PSD writer: colour display-encoded, alpha 0..1, at (0, 0).
using PsdLayerRender = codecs::PsdLayer;

// The PSD layers of a recipe's visible layers (enabled, opacity above 0), bottom first, after an
// optional first item of the caller's. An adjustment layer renders the photo with every layer up
// to and including it, itself at full strength; a picture layer the developed photo with only
// this picture over it. Neither carries its mask, opacity or blend in its recipe: those travel in
// the item. The source recipe is borrowed and never changed.
class LayerPrefixes {
public:
    LayerPrefixes(std::optional<PsdLayerSource> first, const Recipe& source);
    std::optional<PsdLayerSource> next();

private:
    std::optional<PsdLayerSource> first_;
    const Recipe& source_;
    std::size_t position_ = 0;
};

// Empty when no layer is visible; else "Background" (the recipe without layers) and the
// LayerPrefixes items.
std::vector<PsdLayerPlan> layer_plan(const Recipe& recipe);

// A copy of the recipe with a new bottom layer showing the named picture over the whole canvas of
// width x height.
Recipe with_underlay(const Recipe& recipe, std::string_view asset, std::uint32_t width, std::uint32_t height);

// Colour and alpha of a layer from its renders over white and over black (linear, `white_level`
// being what white renders as); written into `black`, colour display-encoded with the sRGB curve.
void unmatte(std::span<const float> white, std::span<float> black, const std::array<float, 3>& white_level);

// Asset names of the underlay pictures, resident in the cache only during render_layers.
inline constexpr std::string_view kWhiteUnderlay = "export:white";
inline constexpr std::string_view kBlackUnderlay = "export:black";

// The layers at the export's output size (width x height) from the uploaded source; none when no
// layer is visible (the export then writes a flattened PSD). `full_long_side` is the photo's long
// side at its file size, as the flat render had it. The text of the first failed read-back.
std::expected<std::vector<PsdLayerRender>, std::string> render_layers(
    engine::Engine& engine, const engine::RenderTarget& source, bool hdr, const Recipe& recipe,
    engine::GpuAssetCache& cache, std::uint32_t width, std::uint32_t height, ColorSpace space, bool sixteen,
    std::uint32_t full_long_side = 0);

std::expected<std::vector<PsdLayerRender>, std::string> render_layer_list(
    engine::Engine& engine, const engine::RenderTarget& source, bool hdr, const Recipe& recipe,
    engine::GpuAssetCache& cache, std::uint32_t width, std::uint32_t height, ColorSpace space, bool sixteen,
    std::span<const PsdLayerPlan> plan, std::uint32_t full_long_side = 0);

}  // namespace vantorel::ui::psd_layers
