/*
 * Builds an opaque single-colour picture by filling an RGBA byte buffer and converting it with
 * Picture::from_srgb8.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "vantorel/codecs/picture.hpp"

// A picture of one sRGB colour.
inline vantorel::codecs::Picture flat_photo(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g,
                                            std::uint8_t b) {
    std::vector<std::uint8_t> bytes;
    // Widening width first makes the whole product std::size_t arithmetic.
    bytes.reserve(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) bytes.insert(bytes.end(), {r, g, b, 255});
    return *vantorel::codecs::Picture::from_srgb8(width, height, bytes);
}
