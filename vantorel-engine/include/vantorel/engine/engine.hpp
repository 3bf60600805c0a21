#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vantorel/codecs/picture.hpp"
#include "vantorel/contract/mask.hpp"
#include "vantorel/contract/recipe.hpp"
#include "vantorel/gpu/gpu.hpp"

namespace vantorel::engine {

struct GpuAssetCache;
struct AssetRefs;

}  // namespace vantorel::engine

namespace vantorel::codecs::assets {
struct RenderAssets;
}  // namespace vantorel::codecs::assets

namespace vantorel::engine {

class EngineError {
public:
    enum class Kind : std::uint8_t {
        NoAdapter,
        Device,
        BufferMap,
        // A readback of a texture format it cannot convert, or with a texel size that is not the
        // format's: an error rather than zeros returned as pixels.
        ReadbackFormat,
    };

    static EngineError no_adapter() { return EngineError(Kind::NoAdapter, {}); }
    static EngineError device(std::string cause) { return EngineError(Kind::Device, std::move(cause)); }
    static EngineError buffer_map() { return EngineError(Kind::BufferMap, {}); }
    static EngineError readback_format(std::string detail) { return EngineError(Kind::ReadbackFormat, std::move(detail)); }

    Kind kind() const { return kind_; }
    const std::string& cause() const { return cause_; }
    std::string message() const;

private:
    EngineError(Kind kind, std::string cause) : kind_(kind), cause_(std::move(cause)) {}
    Kind kind_;
    std::string cause_;
};

// A texture that passes draw into and sample, with its default view. One owner at a time: the
// step of a render that holds it, or the engine's pool; dropping it destroys the texture.
// A rectangle of a texture in pixels: its top-left corner and size.
struct TextureRegion {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

struct RenderTarget {
    gpu::Texture texture;
    gpu::TextureView view;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    gpu::TextureFormat format = gpu::TextureFormat::Rgba16Float;

    RenderTarget() = default;
    RenderTarget(gpu::Texture texture, gpu::TextureView view, std::uint32_t width, std::uint32_t height,
                 gpu::TextureFormat format)
        : texture(std::move(texture)), view(std::move(view)), width(width), height(height), format(format) {}
    RenderTarget(RenderTarget&&) = default;
    RenderTarget& operator=(RenderTarget&&) = default;
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;
};

using Vec4 = std::array<float, 4>;

// A blurred picture kept at the reduced size it was blurred at. A pass samples it through the
// linear sampler at its own uv times uv.xy plus uv.zw; no copy at the full size is made. The
// texture is pooled: the caller recycles it.
struct BlurredMap {
    RenderTarget texture;
    Vec4 uv{1, 1, 0, 0};
};

// What one render held at once, counted by the engine: full-size textures (those of the output's
// size: the source, the targets taken and not yet given back, the pool's own, targets let go but
// still read by commands not yet submitted, and the display texture) at their peak.
struct RenderStats {
    std::uint32_t full_size_peak = 0;
};

// The uniform block of every pass, copied byte for byte into its uniform buffer (std140: nine
// vec4 in this order). `size` is (width, height, 1 / width, 1 / height) of the output when a pass
// reads it.
struct PassUniforms {
    Vec4 size{};
    Vec4 p0{};
    Vec4 p1{};
    Vec4 p2{};
    Vec4 p3{};
    Vec4 p4{};
    Vec4 p5{};
    Vec4 p6{};
    Vec4 flags{};

    // The block of one tool's pass for its edit's params at width x height: `size`, then the
    // tool's own case (the default case: p0.x = "amount" / 100). A param the edit lacks takes the
    // tool table's default. Never fails; any id.
    static PassUniforms for_tool(std::string_view tool, const json::Object& params, std::uint32_t width,
                                 std::uint32_t height);
    // The overlay tool's placement of a picture of pw x ph over a frame of w x h (zero sides count
    // as 1) into its slots of p0 to p2: amount, blend code and switches, centre and turn, the
    // cover-fitted picture size and the frame size. The other slots stay as they are.
    void overlay_placement(const json::Object& params, std::uint32_t pw, std::uint32_t ph, std::uint32_t w,
                           std::uint32_t h);

    // The sky tool's placement of a sky picture of pw x ph (zero sides count as 1) into p0 to p3:
    // strength, warmth, brightness and relight; haze, defocus, offset and flip; close, reflection
    // and horizon shift; the picture's size. The other slots stay as they are.
    void sky_placement(const json::Object& params, std::uint32_t pw, std::uint32_t ph);

