#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

#include "decode/samples.hpp"
#include "vantorel/codecs/error.hpp"

namespace vantorel::codecs::raw {

// The embedded preview as decoded samples, upright; a JPEG preview decoded with DCT scaling no
// smaller than what fits max_side.
std::expected<SampleBuffer, CodecError> preview_samples(const std::filesystem::path& path,
                                                        std::optional<std::uint32_t> max_side);

// The EXIF orientation of a LibRaw flip code (bit 4 transpose, bit 2 flip rows, bit 1 flip columns).
int orientation_of_flip(int flip);

}  // namespace vantorel::codecs::raw
