#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "vantorel/codecs/error.hpp"

namespace vantorel::codecs {

// Saves 16-bit RGBA samples (width × height × 4, row-major) in the format the path's extension
// names (".png": a 16-bit RGBA PNG through the export's PNG writer), through a temporary file in
// the same folder renamed into place. Encoder failures, an unknown extension included, are Image.
std::expected<void, CodecError> save_rgba16(const std::filesystem::path& path, std::uint32_t width,
                                            std::uint32_t height, std::span<const std::uint16_t> samples);

// Creates the folder that will hold `path`, with its parents (Io on failure).
std::expected<void, CodecError> make_parent_folder(const std::filesystem::path& path);

}  // namespace vantorel::codecs