    bool operator==(const PassUniforms&) const = default;
};
static_assert(sizeof(PassUniforms) == 144);

// What the edits of one render read of it: the geometry pass's block and the output pixels per
// pixel of the photo at its full file size. The default: identity geometry at full size.
struct RenderFrame {
    PassUniforms geometry{{1, 1, 1, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}, {1, 1, 0, 0}, {1, 0, 0, 0}};
    float pixel_scale = 1.0f;
};

// A rectangle of a target in pixels, x and y from its top-left.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// One draw of `Engine::run_pass_rects`: its rectangle of the output, its block, and where its rows
// start in the pass's buffer of rows, when it has one.
struct RectDraw {
    PixelRect rect;
    PassUniforms uniforms;
    std::uint64_t rows = 0;
};

// The per-render choices of `Engine::render`.
struct RenderOptions {
    std::optional<Geometry> geometry;   // in place of the recipe's (the crop view: whole frame)
    std::optional<Mask> overlay_mask;   // the mask the overlay shows; absent: the recipe's first
    std::optional<float> before_split;  // output x left of which the unedited picture shows
    std::optional<std::array<float, 3>> overlay_color;  // style 0; absent: (224, 90, 90) / 255
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t full_long_side = 0;  // of the photo at its file size; 0 unknown
    bool clipping = false;
    bool plain = false;  // geometry, look and output only
    bool mask_overlay = false;
    std::uint8_t overlay_style = 0;  // 0 tint, 1 white outside, 2 black outside, 3 grey mask
    std::uint8_t color_space = 0;    // ColorSpace order
};

// The GPU context of the develop engine: device and queue, the one sampler and pass layout, the
// white default texture, the pipeline cache and the target pool. One engine belongs to one thread
// at a time; several engines on several threads may share one device.
class Engine {
public:
    // On a device and queue the caller already has.
    static Engine new_(std::shared_ptr<gpu::Device> device, std::shared_ptr<gpu::Queue> queue);
    // On a device of its own (EGL surfaceless, no display needed). The instance descriptor is for
    // tests that cap the adapter's limits.
    static std::expected<Engine, EngineError> new_headless(const gpu::InstanceDescriptor& instance = {});

    Engine(Engine&&) = default;
    Engine& operator=(Engine&&) = default;

    // Records one full-screen pass: clears `output` to (0, 0, 0, 0) and draws the pass source
    // (GLSL joined to the prelude; entry `fs_main`) with `src` as t_src and the aux targets, or
    // the white default texture where absent, as t_aux1..3. The pipeline is built once per
    // (label, output format); a label stands for one source.
    void run_pass(gpu::CommandEncoder& encoder, std::string_view label, std::string_view source,
                  const RenderTarget& output, const RenderTarget& src, const RenderTarget* aux1,
                  const RenderTarget* aux2, const RenderTarget* aux3, const PassUniforms& uniforms);

    // One pass that keeps `output` as it is (no clear) and draws the pass source only over each
    // draw's rectangle (viewport and scissor both), with that draw's uniforms; a fragment's
    // v.position is its place in the whole output. Rectangles are cut to the output; empty ones
    // are skipped, and with none the pass is not recorded. With `rows`, a uniform buffer, each draw
    // also reads `rows_size` bytes of it from its own offset as the block at GLSL binding 1. aux2
    // and aux3 are t_aux2 and t_aux3. With `whole_viewport` each draw keeps the whole output's
    // viewport and only its scissor is the rectangle, so v.uv is the whole-frame pass's too.
    // `vertex`, a GLSL vertex stage, takes the place of vs_main (the label names the pair).
    void run_pass_rects(gpu::CommandEncoder& encoder, std::string_view label, std::string_view source,
                        const RenderTarget& output, const RenderTarget& src, const RenderTarget* aux1,
                        std::span<const RectDraw> draws, const gpu::Buffer* rows = nullptr,
                        std::uint64_t rows_size = 0, const RenderTarget* aux2 = nullptr,
                        const RenderTarget* aux3 = nullptr, bool whole_viewport = false,
                        std::string_view vertex = {});

    // The "copy_at" pass over each of `rects` in one draw: `output` takes `src`'s texel at each
    // pixel of them. Rectangles are cut to the output; empty ones are skipped, and with none the
    // pass is not recorded.
    void copy_rects(gpu::CommandEncoder& encoder, const RenderTarget& output, const RenderTarget& src,
                    std::span<const PixelRect> rects);

    // A target from the pool, or a new one; a zero side is raised to 1.
    RenderTarget target(std::uint32_t width, std::uint32_t height, gpu::TextureFormat format);
    // Returns a target to the pool. Outside a render the pool keeps at most four per size and
    // format; in a render as many as the render has held at once, and after it as many as that
    // render held, so the next frame of the same edits makes none.
    void recycle(RenderTarget target);
    // Destroys every pooled target (an export after its last render, before its readback); the next
    // render makes new ones. Textures made by prepare_still and not taken go too.
    void release_pool();
    // Makes the half-float source that upload_picture of a width x height still kept as 8-bit
    // bytes draws into, for that upload to take. Meant for the wait while the picture decodes: new
    // storage is cleared when it is made, which costs about as much as filling it. (Only this one:
    // the bytes and display textures made beside the decoder's buffers would raise an export's
    // peak memory.)
    void prepare_still(std::uint32_t width, std::uint32_t height);

