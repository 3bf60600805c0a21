#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

// Writers of tiny test pictures, made with each format's own encoding library.
namespace vantorel::codecs::fixtures {

// Interleaved samples of 1 to 4 channels (grey, grey + alpha, RGB, RGBA). For 8 and 16 bits the
// values are normalised to 0..1 and lie exactly on the bit depth's steps; for 32 bits they are the
// floats to store.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 3;
    int bits = 8;
    std::vector<float> values;

    float at(std::uint32_t x, std::uint32_t y, int c) const { return values[(std::size_t{y} * width + x) * channels + c]; }
};

// A picture whose every sample differs, on the steps of its bit depth (floats range 0..3).
Image pattern(std::uint32_t width, std::uint32_t height, int channels, int bits);
// RGBA floats of an export picture whose pixels all differ over 0..1; alpha 0.4 on every third
// pixel when `translucent`, else 1.
std::vector<float> rgba_gradient(std::uint32_t width, std::uint32_t height, bool translucent = true);
// One colour everywhere.
Image solid(std::uint32_t width, std::uint32_t height, std::vector<float> colour, int bits = 8);

struct Extras {
    std::optional<std::vector<std::uint8_t>> icc;
    int orientation = 1;  // written as EXIF (or the TIFF tag) when not 1
};

using Bytes = std::vector<std::uint8_t>;

void write_file(const std::filesystem::path& path, const Bytes& bytes);
Bytes read_file(const std::filesystem::path& path);

// 8-bit grey or RGB; 4:4:4 sampling.
void write_jpeg(const std::filesystem::path& path, const Image& image, const Extras& extras = {}, int quality = 100);
void write_png(const std::filesystem::path& path, const Image& image, const Extras& extras = {}, bool interlaced = false);
struct TiffOptions {
    bool tiled = false;
    bool separate_planes = false;
    bool deflate = false;
    bool big_endian = false;
    bool big_tiff = false;
};
void write_tiff(const std::filesystem::path& path, const Image& image, const Extras& extras = {},
                const TiffOptions& options = {});
// 8-bit RGB or RGBA, lossless unless asked.
void write_webp(const std::filesystem::path& path, const Image& image, const Extras& extras = {}, bool lossless = true);
// 8-bit RGB or RGBA (alpha below 0.5: the transparent index); at most 255 colours.
void write_gif(const std::filesystem::path& path, const Image& image, bool interlaced = false);
// 8-bit RGB (24 bits per pixel) or RGBA (32 bits per pixel, BITMAPV4 header with masks).
void write_bmp(const std::filesystem::path& path, const Image& image);
// JPEG XL lossless (or lossy XYB), sRGB colour, any bit depth.
// With `icc` the picture is described by that profile instead.
void write_jxl(const std::filesystem::path& path, const Image& image, int orientation = 1, bool lossless = true,
               const std::optional<std::vector<std::uint8_t>>& icc = std::nullopt);
// A CMYK JPEG of 8-bit samples stored as given (Adobe's inverted convention: 255 is no ink).
void write_cmyk_jpeg(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                     const std::vector<std::uint8_t>& cmyk);

// An EXIF block (TIFF header and IFD0 with Orientation), without the "Exif\0\0" prefix.
Bytes exif_block(int orientation, bool big_endian = false);

enum class Profile { DisplayP3, Srgb, Grey };
Bytes icc_profile(Profile profile);

// Photoshop file builder.
struct Psd {
    int version = 1;
    int channels = 3;
    int depth = 8;
    int mode = 3;
    int compression = 0;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::vector<Bytes> planes;  // one per channel, big-endian samples
    std::optional<Bytes> icc;
    bool broken_block_before_icc = false;
};
Bytes psd_bytes(const Psd& psd);
// Big-endian plane of 8-, 16- or 32-bit samples.
Bytes plane(const std::vector<float>& values, int depth);
// PackBits of one row: literal runs only.
Bytes pack_bits(const Bytes& row);

// A classic TIFF directory written by hand: entries in the given order, values as given.
struct RawEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t value;  // value or offset, left-justified bytes taken from `inline_bytes` when set
    Bytes inline_bytes;
};
Bytes tiff_with_entries(bool big_endian, const std::vector<RawEntry>& entries, const Bytes& tail = {});

}  // namespace vantorel::codecs::fixtures
