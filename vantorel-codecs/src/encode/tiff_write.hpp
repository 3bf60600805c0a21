#pragma once

#include <expected>

#include "encode/writer.hpp"

// Uncompressed RGB TIFF through libtiff: 16-bit integers, or 32-bit floats when the job asks for 32 bits.
namespace vantorel::codecs::tiff_out {

// Encoder errors are image errors.
std::expected<void, CodecError> write(OutputFile& out, const export_::Job& job);

}  // namespace vantorel::codecs::tiff_out