    // Separable Gaussian blur; sigma in source pixels, clamped to [0.5, 48]. Rgba16Float result of
    // the source's size. From sigma 4 it runs at reduced scale unless `set_full_size_blur` is on.
    RenderTarget blur(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma);
    // The full-size kernel for every sigma, over the whole picture: the reference the reduced-scale
    // blur and the chains that blur only where they read are measured against. Off by default.
    void set_full_size_blur(bool on) { full_size_blur_ = on; }
    bool full_size_blur() const { return full_size_blur_; }
    // The guided refinement's soft windows (`guided_refine`'s `soft_windows`) taken at every column:
    // the reference the fit's means at every second column are held to. Off by default.
    void set_full_width_windows(bool on) { full_width_windows_ = on; }
    bool full_width_windows() const { return full_width_windows_; }
    // The sky tool's placement decoding its picture's taps with the transfer function's pow: the
    // reference its polynomial is held to. Off by default.
    void set_pow_sky_decode(bool on) { pow_sky_decode_ = on; }
    bool pow_sky_decode() const { return pow_sky_decode_; }
    // The blur's Gaussian passes looping over the tap count in their uniforms, one pipeline for
    // every count: the reference the passes compiled for their count are held to. Off by default.
    void set_gauss_tap_loop(bool on) { gauss_tap_loop_ = on; }
    bool gauss_tap_loop() const { return gauss_tap_loop_; }
    // The guided maps' passes over the whole map, not over its two halves folded into one target:
    // the reference the folded passes are held to. Off by default.
    void set_unfolded_maps(bool on) { unfolded_maps_ = on; }
    bool unfolded_maps() const { return unfolded_maps_; }
    // The skin retouch's spot search and fine bands drawn over the whole picture: the reference its
    // drawing around the skin is measured against. Off by default.
    void set_skin_whole_picture(bool on) { skin_whole_picture_ = on; }
    // Starlight's beams drawn at the picture's size and its points softened by `soften_stars` for
    // every spread of the points: the reference its half-size beams and its softening's taps read
    // in pairs are held to. Off by default.
    void set_full_size_beams(bool on) { full_size_beams_ = on; }
    bool full_size_beams() const { return full_size_beams_; }
    // The detail tools' guided maps written at the picture's size and read as bilinear samples: the
    // reference their reads of maps kept folded are held to. Off by default.
    void set_sampled_detail_reads(bool on) { sampled_detail_reads_ = on; }
    bool sampled_detail_reads() const { return sampled_detail_reads_; }
    // The guided refinement and the sky chain drawn over the whole frame, not only around the
    // planes' soft parts: the reference their drawing over rectangles is held to. Off by default.
    void set_whole_frame_soft_parts(bool on) { whole_frame_soft_parts_ = on; }
    bool whole_frame_soft_parts() const { return whole_frame_soft_parts_; }
    // The lens blur's gather drawn inside the whole subject too, where the composite shows the
    // photo alone: the reference its cut there is held to. Off by default.
    void set_whole_frame_lens_blur(bool on) { whole_frame_lens_blur_ = on; }
    bool whole_frame_lens_blur() const { return whole_frame_lens_blur_; }
    // The lens blur's gather read from the plate's half floats and working each tap's offset out
    // from its angle and radius per pixel: the reference its plate widened to 32-bit floats and its
    // tap table scaled by the taps' radii are held to. Off by default.
    void set_reference_lens_gather(bool on) { reference_lens_gather_ = on; }
    bool reference_lens_gather() const { return reference_lens_gather_; }
    // The blur as a map at the size it was blurred at, for passes that only sample it (from sigma 8,
    // and unless `set_full_size_blur` is on, a reduced target; else one of the source's size).
    // `prefilter`, when given, is a pass source defining `vec4 <prefilter_label>(vec4 s)` and,
    // unless PREFILTER is defined, the fs_main applying it: the blur is of that function of each
    // source texel, folded into the first halving.
    BlurredMap blur_map(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma,
                        std::string_view prefilter_label = {}, std::string_view prefilter = {});
    // For sigma above 10 blurs a copy reduced by c = ceil(sigma / 8) and returns it at that size.
    RenderTarget blur_wide(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma);
    // blur_wide of the source by two sigmas, value for value, with one first halving serving both
    // copies where each takes one and the one of more levels two at least.
    std::pair<RenderTarget, RenderTarget> blur_wide_pair(gpu::CommandEncoder& encoder, const RenderTarget& src,
                                                         float first, float second);
    // An edge-preserving smoothing of the source's sRGB-encoded luma (guided filter, the luma its
    // own guide, Gaussian means of sigma radius / 2 source pixels, regularisation eps in squared
    // encoded units): an Rgba16Float target of the source's size from the pool, encoded luma in
    // red, green and blue, alpha 1. The caller recycles it.
    RenderTarget guided_base(gpu::CommandEncoder& encoder, const RenderTarget& src, float radius, float eps);
    // guided_base before its last step: the blurred linear coefficients (a in red, b in green) as a
    // map; the base of a pixel of encoded luma l is max(a l + b, 0).
    BlurredMap guided_map(gpu::CommandEncoder& encoder, const RenderTarget& src, float radius, float eps);
    // A sampled Rgba16Float texture ("vantorel-src-16f") of four floats per pixel; not pooled.
    // Written into `reuse` instead when that is an earlier upload of the same size (frames of a video).
    static RenderTarget upload_rgba16f(gpu::Device& device, gpu::Queue& queue, std::uint32_t width,
                                       std::uint32_t height, std::span<const float> pixels, RenderTarget reuse = {});
    // The source texture of a render, fitted by area average to the device's maximum texture side;
    // written into `reuse` when that is an earlier upload of the same fitted size. A picture kept as
    // 8-bit bytes uploads them and is linearised by a pass into an Rgba16Float target of its size
    // (not pooled), without a float copy on the processor.
    RenderTarget upload_picture(const codecs::Picture& picture, RenderTarget reuse = {});
    // The texture upload_picture makes of Picture::from_srgb8 of the 8-bit sRGB RGBA bytes (within
    // one half-float step), by the same pass without the float picture (a video frame's source);
    // `reuse` as there, and the bytes texture kept for the next frame of this size.
    RenderTarget upload_srgb8(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                              RenderTarget reuse = {});
    RenderTarget upload_rgba8(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);
    // A 1024 x 1 Rgba16Float texture of the curve table's values (four floats an entry), not from
    // the pool: the engine keeps the last few tables it made and hands out a second handle on the
    // one with equal values, so a frame with an unchanged curve uploads nothing. A kept texture
    // is never written again.
    RenderTarget curve_table(std::span<const float> values);
    RenderTarget upload_gray8(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> gray);

