/*
 * Runs a merge job from photo paths to a saved TIFF and a preview. The photos are decoded, merged
 * by the job's mode, written beside the first photo under a free name, and then scaled down for
 * display. The first failing step ends the job with a text, and success and failure travel in the
 * same job::Merged message. The helpers also give the limits and settings a merge needs, such as
 * the decode cap, the focus radius and the export encoding.
 */
#include "vantorel/ui/views/merge/merge_ui.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <expected>
#include <limits>
#include <span>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "vantorel/codecs/color/color.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/contract/files.hpp"
#include "vantorel/contract/utf8.hpp"
#include "vantorel/merge/focus.hpp"
#include "vantorel/merge/lib.hpp"

namespace vantorel::ui::merge_ui {

namespace {

struct ModeRow {
    MergeMode mode;
    std::size_t max_photos;
    std::string_view kind_word;
};
// Panorama has to stay at index 1, because row_of falls back to that row for a mode not listed.
constexpr std::array<ModeRow, 3> kModes = {{
    {MergeMode::Hdr, 10, "HDR"},
    {MergeMode::Panorama, 60, "Pano"},
    {MergeMode::Focus, 100, "Focus"},
}};

const ModeRow& row_of(MergeMode mode) {
    for (const ModeRow& row : kModes)
        if (row.mode == mode) return row;
    return kModes[1];
}

// The long side of the picture the merge sends for display.
constexpr std::uint32_t kPreviewSide = 2048;
// The blend radius is given for a frame of this width.
constexpr float kRadiusFrameWidth = 6000;

// Candidate `index` of the output names: 1 is "{stem}-{kind}.tif", k from 2 on "{stem}-{kind}-{k}.tif".
std::filesystem::path output_candidate(const std::filesystem::path& first, MergeMode mode, std::uint64_t index) {
    // A bare file name has no parent, so the output goes to the current folder. For "/a/IMG_1.dng"
    // in HDR mode the candidates are "/a/IMG_1-HDR.tif", "/a/IMG_1-HDR-2.tif" and so on.
    std::filesystem::path folder = first.parent_path();
    if (folder.empty()) folder = ".";
    std::string stem = first.has_filename() ? first.stem().string() : std::string();
    // An empty stem, or one that is not valid UTF-8, is replaced, as the name is also handed on as
    // text.
    if (stem.empty() || !is_valid_utf8(stem)) stem = "Merge";
    const std::string_view word = kind_word(mode);
    return folder / (index <= 1 ? fmt::format("{}-{}.tif", stem, word) : fmt::format("{}-{}-{}.tif", stem, word, index));
}

// Anything at the path, a dangling link included.
bool taken(const std::filesystem::path& path) {
    std::error_code ec;
    // symlink_status does not follow the link, which is how a dangling one is seen. With `ec` a
    // failure does not throw, and a status that cannot be determined counts as free; the move in
    // write_tiff still refuses to replace a file.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// The first free candidate from `index` on, with its index.
std::pair<std::filesystem::path, std::uint64_t> free_output(const std::filesystem::path& first, MergeMode mode,
                                                            std::uint64_t index) {
    for (;; ++index) {
        std::filesystem::path path = output_candidate(first, mode, index);
        if (!taken(path)) return {std::move(path), index};
    }
}

std::expected<merge::MergeOutput, merge::MergeError> merge_frames(std::span<const codecs::Picture> frames,
                                                                  const MergeJob& job) {
    switch (job.mode) {
        case MergeMode::Hdr: return merge::merge_hdr(frames, job.hdr_deghost, job.hdr_align);
        case MergeMode::Focus: {
            merge::FocusOptions options;
            // The first frame's width sets the radius for the whole stack.
            options.radius = focus_radius(frames.empty() ? 0 : frames[0].width, job.focus_blend_radius);
            options.halo_suppression = job.focus_halo_suppression;
            options.contrast_weight = job.focus_contrast_weight;
            options.align = job.focus_align;
            return merge::focus_stack(frames, options);
        }
        // Panorama leaves the switch and is handled after it, so a value outside the enum also
        // gets a result.
        case MergeMode::Panorama: break;
    }
    return merge::panorama(frames, job.projection, job.pano_auto_crop, job.pano_fill_edges, job.pano_boundary_warp);
}

std::string save_failure(const std::filesystem::path& path, const std::string& error) {
    return fmt::format("Could not save {}: {}", path.string(), error);
}

// Encodes the TIFF under a hidden name in the target folder and moves it to the first free output
// name; a name taken meanwhile moves on to the next. Gives the path written and its bit depth.
std::expected<std::pair<std::filesystem::path, std::uint8_t>, std::string> write_tiff(
    const codecs::Picture& picture, const std::filesystem::path& first, MergeMode mode) {
    auto [target, index] = free_output(first, mode, 1);
    // Named once from the first target and kept for all attempts, so a changed output name needs
    // no second encode.
    const std::filesystem::path temp = files::temporary_path(target);
    std::uint8_t bits = 0;
    {
        // The block ends the life of the encoding, and with it the converted copy of the pixels,
        // before the move; only the bit depth is carried out.
        const MergeEncoding encoding = merge_export_options(picture, mode);
        bits = encoding.options.bits;
        auto written = codecs::export_::encode_file(temp, picture.width, picture.height, encoding.pixels(picture),
                                                    encoding.options, false);
        if (!written) return std::unexpected(save_failure(target, written.error().message()));
    }
    for (;;) {
        auto moved = files::move_no_replace(temp, target);
        // An error and a false result differ: false means the name was taken in the meantime and
        // the loop goes on, while an error ends the save.
        if (moved && *moved) return std::pair{std::move(target), bits};
        if (!moved) {
            // A failure to remove the temporary file is ignored, so the message reports the move's
            // own error.
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            return std::unexpected(save_failure(target, codecs::CodecError::io(moved.error()).message()));
        }
        // Goes on after the refused index: if candidate 1 was taken meanwhile, the search starts
        // again at 2.
        std::tie(target, index) = free_output(first, mode, index + 1);
    }
}

std::expected<MergeOutput, std::string> merge_job_result(const MergeJob& job) {
    std::vector<codecs::Picture> frames;
    frames.reserve(job.paths.size());
    for (const std::string& path : job.paths) {
        auto picture = codecs::open_picture(path, job.decode_cap);
        if (!picture) return std::unexpected(fmt::format("Could not open {}: {}", path, picture.error().message()));
        frames.push_back(std::move(*picture));
    }
    auto merged = merge_frames(frames, job);
    // Frees the decoded frames before the TIFF is encoded; clear() would destroy them too but keep
    // the vector's own storage.
    std::vector<codecs::Picture>().swap(frames);
    if (!merged) return std::unexpected(merged.error().text());

    // The first path names the output, so a job that gets this far must have at least one.
    auto saved = write_tiff(merged->picture, job.paths.front(), job.mode);
    if (!saved) return std::unexpected(std::move(saved.error()));
    codecs::Picture preview = merged->picture.fit_within(kPreviewSide);
    return MergeOutput{std::move(preview), std::move(merged->summary), saved->first.string(), saved->second};
}

}  // namespace

std::size_t max_photos(MergeMode mode) { return row_of(mode).max_photos; }

std::string_view kind_word(MergeMode mode) { return row_of(mode).kind_word; }

// Shares kDecodeBudget evenly among the photos and gives the long side at which one frame fits its
// share, or nothing if it fits at full size. If the share is a quarter of a 6000 by 4000 frame's
// pixels, the scale is 0.5 and the cap 3000. The cap never goes below 512, even where that exceeds
// the share. Zero sides count as 1, and a count of 0 gives an infinite scale, hence no cap.
std::optional<std::uint32_t> decode_cap(std::size_t count, std::uint32_t width, std::uint32_t height) {
    const double w = std::max<std::uint32_t>(width, 1), h = std::max<std::uint32_t>(height, 1);
    const double scale = std::sqrt(kDecodeBudget / static_cast<double>(count) / (w * h));
    if (scale >= 1) return std::nullopt;
    const double side = std::clamp(std::max(w, h) * scale, 0.0, static_cast<double>(UINT32_MAX));
    return std::max<std::uint32_t>(512, static_cast<std::uint32_t>(std::floor(side)));
}

// A blend radius of 8 stays 8 at a width of 6000 and becomes 4 at 3000; at 100 it rounds to 0 and
// is raised to 1, the smallest radius returned.
std::uint64_t focus_radius(std::uint32_t first_width, float blend_radius) {
    const float rounded = std::round(static_cast<float>(first_width) * blend_radius / kRadiusFrameWidth);
    // Saturating conversion: NaN and negatives give 0, values past the range its maximum.
    constexpr float kPastMax = 18446744073709551616.0f;  // 2^64
    std::uint64_t radius = 0;
    // Converting a float outside the integer's range is undefined, so the bounds are tested first.
    // NaN fails both comparisons and leaves the 0.
    if (rounded >= kPastMax) radius = std::numeric_limits<std::uint64_t>::max();
    else if (rounded > 0) radius = static_cast<std::uint64_t>(rounded);
    return std::max<std::uint64_t>(1, radius);
}

// Tells which name is free now without reserving it. write_tiff searches again, so the path in the
// finished job's result is the one to rely on.
std::filesystem::path merge_output_path(const std::filesystem::path& first, MergeMode mode) {
    return free_output(first, mode, 1).first;
}

MergeEncoding merge_export_options(const codecs::Picture& picture, MergeMode mode) {
    MergeEncoding out;
    ExportOptions& options = out.options;
    options.format = ExportFormat::Tiff;
    options.space = ColorSpace::Rec2020;
    options.quality = 100;
    options.name_template = "{name}";
    // An HDR merge keeps what it recovered above the reference's white, whatever its inputs were.
    if (picture.hdr || mode == MergeMode::Hdr) {
        // The pixels are not converted for 32 bits, so `converted` stays empty.
        options.bits = 32;
        return out;
    }
    options.bits = 16;
    // Bounded by both the buffer and the picture's size, so neither is overrun. Starting the
    // product with size_t keeps it from being computed in 32 bits.
    const std::size_t count = std::min(picture.pixels.size(), std::size_t{picture.width} * picture.height * 4);
    const std::span<const float> source(picture.pixels.data(), count);
    out.converted.resize(count);
    // The ranges count pixels, not floats, and each pixel writes only its own four values, so the
    // threads need no lock.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count / 4, 16384), [&](const auto& range) {
        for (std::size_t i = range.begin(); i < range.end(); ++i) {
            const float* s = &source[i * 4];
            float* d = &out.converted[i * 4];
            // Values outside 0 to 1 are cut off before encoding, so 1.7 is stored like 1.0. The
            // fourth channel is copied as it is.
            for (int c = 0; c < 3; ++c) d[c] = codecs::color::srgb_encode(std::clamp(s[c], 0.0f, 1.0f));
            d[3] = s[3];
        }
    });
    return out;
}

void run_merge_job(MergeJob job) {
    // A UI that is gone drops the message.
    job.tx.send(job::Merged{merge_job_result(job)});
}

}  // namespace vantorel::ui::merge_ui
