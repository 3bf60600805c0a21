#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "vantorel/codecs/error.hpp"
#include "vantorel/codecs/picture.hpp"

namespace vantorel::codecs {

// Opens a still picture (JPEG, PNG, TIFF, WebP, GIF, BMP, Photoshop PSD/PSB, JPEG XL) as an upright
// linear Rec.2020 Picture, reduced to fit max_side × max_side when given. HEIC, HEIF and AVIF files
// are refused.
std::expected<Picture, CodecError> decode_still(const std::filesystem::path& path,
                                                std::optional<std::uint32_t> max_side = std::nullopt);

// As decode_still at full size, but a picture of 8-bit samples whose colour step is a table per
// channel and a matrix (no usable profile, or a matrix-shaper one) keeps its bytes in `encoded8`.
std::expected<Picture, CodecError> decode_still_keeping_8bit(const std::filesystem::path& path);

namespace still {

// The colour step: RGBA floats in the source's own encoding (8- and 16-bit sources scaled to 0..1,
// floats as stored) to linear Rec.2020, through the ICC profile when it can be used, otherwise as
// sRGB (or linear BT.709 for float samples). Never fails.
Picture to_working_space(std::uint32_t width, std::uint32_t height, std::vector<float> rgba,
                         const std::optional<std::vector<std::uint8_t>>& icc, bool is_float,
                         std::uint32_t source_width, std::uint32_t source_height);

// An error of the JPEG XL decoder: unsupported, "JPEG XL: " followed by the decoder's text.
CodecError jxl_error(std::string_view decoder_text);

}  // namespace still
}  // namespace vantorel::codecs
