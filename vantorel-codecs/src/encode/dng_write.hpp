#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "output_file.hpp"
#include "vantorel/codecs/error.hpp"

namespace vantorel::codecs::dng_out {

// A DNG 1.4 file of one uncompressed strip of linear-light 16-bit RGB (LinearRaw) in Rec.2020
// primaries, stored at a quarter scale with a baseline exposure of +2 EV; the display-encoded
// pixels are decoded from the sRGB curve here. Alpha is dropped. Errors are I/O errors.
std::expected<void, CodecError> write_dng(OutputFile& out, std::span<const float> pixels, std::uint32_t width,
                                          std::uint32_t height);

}  // namespace vantorel::codecs::dng_out
