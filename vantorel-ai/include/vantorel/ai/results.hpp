#pragma once

// Model outputs and the pictures they were made from, put into one colour form so that a gain
// image can store their ratio: display values (sRGB curve, BT.709) to linear Rec.2020 pictures.

#include <cstddef>
#include <cstdint>
#include <span>

#include "vantorel/codecs/picture.hpp"

namespace vantorel::ai::results {

// The sRGB curve applied to the magnitude, the sign kept.
float srgb_decode_signed(float v);
float srgb_encode_signed(float v);

// A picture of the pattern's size, source size, camera and as-shot white, hdr off, every value 0.
codecs::Picture blank_like(const codecs::Picture& pattern);

// A picture of the template's size (source size, camera and as-shot white kept; alpha 1, hdr off)
// from display R, G, B read at every `stride` values (3 for RGB, 4 for RGBA), decoded with the
// sign kept and taken to Rec.2020 primaries. Values missing at the end of a short list give black.
codecs::Picture from_srgb_values(const codecs::Picture& pattern, std::span<const float> values, std::size_t stride);

// The picture after a round trip through its 8-bit display form.
codecs::Picture through_srgb8(const codecs::Picture& picture);

// A copy at that size: the picture itself at its own size, else fitted within the larger side.
codecs::Picture match_size(const codecs::Picture& picture, std::uint32_t width, std::uint32_t height);

}  // namespace vantorel::ai::results
