/*
 * Turns a recipe into separately rendered layers: a background without layers, then one entry per
 * visible layer, bottom to top. layer_plan describes the entries by running LayerPrefixes to its
 * end, and render_layer_list draws them. Placed pictures are rendered alone over black and over
 * white, and their transparency is computed from the difference; other layers are rendered on top
 * of everything beneath them and made opaque. Masks are rendered on their own and multiplied into
 * alpha. Opacity and blend mode travel as values beside the pixels.
 */
#include "vantorel/ui/export/psd_layers.hpp"

#include <algorithm>
#include <cmath>

namespace vantorel::ui::psd_layers {

namespace {

constexpr std::uint32_t kUnderlaySide = 16;
constexpr std::uint32_t kWhiteLevelSide = 4;
constexpr float kAlphaFloor = 0.0001f;

// An empty or whitespace-only name becomes "Layer"; any other is kept as it is, outer blanks
// included.
std::string layer_name(std::string_view name) {
    const bool blank = name.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
    return blank ? std::string("Layer") : std::string(name);
}

bool visible(const Layer& layer) { return layer.enabled && layer.opacity > 0; }

// IEC 61966-2-1 encoding of a linear value in 0..1.
float srgb_encode(float x) { return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f; }

struct Rendered {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> pixels;
};

// One render of the recipe read back as float RGBA.
struct Renderer {
    engine::Engine& engine;
    const engine::RenderTarget& source;
    bool scene_referred;
    const engine::GpuAssetCache& cache;
    engine::RenderOptions options;

