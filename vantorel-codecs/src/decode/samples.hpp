#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "buffers.hpp"
#include "vantorel/codecs/picture.hpp"

namespace vantorel::codecs {

// A decoded picture in its file's own encoding: 1 to 4 interleaved channels (grey, grey + alpha,
// RGB, RGBA) of 8-bit, 16-bit or 32-bit float samples, rows top to bottom in stored order.
struct SampleBuffer {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 0;
    std::variant<Buffer<std::uint8_t>, Buffer<std::uint16_t>, Buffer<float>> data;

    bool is_float() const { return std::holds_alternative<Buffer<float>>(data); }
};

// The size that fits within m × m: ratio min(m / w, m / h) in 64-bit floats, each side rounded
// half away from zero and at least 1. Sizes already within m are returned unchanged.
std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t w, std::uint32_t h, std::uint32_t m);
// A side scaled by `ratio`, rounded half away from zero, at least 1 and within the u32 range.
std::uint32_t fitted_side(std::uint32_t side, double ratio);

// Block-average reduction to the given smaller size, on the stored values.
SampleBuffer reduce_blocks(const SampleBuffer& in, std::uint32_t w, std::uint32_t h);

// Turns the samples upright for an EXIF/TIFF orientation (1 to 8; other values: unchanged).
SampleBuffer apply_orientation(SampleBuffer in, int orientation);

// RGBA floats in the source's own encoding: 8-bit / 255, 16-bit / 65535, floats as stored, grey to
// R, G and B, missing alpha 1.0.
std::vector<float> to_rgba_floats(const SampleBuffer& in);

// The colour step for decoded samples: through the profile when it can be used, else the built-in
// conversion straight from the samples (sRGB for 8- and 16-bit, linear BT.709 for floats).
// `storage`: zeroed floats prepared beforehand, used when their count is width * height * 4.
Picture samples_to_picture(const SampleBuffer& in, const std::optional<std::vector<std::uint8_t>>& icc,
                           std::uint32_t source_width, std::uint32_t source_height, std::vector<float> storage = {});

// The samples as bytes with their colour step when they are 8-bit and that step is samples_to_picture's
// table per channel and matrix; none otherwise.
std::optional<Encoded8> samples_to_encoded8(const SampleBuffer& in, const std::optional<std::vector<std::uint8_t>>& icc);

}  // namespace vantorel::codecs
