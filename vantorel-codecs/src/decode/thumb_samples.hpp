#pragma once

#include <cstdint>

#include "decode/samples.hpp"
#include "vantorel/codecs/picture.hpp"

namespace vantorel::codecs {

// The reader's standard 8-bit conversion, no colour management: 8-bit samples as they are, 16-bit
// ones rounded to 8 bits, floats limited to 0..1 and scaled; grey to R, G and B, missing alpha 255.
Rgba8Image samples_to_rgba8(const SampleBuffer& in);

// Fitted into side × side, keeping the aspect ratio (smaller pictures are enlarged): block
// averages when reducing, bilinear blending of neighbours when enlarging.
Rgba8Image fit_thumbnail(const SampleBuffer& in, std::uint32_t side);

}  // namespace vantorel::codecs