    // The mask as a grey Rgba16Float target (value in red) of the reference's size, from the pool;
    // the caller recycles it. Nodes combine in order; then feather, shift, invert and density.
    RenderTarget render_mask(gpu::CommandEncoder& encoder, const RenderTarget& reference, const Mask& mask,
                             const GpuAssetCache& assets);
    // The edit's result blended into its input through the edit's mask; without a mask or nodes
    // the result itself. Takes both targets and returns the one that survives.
    RenderTarget mix_mask(gpu::CommandEncoder& encoder, RenderTarget input, RenderTarget result, const Edit& edit,
                          const GpuAssetCache& assets);
    // A width x 1 Rgba16Float texture of `values` (four a texel), a pass's table; not pooled. The
    // engine keeps its last kTableUploadsKept and hands one of the same values out again, sharing
    // its texture; none is written again, so a pass already recorded keeps its own.
    RenderTarget table_texture(std::uint32_t width, std::span<const float> values);
    // The strokes rasterised into a grey plane for a target of width x height (through the
    // process-wide plane cache) and uploaded as Rgba8Unorm at the plane's own size; not pooled.
    // The engine keeps its last kPlaneUploadsKept uploads and hands one out again, sharing its
    // texture, while its strokes and size stay the same.
    RenderTarget plane_texture(std::span<const Stroke> strokes, std::uint32_t width, std::uint32_t height);

    // The recipe rendered from the uploaded source: geometry, the edits in order, the layers and
    // the output look into the display texture ("vantorel-display", of the wanted size fitted to
    // the device, in `format`; not pooled). `scene_referred` (raw and float sources) gives the
    // profile's look; `hdr` keeps the output linear up to four times white. One submission.
    // `display`, an earlier render's display texture handed back, is drawn into when it has the
    // size and format this one needs (frames of a video), instead of a new texture.
    RenderTarget render(const RenderTarget& source, bool scene_referred, const Recipe& recipe,
                        const GpuAssetCache& assets, const RenderOptions& options, gpu::TextureFormat format,
                        bool hdr, RenderTarget display = {});
    // As above, taking the source, so it is not held beside the render's working targets: after the
    // geometry pass, the only one that reads it, is submitted on its own, or, without geometry, once
    // the first edit's result replaces it.
    RenderTarget render(RenderTarget&& source, bool scene_referred, const Recipe& recipe, const GpuAssetCache& assets,
                        const RenderOptions& options, gpu::TextureFormat format, bool hdr, RenderTarget display = {});
    // One edit applied to the working picture of a render framed as `frame`, mixed through its
    // mask; takes the input and returns it unchanged when the edit is disabled, neutral or has
    // nothing to do.
    RenderTarget apply_edit(gpu::CommandEncoder& encoder, RenderTarget input, const Edit& edit,
                            const GpuAssetCache& assets, const RenderFrame& frame = {});
    // The edits applied in order as apply_edit applies them, except that runs of consecutive
    // unmasked edits whose tools only read their own pixel of the picture (each tool once in a run,
    // at most kFusedBlocks; light, whose maps are made of the run's input, only first) are drawn in
    // one pass, with no target between them. Takes the input.
    RenderTarget apply_edits(gpu::CommandEncoder& encoder, RenderTarget input, std::span<const Edit> edits,
                             const GpuAssetCache& assets, const RenderFrame& frame = {});
    // The result, over the whole frame and at the input's size, of an edit that a multi-pass
    // chain of the creative, portrait or retouch tools handles, before its mask; none for any
    // other tool, or when the tool has nothing to work on. The input is only read.
    std::optional<RenderTarget> apply_creative(gpu::CommandEncoder& encoder, const RenderTarget& input,
                                               const Edit& edit, const GpuAssetCache& assets);
    // The skin retouch (smooth, texture, shine, blemish, even) of the input in a new target of its
    // size: frequency separation of its encoded values, rebuilt from skin-only averages where the
    // skin plane (target 4) or, without one, a colour guess finds skin. An exact copy when smooth,
    // shine, blemish and even are all 0 or no pixel has any skin weight. The input is only read;
    // the encoder's commands may be submitted on the way (it then starts anew).
    RenderTarget apply_skin(gpu::CommandEncoder& encoder, const RenderTarget& input, const json::Object& params,
                            const GpuAssetCache& assets);
    // The face retouch of every face of at least 478 points in the cache's list, one pass each in
    // list order, in a new target of the input's size; none when every value is 0 or no face
    // counts. The input is only read.
    std::optional<RenderTarget> apply_face(gpu::CommandEncoder& encoder, const RenderTarget& input,
                                           const json::Object& params, const GpuAssetCache& assets);
    // The portrait chains "studio", "background" and "bokeh" on the subject plane (subject, else
    // person) and the depth plane: a new target of the input's size, an unchanged copy when the
    // chain lacks its planes, the strength is zero or the background mode is "none".
    RenderTarget apply_portrait(gpu::CommandEncoder& encoder, const RenderTarget& input, const Edit& edit,
                                const GpuAssetCache& assets);
    // Hole fill of a premultiplied source (coverage in alpha): its own colour where covered, the
    // normalised wide blur of sigma source pixels where empty; a new opaque target of width x height.
    RenderTarget fill_pass(gpu::CommandEncoder& encoder, const RenderTarget& src, std::uint32_t width,
                           std::uint32_t height, float sigma);
    // The strokes' brush plane for a width x height picture blurred by 0.2 % of the long side; none
    // for no strokes.
    std::optional<RenderTarget> soft_stroke_plane(gpu::CommandEncoder& encoder, std::span<const Stroke> strokes,
                                                  std::uint32_t width, std::uint32_t height);
    // The brights of the source in a new target of its size: rgb kept by smoothstep(0.45, 0.95)
    // (mode 1) or smoothstep(0.8, 1.0) (mode 2) of the encoded luma.
    RenderTarget bright_pass(gpu::CommandEncoder& encoder, const RenderTarget& src, float mode);
    // One pass into a new Rgba16Float target of the source's size from the pool.
    RenderTarget run_pass_sized(gpu::CommandEncoder& encoder, std::string_view label, std::string_view source,
                                const RenderTarget& src, const RenderTarget* aux1, const RenderTarget* aux2,
                                const RenderTarget* aux3, const PassUniforms& uniforms);
    // Oklab mean (pixel 0) and standard deviation (pixel 1) of a 32 x 32 grid of the texture in a
    // new 2 x 1 target; `encoded`: the texture holds sRGB-encoded BT.709 values.
    RenderTarget lab_stats(gpu::CommandEncoder& encoder, const RenderTarget& src, bool encoded);
    // The recipe's profile look on its own, kept linear Rec.2020; takes the input.
    RenderTarget raw_look(gpu::CommandEncoder& encoder, RenderTarget input, const Recipe& recipe,
                          const GpuAssetCache& assets);

