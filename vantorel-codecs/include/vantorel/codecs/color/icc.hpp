#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "vantorel/codecs/error.hpp"
#include "vantorel/contract/export_options.hpp"

namespace vantorel::codecs::icc {

// The ICC profile of a classic TIFF file's first directory (tag 34675, field type UNDEFINED or
// BYTE), exactly as stored. None when the file is no classic TIFF, has no such entry, or the profile
// does not lie inside the file; an I/O error when the file cannot be read (or is shorter than 8 bytes).
std::expected<std::optional<std::vector<std::uint8_t>>, CodecError> read_tiff_profile(
    const std::filesystem::path& path);

// The ICC profile embedded in a picture file, unchanged; none when there is none or anything fails.
std::optional<std::vector<std::uint8_t>> profile_of_file(const std::filesystem::path& path);

// The output space whose own profile the encoders write (export_::output_profile, or
// linear_output_profile for `linear` samples) the profile describes: colorants and tone curves
// within kSameProfileTolerance of it. None for any other profile (grey, lookup tables, other
// primaries or curves) and for bytes that do not parse.
inline constexpr double kSameProfileTolerance = 0.002;
std::optional<ColorSpace> matching_space(std::span<const std::uint8_t> profile, bool linear);

}  // namespace vantorel::codecs::icc
