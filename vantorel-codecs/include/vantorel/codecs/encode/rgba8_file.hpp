#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "vantorel/codecs/error.hpp"

namespace vantorel::codecs {

// Saves 8-bit RGBA bytes (width × height × 4, rows top first, straight alpha) in the format the
// path's extension names (".png" in any letter case: an 8-bit RGBA PNG), through a temporary file
// in the same folder renamed into place, so a failed write leaves no file and keeps an earlier
// one. Any other extension, or none, is an Image error, as are encoder failures; a folder that
// cannot hold the file is the temporary file's error.
std::expected<void, CodecError> save_rgba8(const std::filesystem::path& path, std::uint32_t width,
                                           std::uint32_t height, std::span<const std::uint8_t> rgba);

// Saves one 8-bit plane (width × height bytes, rows top first) as an 8-bit greyscale PNG, through
// a temporary file renamed into place like save_rgba8; the path must end in ".png" (any case).
std::expected<void, CodecError> save_gray8(const std::filesystem::path& path, std::uint32_t width,
                                           std::uint32_t height, std::span<const std::uint8_t> gray);

}  // namespace vantorel::codecs
