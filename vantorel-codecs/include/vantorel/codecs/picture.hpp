#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vantorel/codecs/error.hpp"

namespace vantorel::codecs {

// 8-bit RGBA samples in a file's own encoding with the colour step that makes linear Rec.2020 of
// them: a decoding table per channel, then a matrix (alpha is byte / 255).
struct Encoded8 {
    std::vector<std::uint8_t> rgba;  // width * height * 4
    std::array<std::array<float, 256>, 3> curves{};
    std::array<std::array<float, 3>, 3> to_rec2020{};

    bool operator==(const Encoded8&) const = default;
};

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
    // Only from decoders asked to keep 8-bit samples: the pixels as bytes, `pixels` then empty.
    std::optional<Encoded8> encoded8;

    // The pixels made of `encoded8` (which is dropped); nothing when it is absent.
    void decode_encoded8();

    // Reduced by area average so that the longer side is n (0 or n >= the longer side: a copy).
    // The source size, hdr, camera and as_shot_kelvin are kept.
    Picture fit_within(std::uint32_t n) const;

    // 8-bit sRGB RGBA bytes (BT.709 primaries), width * height * 4; hdr pictures pass through the
    // filmic highlight curve first.
    std::vector<std::uint8_t> to_rgba8() const;
    // The bytes of to_rgba8 for rows [y_begin, y_end) into `out`, row y_begin first (as many rows
    // as it holds).
    void rgba8_rows(std::uint32_t y_begin, std::uint32_t y_end, std::span<std::uint8_t> out) const;
    // The colour bytes of to_rgba8 / 255, R, G, B a pixel (alpha dropped), made without the bytes.
    std::vector<float> to_display_rgb() const;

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
