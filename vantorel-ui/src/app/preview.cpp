/*
 * Renders the open photo for display and keeps small pixel copies of it in memory.
 * App::render_preview does nothing until preview_dirty is set and the source texture belongs to
 * the open photo; it then draws the picture, the unedited half of a side-by-side view, and a small
 * copy for the histogram. That copy stays in preview_copies, where App::suggested_looks measures
 * it, next to an unedited one made once per photo. The preview functions choose the sizes, and
 * keep_shown hands the finished renders to the texture registry.
 */
#include "vantorel/ui/app/preview.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "vantorel/engine/limits.hpp"
#include "vantorel/ui/app/app.hpp"

namespace vantorel::ui {

namespace preview {

namespace {

// Rounded halves away from zero, at least 1.
std::uint32_t side(double v) { return static_cast<std::uint32_t>(std::max(std::round(v), 1.0)); }

}  // namespace

Size canvas_size(std::uint32_t width, std::uint32_t height, const Geometry& geometry, bool fitted) {
    const bool turned = geometry.quarter % 2 == 1;
    // Crop fractions apply to the picture after its quarter turns, so the sides swap first: 6000 x
    // 4000 with one turn and a crop of 0.5 by 1 gives 2000 x 6000 before the size limit.
    const double w = turned ? height : width, h = turned ? width : height;
    const std::uint32_t w0 = side(geometry.crop[2] * w), h0 = side(geometry.crop[3] * h);
    return engine::limits::fitted_size(w0, h0, fitted ? kFittedSide : kZoomedSide);
}

Size histogram_size(Size canvas) { return engine::limits::fitted_size(canvas.first, canvas.second, kSmallSide); }

Size unedited_size(std::uint32_t width, std::uint32_t height) {
    const auto [w, h] = engine::limits::fitted_size(width, height, kSmallSide);
    // Each side is raised on its own, so a very narrow picture may lose its proportions here.
    return {std::max(w, kUneditedMinSide), std::max(h, kUneditedMinSide)};
}

}  // namespace preview

namespace {

constexpr const char* kDisplayName = "preview-display";
constexpr const char* kBeforeName = "preview-before";
constexpr gpu::TextureFormat kDisplayFormat = gpu::TextureFormat::Rgba8Unorm;

// Keeps the render under its name: a first registration, afterwards the same id re-pointed.
void keep_shown(std::optional<ShownTexture>& slot, gui::TextureRegistry& textures, const char* name,
                engine::RenderTarget render, std::int64_t photo) {
    // Registered while the slot still holds the old render, so the id points to the new texture
    // before the old one is let go.
    const ImTextureID id = textures.add(name, render.texture);
    // Read before the render is moved into the slot.
    const std::uint32_t w = render.width, h = render.height;
    slot = ShownTexture{std::move(render), id, photo, w, h};
}

}  // namespace

void PreviewCopies::render_unedited(engine::Engine& engine, const engine::RenderTarget& source, std::uint8_t flag,
                                    const engine::GpuAssetCache& assets, bool has_source, std::int64_t photo) {
    if (!has_source || unedited_photo == photo) return;
    const auto [w, h] = preview::unedited_size(source.width, source.height);
    engine::RenderOptions o;
    o.width = w;
    o.height = h;
    o.plain = true;
    // An empty recipe makes the result independent of edits and crop, which is why one render per
    // photo is enough.
    const engine::RenderTarget out = engine.render(source, flag == 1, Recipe(), assets, o, kDisplayFormat, false);
    auto pixels = engine.read_texture(out, 4);
    // unedited_photo is set only at the end, so after a failed read the old copy stays whole and
    // the next render tries again.
    if (!pixels) return;
    unedited_pixels = std::move(*pixels);
    unedited_width = out.width;
    unedited_height = out.height;
    unedited_source_flag = flag;
    unedited_photo = photo;
}

void App::render_preview(gui::TextureRegistry& textures) {
    // The overlay follows the mask target before the render: a change of the frame before (a panel's,
    // an undo) renders once, with its own mask.
    sync_mask_overlay();
    // Only the open photo's picture: a source still showing the previous photo waits.
    if (!preview_dirty || !source_texture || !engine || !source_photo || source_photo != open_photo_id) return;
    const std::int64_t photo = *source_photo;
    const bool before = before_toggle || backslash_held;
    const auto start = std::chrono::steady_clock::now();

    Geometry geometry = recipe.geometry;
    // While cropping the whole frame shows, for the crop frame to be drawn over it.
    if (crop_active) geometry.crop = {0, 0, 1, 1};
    const auto [w, h] = preview::canvas_size(source_texture->width, source_texture->height, geometry, fit);
    std::uint32_t full_long_side = 0;
    if (shown_picture)
        full_long_side = std::max(shown_picture->second->source_width, shown_picture->second->source_height);
    const bool scene_referred = source_flag == 1;

    engine::RenderOptions main;
    main.width = w;
    main.height = h;
    main.geometry = geometry;
    main.full_long_side = full_long_side;
    main.plain = before;
    // With the plain picture showing there is no edited side to split against.
    if (compare_mode == CompareMode::Split && !before) main.before_split = edit.split;
    main.mask_overlay = mask_overlay;
    if (overlay) {
        main.overlay_mask = overlay->mask;
        main.overlay_style = static_cast<std::uint8_t>(overlay->style);  // the engine's byte: the same order
        main.overlay_color = overlay->color;
    }
    const Recipe& shown_recipe = preset_preview ? preset_preview->recipe : recipe;
    engine::RenderTarget display =
        engine->render(*source_texture, scene_referred, shown_recipe, asset_cache, main, kDisplayFormat, false);

    // The side-by-side view's unedited half.
    if (compare_mode == CompareMode::Side && !before) {
        // Copied from the main options so both halves share size and geometry; the split and the
        // mask overlays are then taken out.
        engine::RenderOptions side = main;
        side.plain = true;
        side.before_split.reset();
        side.mask_overlay = false;
        side.overlay_mask.reset();
        keep_shown(before_texture, textures, kBeforeName,
                   engine->render(*source_texture, scene_referred, recipe, asset_cache, side, kDisplayFormat, false),
                   photo);
    }
    // Taken before the histogram's render and read-back, so it covers only the pictures shown.
    render_ms = static_cast<float>(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());

    // The histogram follows the open recipe, never the hover preview.
    const auto [hw, hh] = preview::histogram_size({w, h});
    // Split and mask overlay are left unset, so their pixels do not count in the histogram.
    engine::RenderOptions small;
    small.width = hw;
    small.height = hh;
    small.geometry = geometry;
    small.full_long_side = full_long_side;
    small.plain = before;
    const engine::RenderTarget copy =
        engine->render(*source_texture, scene_referred, recipe, asset_cache, small, kDisplayFormat, false);
    // If the read fails, the previous histogram and pixels stay. The histogram is computed before
    // the pixels are moved away.
    if (auto pixels = engine->read_texture(copy, 4)) {
        histogram = engine::Histogram::from_rgba8(*pixels);
        preview_copies.preview_pixels = std::move(*pixels);
        preview_copies.preview_width = copy.width;
        preview_copies.preview_height = copy.height;
    }

    preview_copies.render_unedited(*engine, *source_texture, source_flag, asset_cache, true, photo);
    keep_shown(display_texture, textures, kDisplayName, std::move(display), photo);
    // Cleared only here: the early return leaves it set, so a change made while the source is
    // still loading is drawn once it arrives.
    preview_dirty = false;
}

}  // namespace vantorel::ui
