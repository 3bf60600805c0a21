#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <vector>

#include "vantorel/codecs/error.hpp"
#include "vantorel/codecs/picture.hpp"

// Gain images: how much brighter or darker an AI result is than its source, per colour value.
namespace vantorel::codecs::gain {

// Writes the base-2 logarithm of (result + 0.015) / (source + 0.015), limited to ±limit stops, as
// a 16-bit RGBA picture (code round(clamp(g / 8 + 0.5, 0, 1) × 65535), alpha 65535). Pictures of
// different sizes, or whose pixel lists do not match their sizes, are refused.
std::expected<void, CodecError> write_gain_image(const std::filesystem::path& path, const Picture& source,
                                                 const Picture& result, float limit);

// A 16-bit gain picture read back as gains in stops (-4 to +4) per colour value, alpha 1.0.
struct GrayPlane {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> values;  // width * height * 4
};
std::expected<GrayPlane, CodecError> read_gray_plane(const std::filesystem::path& path);

}  // namespace vantorel::codecs::gain
