#include <cstdlib>
#include <limits>
#include <cstring>
#include <memory>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>

#include "decode/formats.hpp"
#include "vantorel/codecs/lib.hpp"

namespace vantorel::codecs {

namespace {

std::uint32_t le32(Bytes b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// stb_image reads zeros past the end of the data, so a cut uncompressed BMP is caught here: its
// pixel rows must lie inside the file.
bool pixel_rows_inside(Bytes b) {
    if (b.size() < 30) return false;
    const std::uint32_t offset = le32(b, 10), header = le32(b, 14);
    std::uint64_t width, height, bits, compression = 0;
    if (header == 12) {
        width = b[18] | b[19] << 8;
        height = b[20] | b[21] << 8;
        bits = b[24] | b[25] << 8;
    } else {
        if (b.size() < 34) return false;
        const auto w = static_cast<std::int32_t>(le32(b, 18)), h = static_cast<std::int32_t>(le32(b, 22));
        width = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(w)));
        height = static_cast<std::uint64_t>(std::abs(static_cast<std::int64_t>(h)));
        bits = b[28] | b[29] << 8;
        compression = le32(b, 30);
    }
    // stb_image reads the rows as stored (uncompressed, padded to 4 bytes) for every compression
    // value but RLE (1, 2) and the ones it refuses (4 and above as a signed number): BI_RGB,
    // BI_BITFIELDS and negative values alike.
    const auto method = static_cast<std::int32_t>(compression);
    if (method == 1 || method == 2 || method >= 4) return true;
    const std::uint64_t stride = (width * bits + 31) / 32 * 4;
    return std::uint64_t{offset} + stride * height <= b.size();
}

}  // namespace

std::optional<StillHeader> bmp_header(Bytes file) {
    if (file.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels) || w <= 0 || h <= 0) {
        return std::nullopt;
    }
    // stb_image decodes every BMP to 8-bit samples.
    return StillHeader{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 1, {}, 8};
}

std::expected<Decoded, CodecError> decode_bmp(Bytes file, const DecodeHints&) {
    if (file.size() > 0x7FFFFFFF) return std::unexpected(CodecError::image("BMP file too large"));
    const int length = static_cast<int>(file.size());
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(file.data(), length, &w, &h, &channels)) {
        return std::unexpected(CodecError::image(stbi_failure_reason()));
    }
    if (auto ok = check_pixel_budget(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)); !ok) {
        return std::unexpected(ok.error());
    }
    if (!pixel_rows_inside(file)) return std::unexpected(CodecError::image("BMP pixel data ends before the picture does"));
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(file.data(), length, &w, &h, &channels, 0),
                                                     stbi_image_free);
    if (!pixels) return std::unexpected(CodecError::image(stbi_failure_reason()));
    const std::size_t size = std::size_t(w) * h * channels;
    Decoded out;
    out.image = SampleBuffer{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                             static_cast<std::uint8_t>(channels), Buffer<std::uint8_t>(pixels.get(), size)};
    out.source_width = static_cast<std::uint32_t>(w);
    out.source_height = static_cast<std::uint32_t>(h);
    return out;
}

}  // namespace vantorel::codecs
