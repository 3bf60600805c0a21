/*
 * Stores the per-channel ratio between two pictures as a 16-bit image, and reads such an image
 * back as stops. write_gain_image passes each pair of colour samples to code, which packs -4 to +4
 * stops into 0 to 65535; read_gray_plane widens decoded samples to 16 bits and unpacks them. The
 * two scales mirror each other, so a change to one needs the same change in the other.
 */
#include "vantorel/codecs/gain.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "decode/formats.hpp"
#include "mapped_file.hpp"
#include "parallel.hpp"
#include "encode/png16_write.hpp"

namespace vantorel::codecs::gain {

namespace {

float positive(float v) { return v > 0.0f ? v : 0.0f; }  // negative values and NaN count as 0

// The 0.015 on both sides keeps the division defined for a black source and damps ratios near
// black. Source 0.1 and result 0.215 give 0.23 / 0.115 = 2, one stop, then 0.625 and the code
// 40959.
std::uint16_t code(float result, float source, float limit) {
    float g = std::log2((positive(result) + 0.015f) / (positive(source) + 0.015f));
    // Infinity over infinity is NaN, which clamp would pass on; it counts as no change.
    g = std::isnan(g) ? 0.0f : std::clamp(g, -limit, limit);
    const float v = std::clamp(g * 0.125f + 0.5f, 0.0f, 1.0f) * 65535.0f;
    return static_cast<std::uint16_t>(std::clamp(std::round(v), 0.0f, 65535.0f));
}

}  // namespace

std::expected<void, CodecError> write_gain_image(const std::filesystem::path& path, const Picture& source,
                                                 const Picture& result, float limit) {
    if (source.width != result.width || source.height != result.height) {
        return std::unexpected(CodecError::unsupported("gain needs pictures of one size"));
    }
    const std::size_t count = std::size_t{source.width} * source.height * 4;
    if (source.pixels.size() != count || result.pixels.size() != count) {
        return std::unexpected(CodecError::unsupported("gain needs pictures whose pixels match their size"));
    }
    // Written as a negation so that NaN also becomes 0; clamp needs its lower bound not to exceed
    // the upper one.
    if (!(limit >= 0.0f)) limit = 0.0f;
    std::vector<std::uint16_t> samples(count);
    parallel_rows(source.height, source.width, [&](std::uint32_t y) {
        const std::size_t begin = std::size_t{y} * source.width * 4;
        for (std::size_t i = begin; i < begin + std::size_t{source.width} * 4; ++i) {
            // Rows begin at a multiple of four, so remainder 3 is the alpha sample, stored opaque.
            samples[i] = i % 4 == 3 ? 65535 : code(result.pixels[i], source.pixels[i], limit);
        }
    });
    if (auto ok = make_parent_folder(path); !ok) return ok;
    return save_rgba16(path, source.width, source.height, samples);
}

namespace {

template <typename T>
std::uint16_t to_u16(T v) {
    // 257 maps the 8-bit range exactly onto 16 bits: 255 * 257 = 65535.
    if constexpr (std::is_same_v<T, std::uint8_t>) return static_cast<std::uint16_t>(v * 257u);
    else if constexpr (std::is_same_v<T, std::uint16_t>) return v;
    else return static_cast<std::uint16_t>(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 65535.0f + 0.5f);
}

}  // namespace

// The reader is chosen by the extension alone; the file's signature is not consulted here.
std::expected<GrayPlane, CodecError> read_gray_plane(const std::filesystem::path& path) {
    const FileFormat* format = format_by_extension(path);
    if (!format) return std::unexpected(CodecError::image("no reader for the extension"));
    auto file = MappedFile::open(path);
    if (!file) return std::unexpected(CodecError::image(file.error().cause()));
    auto decoded = format->decode(file->bytes(), DecodeHints{});
    if (!decoded) return std::unexpected(CodecError::image(decoded.error().cause()));
    const SampleBuffer& img = decoded->image;
    // Four floats per pixel, preset to 1: the loop below writes the first three and leaves the
    // fourth.
    GrayPlane plane{img.width, img.height, std::vector<float>(std::size_t{img.width} * img.height * 4, 1.0f)};
    std::visit(
        [&](const auto& src) {
            const unsigned c = img.channels;
            for (std::size_t i = 0; i < std::size_t{img.width} * img.height; ++i) {
                for (unsigned k = 0; k < 3; ++k) {
                    // With one or two channels, sample 0 is the grey value and goes to all three
                    // colours.
                    const auto v = to_u16(src[i * c + (c <= 2 ? 0 : k)]);
                    // The gain-image code: (v / 65535 - 0.5) × 8 stops.
                    plane.values[i * 4 + k] = (static_cast<float>(v) / 65535.0f - 0.5f) * 2.0f * 4.0f;
                }
            }
        },
        img.data);
    return plane;
}

}  // namespace vantorel::codecs::gain
