#pragma once

// The planes of the AI masks and the picture the mask models share.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "vantorel/codecs/picture.hpp"
#include "vantorel/contract/mask.hpp"

namespace vantorel::ai {

// One 8-bit plane over the whole photo frame; its grid need not have the photo's size or aspect
// (whoever draws with it scales it over the photo). 255 = fully the target.
struct GrayMask {
    std::vector<std::uint8_t> pixels;  // row-major, width * height values
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const GrayMask&) const = default;
};

// The planes of one model run; inserting a target again replaces its plane.
using MaskPlanes = std::unordered_map<AiTarget, GrayMask>;

// Interleaved RGB of 32-bit floats in 0..1, row-major.
struct RgbFloatImage {
    std::vector<float> pixels;  // width * height * 3
    std::size_t width = 0;
    std::size_t height = 0;

    bool operator==(const RgbFloatImage&) const = default;
};

// The photo's 8-bit sRGB rendering with a long side of at most 2048 px, each channel / 255.
RgbFloatImage mask_rgb_image(const codecs::Picture& photo);

}  // namespace vantorel::ai
