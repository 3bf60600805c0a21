#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vantorel/codecs/error.hpp"
#include "vantorel/contract/export_options.hpp"

// HDR gain-map JPEG: an ordinary SDR JPEG followed by a small greyscale JPEG of how many stops the
// HDR rendition lies above it per 4 x 4 block, tied together by an XMP container directory (the
// hdrgm gain-map schema and the Ultra HDR Container and Item schemas), the ISO 21496-1 gain-map
// metadata and a Multi-Picture Format (CIPA DC-007) index.
namespace vantorel::codecs::gainmap {

using Bytes = std::vector<std::uint8_t>;

struct GainMapParams {
    float gain_map_min = 0;
    float gain_map_max = 0;  // stops
    float offset = 1.0f / 64;  // the SDR and the HDR offset alike
    float hdr_capacity_max = 0;

    bool operator==(const GainMapParams&) const = default;
};

// Writes the gain-map JPEG at `path` (created or replaced once complete). `sdr` is the export's
// display-encoded rendition, `hdr` the linear one (above 1 allowed); both hold at least
// width x height RGBA quadruples. The base is resized, framed and watermarked as a JPEG export of
// `options` would be, and carries its profile and EXIF block.
std::expected<void, CodecError> export_with_gain_map(const std::filesystem::path& path, std::uint32_t width,
                                                     std::uint32_t height, std::span<const float> sdr,
                                                     std::span<const float> hdr, const ExportOptions& options);

// Per pixel pair, g = max(0, log2((Yh + 1/64) / (Ys + 1/64))) with Ys the BT.709 luminance of the
// sRGB-decoded SDR pixel and Yh that of the HDR pixel clamped to 0..4; g / 8 in red, green and
// blue, alpha 1. As many floats as `sdr`, pixels paired up to the shorter list.
std::vector<float> compute_gain(std::span<const float> sdr, std::span<const float> hdr);

// The file's bytes from the encoded base and gain-map JPEGs; `xmp` is an optional packet for the
// primary image.
std::expected<Bytes, CodecError> assemble(std::span<const std::uint8_t> base, std::span<const std::uint8_t> gain_map,
                                          const GainMapParams& params, std::optional<std::string_view> xmp);

// The primary image (base with XMP directory, ISO 21496-1 version and MPF segments) followed by
// the gain-map image, which already carries its own XMP and ISO 21496-1 segments.
std::expected<Bytes, CodecError> write_container(std::span<const std::uint8_t> base,
                                                 std::span<const std::uint8_t> gain_image,
                                                 std::optional<std::string_view> xmp);

// A gain-map JPEG rebuilt with `packet` as its primary XMP, the gain-map image kept byte for byte;
// none when the file holds no MPF gain map or cannot be rebuilt.
std::optional<Bytes> read_gain_map(std::span<const std::uint8_t> file, std::string_view packet);

// 0xFF, the marker, the big-endian length, the identifier (with its zero byte) and the data.
std::expected<Bytes, CodecError> app_segment(std::uint8_t marker, std::span<const std::uint8_t> identifier,
                                             std::span<const std::uint8_t> data);

struct Segment {
    std::size_t offset = 0;  // of the 0xFF
    std::uint8_t marker = 0;
    std::span<const std::uint8_t> data;  // after the length field
};

// The marker segments after SOI up to the first SOS (or the first thing that is not a segment).
std::vector<Segment> jpeg_segments(std::span<const std::uint8_t> jpeg);

std::array<std::uint8_t, 61> iso_metadata(const GainMapParams& params);

std::array<std::uint8_t, 82> mpf_data(std::uint32_t primary_size, std::uint32_t gain_map_size,
                                      std::uint32_t gain_map_offset);

struct MpfGainMap {
    std::size_t primary_size = 0;
    std::size_t start = 0;
    std::size_t size = 0;

    bool operator==(const MpfGainMap&) const = default;
};

// Where the MPF index of the file places the primary and the gain-map image (big-endian MP data only).
std::optional<MpfGainMap> find_mpf_gain_map(std::span<const std::uint8_t> file);

}  // namespace vantorel::codecs::gainmap
