#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "encode/export_writers.hpp"
#include "vantorel/codecs/error.hpp"

namespace vantorel::codecs::webp_out {

// The WebP format's limit on either side.
inline constexpr std::uint32_t kMaxSide = 16383;

// RGB, or RGBA when some alpha is below 254.5 / 255; lossless at quality 100, lossy below (0 reads
// as 1); ICC and EXIF chunks in the extended container.
std::expected<void, CodecError> write_webp(OutputFile& out, const export_::Frame& frame, std::uint8_t quality,
                                           const export_::Profile& icc, std::span<const std::uint8_t> exif);

// True when some pixel's alpha is not at least `opaque` (NaN counts as below); stops at the first.
bool needs_alpha(std::span<const float> pixels, float opaque);

}  // namespace vantorel::codecs::webp_out