    // Makes one named asset of a kind (asset_kind) resident in `cache`, found through the
    // library lists or, where the kind allows, a checked file path (assets_gpu::find_asset).
    // True when it is resident afterwards; a second call reads no file.
    bool load_asset(const codecs::assets::RenderAssets& assets, std::uint8_t kind, std::string_view name,
                    GpuAssetCache& cache);
    // The AI planes, landmarks and named assets the recipe needs (asset_refs.hpp); reads the
    // recipe and the tool table only.
    static AssetRefs asset_refs(const Recipe& recipe);

    // The grey plane (red of `plane`, sampled by texture coordinate) made to follow the edges of
    // `guide`: a guided filter on the guide's encoded luma with Gaussian windows of sigma
    // max(radius / 2, 0.5) pixels and regularisation `eps`. A new Rgba16Float target of the
    // guide's size holding the refined plane in red, green and blue (alpha 1), values in 0..1;
    // the caller recycles it. Where the plane is 0 or 1 all around the passes are drawn only near
    // its soft parts: for windows blurred at full size, or at any size for a `mask` (a plane mostly
    // 0 or 1, such as a segmentation's, worth the look for those parts). With `soft_windows`, for a
    // refined plane that only weighs smooth blends, the fit's windows of sigma 4 to 8 are taken at
    // every second column and read between them at the others.
    RenderTarget guided_refine(gpu::CommandEncoder& encoder, const RenderTarget& plane, const RenderTarget& guide,
                               float radius, float eps, bool mask = false, bool soft_windows = false);

    // The sky tool's estimate of a colour around each pixel of `picture` (encoded, W x H, alpha 1):
    // the mean weighted by the plane `m`, the previous estimate `b` and the mode (u.p4 set to
    // (x, y)) within a Gaussian of sigma `radius` pixels, the wide mean where too few weigh in.
    RenderTarget sky_fill(gpu::CommandEncoder& encoder, const RenderTarget& picture, const RenderTarget& m,
                          const RenderTarget& b, float x, float y, float radius, const PassUniforms& u);
    // The fog tool's haze colour of the picture on a new 1 x 1 target from the pool.
    RenderTarget fog_air(gpu::CommandEncoder& encoder, const RenderTarget& picture, const PassUniforms& u);

