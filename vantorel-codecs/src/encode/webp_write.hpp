#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "encode/writer.hpp"
#include "vantorel/codecs/error.hpp"

namespace vantorel::codecs::webp_out {

// The WebP format's limit on either side.
inline constexpr std::uint32_t kMaxSide = 16383;

// Refuses a side above kMaxSide.
std::expected<void, CodecError> check(const export_::Job& job);

// RGB, or RGBA when some alpha is below 254.5 / 255; lossless at quality 100, lossy below (0 reads
// as 1); ICC and EXIF chunks in the extended container.
std::expected<void, CodecError> write(OutputFile& out, const export_::Job& job);

// True when some pixel's alpha is not at least `opaque` (NaN counts as below); stops at the first.
bool needs_alpha(std::span<const float> pixels, float opaque);

}  // namespace vantorel::codecs::webp_out
