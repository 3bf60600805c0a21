#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantorel/codecs/error.hpp"
#include "vantorel/codecs/encode/psd_layer.hpp"
#include "vantorel/contract/export_options.hpp"

// Turns a finished, display-encoded picture (RGBA f32 in the export space's primaries with the sRGB
// curve, row-major, top row first) into a file of the chosen format.
namespace vantorel::codecs::export_ {

struct PreparedPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> pixels;
};

// Writes the file atomically: into a temporary file in the target folder, renamed into place once
// complete; on any failure the temporary file is removed and an earlier file at `path` is kept.
// `pixels` holds at least width * height * 4 floats; `display_encoded` is read by the float TIFF only.
std::expected<void, CodecError> encode_file(const std::filesystem::path& path, std::uint32_t width,
                                            std::uint32_t height, std::span<const float> pixels,
                                            const ExportOptions& options, bool display_encoded,
                                            std::span<const PsdLayer> layers = {});

// encode_file of display-encoded 8-bit RGBA bytes (width * height * 4): the JPEG and 8-bit PNG
// writers take the rows as they are when nothing fits, sharpens or marks the picture; otherwise the
// bytes become floats (byte / 255) and the same file results.
std::expected<void, CodecError> encode_file_rgba8(const std::filesystem::path& path, std::uint32_t width,
                                                  std::uint32_t height, std::span<const std::uint8_t> rgba,
                                                  const ExportOptions& options);

// Display-encoded 8-bit RGBA rows (width * 4 bytes each) handed out in order, top first. A row
// stays readable while the next 16 rows are asked for. After a failure the rows are zeros and
// `failure` says why; the export then fails and leaves no file.
class Rows8 {
public:
    virtual ~Rows8() = default;
    virtual const std::uint8_t* row(std::uint32_t y) = 0;
    virtual std::optional<std::string> failure() const = 0;
};

// encode_file_rgba8 of rows that come in order: where that takes the bytes as they are, the writer
// takes each row as it comes, without the whole picture in memory; otherwise the rows are gathered
// first. The same file results either way.
std::expected<void, CodecError> encode_file_rows8(const std::filesystem::path& path, std::uint32_t width,
                                                  std::uint32_t height, Rows8& rows, const ExportOptions& options);

// prepare_layers, then encode_file with display_encoded set.
std::expected<void, CodecError> write_export(const std::filesystem::path& path, std::uint32_t width,
                                             std::uint32_t height, std::span<const float> pixels,
                                             const ExportOptions& options, std::span<const PsdLayer> layers);

// Fits, sharpens, frames and watermarks; none when the picture is to be encoded unchanged.
// Fails when the framed canvas would exceed the pixel budget.
std::expected<std::optional<PreparedPixels>, CodecError> prepare_pixels(std::uint32_t width, std::uint32_t height,
                                                                        std::span<const float> pixels,
                                                                        const ExportOptions& options);

// The picture's size fitted to max_edge (no border): unchanged when absent, 0 or not smaller.
std::pair<std::uint32_t, std::uint32_t> fit_to_max_edge(std::uint32_t width, std::uint32_t height,
                                                        std::optional<std::uint32_t> max_edge);

// Lanczos-3 resampling of all four channels (window widened by the reduction factor).
std::vector<float> resize(std::uint32_t width, std::uint32_t height, std::span<const float> pixels,
                          std::uint32_t new_width, std::uint32_t new_height);

// Unsharp mask for screens: 3-tap blur (0.23899426, 0.52201146, 0.23899426), amount 0.5, colour clamped to 0..1.
std::vector<float> screen_sharpen(std::uint32_t width, std::uint32_t height, std::span<const float> pixels);

// Layers brought to the size and place of the flat picture; layers with too few pixels are dropped.
std::vector<PsdLayer> prepare_layers(std::uint32_t width, std::uint32_t height, const ExportOptions& options,
                                     std::span<const PsdLayer> layers);

// ICC profiles: the space's standard primaries and white with sRGB tone curves, or linear curves.
std::optional<std::vector<std::uint8_t>> output_profile(ColorSpace space);
std::optional<std::vector<std::uint8_t>> linear_output_profile(ColorSpace space);

// Samples clamped to 0..1 (NaN gives 0), trunc(v * max + 0.5), the first `channels` (3 or 4) of every pixel.
std::vector<std::uint8_t> to_u8_samples(std::span<const float> pixels, int channels);
std::vector<std::uint16_t> to_u16_samples(std::span<const float> pixels, int channels);

// Whether the format's writer puts ExportOptions::xmp_packet into the file it writes.
bool embeds_xmp(ExportFormat format);

// The JPEG quality used: 0 reads as 1, above 100 as 100.
int jpeg_quality(std::uint8_t quality);

}  // namespace vantorel::codecs::export_
