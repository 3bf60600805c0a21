#pragma once

// The merge job: the photos chosen in the merge view merged on a worker thread into a TIFF beside
// the first photo, sent back on the App's job channel (job::Merged) for the frame to catalogue.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/codecs/picture.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/merge/panorama.hpp"
#include "vantorel/ui/app/jobs.hpp"

namespace vantorel::ui::merge_ui {

enum class MergeMode : std::uint8_t { Hdr = 0, Panorama = 1, Focus = 2 };

// The most photos one merge of the mode takes: 10, 60 or 100.
std::size_t max_photos(MergeMode mode);
// The word the merged file's name carries: "HDR", "Pano" or "Focus".
std::string_view kind_word(MergeMode mode);

// All frames of a merge together are decoded with at most about this many pixels.
inline constexpr double kDecodeBudget = 125'000'000.0;

// The long-side cap that keeps `count` frames of at most width × height within the decode budget
// (sides of 0 count as 1); none: full size. Never below 512.
std::optional<std::uint32_t> decode_cap(std::size_t count, std::uint32_t width, std::uint32_t height);

// The focus stack's sharpness radius for a blend radius given for a 6000-px-wide frame: scaled to
// the first frame's width in f32, rounded half away from zero, at least 1.
std::uint64_t focus_radius(std::uint32_t first_width, float blend_radius);

// What the worker owns: the paths and the options as they were when the merge started.
struct MergeJob {
    explicit MergeJob(JobSender sender) : tx(std::move(sender)) {}

    JobSender tx;
    std::vector<std::string> paths;         // the photos' catalogued paths, in merge order
    std::optional<std::uint32_t> decode_cap;  // none: full size
    MergeMode mode = MergeMode::Panorama;
    merge::Projection projection = merge::Projection::Auto;
    float hdr_deghost = 0.42f;
    float focus_blend_radius = 16;
    float focus_halo_suppression = 50;
    float focus_contrast_weight = 70;
    float pano_boundary_warp = 0;  // a fraction 0..1
    bool hdr_align = true;
    bool pano_auto_crop = true;
    bool pano_fill_edges = false;
    bool focus_align = true;
};

// The worker's body: decodes the unedited files, merges them, writes the TIFF under a name that
// replaces nothing and sends one job::Merged (the merge's result, or a sentence saying what failed).
void run_merge_job(MergeJob job);

// "{stem}-{kind}.tif" beside the first photo, else "{stem}-{kind}-{k}.tif" for the first k from 2
// whose name is free. A stem that is missing or not UTF-8 is "Merge"; no parent folder: ".".
std::filesystem::path merge_output_path(const std::filesystem::path& first, MergeMode mode);

// The TIFF's options and the RGBA floats to write. HDR merges and HDR-flagged pictures: 32-bit
// float, linear, the picture's own pixels (`converted` stays empty, so a large merge is not held
// twice); others 16 bits, clamped to 0..1 and sRGB-encoded into `converted`. Rec.2020 primaries.
struct MergeEncoding {
    ExportOptions options;
    std::vector<float> converted;

    // The values to write: `converted`, else the picture's pixels.
    std::span<const float> pixels(const codecs::Picture& picture) const {
        return options.bits == 32 ? std::span<const float>(picture.pixels) : std::span<const float>(converted);
    }
};
MergeEncoding merge_export_options(const codecs::Picture& picture, MergeMode mode);

}  // namespace vantorel::ui::merge_ui
