#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "encode/writer.hpp"

// RGBA PNG of 8 or 16 bits through libpng, with the iCCP and eXIf chunks when given.
namespace vantorel::codecs::png_out {

// Encoder errors are image errors.
std::expected<void, CodecError> write(OutputFile& out, const export_::Job& job);

// The frame at 16 bits when `bits` is 16, else 8, with the XMP packet when not empty.
std::expected<void, CodecError> write_frame(OutputFile& out, const export_::Frame& frame, int bits,
                                            const export_::Profile& icc, std::span<const std::uint8_t> exif,
                                            const std::string& xmp = {});

// One plane of width × height bytes as an 8-bit greyscale PNG.
std::expected<void, CodecError> write_gray8(OutputFile& out, std::uint32_t width, std::uint32_t height,
                                            std::span<const std::uint8_t> gray);

}  // namespace vantorel::codecs::png_out
