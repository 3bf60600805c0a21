#pragma once

#include <cstdint>
#include <expected>

#include "encode/writer.hpp"
#include "vantorel/codecs/error.hpp"
#include "vantorel/contract/export_options.hpp"

namespace vantorel::codecs::jxl_out {

// RGB of 8 bits (16 when `bits` is 16) with the colour encoding of the space (Rec.2020 after a
// conversion from a given ICC profile), lossless at quality 100 and above, the EXIF block as a
// Brotli-compressed box; encoded in memory on libjxl's own worker threads and written in one piece.
std::expected<void, CodecError> write(OutputFile& out, const export_::Job& job);

// Butteraugli distance of a lossy quality (below 100; below 2 reads as 1).
float distance(std::uint8_t quality);
// Encoder effort by pixel count: 6 up to 12 megapixels, 4 up to 30, then 3.
int effort(std::uint64_t pixels);

}  // namespace vantorel::codecs::jxl_out
