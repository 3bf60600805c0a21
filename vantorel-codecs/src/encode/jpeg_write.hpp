#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "encode/writer.hpp"

// Baseline JPEG through libjpeg, with full chroma and the EXIF and ICC segments written by hand.
namespace vantorel::codecs::jpeg_out {

// The largest ICC profile that JPEG APP2 segments hold: 255 segments of 65519 bytes.
inline constexpr std::size_t kMaxJpegIccBytes = 255 * 65519;

// Encoder errors are image errors.
std::expected<void, CodecError> write(OutputFile& out, const export_::Job& job);

// The same JPEG encoded into memory; and an 8-bit greyscale one of width x height bytes, without
// profile or EXIF. Failures give the encoder's text.
std::expected<std::vector<std::uint8_t>, std::string> bytes(const export_::Frame& frame, int quality,
                                                            const export_::Profile& icc,
                                                            std::span<const std::uint8_t> exif);
std::expected<std::vector<std::uint8_t>, std::string> grey_bytes(std::uint32_t width, std::uint32_t height,
                                                                 std::span<const std::uint8_t> grey, int quality);

}  // namespace vantorel::codecs::jpeg_out

namespace vantorel::codecs::jpeg_out {

// A baseline JPEG of 8-bit RGBA samples (alpha dropped, nothing composited), without profile or
// EXIF. Failures give the encoder's text.
std::expected<std::vector<std::uint8_t>, std::string> rgba8_bytes(std::uint32_t width, std::uint32_t height,
                                                                  std::span<const std::uint8_t> rgba, int quality);

}  // namespace vantorel::codecs::jpeg_out
