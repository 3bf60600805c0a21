#pragma once

#include <expected>
#include <filesystem>

#include "vantorel/codecs/error.hpp"
#include "vantorel/codecs/picture.hpp"

// Gain images: how much brighter or darker an AI result is than its source, per colour value.
namespace vantorel::codecs::gain {

// Writes the base-2 logarithm of (result + 0.015) / (source + 0.015), limited to ±limit stops, as
// a 16-bit RGBA picture (code round(clamp(g / 8 + 0.5, 0, 1) × 65535), alpha 65535). Pictures of
// different sizes, or whose pixel lists do not match their sizes, are refused.
std::expected<void, CodecError> write_gain_image(const std::filesystem::path& path, const Picture& source,
                                                 const Picture& result, float limit);

}  // namespace vantorel::codecs::gain
