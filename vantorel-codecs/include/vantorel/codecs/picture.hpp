#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantorel/codecs/error.hpp"

namespace vantorel::codecs {

// One decoded picture: RGBA 32-bit floats, linear light, Rec.2020 primaries, D65 white, straight
// alpha; rows top to bottom without gaps. Always upright (EXIF orientation applied when decoding).
struct Picture {
    std::vector<float> pixels;  // width * height * 4
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t source_width = 0;   // size in the file before any reduction (upright)
    std::uint32_t source_height = 0;
    bool hdr = false;                 // values may exceed 1.0 widely (raw, float stills)
    std::string camera;               // maker and model of a camera raw file, else empty
    std::optional<float> as_shot_kelvin;

    // Reduced by area average so that the longer side is n (0 or n >= the longer side: a copy).
    // The source size, hdr, camera and as_shot_kelvin are kept.
    Picture fit_within(std::uint32_t n) const;

    // 8-bit sRGB RGBA bytes (BT.709 primaries), width * height * 4; hdr pictures pass through the
    // filmic highlight curve first.
    std::vector<std::uint8_t> to_rgba8() const;

    // From 8-bit sRGB RGBA bytes; the byte count must be width * height * 4.
    static std::expected<Picture, CodecError> from_srgb8(std::uint32_t width, std::uint32_t height,
                                                         std::span<const std::uint8_t> bytes);
    // The pixels from_srgb8 makes of the RGBA bytes, into `out` (four floats per pixel; as many
    // pixels as both hold).
    static void srgb8_to_linear(std::span<const std::uint8_t> bytes, std::span<float> out);

    bool operator==(const Picture&) const = default;
};

// An 8-bit sRGB picture (thumbnails, 8-bit uploads): width * height * 4 bytes, straight alpha.
struct Rgba8Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    bool operator==(const Rgba8Image&) const = default;
};

}  // namespace vantorel::codecs