    // The target's pixels, rows packed top first; waits for the queue.
    static std::expected<std::vector<std::uint8_t>, EngineError> read_texture(gpu::Device& device, gpu::Queue& queue,
                                                                              const RenderTarget& target,
                                                                              std::uint32_t bytes_per_pixel);
    // As the static form, on this engine's device, and counted in `readbacks`.
    std::expected<std::vector<std::uint8_t>, EngineError> read_texture(const RenderTarget& target,
                                                                       std::uint32_t bytes_per_pixel);
    // The pixels of one region of the target, rows packed top first; a region that is empty or
    // leaves the target reads nothing (a buffer-map error).
    std::expected<std::vector<std::uint8_t>, EngineError> read_texture(const RenderTarget& target,
                                                                       std::uint32_t bytes_per_pixel,
                                                                       const TextureRegion& region);
    // Four floats per pixel from an Rgba32Float, Rgba16Float or Rgba8Unorm (byte / 255) target.
    std::expected<std::vector<float>, EngineError> read_picture(const RenderTarget& target);

    // Passes `run_pass` recorded under that label (a label "<name>#<variant>" under its name too),
    // and in all, since the engine was made.
    std::uint64_t passes(std::string_view label) const;
    std::uint64_t passes() const { return passes_total_; }
    // Texture-to-buffer copies of the engine's own reads (`read_picture`, member `read_texture`);
    // the device's stats count the buffers, uniform buffers of passes included.
    std::uint64_t readbacks() const { return readbacks_; }
    // The counts of the last `render`.
    const RenderStats& last_render() const { return last_render_; }

    gpu::Device& device() const { return *device_; }
    gpu::Queue& queue() const { return *queue_; }
    const std::shared_ptr<gpu::Device>& device_handle() const { return device_; }
    const std::shared_ptr<gpu::Queue>& queue_handle() const { return queue_; }
    const RenderTarget& default_texture() const { return default_texture_; }
    std::size_t pipeline_count() const { return pipelines_.size(); }
    std::size_t pooled(std::uint32_t width, std::uint32_t height, gpu::TextureFormat format) const;

    // The largest red value (with `colour`, the largest of red, green and blue) of each 16 x 16
    // block of the plane (cut at its edge), read back after the encoder's commands so far are
    // submitted (it starts anew); cols x rows values, row by row. None when the read fails.
    struct RedBlocks {
        std::uint32_t cols = 0;
        std::uint32_t rows = 0;
        std::vector<float> max;
        std::uint32_t width = 0, height = 0;  // the plane's
        // Rectangles of a w x h picture over the plane over every block whose value is above
        // `above`, with gx and gy blocks more on each side: the marked blocks dilated, their runs in
        // each row of blocks, rows of equal runs joined.
        std::vector<PixelRect> rects(float above, std::uint32_t w, std::uint32_t h, std::int64_t gx, std::int64_t gy) const;
    };
    std::optional<RedBlocks> red_blocks(gpu::CommandEncoder& encoder, const RenderTarget& plane, bool colour = false);
    // Whether `blur_over` may stand for `blur_wide` of sigma: that runs the full-size kernel alone
    // (its two passes at the source's size), and `set_full_size_blur` is off.
    bool blurs_over_rects(float sigma) const;
    // `blur_map`, `blur` and `blur_wide` of any sigma drawn only where they are read: every pass
    // covers what the later ones read of it for the rectangles (source pixels), so the result
    // holds the whole-frame blur's floats wherever a sample at a point of the rectangles reads it
    // (nothing meant elsewhere). The source needs to hold its picture only over the `*_reads`
    // rectangle of each.
    BlurredMap blur_map_within(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma,
                               std::span<const PixelRect> rects, std::string_view prefilter_label = {},
                               std::string_view prefilter = {});
    RenderTarget blur_within(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma,
                             std::span<const PixelRect> rects);
    RenderTarget blur_wide_within(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma,
                                  std::span<const PixelRect> rects);
    PixelRect blur_within_reads(const RenderTarget& src, float sigma, const PixelRect& rect) const;
    PixelRect blur_wide_within_reads(const RenderTarget& src, float sigma, const PixelRect& rect) const;
    // The most pixels a side `blur_within` of sigma reads beyond a rectangle inside the source
    // (from a pixel that far out on, the whole-frame blur's result there depends on none of it).
    std::uint32_t blur_within_reach(float sigma) const;
    // Starlight's star points softened by sigma: with rectangles (sigma as `blurs_over_rects`
    // allows, the points 0 beyond the kernel's reach of them), the blur over those and 0 elsewhere,
    // else over the whole picture.
    RenderTarget soften_stars(gpu::CommandEncoder& encoder, const RenderTarget& points, float sigma,
                              std::span<const PixelRect> rects);
    // The sky tool's mirrored sky (u.p4.x set) of `picture` blurred by sigma in a target of the
    // input's size. With the water plane's blocks it holds it where the light pass reads it (the
    // blocks above 0 grown by the reach of the water's refinement of `radius`, the ripple's shift
    // and a texel), the sky placed only as far out as the blur reads; without them, or where that
    // is most of the frame, over the whole frame.
    RenderTarget sky_mirror(gpu::CommandEncoder& encoder, const RenderTarget& input, const RenderTarget& picture,
                            const RenderTarget& stats, const PassUniforms& u, float sigma, const RedBlocks* water,
                            float radius);

private:
    // Half floats written into `reuse` when it is an Rgba16Float upload of that size, else into a
    // new sampled texture ("vantorel-src-16f").
    static RenderTarget upload_halves(gpu::Device& device, gpu::Queue& queue, std::uint32_t width,
                                      std::uint32_t height, std::span<const std::uint16_t> halves, RenderTarget reuse);
    // 8-bit RGBA bytes of width x height (enough of them) turned by a pass into an Rgba16Float
    // source ("vantorel-src-16f") through the decoding tables and matrix of `step` (its bytes are
    // not read); drawn into `reuse` when that is such a source of this size. `frames` keeps the
    // bytes texture for the next call of this size (video frames).
    RenderTarget linearise8(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                            const codecs::Encoded8& step, RenderTarget reuse, bool frames);
    // apply_skin without the copy: none where it would copy, after reading whether any pixel has a
    // skin weight.
    std::optional<RenderTarget> retouch_skin(gpu::CommandEncoder& encoder, const RenderTarget& input,
                                             const json::Object& params, const GpuAssetCache& assets);
    // Whether `recycle` keeps the texture: one of the pool's own targets.
    static bool poolable(const RenderTarget& t);
    // A new texture (copy-source, sampled, render attachment) with its default view.
    RenderTarget drawable_target(std::string_view label, std::uint32_t width, std::uint32_t height,
                                 gpu::TextureFormat format);

