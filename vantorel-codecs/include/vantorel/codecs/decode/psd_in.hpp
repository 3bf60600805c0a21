#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "vantorel/codecs/error.hpp"

// Photoshop PSD and PSB files: only the merged composite image is read.
namespace vantorel::codecs::psd_in {

struct Composite {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> rgba;  // width * height * 4, in the file's own encoding, alpha 1.0
    std::optional<std::vector<std::uint8_t>> icc;  // image resource 1039
    bool is_float = false;                         // 32-bit samples
};

// "This Photoshop file is damaged".
CodecError damaged();

// A read position over the file's bytes; every read past the end fails with damaged().
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes, std::size_t position = 0)
        : bytes_(bytes), position_(position) {}

    // A big-endian unsigned number of 2, 4 or 8 bytes.
    std::expected<std::uint64_t, CodecError> read_be(std::size_t size);
    std::expected<std::span<const std::uint8_t>, CodecError> take(std::uint64_t n);
    std::size_t position() const { return position_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_;
};

// The composite of a whole PSD/PSB file held in memory.
std::expected<Composite, CodecError> read_composite(std::span<const std::uint8_t> file);

// The data of the first image resource 1039 (ICC profile) in the image resources section.
std::optional<std::vector<std::uint8_t>> find_icc_resource(std::span<const std::uint8_t> resources);

// PackBits decoding of one row, appended to `out` and made exactly `row_length` bytes.
void unpack_bits(std::span<const std::uint8_t> packed, std::size_t row_length, std::vector<std::uint8_t>& out);

// Sample of channel ch at pixel i from planes of `pixel_count` samples of `bytes_per_sample` each:
// 8 bits / 255, 16 bits / 65535, 32-bit floats unchanged.
float sample(std::span<const std::uint8_t> planes, std::size_t pixel_count, unsigned bytes_per_sample, unsigned ch,
             std::size_t i);

}  // namespace vantorel::codecs::psd_in
