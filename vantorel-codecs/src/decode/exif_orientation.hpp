#pragma once

#include <cstdint>
#include <span>

namespace vantorel::codecs {

// The Orientation (tag 274) of IFD0 in an EXIF block: a TIFF header and its directories, with or
// without the leading "Exif\0\0". 1 (upright) when absent, malformed or out of 1..8.
int exif_orientation(std::span<const std::uint8_t> exif);

}  // namespace vantorel::codecs
