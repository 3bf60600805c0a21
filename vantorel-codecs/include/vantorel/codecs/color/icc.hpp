#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "vantorel/codecs/error.hpp"

namespace vantorel::codecs::icc {

// The ICC profile of a classic TIFF file's first directory (tag 34675, field type UNDEFINED or
// BYTE), exactly as stored. None when the file is no classic TIFF, has no such entry, or the profile
// does not lie inside the file; an I/O error when the file cannot be read (or is shorter than 8 bytes).
std::expected<std::optional<std::vector<std::uint8_t>>, CodecError> read_tiff_profile(
    const std::filesystem::path& path);

// The ICC profile embedded in a picture file, unchanged; none when there is none or anything fails.
std::optional<std::vector<std::uint8_t>> profile_of_file(const std::filesystem::path& path);

}  // namespace vantorel::codecs::icc
