#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "encode/writer.hpp"

namespace vantorel::codecs::dng_out {

// Refuses a file of 4 GB or more, which the 32-bit offsets cannot address (an I/O error).
std::expected<void, CodecError> check(const export_::Job& job);

// A DNG 1.4 file of one uncompressed strip of linear-light 16-bit RGB (LinearRaw) in Rec.2020
// primaries, stored at a quarter scale with a baseline exposure of +2 EV; the display-encoded
// pixels are decoded from the sRGB curve here. Alpha is dropped. Errors are I/O errors.
std::expected<void, CodecError> write(OutputFile& out, const export_::Job& job);

}  // namespace vantorel::codecs::dng_out
