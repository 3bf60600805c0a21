#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "vantorel/codecs/error.hpp"
#include "vantorel/codecs/photo_info.hpp"
#include "vantorel/codecs/picture.hpp"

// Camera raw files through LibRaw, read from a memory map.
namespace vantorel::codecs::raw {

// The developed raw picture, upright, linear Rec.2020, hdr, with the camera's name and the
// as-shot colour temperature; reduced to fit max_side × max_side when given.
std::expected<Picture, CodecError> decode_raw(const std::filesystem::path& path,
                                              std::optional<std::uint32_t> max_side = std::nullopt);

// The preview the camera stored in the file, decoded to 8-bit sRGB RGBA and turned upright;
// "no embedded preview" when there is none.
std::expected<Rgba8Image, CodecError> embedded_preview(const std::filesystem::path& path);

// The correlated colour temperature, to the nearest 10 K, of the neutral that as-shot white-balance
// multipliers (r, g, b) describe through an XYZ-to-camera matrix (row-major); none when unusable.
std::optional<float> as_shot_kelvin(std::array<float, 3> multipliers, const std::array<float, 9>& matrix);

// Correlated colour temperature of an XYZ colour by ternary search over the Planckian locus in
// CIE 1960 (u, v), 1,700 K to 25,000 K; none when X, Z or X + 15 Y + 3 Z is not positive.
std::optional<float> xyz_to_kelvin(double x, double y, double z);

// The photo facts of a raw file, without decoding its pixels; never fails.
PhotoInfo read_photo_info(const std::filesystem::path& path);

}  // namespace vantorel::codecs::raw
