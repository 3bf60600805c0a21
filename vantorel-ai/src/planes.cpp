/*
 * Turns a photo into interleaved RGB floats from 0 to 1, working on a copy reduced to a bounded
 * size.
 */
#include "vantorel/ai/planes.hpp"

namespace vantorel::ai {

namespace {

constexpr std::uint32_t kMaskPictureSide = 2048;

}  // namespace

RgbFloatImage mask_rgb_image(const codecs::Picture& photo) {
    codecs::Picture copy = photo.fit_within(kMaskPictureSide);
    std::vector<std::uint8_t> rgba = copy.to_rgba8();
    RgbFloatImage image;
    image.width = copy.width;
    image.height = copy.height;
    std::size_t count = image.width * image.height;
    image.pixels.resize(count * 3);
    // Alpha, the fourth byte of each pixel, is skipped; a byte of 255 becomes 1.0.
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t c = 0; c < 3; ++c) image.pixels[i * 3 + c] = static_cast<float>(rgba[i * 4 + c]) / 255.0f;
    return image;
}

}  // namespace vantorel::ai
