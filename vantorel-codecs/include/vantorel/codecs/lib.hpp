#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "vantorel/codecs/error.hpp"

namespace vantorel::codecs {

// The one decode pixel budget: no decoder allocates a picture of more pixels than this.
inline constexpr std::uint64_t kDecodePixelBudget = 400'000'000;

// Refuses a size read from a file (width × height, computed in 64 bits) above the pixel budget.
std::expected<void, CodecError> check_pixel_budget(std::uint64_t width, std::uint64_t height);

// What a file holds, by the format table's row for its extension.
enum class FileKind : std::uint8_t { Raw, Image, Video };

// The kind of the files the catalog takes, by extension (without the dot, any ASCII case): camera
// raw files, the pictures JPEG (jpg, jpeg), PNG, TIFF, WebP, Photoshop, JPEG XL and HEIC/AVIF, and
// videos; none for every other extension (GIF, BMP, jpe and jfif are opened but not catalogued).
std::optional<FileKind> catalogued_kind(std::string_view ext);

// True for the camera raw extensions (arw, cr2, cr3, nef, nrw, dng, raf, orf, rw2, pef, srw, iiq,
// 3fr), in any case.
bool is_raw_path(const std::filesystem::path& path);

// At most the first 64 bytes of a file.
std::expected<std::vector<std::uint8_t>, CodecError> read_head(const std::filesystem::path& path);

}  // namespace vantorel::codecs
