#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "output_file.hpp"

namespace vantorel::codecs::export_ {

// The picture handed to a writer: width * height RGBA floats.
struct Frame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const float> pixels;
};

using Profile = std::optional<std::vector<std::uint8_t>>;

// Each returns the encoder's error text on failure.
std::expected<void, std::string> write_jpeg(OutputFile& out, const Frame& frame, int quality, const Profile& icc,
                                            std::span<const std::uint8_t> exif);
// The same JPEG encoded into memory; and an 8-bit greyscale one of width x height bytes, without
// profile or EXIF.
std::expected<std::vector<std::uint8_t>, std::string> jpeg_bytes(const Frame& frame, int quality, const Profile& icc,
                                                                 std::span<const std::uint8_t> exif);
std::expected<std::vector<std::uint8_t>, std::string> grey_jpeg_bytes(std::uint32_t width, std::uint32_t height,
                                                                      std::span<const std::uint8_t> grey, int quality);
std::expected<void, std::string> write_png(OutputFile& out, const Frame& frame, int bits, const Profile& icc,
                                           std::span<const std::uint8_t> exif);
std::expected<void, std::string> write_tiff(OutputFile& out, const Frame& frame, int bits, const Profile& icc);

// The largest ICC profile that JPEG APP2 segments hold: 255 segments of 65519 bytes.
inline constexpr std::size_t kMaxJpegIccBytes = 255 * 65519;

}  // namespace vantorel::codecs::export_
