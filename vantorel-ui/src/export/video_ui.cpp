/*
 * Exports a video with a recipe applied to each frame. export_frames probes the source, then
 * decodes, uploads, renders, reads back and encodes one frame at a time, starting the encoder once
 * the first frame is rendered. Textures and the asset cache live across frames, so they are
 * reused, and AI planes from an earlier frame remain when a later one gives none. Decoder, upload
 * and encoder must agree on the frame size, which decode_size fixes once at the start.
 */
#include "vantorel/ui/export/video_ui.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <tuple>

#include "export/render_steps.hpp"
#include "vantorel/contract/text.hpp"
#include "vantorel/codecs/video/encoder.hpp"
#include "vantorel/codecs/video/video.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/asset_refs.hpp"

namespace vantorel::ui::video {

namespace {

using Clock = std::chrono::steady_clock;

// The seconds since `mark`, which moves on to now.
double lap(Clock::time_point& mark) {
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - mark).count();
    mark = now;
    return seconds;
}

}  // namespace

bool is_mp4_name(const std::filesystem::path& path) { return ascii_lower(path.extension().string()) == ".mp4"; }

std::pair<std::uint32_t, std::uint32_t> decode_size(std::uint32_t width, std::uint32_t height,
                                                    std::optional<std::uint32_t> max_edge) {
    // A requested edge can lower the cap but not raise it above kLongSideCap.
    const std::uint32_t cap = max_edge ? std::min(*max_edge, kLongSideCap) : kLongSideCap;
    return codecs::video::frame_size(width, height, cap);
}

std::expected<void, std::string> export_frames(engine::Engine& engine, const std::filesystem::path& source,
                                               const Recipe& recipe, const std::filesystem::path& output,
                                               const ExportOptions& options, const ai::AiContext& ai,
                                               const codecs::assets::RenderAssets& assets, bool hevc,
                                               const std::atomic<bool>& cancel, ExportStats* stats) {
    ExportStats local;
    // Callers without interest in the numbers pass null; the loop then writes to the local copy
    // and needs no checks. A caller's struct is cleared first, so old totals do not add up.
    ExportStats& spent = stats ? *stats : local;
    spent = {};
    const auto fail = [](std::string text) { return std::unexpected(std::move(text)); };

    auto info = codecs::video::probe(source);
    if (!info) return fail(info.error().message());
    const auto [width, height] = decode_size(info->width, info->height, options.max_edge);
    auto frames = codecs::video::open_frames(source, 0.0, width, height, std::nullopt);
    if (!frames) return fail(frames.error().message());

    const auto codec = hevc ? codecs::video::VideoCodec::Hevc : codecs::video::VideoCodec::H264;
    // The encoder is chosen (ffmpeg's listing and trials) while the first frame is developed.
    auto choosing = std::async(std::launch::async, [codec] { codecs::video::prepare_encoder(codec); });

    const engine::AssetRefs refs = engine::Engine::asset_refs(recipe);
    engine::GpuAssetCache cache;
    // An asset that fails to load does not end the export; the result is dropped on purpose.
    for (const auto& [kind, name] : refs.assets) (void)engine.load_asset(assets, kind, name, cache);

    std::optional<codecs::video::VideoEncoder> encoder;
    // One source and one display texture serve every frame: frames of one size need no new ones.
    engine::RenderTarget texture;
    engine::RenderTarget display;
    engine::RenderOptions render_options;
    render_options.color_space = static_cast<std::uint8_t>(ColorSpace::Srgb);  // the BT.709 the encoder tags
    render_options.full_long_side = std::max(width, height);
    // Decided once from the recipe. Without planes or landmarks the float picture is skipped for
    // the whole video, and spent.picture stays 0.
    const bool needs_picture = !refs.planes.empty() || refs.landmarks;

    auto mark = Clock::now();
    while (auto frame = frames->next_frame()) {
        // The mark was last moved after the previous frame was written, so this lap covers the
        // wait inside next_frame.
        spent.wait_decoder += lap(mark);
        if (cancel.load()) return fail("Cancelled");
        if (needs_picture) {
            auto picture = codecs::Picture::from_srgb8(width, height, *frame);
            if (!picture) return fail(picture.error().message());
            // The cache is declared outside the loop. That is what lets a plane of an earlier
            // frame stay in use when a model fails on this one.
            export_queue::make_ai_inputs(engine, refs, *picture, ai, cache, export_queue::AiFailures::Silent);
            spent.picture += lap(mark);
            texture = engine.upload_picture(*picture, std::move(texture));
        } else {
            // The same texture, without the float picture that only the AI models read.
            texture = engine.upload_srgb8(width, height, *frame, std::move(texture));
        }
        spent.upload += lap(mark);
        // Taken from the uploaded texture, so it has to follow the upload. The crop and turn of
        // the recipe make this size differ from the decode size.
        std::tie(render_options.width, render_options.height) =
            export_queue::render_size(texture.width, texture.height, recipe.geometry);
        // Frames are not HDR; their size is the decode size (from_srgb8's source size).
        display = engine.render(texture, false, recipe, cache, render_options, gpu::TextureFormat::Rgba8Unorm, false,
                                std::move(display));
        spent.render += lap(mark);
        auto rgba = engine.read_texture(display, 4);
        if (!rgba) return fail(rgba.error().message());
        spent.read_back += lap(mark);

        // Started late because the encoder needs the size of a rendered frame, which is known only
        // now.
        if (!encoder) {
            auto started =
                codecs::video::start_encoder(source, output, display.width, display.height, *info, codec);
            if (!started) return fail(started.error().message());
            encoder.emplace(std::move(*started));
        }
        if (auto written = codecs::video::write_frame(*encoder, *rgba); !written) return fail(written.error().message());
        spent.write_encoder += lap(mark);
        // Device counters after the first frame, to set beside those at the end: the difference is
        // what the later frames added.
        if (++spent.frames == 1) spent.after_first = engine.device().stats();
    }
    // The loop also ends when no more frames come, so a cancel that arrived after the last check
    // is caught here, before the output is finished.
    if (cancel.load()) return fail("Cancelled");
    if (!encoder) return fail("No video frames could be read.");
    auto finished = std::move(*encoder).finish();
    // Taken before the result is checked, so the numbers are there when finishing fails as well.
    spent.at_end = engine.device().stats();
    if (!finished) return fail(finished.error().message());
    return {};
}

}  // namespace vantorel::ui::video
