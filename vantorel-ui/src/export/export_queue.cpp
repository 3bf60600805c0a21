/*
 * Renders one photo or video with its recipe into an output file, and builds the names and
 * metadata such an export needs. render_photo_to_file sends videos to ffmpeg; a photo is decoded,
 * given its AI inputs, uploaded, rendered on the GPU, read back or streamed, and encoded. Both
 * routes write a temporary file first and let place move it to its final name by the collision
 * rule, so a failed or cancelled export leaves no half-written output. The order of steps in the
 * photo route also limits memory: each large buffer is dropped before the next one is needed.
 */
#include "vantorel/ui/export/export_queue.hpp"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "vantorel/contract/files.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/ai/dispatch.hpp"
#include "vantorel/ai/enlarge.hpp"
#include "vantorel/ai/faces.hpp"
#include "vantorel/catalog/path_filter.hpp"
#include "vantorel/catalog/rename.hpp"
#include "vantorel/codecs/export/exif.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/codecs/encode/gainmap.hpp"
#include "vantorel/codecs/lib.hpp"
#include "vantorel/codecs/raw/raw.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/codecs/video/video.hpp"
#include "vantorel/contract/ai_target.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/log.hpp"
#include "vantorel/engine/asset_cache.hpp"
#include "vantorel/engine/asset_refs.hpp"
#include "vantorel/engine/row_bands.hpp"
#include "vantorel/ui/export/ai_run.hpp"
#include "vantorel/ui/export/psd_layers.hpp"
#include "vantorel/ui/export/video_ui.hpp"
#include "vantorel/ui/export/xmp_embed.hpp"
#include "export/render_steps.hpp"

