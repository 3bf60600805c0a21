/*
 * Merges several photos into one image file for the command line. merge_command settles the output
 * format and refuses an output that is also an input before it decodes anything. It then holds the
 * reduced pictures in memory together, merges them by mode and encodes the result. The input check
 * is shared with the print command.
 */
#include "cli_merge.hpp"

#include <filesystem>
#include <vector>

#include "vantorel/app/cli.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/merge/focus.hpp"
#include "vantorel/merge/lib.hpp"
#include "vantorel/merge/panorama.hpp"

namespace vantorel::app::cli {

namespace {

constexpr std::uint32_t kLongSide = 2000;

// `cli export`'s options for the output's extension (quality 90, sRGB, TIFF and PSD 16 bits; no
// extension: JPEG). A DNG holds camera data, which a merged display rendering is not; an MP4 is
// a video.
std::expected<ExportOptions, std::string> merge_output_options(const std::filesystem::path& output) {
    // With no arguments passed, the format can come only from the extension or the JPEG fallback.
    auto options = export_options(output, {});
    if (!options) return options;
    // export_options removes an MP4 format, so that one has to be asked for separately. The
    // substr(1) stays in range: without an extension the format is JPEG and this branch is not
    // reached.
    if (options->format == ExportFormat::Dng || is_mp4_format(export_format(output, {})))
        return std::unexpected("unsupported format " + output.filename().extension().string().substr(1));
    return options;
}

}  // namespace

bool names_an_input(const std::filesystem::path& output, std::span<const std::string> inputs) {
    std::error_code ec;
    // A file that does not exist yet cannot be an input, and the comparison below needs an
    // existing file.
    if (!std::filesystem::exists(output, ec)) return false;
    // Compares the files themselves and not their spelling, so a link or a relative path to the
    // same photo is found.
    for (const std::string& input : inputs)
        if (std::filesystem::equivalent(output, input, ec)) return true;
    return false;
}

std::expected<void, std::string> merge_command(std::span<const std::string> pos, const std::string& usage,
                                               std::ostream& out) {
    if (pos.size() < 3) return std::unexpected(usage);
    const std::string& mode = pos[1];
    const std::filesystem::path output = pos[2];
    const std::span<const std::string> inputs = pos.subspan(3);
    auto options = merge_output_options(output);
    if (!options) return std::unexpected(options.error());
    if (names_an_input(output, inputs)) return std::unexpected("the output would replace one of the merged photos");

    std::vector<codecs::Picture> pictures;
    for (const std::string& input : inputs) {
        auto picture = codecs::open_picture(input, kLongSide);
        if (!picture) return std::unexpected(picture.error().message());
        pictures.push_back(std::move(*picture));
    }
    merge::FocusOptions focus;
    focus.radius = 2;
    focus.halo_suppression = 50;
    focus.contrast_weight = 70;
    focus.align = true;
    auto merged = mode == "hdr"     ? merge::merge_hdr(pictures, 0.42f, true)
                  : mode == "focus" ? merge::focus_stack(pictures, focus)
                                    : merge::panorama(pictures, merge::Projection::Auto, true, false, 0.0f);
    if (!merged) return std::unexpected(merged.error().text());

    const codecs::Picture& picture = merged->picture;
    const std::vector<std::uint8_t> bytes = picture.to_rgba8();
    std::vector<float> display(bytes.size());
    // The encoder takes floats, so each byte is scaled to 0 through 1: 255 becomes 1.0 and 51
    // becomes 0.2.
    for (std::size_t i = 0; i < bytes.size(); ++i) display[i] = static_cast<float>(bytes[i]) / 255.0f;
    if (auto written = codecs::export_::encode_file(output, picture.width, picture.height, display, *options, true);
        !written)
        return std::unexpected(written.error().message());
    out << merged->summary << " -> " << pos[2] << '\n';
    return {};
}

}  // namespace vantorel::app::cli