    std::expected<Rendered, std::string> operator()(const Recipe& recipe, gpu::TextureFormat format, bool hdr,
                                                    const engine::RenderOptions& o) const {
        const engine::RenderTarget out = engine.render(source, scene_referred, recipe, cache, o, format, hdr);
        auto pixels = engine.read_picture(out);
        if (!pixels) return std::unexpected(pixels.error().message());
        return Rendered{out.width, out.height, std::move(*pixels)};
    }
    std::expected<Rendered, std::string> operator()(const Recipe& recipe, gpu::TextureFormat format, bool hdr) const {
        return (*this)(recipe, format, hdr, options);
    }
};

// Removes the underlay pictures from the cache however the render ends.
struct Underlays {
    engine::GpuAssetCache& cache;
    bool made = false;
    explicit Underlays(engine::GpuAssetCache& c) : cache(c) {}
    Underlays(const Underlays&) = delete;
    Underlays& operator=(const Underlays&) = delete;
    ~Underlays() {
        if (!made) return;
        cache.overlays.erase(std::string(kWhiteUnderlay));
        cache.overlays.erase(std::string(kBlackUnderlay));
    }
    void make(engine::Engine& engine) {
        std::vector<std::uint8_t> white(std::size_t{kUnderlaySide} * kUnderlaySide * 4, 255);
        std::vector<std::uint8_t> black(white.size(), 0);
        for (std::size_t i = 3; i < black.size(); i += 4) black[i] = 255;
        // Set before the uploads so that the destructor still clears the cache if the second one
        // throws.
        made = true;
        cache.overlays.insert_or_assign(std::string(kWhiteUnderlay), engine.upload_rgba8(kUnderlaySide, kUnderlaySide, white));
        cache.overlays.insert_or_assign(std::string(kBlackUnderlay), engine.upload_rgba8(kUnderlaySide, kUnderlaySide, black));
    }
};

// Alpha times the mask value m (the mean of red, green and blue): 0 where m is below the floor.
void apply_mask(std::vector<float>& pixels, std::span<const float> mask) {
    const std::size_t count = std::min(pixels.size(), mask.size()) / 4;
    for (std::size_t i = 0; i < count; ++i) {
        const float m = (mask[i * 4] + mask[i * 4 + 1] + mask[i * 4 + 2]) / 3.0f;
        float& a = pixels[i * 4 + 3];
        a = m < kAlphaFloor ? 0.0f : std::min(m, 1.0f) * a;
    }
}

}  // namespace

LayerPrefixes::LayerPrefixes(std::optional<PsdLayerSource> first, const Recipe& source)
    : first_(std::move(first)), source_(source) {}

// Yields the first entry, then one per visible layer, then nullopt. With layers A, B (disabled)
// and C it gives first, A, C; unless C is a picture, its recipe still carries A and B beneath it.
std::optional<PsdLayerSource> LayerPrefixes::next() {
    if (first_) {
        std::optional<PsdLayerSource> out = std::move(first_);
        // A moved-from optional still holds a value, so without the reset each later call would
        // take this branch again.
        first_.reset();
        return out;
    }
    const std::vector<Layer>& layers = source_.layers;
    while (position_ < layers.size() && !visible(layers[position_])) ++position_;
    if (position_ >= layers.size()) return std::nullopt;
    const std::size_t i = position_++;
    const Layer& layer = layers[i];

    Recipe under = source_;
    under.layers.assign(layers.begin(), layers.begin() + static_cast<std::ptrdiff_t>(i));
    // Opacity, blend mode and mask are neutralised because they are handed on separately below;
    // left in, they would be in the pixels as well.
    Layer top = layer;
    top.opacity = 100;
    top.blend = BlendMode::Normal;
    top.mask.reset();

    PsdLayerSource out;
    out.name = layer_name(layer.name);
    out.opacity = layer.opacity;
    out.picture = layer.kind == LayerKind::Image;
    out.blend = static_cast<std::uint8_t>(layer.blend);
    if (out.picture) {
        out.recipe = source_;
        out.recipe.layers = {std::move(top)};
    } else {
        // Copied, not moved: the mask below still needs the recipe without this layer.
        out.recipe = under;
        out.recipe.layers.push_back(std::move(top));
    }
    // A mask without nodes counts as no mask.
    if (layer.mask && !layer.mask->nodes.empty()) out.mask.emplace(std::move(under), *layer.mask);
    return out;
}

// Without a visible layer the plan is empty: there is no background entry either.
std::vector<PsdLayerPlan> layer_plan(const Recipe& recipe) {
    if (std::ranges::none_of(recipe.layers, visible)) return {};
    PsdLayerSource background;
    background.name = "Background";
    background.recipe = recipe;
    background.recipe.layers.clear();
    LayerPrefixes prefixes(std::move(background), recipe);
    std::vector<PsdLayerPlan> plan;
    while (auto item = prefixes.next()) plan.push_back(std::move(*item));
    return plan;
}

// Returns a copy of the recipe with a fill layer at index 0, beneath all the others;
// Underlays::make puts the fill's asset in the cache.
Recipe with_underlay(const Recipe& recipe, std::string_view asset, std::uint32_t width, std::uint32_t height) {
    Layer fill;
    fill.id = "fill-" + std::string(asset);
    // A placed picture: a layer of kind photo would show the photo itself, not the underlay.
    fill.kind = LayerKind::Image;
    fill.asset = std::string(asset);
    fill.enabled = true;
    fill.opacity = 100;
    fill.blend = BlendMode::Normal;
    fill.x = 0.5f;
    fill.y = 0.5f;
    fill.rotate = 0;
    const float w = static_cast<float>(std::max<std::uint32_t>(width, 1));
    const float h = static_cast<float>(std::max<std::uint32_t>(height, 1));
    // Grows with the aspect ratio: 3000 by 2000 gives 2 * 3000 / 2000 = 3, a square gives 2. Sides
    // of at least 1 rule out a division by zero.
    fill.scale = 2.0f * std::max(w, h) / std::min(w, h);
    Recipe out = recipe;
    out.layers.insert(out.layers.begin(), std::move(fill));
    return out;
}

// Recovers colour and alpha from the same picture over white and over black, writing the result
// into black. Opaque pixels agree in both; clear ones differ by the full white level, which must
// not be zero. With level 1, white 0.75 and black 0.25 in each channel, the spread is 1.5, alpha
// 0.5 and colour 0.25 * 2 = 0.5, stored as about 0.735 once encoded.
void unmatte(std::span<const float> white, std::span<float> black, const std::array<float, 3>& level) {
    const std::size_t count = std::min(white.size(), black.size()) / 4;
    for (std::size_t i = 0; i < count; ++i) {
        const float* w = white.data() + i * 4;
        float* k = black.data() + i * 4;
        const float spread = (w[0] - k[0]) / level[0] + (w[1] - k[1]) / level[1] + (w[2] - k[2]) / level[2];
        const float alpha = std::clamp(1.0f - spread / 3.0f, 0.0f, 1.0f);
        // Over black the colour comes out multiplied by alpha; this undoes it, and the floor
        // avoids dividing by almost nothing.
        const float m = alpha > kAlphaFloor ? 1.0f / alpha : 0.0f;
        for (int c = 0; c < 3; ++c) k[c] = srgb_encode(std::clamp(k[c] * m, 0.0f, 1.0f));
        k[3] = alpha < kAlphaFloor ? 0.0f : alpha;
    }
}

std::expected<std::vector<PsdLayerRender>, std::string> render_layers(
    engine::Engine& engine, const engine::RenderTarget& source, bool hdr, const Recipe& recipe,
    engine::GpuAssetCache& cache, std::uint32_t width, std::uint32_t height, ColorSpace space, bool sixteen,
    std::uint32_t full_long_side) {
    const std::vector<PsdLayerPlan> plan = layer_plan(recipe);
    return render_layer_list(engine, source, hdr, recipe, cache, width, height, space, sixteen, plan, full_long_side);
}

// Renders the plan's entries in order. The first failed render ends the run with its message and
// no partial result; an empty plan gives an empty list.
std::expected<std::vector<PsdLayerRender>, std::string> render_layer_list(
    engine::Engine& engine, const engine::RenderTarget& source, bool hdr, const Recipe& recipe,
    engine::GpuAssetCache& cache, std::uint32_t width, std::uint32_t height, ColorSpace space, bool sixteen,
    std::span<const PsdLayerPlan> plan, std::uint32_t full_long_side) {
    engine::RenderOptions options;
    options.width = width;
    options.height = height;
    options.full_long_side = full_long_side;
    options.color_space = static_cast<std::uint8_t>(space);
    const Renderer render{engine, source, hdr, cache, options};

    Underlays underlays{cache};
    std::array<float, 3> white_level{1, 1, 1};
    // Only pictures need the underlays and the white level, so a plan without them skips the
    // uploads and the extra render.
    if (std::ranges::any_of(plan, &PsdLayerPlan::picture)) {
        underlays.make(engine);
        Recipe bare = recipe;
        bare.layers.clear();
        engine::RenderOptions small = options;
        small.width = small.height = kWhiteLevelSide;
        // Measures what the recipe, stripped of its layers, makes of the white underlay, since
        // unmatte needs to know how bright that comes out.
        auto white = render(with_underlay(bare, kWhiteUnderlay, kWhiteLevelSide, kWhiteLevelSide),
                            gpu::TextureFormat::Rgba32Float, true, small);
        if (!white) return std::unexpected(white.error());
        if (white->pixels.size() >= 3) {
            // Held at 0.5 or more because unmatte divides by it.
            for (int c = 0; c < 3; ++c) white_level[c] = std::max(white->pixels[c], 0.5f);
        }
    }

    std::vector<PsdLayerRender> out;
    for (const PsdLayerPlan& entry : plan) {
        std::expected<Rendered, std::string> layer;
        if (entry.picture) {
            // Pictures are rendered as floats whatever sixteen says, as unmatte works on the
            // difference between the two results.
            layer = render(with_underlay(entry.recipe, kBlackUnderlay, width, height), gpu::TextureFormat::Rgba32Float, true);
            if (!layer) return std::unexpected(layer.error());
            auto over_white =
                render(with_underlay(entry.recipe, kWhiteUnderlay, width, height), gpu::TextureFormat::Rgba32Float, true);
            if (!over_white) return std::unexpected(over_white.error());
            unmatte(over_white->pixels, layer->pixels, white_level);
        } else {
            layer = render(entry.recipe, sixteen ? gpu::TextureFormat::Rgba32Float : gpu::TextureFormat::Rgba8Unorm, false);
            if (!layer) return std::unexpected(layer.error());
            // These pixels already include what lies beneath the layer, so only a mask may make
            // them transparent.
            for (std::size_t a = 3; a < layer->pixels.size(); a += 4) layer->pixels[a] = 1.0f;
        }
        if (entry.mask) {
            engine::RenderOptions shown = options;
            shown.mask_overlay = true;
            shown.overlay_mask = entry.mask->second;
            shown.overlay_style = 3;  // every pixel the mask value
            // Drawn from the recipe beneath the layer with the same width and height options, as
            // apply_mask pairs pixels by index.
            auto mask = render(entry.mask->first, gpu::TextureFormat::Rgba8Unorm, false, shown);
            if (!mask) return std::unexpected(mask.error());
            apply_mask(layer->pixels, mask->pixels);
        }
        PsdLayerRender r;
        r.name = entry.name;
        r.pixels = std::move(layer->pixels);
        r.width = layer->width;
        r.height = layer->height;
        r.opacity = entry.opacity;
        r.blend = entry.blend;
        r.visible = true;
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace vantorel::ui::psd_layers
