#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include <fmt/format.h>

#include "vantorel/codecs/picture.hpp"

namespace vantorel::codecs {

// A Picture of the given size over `pixels`, refused unless they hold exactly width × height × 4
// floats (counted in 64 bits).
inline std::expected<Picture, CodecError> checked_picture(std::uint32_t width, std::uint32_t height,
                                                          std::vector<float> pixels) {
    const std::uint64_t want = std::uint64_t{width} * height * 4;
    if (pixels.size() != want) {
        return std::unexpected(CodecError::unsupported(
            fmt::format("a picture of {} x {} pixels needs {} values, got {}", width, height, want, pixels.size())));
    }
    Picture p;
    p.pixels = std::move(pixels);
    p.width = p.source_width = width;
    p.height = p.source_height = height;
    return p;
}

}  // namespace vantorel::codecs
