/*
 * Draws a source picture and its recipe into a finished display texture by recording GPU passes.
 * Both forms of Engine::render lead to render_from, which frames the source, gathers the side
 * inputs that the active edits and masks sample, applies the edits, composites the layers, then
 * draws the output and, if asked, a mask overlay. Side inputs are made on the uncropped source, so
 * they are warped into the output frame before the edits run. Working targets come from the
 * engine's pool and go back through recycle, and the counting begun at the start of a render has
 * to be ended before it returns.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "shaders.hpp"
#include "vantorel/contract/tools.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/geometry.hpp"
#include "vantorel/engine/limits.hpp"
#include "vantorel/engine/render.hpp"

namespace vantorel::engine {

namespace {

constexpr auto kWorking = gpu::TextureFormat::Rgba16Float;
constexpr std::array<float, 3> kOverlayColor{224.0f / 255.0f, 90.0f / 255.0f, 90.0f / 255.0f};

// Half away from zero, within the u32 range.
std::uint32_t round_side(double v) {
    const double r = std::round(v);
    // Written as a negation so that NaN, which fails r > 0, also gives 0 and never reaches the
    // cast.
    if (!(r > 0)) return 0;
    // Casting a double beyond the u32 range is undefined, so larger values and infinity stop at
    // the maximum.
    if (r >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(r);
}

// Whole pixels covered by a fraction of a side, never under 1, because render_frame divides by the
// result. Half of 4001 is 2000.5 and gives 2001; a fraction of 0 gives 1.
float side_in_pixels(float fraction, std::uint32_t side) {
    const double v = std::round(static_cast<double>(fraction) * side);
    return v >= 1.0 ? static_cast<float>(v) : 1.0f;
}

// The output pass with only the branches a render takes compiled in: the camera-profile table and
// the before split. Its label tells the pipelines apart.
struct OutputShader {
    std::string_view label;
    std::string_view source;
};

// Picks one of four variants by a two-bit index, bit 0 for the profile and bit 1 for the split, so
// a split alone is entry 2, "+split". Both tables must keep that order. They are static, so the
// returned views stay valid after the call.
OutputShader output_shader(bool profile, bool split) {
    static const std::array<std::string, 4> sources = [] {
        std::array<std::string, 4> made;
        for (std::size_t i = 0; i < made.size(); ++i) {
            if (i & 1) made[i].append("#define OUTPUT_PROFILE\n");
            if (i & 2) made[i].append("#define OUTPUT_SPLIT\n");
            // The defines go in front of the shader text, since the preprocessor has to meet them
            // before the branches they switch.
            made[i].append(shaders::output());
        }
        return made;
    }();
    static constexpr std::array<std::string_view, 4> suffixes{"", "+profile", "+split", "+profile+split"};
    const std::size_t i = (profile ? 1 : 0) | (split ? 2 : 0);
    return {suffixes[i], sources[i]};
}

}  // namespace

// Packs the geometry uniforms and works out how large the output is against the cropped
// full-resolution picture. A 6000 x 4000 source, uncropped and drawn at 1500 x 1000, gives 1500 /
// 6000 = 0.25. A 3000 x 2000 preview of it with full_long_side 6000 gives 1500 / 3000 * 0.5, again
// 0.25, so both report the same scale.
RenderFrame render_frame(const Geometry& g, std::uint32_t sw, std::uint32_t sh, std::uint32_t w, std::uint32_t h,
                         std::uint32_t full_long_side) {
    const bool odd = g.quarter % 2 == 1;
    // The crop fractions refer to the turned picture, so an odd quarter turn exchanges the sides
    // they are multiplied by.
    const std::uint32_t tw = odd ? sh : sw;
    const std::uint32_t th = odd ? sw : sh;
    const float crop_long = std::max(side_in_pixels(g.crop[2], tw), side_in_pixels(g.crop[3], th));
    const std::uint32_t long_side = std::max(sw, sh);
    // Below 1 only for a source reduced from a larger original; a full_long_side of 0 leaves it at
    // 1 and is never divided by.
    const float r = long_side < full_long_side ? static_cast<float>(long_side) / static_cast<float>(full_long_side)
                                               : 1.0f;
    return {uniforms::pack_geometry(g, sw, sh, w, h), std::min(1.0f, static_cast<float>(std::max(w, h)) / crop_long * r)};
}

namespace {

bool has_nodes(const std::optional<Mask>& mask) { return mask && !mask->nodes.empty(); }

// The planes, object masks and AI gain pictures that the render's edits and masks sample, all
// made on the uncropped source.
struct SourceFramed {
    std::vector<std::uint8_t> planes;
    std::vector<std::string> objects;
    std::vector<std::string> results;

    // Entries stay unique because frame_assets draws one warp pass for each.
    void add_plane(std::uint8_t kind) {
        if (std::find(planes.begin(), planes.end(), kind) == planes.end()) planes.push_back(kind);
    }
    static void add_name(std::vector<std::string>& list, std::string_view name) {
        if (std::find(list.begin(), list.end(), name) == list.end()) list.emplace_back(name);
    }
    void add(const Mask& mask) {
        for (const MaskNode& node : mask.nodes) {
            if (!node.enabled) continue;
            // Depth uses plane kind 0, in the same key space as the AiTarget values cast to a byte
            // below.
            if (std::holds_alternative<MaskShape::Depth>(node.shape.shape)) add_plane(0);
            if (const auto* ai = std::get_if<MaskShape::Ai>(&node.shape.shape)) add_plane(static_cast<std::uint8_t>(ai->target));
            if (const auto* object = std::get_if<MaskShape::Object>(&node.shape.shape))
                if (!object->asset.empty()) add_name(objects, object->asset);
        }
    }
    void add(const Edit& edit) {
        // An edit that is off or neutral adds nothing, not even the planes its mask would read.
        if (!edit.enabled || tools::is_neutral(edit.tool, edit.params)) return;
        if (const ToolSpec* spec = tools::find(edit.tool))
            for (const AiTarget t : spec->needs) add_plane(static_cast<std::uint8_t>(t));
        if (edit.tool == "sunrays") add_plane(static_cast<std::uint8_t>(AiTarget::Person));  // without a subject plane
        // Read beside the tool's own plane: the face's slim hold, the body's fallback.
        if (edit.tool == "face" && param_f32(edit.params, "slim", 0) != 0) {
            add_plane(static_cast<std::uint8_t>(AiTarget::Person));
            add_plane(static_cast<std::uint8_t>(AiTarget::Subject));
        }
        // The portrait chains' stand-in for a missing subject plane.
        if (edit.tool == "studio" || edit.tool == "background" || edit.tool == "bokeh")
            add_plane(static_cast<std::uint8_t>(AiTarget::Person));
        if (edit.tool == "body") add_plane(static_cast<std::uint8_t>(AiTarget::Subject));
        // An empty result name is recorded too; frame_assets later resolves it through the name
        // kept for that case.
        if (edit.tool == "restore" || edit.tool == "aidenoise" || edit.tool == "aisharpen")
            add_name(results, param_str(edit.params, "result", ""));
        if (edit.mask) add(*edit.mask);
    }
};

// The mask the overlay shows: the given one, else the first edit's or layer's mask with nodes.
const Mask* overlay_mask_of(const Recipe& recipe, const RenderOptions& options) {
    // A given mask without nodes means no overlay; it does not fall back to the recipe's masks.
    // The returned pointer refers into options or recipe, so both must outlive its use.
    if (options.overlay_mask) return options.overlay_mask->nodes.empty() ? nullptr : &*options.overlay_mask;
    for (const Edit& edit : recipe.edits)
        if (has_nodes(edit.mask)) return &*edit.mask;
    for (const Layer& layer : recipe.layers)
        if (has_nodes(layer.mask)) return &*layer.mask;
    return nullptr;
}

// Null means there is nothing to draw: composite_layer then hands the photo back unchanged, and
// early_look_layer passes the layer over.
const RenderTarget* layer_picture(const Layer& layer, const GpuAssetCache& assets) {
    return layer.asset ? assets.picture(asset_kind::overlay, *layer.asset) : nullptr;
}

// The layer before which a scene-referred photo gets its look, so layers blend over the looked
// photo: the first enabled, visible image layer whose picture is resident.
std::optional<std::size_t> early_look_layer(const Recipe& recipe, const GpuAssetCache& assets) {
    if (assets.overlays.empty()) return std::nullopt;
    for (std::size_t i = 0; i < recipe.layers.size(); ++i) {
        const Layer& l = recipe.layers[i];
        if (l.enabled && l.opacity > 0 && l.kind == LayerKind::Image && layer_picture(l, assets)) return i;
    }
    return std::nullopt;
}

// The camera profile's table when the recipe names a resident one of at least two entries a side.
const LutTexture* profile_table(const Recipe& recipe, const GpuAssetCache& assets) {
    if (!recipe.profileAsset) return nullptr;
    const LutTexture* t = assets.table(asset_kind::camera_profile, *recipe.profileAsset);
    return t && t->n >= 2 ? t : nullptr;
}

// The fourth value of each row stays 0, unlike raw_look, which sets the first row's to 1.
void set_rows(PassUniforms& u, const output::Matrix& m) {
    u.p0 = {m[0][0], m[0][1], m[0][2], 0};
    u.p1 = {m[1][0], m[1][1], m[1][2], 0};
    u.p2 = {m[2][0], m[2][1], m[2][2], 0};
}

// The side inputs as the render's edits see them: planes, object masks and gain pictures warped
// into the output frame, face points placed on the output; everything else shared.
struct FrameAssets {
    // Holds second handles to the warped textures, while `warped` keeps the targets that must be
    // recycled once no pass needs the view.
    GpuAssetCache view;
    std::vector<RenderTarget> warped;
};

// Starts from a share of the assets and replaces just the entries named in `used`; a name or kind
// with no entry in the assets is skipped. The caller recycles `warped` after the last pass that
// reads the view.
FrameAssets frame_assets(Engine& engine, gpu::CommandEncoder& encoder, const GpuAssetCache& assets,
                                const SourceFramed& used, const Geometry& g, const PassUniforms& geometry,
                                std::uint32_t sw, std::uint32_t sh, std::uint32_t w, std::uint32_t h) {
    FrameAssets frame{assets.share(), {}};
    // At the output's aspect, no finer than the texture itself.
    const auto warp = [&](const RenderTarget& texture) {
        // For a plane 1024 texels long and an output of 4000 x 3000 the scale is 0.256, which
        // gives a 1024 x 768 warp. A plane longer than the output is warped at the output's own
        // size.
        const double scale = std::min(1.0, static_cast<double>(std::max(texture.width, texture.height)) /
                                               static_cast<double>(std::max(w, h)));
        const std::uint32_t ww = std::max(round_side(w * scale), 1u);
        const std::uint32_t wh = std::max(round_side(h * scale), 1u);
        RenderTarget out = engine.target(ww, wh, texture.format);
        // The picture's own geometry with just the size replaced, so the warped input lines up
        // with the picture.
        PassUniforms u = geometry;
        u.size = {static_cast<float>(ww), static_cast<float>(wh), 1.0f / static_cast<float>(ww), 1.0f / static_cast<float>(wh)};
        engine.run_pass(encoder, "fetch_geo", shaders::fetch_geo(), out, texture, nullptr, nullptr, nullptr, u);
        RenderTarget shared{out.texture, out.view, out.width, out.height, out.format};
        frame.warped.push_back(std::move(out));
        return shared;
    };
    for (const std::uint8_t kind : used.planes)
        if (const auto it = assets.planes.find(kind); it != assets.planes.end()) {
            frame.view.planes[kind] = warp(it->second);
            // The unwarped plane stays available under the same kind, and geo_uniforms below
            // carries the geometry that the warp used.
            frame.view.source_planes[kind] = {it->second.texture, it->second.view, it->second.width,
                                              it->second.height, it->second.format};
        }
    frame.view.geo_uniforms = geometry;
    for (const std::string& name : used.objects)
        if (const auto it = assets.overlays.find(name); it != assets.overlays.end()) frame.view.overlays[name] = warp(it->second);
    for (const std::string& name : used.results) {
        // An empty name stands for the one recorded in empty_names for AI results; when none is
        // recorded, there is nothing to warp.
        const std::optional<std::string> key =
            name.empty() ? assets.empty_names[asset_kind::ai_result] : std::optional<std::string>(name);
        if (!key) continue;
        if (const auto it = assets.results.find(*key); it != assets.results.end()) frame.view.results[*key] = warp(it->second);
    }
    if (frame.view.faces)
        for (auto& face : *frame.view.faces)
            for (auto& point : face) point = geometry::to_output(g, sw, sh, point);
    return frame;
}

}  // namespace

// Runs the output shader with an identity matrix into a working target, so the look and the camera
// profile are applied without a change of colour space. It consumes the input and returns a new
// target of the same size.
RenderTarget Engine::raw_look(gpu::CommandEncoder& encoder, RenderTarget input, const Recipe& recipe,
                              const GpuAssetCache& assets) {
    const LutTexture* profile = profile_table(recipe, assets);
    PassUniforms u;
    u.p0 = {1, 0, 0, 1};
    u.p1 = {0, 1, 0, 0};
    u.p2 = {0, 0, 1, 0};
    u.p3 = output::look(recipe.profile);
    // Same slots as in render_from: no clipping display, -1 for no split, no HDR, and the table's
    // side or 0 without a table.
    u.flags = {0, -1, 0, profile ? static_cast<float>(profile->n) : 0.0f};
    RenderTarget out = target(input.width, input.height, kWorking);
    const OutputShader shader = output_shader(profile != nullptr, false);
    run_pass(encoder, std::string("raw_look").append(shader.label), shader.source, out, input, nullptr,
             profile ? &profile->texture : nullptr, nullptr, u);
    // The pool may hand this target out again before the encoder is submitted. Passes run in the
    // order recorded, so a later write still follows this read.
    recycle(std::move(input));
    return out;
}

// Borrows the source: the null pointer tells render_from that it must neither move from it nor
// release it.
RenderTarget Engine::render(const RenderTarget& source, bool scene_referred, const Recipe& recipe,
                            const GpuAssetCache& assets, const RenderOptions& options, gpu::TextureFormat format,
                            bool hdr, RenderTarget display) {
    return render_from(source, nullptr, scene_referred, recipe, assets, options, format, hdr, std::move(display));
}

RenderTarget Engine::render(RenderTarget&& source, bool scene_referred, const Recipe& recipe,
                            const GpuAssetCache& assets, const RenderOptions& options, gpu::TextureFormat format,
                            bool hdr, RenderTarget display) {
    // The local keeps the texture alive, and its address lets render_from release it as soon as
    // the framing pass no longer needs it.
    RenderTarget taken = std::move(source);
    return render_from(taken, &taken, scene_referred, recipe, assets, options, format, hdr, std::move(display));
}

// `source` and `taken` name the same target when the render owns its source, so the source's sizes
// are read before anything is moved or cleared. `reuse` becomes the display texture if it fits;
// otherwise a new one is made.
RenderTarget Engine::render_from(const RenderTarget& source, RenderTarget* taken, bool scene_referred,
                                 const Recipe& recipe, const GpuAssetCache& assets, const RenderOptions& options,
                                 gpu::TextureFormat format, bool hdr, RenderTarget reuse) {
    const auto [w, h] = limits::fitted_size(options.width, options.height, device_->limits().max_texture_dimension_2d);
    gpu::CommandEncoder encoder = device_->create_command_encoder("vantorel-render");

    const Geometry& g = options.geometry ? *options.geometry : recipe.geometry;
    const std::uint32_t sw = source.width;
    const std::uint32_t sh = source.height;
    const RenderFrame framing = render_frame(g, sw, sh, w, h, options.full_long_side);
    const bool full_source = sw == w && sh == h;
    // The counts cover textures of the output's size, so the source enters them only when it has
    // that size.
    begin_counting(w, h, full_source ? 1 : 0);
    // A render that takes its source is an export's: it holds no more than its passes need.
    lean_encoder_ = taken ? &encoder : nullptr;
    // Without geometry the source is the working picture itself (unless it is a pool target, which
    // the pool must not take back while its owner holds it); else the geometry pass draws it.
    RenderTarget d;
    if (g == Geometry{} && full_source && source.format == kWorking && (taken || !poolable(source))) {
        // For a borrowed source this is a second handle to the same texture. It lacks the pool's
        // label, so recycling it later just drops the handle.
        d = taken ? std::move(*taken) : RenderTarget{source.texture, source.view, sw, sh, source.format};
        // Taken, it is counted as a working target is: it goes once the passes that read it are submitted.
        if (taken) {
            // This branch requires full_source, so the count began at 1 and cannot wrap below 0.
            --counted_fixed_;
            counted_held_.push_back(d.texture.serial());
        }
    } else {
        d = target(w, h, kWorking);
        run_pass(encoder, "fetch_geo", shaders::fetch_geo(), d, source, nullptr, nullptr, nullptr, framing.geometry);
        if (taken) {
            // The recorded pass holds the texture until it is submitted.
            queue_->submit(encoder.finish());
            // Assigned in place because lean_encoder_ points at this variable, and
            // free_idle_targets submits and replaces the encoder through that pointer.
            encoder = device_->create_command_encoder("vantorel-render");
            *taken = {};
            if (full_source) --counted_fixed_;
        }
    }

    std::optional<RenderTarget> before;
    if (options.before_split) {
        // Copied now because the edits consume d, and the split needs the framed picture as it was
        // before them.
        before = target(w, h, kWorking);
        run_pass(encoder, "copy", shaders::copy(), *before, d, nullptr, nullptr, nullptr, {});
    }

    SourceFramed used;
    // A plain render applies no edits or layers and so needs none of their inputs; an overlay mask
    // is still added below.
    if (!options.plain) {
        for (const Edit& edit : recipe.edits) used.add(edit);
        for (const Layer& layer : recipe.layers) {
            // Must match the test in composite_layer: a layer drawn there but skipped here would
            // find its planes still in the source's frame.
            if (!layer.enabled || !(layer.opacity > 0)) continue;
            for (const Edit& edit : layer.edits) used.add(edit);
            if (layer.mask) used.add(*layer.mask);
        }
    }
    const Mask* overlay = options.mask_overlay ? overlay_mask_of(recipe, options) : nullptr;
    if (overlay) used.add(*overlay);
    FrameAssets frame = frame_assets(*this, encoder, assets, used, g, framing.geometry, sw, sh, w, h);

    const std::optional<std::size_t> early =
        scene_referred && !options.plain && !recipe.layers.empty() ? early_look_layer(recipe, assets) : std::nullopt;
    // The output pass leaves out the look when it was applied early, so the untouched half of the
    // split has to receive it here as well.
    if (early && before) before = raw_look(encoder, std::move(*before), recipe, assets);

    // The last per-pixel edits are drawn by the output pass when nothing reads the picture between.
    const bool fold = !options.plain && recipe.layers.empty() && !overlay && !early;
    // Stays empty unless the edits may be folded; an empty run selects the plain output pass
    // further down.
    PixelRun tail;
    if (!options.plain) {
        d = apply_edits(encoder, std::move(d), recipe.edits, frame.view, framing, fold ? &tail : nullptr);
        for (std::size_t i = 0; i < recipe.layers.size(); ++i) {
            // With early equal to 2, layers 0 and 1 blend with the scene-referred photo, then the
            // look is applied, then layer 2 goes on top.
            if (early && *early == i) d = raw_look(encoder, std::move(d), recipe, assets);
            d = composite_layer(encoder, std::move(d), recipe.layers[i], assets, frame.view, framing);
        }
    }

    std::optional<RenderTarget> mask;
    // Rendered against the finished picture, before d is recycled.
    if (overlay) mask = render_mask(encoder, d, *overlay, frame.view);

    // These carry a label of their own, so recycle never puts a texture the caller receives into
    // the pool.
    const auto display_target = [&] { return drawable_target("vantorel-display", w, h, format); };
    // The offered texture must match in size and format and allow drawing; one created just for
    // sampling and uploads does not qualify.
    const bool reusable = reuse.texture.valid() && reuse.width == w && reuse.height == h && reuse.format == format &&
                          (reuse.texture.usage() & gpu::texture_usage::render_attachment) != 0;
    // A new output-sized texture is about to be created, so a lean render first lets go of idle
    // and dropped ones to keep the peak down.
    if (!reusable && lean_encoder_) free_idle_targets(true);
    RenderTarget display = reusable ? std::move(reuse) : display_target();
    ++counted_fixed_;
    note_peak();

    const bool look = scene_referred && !early;
    const LutTexture* profile = look ? profile_table(recipe, assets) : nullptr;
    PassUniforms u;
    set_rows(u, output::matrix(options.color_space));
    u.p3 = output::look(recipe.profile);
    // Zeroes the look's first value, so that a picture already through raw_look does not get the
    // look twice.
    if (!look) u.p3[0] = 0;
    // A split position of 0 is a real value, so -1 is what marks its absence.
    u.flags = {options.clipping ? 1.0f : 0.0f, options.before_split ? *options.before_split : -1.0f, hdr ? 1.0f : 0.0f,
               profile ? static_cast<float>(profile->n) : 0.0f};
    // A run whose leading tool has textures needs the output's own t_aux1 and t_aux2 free.
    if (!tail.blocks.empty() && (tail.aux[0] || tail.aux[1]) && (before || profile)) {
        d = draw_pixel_run(encoder, std::move(d), tail);
        // Emptied so that the test below takes the plain output pass.
        tail = {};
    }
    const OutputShader shader = output_shader(profile != nullptr, before.has_value());
    if (tail.blocks.empty()) {
        run_pass(encoder, std::string("output").append(shader.label), shader.source, display, d, before ? &*before : nullptr,
                 profile ? &profile->texture : nullptr, nullptr, u);
    } else {
        std::string source = std::move(tail.functions);
        source.append("#define EDITS(c) ");
        // Calls are nested so that the first edit is innermost. Calls a and b give b(a((c), v.uv),
        // v.uv): names are written in reverse, then each call is closed with its second argument.
        for (auto it = tail.calls.rbegin(); it != tail.calls.rend(); ++it) source.append(*it).append("(");
        source.append("(c)");
        for (std::size_t i = 0; i < tail.calls.size(); ++i) source.append(", v.uv)");
        source.append("\n").append(shader.source);
        // The run's texture wins over the output's own. The two never compete, as a run with
        // textures was drawn separately above when a split or profile exists.
        const auto aux = [&](std::size_t k, const RenderTarget* own) { return tail.aux[k] ? &*tail.aux[k] : own; };
        run_fused_pass(encoder, "output+" + tail.label + std::string(shader.label), source, display, d,
                       aux(0, before ? &*before : nullptr),
                       aux(1, profile ? &profile->texture : nullptr), u, tail.blocks);
        // The run's resources go back only after the fused pass that reads them is recorded.
        recycle_run(tail);
    }
    if (before) recycle(std::move(*before));

    if (mask) {
        // The overlay pass samples the display picture, so it needs a second texture to draw into;
        // both count towards the peak.
        RenderTarget shown = display_target();
        ++counted_fixed_;
        note_peak();
        PassUniforms m;
        const auto colour = options.overlay_color.value_or(kOverlayColor);
        m.p0 = {colour[0], colour[1], colour[2], static_cast<float>(options.overlay_style)};
        run_pass(encoder, "mask_overlay", shaders::mask_overlay(), shown, display, &*mask, nullptr, nullptr, m);
        display = std::move(shown);
        recycle(std::move(*mask));
    }
    recycle(std::move(d));
    // Emptied first, so that the view keeps no handles to targets the pool may hand out again.
    frame.view = {};
    for (RenderTarget& t : frame.warped) recycle(std::move(t));
    queue_->submit(encoder.finish());
    // It points at the local encoder and would dangle after the return.
    lean_encoder_ = nullptr;
    end_counting();
    return display;
}

// Builds the layer's picture in t, runs the layer's edits on it, and blends it over d through the
// mask and opacity. It consumes d and returns a new target, or returns d itself when the layer
// draws nothing.
RenderTarget Engine::composite_layer(gpu::CommandEncoder& encoder, RenderTarget d, const Layer& layer,
                                     const GpuAssetCache& assets, const GpuAssetCache& frame,
                                     const RenderFrame& framing) {
    if (!layer.enabled || !(layer.opacity > 0)) return d;
    const std::uint32_t w = d.width;
    const std::uint32_t h = d.height;
    RenderTarget t = target(w, h, kWorking);
    // A photo layer starts from a copy of the picture so far, so its edits act on everything
    // beneath it.
    if (layer.kind == LayerKind::Photo) {
        run_pass(encoder, "copy", shaders::copy(), t, d, nullptr, nullptr, nullptr, {});
    } else {
        const RenderTarget* picture = layer_picture(layer, assets);
        if (!picture) {
            recycle(std::move(t));
            return d;
        }
        const float pw = static_cast<float>(picture->width);
        const float ph = static_cast<float>(picture->height);
        // Fits the picture inside the output, then applies the layer's scale. A 2000 x 1000
        // picture in a 1000 x 1000 output has k = 0.5 and is placed at 1000 x 500. The floor keeps
        // the size above zero for a zero or negative scale.
        const float k = std::min(static_cast<float>(w) / pw, static_cast<float>(h) / ph) * std::max(layer.scale, 0.001f);
        PassUniforms u;
        // The factor turns degrees into radians.
        u.p0 = {layer.x, layer.y, layer.rotate * 0.017453292f, layer.flipX ? 1.0f : 0.0f};
        u.p1 = {k * pw, k * ph, static_cast<float>(w), static_cast<float>(h)};
        run_pass(encoder, "place_layer", shaders::place_layer(), t, d, picture, nullptr, nullptr, u);
    }
    t = apply_edits(encoder, std::move(t), layer.edits, frame, framing);
    std::optional<RenderTarget> mask;
    // The mask is computed from the picture beneath, not from the layer's own.
    if (has_nodes(layer.mask)) mask = render_mask(encoder, d, *layer.mask, frame);
    // Taken while d and t are still out of the pool, so the blend cannot write to a texture it
    // reads.
    RenderTarget r = target(w, h, kWorking);
    PassUniforms u;
    // Opacity is a percentage: 50 becomes 0.5, and values over 100 count as 100.
    u.p0 = {static_cast<float>(layer.blend), std::clamp(layer.opacity / 100.0f, 0.0f, 1.0f), 0, 0};
    run_pass(encoder, "blend_layer", shaders::blend_layer(), r, d, &t, mask ? &*mask : nullptr, nullptr, u);
    if (mask) recycle(std::move(*mask));
    recycle(std::move(t));
    recycle(std::move(d));
    return r;
}

}  // namespace vantorel::engine