namespace vantorel::ui::export_queue {
namespace {

namespace fs = std::filesystem;

const std::string kMissing = "The original file is missing. It may have been moved or deleted.";
const std::string kCancelled = "Cancelled";

// Deletes the listed files when it goes out of scope; errors are ignored.
struct RemoveOnExit {
    // After a successful place the temporary name no longer exists, so removing it does nothing;
    // on every early return it deletes the partial file.
    std::vector<fs::path> files;
    RemoveOnExit() = default;
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;
    ~RemoveOnExit() {
        std::error_code ec;
        for (const fs::path& file : files) fs::remove(file, ec);
    }
};

bool same_file(const fs::path& a, const fs::path& b) {
    // The files are compared, not their spellings, so a link to the source counts as the source.
    // An error, such as an output that does not exist yet, counts as different.
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

std::string extension_of(const fs::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    return ext;
}

// Moves the finished file into place by the collision rule; the path it now has.
std::expected<fs::path, std::string> place(const fs::path& temp, const fs::path& source, const fs::path& output,
                                           Collision collision) {
    if (collision == Collision::Replace) {
        // Looked at again after the render, because the output path may have come to name the
        // source while the render ran.
        if (same_file(source, output)) return std::unexpected(std::string("An export never replaces its original file."));
        std::error_code ec;
        // A rename cannot cross file systems, so the temporary file has to be on the same one as
        // the output.
        fs::rename(temp, output, ec);
        if (ec) return std::unexpected(fmt::format("io error: {}", ec.message()));
        return output;
    }
    // The wanted name counts as used from the start, so after a collision on "a.jpg" the search
    // goes on with "a-2.jpg".
    std::set<std::string> used{output.filename().string()};
    const fs::path folder = output.parent_path();
    const std::string ext = extension_of(output);
    fs::path target = output;
    for (;;) {
        // Three outcomes: an error ends the export, true means the file is in place, false means
        // the name is taken. The move itself decides, so a file that appears after
        // unique_output_path looked is not overwritten; the loop just asks for another name. Each
        // name handed out is added to `used`, so none is tried twice.
        auto moved = files::move_no_replace(temp, target);
        if (!moved) return std::unexpected(fmt::format("io error: {}", moved.error()));
        if (*moved) return target;
        auto next = unique_output_path(folder, output.filename(), ext, used);
        if (!next) return std::unexpected(next.error());
        target = std::move(*next);
    }
}

// The packet put into a finished temporary file whose writer does not embed it itself (the
// gain-map JPEG, and formats without an XMP place in their writer), before it is moved into place.
void embed_packet(const fs::path& temp, const ExportOptions& options) {
    if (!options.xmp_packet.empty()) xmp_embed::embed_into_file(temp, options.xmp_packet);
}

// A video source as an MP4: ffmpeg writes a temporary file whose name ends in ".mp4" (it picks the
// container by extension), moved into place once complete. MP4 files get no XMP packet.
std::expected<fs::path, std::string> render_video_to_file(engine::Engine& engine, const fs::path& source,
                                                          const Recipe& recipe, const fs::path& output,
                                                          const ExportOptions& options, const ai::AiContext& ai,
                                                          const codecs::assets::RenderAssets& assets, bool hevc,
                                                          const std::atomic<bool>& cancel, Collision collision) {
    // ffmpeg writes the container the name says: any other name would hold an MP4 under its extension.
    if (!video::is_mp4_name(output)) return std::unexpected(std::string(video::kNameAsMp4));
    fs::path temp = files::temporary_path(output);
    temp += ".mp4";
    // Set up before ffmpeg starts, so that a failed or cancelled run has its partial file deleted
    // too.
    RemoveOnExit partial;
    partial.files.push_back(temp);
    auto written = video::export_frames(engine, source, recipe, temp, options, ai, assets, hevc, cancel);
    if (!written) return std::unexpected(written.error());
    return place(temp, source, output, collision);
}

}  // namespace

// Exports one source and returns the path the file really got, which can differ from `output` when
// the collision rule picks another name. When `decoded` is given, its picture is moved out instead
// of decoding the source again, so the caller must not use it afterwards. Errors come back as text
// that can be shown.
std::expected<std::filesystem::path, std::string> render_photo_to_file(
    engine::Engine& engine, const std::filesystem::path& source, const Recipe& recipe,
    const std::filesystem::path& output, const ExportOptions& options, const ai::AiContext& ai,
    const codecs::assets::RenderAssets& assets, bool hevc, const std::atomic<bool>& cancel, Collision collision,
    std::expected<codecs::Picture, std::string>* decoded) {
    std::error_code ec;
    (void)fs::status(source, ec);
    // A source whose status cannot be read is reported as missing as well, not only one that is
    // absent.
    if (ec || !fs::exists(source, ec)) return std::unexpected(kMissing);
    // Refused here already, before any time goes into decoding and rendering.
    if (collision == Collision::Replace && same_file(source, output))
        return std::unexpected(std::string("An export never replaces its original file."));
    if (codecs::is_video_path(source))
        return render_video_to_file(engine, source, recipe, output, options, ai, assets, hevc, cancel, collision);

    auto picture = decoded ? std::move(*decoded) : decode_source(source);
    if (!picture) return std::unexpected(picture.error());
    // 8-bit bytes go to the GPU as they are; an AI step reads a float copy, which goes before the
    // upload (drawn into the source made while decoding, without a half-float copy of the picture).
    const engine::AssetRefs source_refs = engine::Engine::asset_refs(recipe);
    std::optional<codecs::Picture> floats;
    // The float copy costs memory, so it is made only for an 8-bit picture whose recipe has a
    // best-result edit, planes or landmarks to work out. A picture that is already in floats is
    // read directly.
    if (picture->encoded8 &&
        (!ai_run::best_result_edits(recipe).empty() || !source_refs.planes.empty() || source_refs.landmarks)) {
        // A copy, since the upload below still needs the 8-bit bytes in `picture`.
        floats = *picture;
        floats->decode_encoded8();
    }
    // Refers into `floats` when that is set, so it must not be used after the reset below.
    const codecs::Picture& ai_picture = floats ? *floats : *picture;

    auto filled = ai_run::fill_ai_results(recipe, ai_picture, ai);
    if (!filled) return std::unexpected(filled.error());
    // The results' private folder goes with `filled`, at the end of this export.
    const Recipe& render_recipe = filled->recipe;

    // Collected again from the filled recipe, because its "result" parameters may now name other
    // files than those in source_refs.
    const engine::AssetRefs refs = engine::Engine::asset_refs(render_recipe);
    engine::GpuAssetCache cache;
    cache.places.export_files = filled->files;
    make_ai_inputs(engine, refs, ai_picture, ai, cache, AiFailures::Logged);
    floats.reset();
    // A failed load is dropped here and does not end the export.
    for (const auto& [kind, name] : refs.assets) (void)engine.load_asset(assets, kind, name, cache);

    engine::RenderTarget texture = engine.upload_picture(*picture);
    // The GPU holds the picture from here on; its pixels go before the render needs its memory.
    std::vector<float>().swap(picture->pixels);
    // From here on only the picture's HDR flag and source size may be read.
    picture->encoded8.reset();
    engine::RenderOptions render_options;
    std::tie(render_options.width, render_options.height) =
        render_size(texture.width, texture.height, render_recipe.geometry);
    // The longer side of the source, whatever size the texture has: 6000 by 4000 gives 6000.
    render_options.full_long_side = std::max(picture->source_width, picture->source_height);
    const bool dng = options.format == ExportFormat::Dng;
    // A DNG is rendered in Rec.2020 whatever space the options name; write_options below is
    // changed to match, so that the writer is told the space the pixels are in.
    render_options.color_space = static_cast<std::uint8_t>(dng ? ColorSpace::Rec2020 : options.space);
    // More than 8 bits, and DNG at any depth, need a float target; an 8-bit target would round the
    // tones before the encoder sees them.
    const auto format = dng || options.bits > 8 ? gpu::TextureFormat::Rgba32Float : gpu::TextureFormat::Rgba8Unorm;
    // 8-bit outputs stream their rows from the GPU into the encoder, without a copy of the whole
    // picture; the gain map, the layered PSD and AI enlarge work on floats. An enlarged picture has
    // no HDR rendition or layers of its size, so it is always written plainly.
    const bool enlarge = options.ai_enlarge.has_value();
    const bool gain_map = options.format == ExportFormat::Jpeg && options.hdr_gain_map && picture->hdr && !enlarge;
    const bool layered = options.format == ExportFormat::Psd && !enlarge;
    // Without a second render the source and the pooled targets go before the readback.
    const bool once = !gain_map && !layered;
    // With a single render the texture is moved into the engine and must not be touched again. The
    // gain map and the layers render from it a second time, and both conditions make `once` false.
    const engine::RenderTarget display =
        once ? engine.render(std::move(texture), picture->hdr, render_recipe, cache, render_options, format, false)
             : engine.render(texture, picture->hdr, render_recipe, cache, render_options, format, false);
    if (once) engine.release_pool();
    // An 8-bit target alone is not enough: an enlarged 8-bit PNG, for example, still takes the
    // float readback, because the enlarger works on `pixels`.
    const bool eight_bit = format == gpu::TextureFormat::Rgba8Unorm && !gain_map && !layered && !enlarge;
    std::vector<float> pixels;
    if (!eight_bit) {
        auto read = engine.read_picture(display);
        if (!read) return std::unexpected(read.error().message());
        pixels = std::move(*read);
    }
    // The sizes handed to the encoder; they start as the rendered size and follow the enlarged
    // picture if there is one.
    std::uint32_t out_w = display.width;
    std::uint32_t out_h = display.height;

    if (enlarge) {
        auto enlarged = ai::enlarge::ai_enlarge(ai, pixels, out_w, out_h, *options.ai_enlarge);
        if (!enlarged) return std::unexpected(enlarged.error().message());
        pixels = std::move(enlarged->pixels);
        out_w = enlarged->width;
        out_h = enlarged->height;
    }
    // The first look at `cancel` on the photo route. The AI steps and the render before it run to
    // their end, and nothing has been written for the output yet.
    if (cancel.load()) return std::unexpected(kCancelled);

    const fs::path temp = files::temporary_path(output);
    RemoveOnExit partial;
    partial.files.push_back(temp);
    ExportOptions write_options = options;
    if (dng) write_options.space = ColorSpace::Rec2020;

    if (gain_map) {
        // The HDR rendition: linear light up to four times white, without the profile's look.
        Recipe linear = render_recipe;
        linear.profile = Profile::Linear;
        const engine::RenderTarget bright =
            engine.render(texture, picture->hdr, linear, cache, render_options, gpu::TextureFormat::Rgba32Float, true);
        // The gain map needs both renditions at the same size. If they differ, control falls
        // through to the plain writer below, which can use `pixels` because gain_map forced the
        // float readback.
        if (bright.width == out_w && bright.height == out_h) {
            auto hdr = engine.read_picture(bright);
            if (!hdr) return std::unexpected(hdr.error().message());
            // Asked again, since the second render and its readback took time after the first
            // check.
            if (cancel.load()) return std::unexpected(kCancelled);
            auto written = codecs::gainmap::export_with_gain_map(temp, out_w, out_h, pixels, *hdr, write_options);
            if (!written) return std::unexpected(written.error().message());
            embed_packet(temp, options);
            return place(temp, source, output, collision);
        }
    }

    if (layered) {
        auto layers = psd_layers::render_layers(engine, texture, picture->hdr, render_recipe, cache, out_w, out_h,
                                                options.space, options.bits > 8, render_options.full_long_side);
        if (!layers) return std::unexpected(layers.error());
        // A recipe that yields no layers falls through and is written as a flat file from the same
        // pixels.
        if (!layers->empty()) {
            if (cancel.load()) return std::unexpected(kCancelled);
            auto written = codecs::export_::write_export(temp, out_w, out_h, pixels, write_options, *layers);
            if (!written) return std::unexpected(written.error().message());
            embed_packet(temp, options);
            return place(temp, source, output, collision);
        }
    }

    // 8-bit rows go from the GPU to the writer a band at a time.
    std::optional<engine::TargetRows8> rows;
    // Made only for the streaming route; the other branch below never dereferences it. It reads
    // from `display`, which has to stay alive until the encoder has taken the last row.
    if (eight_bit) rows.emplace(engine, display);
    auto written = eight_bit ? codecs::export_::encode_file_rows8(temp, out_w, out_h, *rows, write_options)
                             : codecs::export_::encode_file(temp, out_w, out_h, pixels, write_options, true);
    if (!written) return std::unexpected(written.error().message());
    // Formats whose writer embeds the packet are left out, so that it does not go in twice.
    if (!codecs::export_::embeds_xmp(options.format)) embed_packet(temp, options);
    return place(temp, source, output, collision);
}

// Raw files go through the raw decoder. Other stills may stay as 8-bit bytes, so a caller has to
// expect encoded8 to be set and the float pixels to be missing.
std::expected<codecs::Picture, std::string> decode_source(const std::filesystem::path& source) {
    auto picture =
        codecs::is_raw_path(source) ? codecs::raw::decode_raw(source) : codecs::decode_still_keeping_8bit(source);
    if (!picture) return std::unexpected(picture.error().message());
    return std::move(*picture);
}

ExportOptions export_options_for_photo(const ExportOptions& options, const catalog::PhotoRecord& record) {
    ExportOptions out = options;
    // Cleared before the metadata check, so a block left in the shared options by another photo
    // cannot end up in this file, even when metadata is turned off.
    out.exif_block.clear();
    if (!options.keep_metadata) return out;
    codecs::exif::ExifFacts facts;
    facts.taken = record.taken_at;
    facts.iso = record.iso;
    facts.aperture = record.aperture;
    facts.shutter = record.shutter;
    facts.focal = record.focal;
    facts.camera = record.camera;
    facts.lens = record.lens;
    facts.title = record.title;
    facts.caption = record.caption;
    facts.creator = record.creator;
    facts.copyright = record.copyright;
    // Reduced before the block is built, so the dropped facts never reach the EXIF bytes.
    if (options.copyright_only) facts = codecs::exif::copyright_only(facts);
    out.exif_block = codecs::exif::build_exif(facts, options.space);
    return out;
}

std::expected<std::string, std::string> file_name_for(const ExportOptions& options, const catalog::PhotoRecord& record,
                                                      std::uint64_t index, std::string_view extension) {
    // A template that is empty or only white space falls back to "{name}" instead of giving a file
    // without a name.
    const bool blank = options.name_template.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
    auto name = catalog::rename::preview(blank ? "{name}" : options.name_template, record, index);
    if (!name) return std::unexpected(std::move(name.error()));
    // The dot is added unconditionally, so `extension` must come without one and must not be
    // empty.
    return fmt::format("{}.{}", *name, extension);
}

std::string output_stem(const std::filesystem::path& file_name) {
    const std::string name = file_name.filename().string();
    // These names cannot serve as a stem, so they all become "export".
    if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name) || name.find('\0') != std::string::npos)
        return "export";
    const std::size_t dot = name.rfind('.');
    // Only the last extension goes: "scan.tar.gz" gives "scan.tar". A leading dot starts no
    // extension, so ".hidden" stays whole.
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// Finds a free name by counting up: "IMG.jpg", then "IMG-2.jpg", "IMG-3.jpg", up to
// kUniqueNameTries. It creates no file, so the caller still has to move its file in without
// replacing. `used` holds bare file names, not paths, so one set should serve one folder only.
std::expected<std::filesystem::path, std::string> unique_output_path(const std::filesystem::path& folder,
                                                                     const std::filesystem::path& file_name,
                                                                     std::string_view extension,
                                                                     std::set<std::string>& used) {
    const std::string stem = output_stem(file_name);
    const std::string dot = extension.empty() ? "" : ".";
    for (std::uint64_t n = 1; n <= kUniqueNameTries; ++n) {
        const std::string candidate = n == 1 ? fmt::format("{}{}{}", stem, dot, extension)
                                             : fmt::format("{}-{}{}{}", stem, n, dot, extension);
        // A name given out earlier may not be on disk yet, so the set is asked before the file
        // system.
        if (used.contains(candidate)) continue;
        std::error_code ec;
        (void)fs::symlink_status(folder / candidate, ec);
        // Links are not followed, so a dangling link also occupies its name.
        if (!ec) continue;
        used.insert(candidate);
        return folder / candidate;
    }
    return std::unexpected(fmt::format("No free file name for {} in {}: {}-2 to {}-{} are all taken.", stem,
                                       catalog::path_text(folder), stem, stem, kUniqueNameTries));
}

}  // namespace vantorel::ui::export_queue
