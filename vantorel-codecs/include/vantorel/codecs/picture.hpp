#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