    // The source halved `levels` times (the first halving with a margin of 2^levels texels a side
    // and the optional prefilter), and where the output's uv lies on it. With `over`, halving i is
    // drawn only over (*over)[i]. With `halved`, the source's first halving made with a margin of
    // `halved_span` texels (of fewer levels, or as many) stands for the first: the second reads it
    // moved by half the margins' difference (from 2 levels). With `kept`, the first halving
    // (from 2 levels) goes there instead of back to the pool.
    BlurredMap reduce(gpu::CommandEncoder& encoder, const RenderTarget& src, int levels, std::string_view prefilter_label,
                      std::string_view prefilter, const std::vector<std::vector<PixelRect>>* over = nullptr,
                      const RenderTarget* halved = nullptr, std::uint32_t halved_span = 0, RenderTarget* kept = nullptr);
    // blur_wide of sigma from its copy's levels (`reduce` of the source).
    RenderTarget wide_from(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma, BlurredMap reduced);
    // Consecutive edits drawn by their tools' per-pixel functions in one pass: the source of
    // those functions with their names, the tools' uniform blocks, and the label part they give.
    struct PixelRun {
        std::string functions;
        std::vector<PassUniforms> blocks;
        std::string label;
        std::vector<std::string> calls;
        std::array<std::optional<RenderTarget>, 2> aux;  // the leading tool's t_aux1 and t_aux2
        std::array<bool, 2> pooled{};
    };
    // The run drawn in one pass into a new target; takes the input and gives the run's textures back.
    RenderTarget draw_pixel_run(gpu::CommandEncoder& encoder, RenderTarget input, PixelRun& run);
    // Gives the run's textures back to the pool once its pass is recorded.
    void recycle_run(PixelRun& run);
    // apply_edits leaving the last run of per-pixel edits undrawn in `tail` when it is given.
    RenderTarget apply_edits(gpu::CommandEncoder& encoder, RenderTarget input, std::span<const Edit> edits,
                             const GpuAssetCache& assets, const RenderFrame& frame, PixelRun* tail);
    // A pass that reads, beside `uniforms` as `u`, the run's blocks as the array `fu.q` (block i's
    // p0..p6 and flags at fu.q[8 i] ..).
    void run_fused_pass(gpu::CommandEncoder& encoder, std::string_view label, std::string_view source,
                        const RenderTarget& output, const RenderTarget& src, const RenderTarget* aux1,
                        const RenderTarget* aux2, const PassUniforms& uniforms, std::span<const PassUniforms> blocks);

    // The full-size bookkeeping of `render`: on from `begin_counting` to `end_counting`.
    void begin_counting(std::uint32_t width, std::uint32_t height, std::uint32_t fixed);
    // Drops pooled targets beyond what the last render held at once of their size and format.
    void trim_pool();
    void end_counting();
    bool counted(const RenderTarget& t) const { return counting_ && t.width == count_width_ && t.height == count_height_; }
    void note_peak();

    struct PipelineKey {
        std::string label;
        gpu::TextureFormat format;
    };
    struct PipelineKeyView {
        std::string_view label;
        gpu::TextureFormat format;
    };
    struct PipelineKeyHash {
        using is_transparent = void;
        std::size_t operator()(const PipelineKey& k) const { return (*this)(PipelineKeyView{k.label, k.format}); }
        std::size_t operator()(const PipelineKeyView& k) const;
    };
    struct PipelineKeyEqual {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const {
            return a.format == b.format && std::string_view(a.label) == std::string_view(b.label);
        }
    };
    struct TargetKey {
        std::uint32_t width;
        std::uint32_t height;
        gpu::TextureFormat format;
        bool operator==(const TargetKey&) const = default;
    };
    struct TargetKeyHash {
        std::size_t operator()(const TargetKey& k) const;
    };
    // Targets of one size and format taken and not given back, the most of them at once in the
    // render under way (or the last one), and in the one before it.
    struct PoolUse {
        std::uint32_t out = 0;
        std::uint32_t peak = 0;
        std::uint32_t last = 0;
    };
    struct LabelHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view label) const { return std::hash<std::string_view>{}(label); }
    };

