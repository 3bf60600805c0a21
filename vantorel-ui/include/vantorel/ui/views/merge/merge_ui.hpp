#pragma once

// The merge view and its job. The view: the kind of merge, its options, the photos that take part
// and the merged picture, all read from and written to the App. The job: the photos chosen there
// merged on a worker thread into a TIFF beside the first photo, sent back on the App's job channel
// (job::Merged) for the frame to catalogue.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "vantorel/catalog/photo.hpp"
#include "vantorel/codecs/picture.hpp"
#include "vantorel/contract/export_options.hpp"
#include "vantorel/merge/panorama.hpp"
#include "vantorel/ui/app/jobs.hpp"
#include "vantorel/ui/gui/theme.hpp"

namespace vantorel::ui {
class App;
}  // namespace vantorel::ui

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

// ---- The view ----

// The view's sizes, in points.
inline constexpr float kTabBarHeight = 30;
inline constexpr float kStripHeight = 116;
inline constexpr float kStripHeaderWidth = 132;
inline const ImVec2 kTile{108, 72};
inline constexpr float kTileGap = 8;
inline constexpr float kBadgeSide = 13, kBadgeInset = 5;
inline const ImVec2 kTileLabel{58, 14};
inline constexpr float kMergeButtonHeight = 30, kBackButtonHeight = 28;
inline constexpr float kPreviewMargin = 16;
inline constexpr float kMergedInset = 24, kThumbnailInset = 40;  // taken off the preview's room
// The tiles' label box, premultiplied, the same in both themes.
inline constexpr gui::Rgba kTileLabelFill{9, 9, 9, 190};

inline constexpr MergeMode kMergeModes[] = {MergeMode::Hdr, MergeMode::Panorama, MergeMode::Focus};

// The texts that follow the mode.
struct ModeTexts {
    std::string_view tab, heading, strip_title, strip_hint, button;
};
const ModeTexts& mode_texts(MergeMode mode);

inline constexpr std::string_view kResultText = "TIFF \u00b7 full size \u00b7 32-bit linear (16-bit from JPEGs)";
inline constexpr std::string_view kNote = "Runs on this computer in the background. Photos never leave it.";
inline constexpr std::string_view kReady = "Ready to merge";
inline constexpr std::string_view kNoPhotosHint = "Select 2+ photos in the Library, then click Merge.";
inline constexpr std::string_view kTooFewHint = "Select 2+ photos in the Library first";
inline constexpr std::string_view kTileHover = "Click to leave this photo out of the merge, or take it back";

// The rows of the info box: the working space, the projection (panoramas only) and the number of
// merge photos.
struct InfoRow {
    std::string_view label;
    std::string value;
    bool operator==(const InfoRow&) const = default;
};
std::vector<InfoRow> info_rows(MergeMode mode, merge::Projection projection, std::size_t merge_photos);

// The status line: the merge's result text, else "Ready to merge".
std::string_view status_line(std::string_view merge_result);
// The file extension under a tile: ASCII letters upper-cased, other bytes kept; none: "".
std::string extension_label(std::string_view path);
// Where a picture of width x height goes in [min, max] with `inset` taken off each dimension:
// scaled by the smaller ratio (may enlarge), centred; a side of 0 counts as 1.
std::pair<ImVec2, ImVec2> preview_rect(ImVec2 min, ImVec2 max, std::uint32_t width, std::uint32_t height, float inset);

// The two panels' bodies: the side panel (heading, options, RESULT and info boxes, action area)
// and the central panel (tab bar, photo strip, preview area). They draw from the App and write
// the user's choices back into its merge fields.
void side_panel(gui::Gui& gui, App& app, const theme::Palette& palette);
void central_panel(gui::Gui& gui, App& app, const theme::Palette& palette);

// Their parts, drawn at the cursor of the current panel.
void options_panel(App& app, const theme::Palette& palette);
void section_heading(std::string_view text, const theme::Palette& palette);
// A click on the switch flips the flag.
void toggle_row(std::string_view label, std::string_view hint, bool& flag, const theme::Palette& palette);
void projection_chooser(merge::Projection& projection, const theme::Palette& palette);
// Fills the rest of the panel from its bottom edge up.
void action_area(App& app, const theme::Palette& palette);
// The tiles of the candidates, in their order; a click is applied and the missing thumbnails are
// asked for once the whole strip is drawn. `merged`: the merge photos.
void photo_strip(gui::Gui& gui, App& app, const theme::Palette& palette, const std::vector<catalog::PhotoRecord>& candidates,
                 const std::vector<catalog::PhotoRecord>& merged);
void preview_area(gui::Gui& gui, const App& app, const theme::Palette& palette,
                  const std::vector<catalog::PhotoRecord>& merged);

}  // namespace vantorel::ui::merge_ui
