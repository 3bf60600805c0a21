#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantorel/codecs/color/color.hpp"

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

// RGBA floats converted from one ICC profile's space to another's (alpha carried), on the pool in
// chunks of 8,192 pixels. The source is parsed with limits: at most kMaxProfileBytes bytes, tone
// curves of at most kMaxCurveEntries entries. The error is the parser's or the library's message.
inline constexpr std::size_t kMaxProfileBytes = 10'485'760;
inline constexpr std::size_t kMaxCurveEntries = 40'000;
std::expected<std::vector<float>, std::string> convert_rgba(std::span<const std::uint8_t> source,
                                                            std::span<const std::uint8_t> destination,
                                                            std::span<const float> rgba);

// An RGB profile made of tone curves and colorants only (no lookup tables), as most embedded
// camera and display profiles are: its transform to linear Rec.2020 is a table per channel and one
// matrix, which is what the colour-management library computes for such a pair of profiles.
struct MatrixShaper {
    std::array<std::vector<float>, 3> curves;  // `levels` entries each, at code / (levels - 1)
    color::Matrix3 to_rec2020;                 // linear profile RGB to linear Rec.2020
};

// None unless the profile is such a profile. `levels`: 256 or 65536 for 8- and 16-bit samples;
// 0 for linear float samples (the curves are then ignored and left empty).
std::optional<MatrixShaper> matrix_shaper(std::span<const std::uint8_t> icc, std::size_t levels);

// True when both are RGB profiles made of colorants and tone curves only whose colorants (XYZ) and
// curves (sampled at 256 codes) differ by at most `tolerance` anywhere.
bool same_matrix_shaper(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, double tolerance);

}  // namespace vantorel::codecs::cms
