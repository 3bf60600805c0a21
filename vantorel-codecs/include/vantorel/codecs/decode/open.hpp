#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "vantorel/codecs/error.hpp"
#include "vantorel/codecs/photo_info.hpp"
#include "vantorel/codecs/picture.hpp"

namespace vantorel::codecs {

// Any supported file as an upright Picture, by extension: camera raw files, videos (a frame near
// the start), else still pictures; reduced to fit max_side × max_side when given.
std::expected<Picture, CodecError> open_picture(const std::filesystem::path& path,
                                                std::optional<std::uint32_t> max_side = std::nullopt);

// The facts the import stores, without decoding pixels; never fails (unreadable facts stay at
// their defaults). The size is upright; the orientation is the file's.
PhotoInfo read_photo_info(const std::filesystem::path& path);

// The depth per channel the picture reader decodes a JPEG, PNG, TIFF, WebP, GIF or BMP file to (8,
// 16, or 32 for float TIFFs), read from its header; the kind is told by the first 16 bytes alone.
// An error when the file cannot be read, or its content is none of those kinds or has no readable
// header.
std::expected<std::uint8_t, CodecError> sample_bits(const std::filesystem::path& path);

// An upright 8-bit sRGB copy fitting side × side (smaller pictures enlarged, raws reduced only):
// a raw file's embedded preview, the picture reader's own reduced decode, or else the full decoders.
std::expected<Rgba8Image, CodecError> load_thumbnail(const std::filesystem::path& path, std::uint32_t side);

}  // namespace vantorel::codecs
