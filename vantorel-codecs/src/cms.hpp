#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantorel::codecs::cms {

// Converts RGBA floats in place from an ICC profile's space to linear Rec.2020 (alpha carried).
// `linear_samples`: the samples are linear light, so the profile must be an RGB matrix profile and
// its tone curves are replaced by linear ones. False, with the floats untouched, when the profile
// cannot be parsed, checked or transformed.
bool to_working_space(std::span<const std::uint8_t> icc, bool linear_samples, std::vector<float>& rgba);

// Converts interleaved floats of `channels` (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA) described by an
// ICC profile into linear Rec.2020 RGBA; `out` holds pixels * 4 floats, pre-filled with alpha 1.0.
bool to_working_space(std::span<const std::uint8_t> icc, int channels, const float* in, std::size_t pixels,
                      float* out);

}  // namespace vantorel::codecs::cms