    Engine() = default;
    // `render` of the source, which it releases after the geometry pass when `taken` is set.
    RenderTarget render_from(const RenderTarget& source, RenderTarget* taken, bool scene_referred, const Recipe& recipe,
                             const GpuAssetCache& assets, const RenderOptions& options, gpu::TextureFormat format,
                             bool hdr, RenderTarget display);
    // One layer placed or copied, edited (with `frame`, the render's side inputs, and `framing`),
    // masked and blended over the working picture `d`, which it takes.
    RenderTarget composite_layer(gpu::CommandEncoder& encoder, RenderTarget d, const Layer& layer,
                                 const GpuAssetCache& assets, const GpuAssetCache& frame, const RenderFrame& framing);
    const gpu::RenderPipeline& pipeline(std::string_view label, std::string_view source, gpu::TextureFormat format,
                                        bool fused = false, std::string_view vertex = {});
    void record_pass(gpu::CommandEncoder& encoder, std::string_view label, const gpu::RenderPipeline& pipeline,
                     const gpu::BindGroup& group, const RenderTarget& output);
    void count_pass(std::string_view label);
    gpu::BindGroup pass_group(std::string_view label, const PassUniforms& uniforms, const RenderTarget& src,
                              const RenderTarget* aux1, const RenderTarget* aux2, const RenderTarget* aux3);
    // The two separable passes of the Gaussian kernel at the source's size.
    RenderTarget gauss(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma);
    // That kernel drawn only where the blur over `rects` needs it: a target of the source's size
    // that holds the blur over the rectangles (nothing meant elsewhere), from a source that needs
    // to hold its picture only over `blur_reads` of them.
    RenderTarget blur_over(gpu::CommandEncoder& encoder, const RenderTarget& src, float sigma,
                           std::span<const PixelRect> rects);
    // The rectangle grown by the kernel's taps a side and cut to the source.
    static PixelRect blur_reads(const RenderTarget& src, float sigma, const PixelRect& rect);

    RenderTarget default_texture_;
    std::shared_ptr<gpu::Device> device_;
    std::shared_ptr<gpu::Queue> queue_;
    gpu::Sampler sampler_;
    gpu::BindGroupLayout pass_layout_;
    gpu::PipelineLayout pipeline_layout_;
    gpu::BindGroupLayout fused_layout_;
    gpu::PipelineLayout fused_pipeline_layout_;
    gpu::ShaderModule vertex_;
    std::unordered_map<PipelineKey, gpu::RenderPipeline, PipelineKeyHash, PipelineKeyEqual> pipelines_;
    std::unordered_map<TargetKey, std::vector<RenderTarget>, TargetKeyHash> free_targets_;
    std::unordered_map<TargetKey, PoolUse, TargetKeyHash> pool_use_;
    std::unordered_map<std::string, std::uint64_t, LabelHash, std::equal_to<>> pass_counts_;
    std::uint64_t passes_total_ = 0;
    std::uint64_t readbacks_ = 0;
    bool full_size_blur_ = false;
    bool full_width_windows_ = false;
    bool pow_sky_decode_ = false;
    bool gauss_tap_loop_ = false;
    bool unfolded_maps_ = false;
    bool skin_whole_picture_ = false;
    bool full_size_beams_ = false;
    bool sampled_detail_reads_ = false;
    bool whole_frame_soft_parts_ = false;
    bool whole_frame_lens_blur_ = false;
    bool reference_lens_gather_ = false;
    // linearise8's decoding table (remade when a step's tables differ) and the frames' bytes texture.
    RenderTarget curves8_;
    std::array<std::array<float, 256>, 3> curves8_of_{};
    RenderTarget frame_bytes8_;
    static constexpr std::size_t kPlaneUploadsKept = 4;
    static constexpr std::size_t kTableUploadsKept = 8;
    std::vector<std::pair<std::vector<float>, RenderTarget>> table_uploads_;  // by values, oldest first
    std::vector<std::pair<std::uint64_t, RenderTarget>> plane_uploads_;  // by plane key, oldest first
    // Made by prepare_still for the next still's upload.
    RenderTarget prepared_source_;
    // The curve tables curve_table made, the latest last.
    std::vector<std::pair<std::vector<float>, RenderTarget>> curve_tables_;

    RenderStats last_render_;
    bool counting_ = false;
    std::uint32_t count_width_ = 0;
    std::uint32_t count_height_ = 0;
    std::uint32_t counted_fixed_ = 0;     // the source and display
    std::uint32_t counted_pooled_ = 0;
    std::uint32_t counted_dropped_ = 0;   // let go before the submission that runs their commands
    std::vector<std::uint64_t> counted_held_;  // serials of full-size targets taken

    // A render that takes its source (an export's) frees the pool's idle targets before it makes
    // a texture, so targets of a size its later passes no longer use do not stay beside the new
    // ones: the encoder the render records into is submitted and replaced for that. With
    // `dropped_too`, also where only full-size targets let go wait for that submit to be freed.
    void free_idle_targets(bool dropped_too = false);
    gpu::CommandEncoder* lean_encoder_ = nullptr;
};

// Blocks one fused pass reads, and the rows of each (p0..p6 and flags).
inline constexpr std::size_t kFusedBlocks = 4;
inline constexpr std::size_t kFusedRows = 8;

}  // namespace vantorel::engine
