#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vantorel::codecs::exif {

// The first SHORT or LONG value of `tag` in the Exif IFD, else in IFD0, of a TIFF-structured
// block; none when absent or outside the bytes.
std::optional<std::uint32_t> find_unsigned(std::span<const std::uint8_t> block, std::uint16_t tag);

}  // namespace vantorel::codecs::exif
