#pragma once

// What the catalog stores of a file's name, time and content.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vantorel/catalog/error.hpp"
#include "vantorel/catalog/photo.hpp"

namespace vantorel::catalog {

// The kind of a file from its extension (without the dot, any ASCII case); none for files the
// catalog does not take.
std::optional<PhotoKind> kind_from_ext(std::string_view ext);

// The UTC day of a time in ms since 1970 as "YYYY-MM-DD" (the year at least four digits); none
// outside the years -262143 to 262142.
std::optional<std::string> day_from_ms(std::int64_t ms);

// The natural sort key of a file name: Unicode lower case, each run of ASCII digits without its
// leading zeros and padded to 12 digits ("IMG_0042.JPG" -> "img_000000000042.jpg").
std::string name_key(std::string_view name);

// Quick content hash: SHA-256 over the size (8 bytes, little-endian) and the first 64 KiB of the
// file, as 32 lower-case hexadecimal digits (the first 16 bytes of the digest). Only regular files
// are read.
std::expected<std::string, CatalogError> hash_file(const std::filesystem::path& path, std::uint64_t size);

}  // namespace vantorel::catalog
