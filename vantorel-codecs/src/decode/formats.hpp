#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "decode/samples.hpp"
#include "vantorel/codecs/error.hpp"

namespace vantorel::codecs {

using Bytes = std::span<const std::uint8_t>;
using IccBytes = std::optional<std::vector<std::uint8_t>>;

// A picture as one of the general-path readers decodes it, before the colour step.
struct Decoded {
    SampleBuffer image;               // stored order; possibly reduced already (JPEG DCT scaling)
    std::uint32_t source_width = 0;   // stored size in the file
    std::uint32_t source_height = 0;
    IccBytes icc;                     // the reader's embedded profile
    int orientation = 1;              // EXIF / TIFF orientation, 1 to 8
};

// What a reader may use: decode smaller (never below the size fitting max_side) and report the
// stored size as soon as its header is read, so the caller can prepare the picture meanwhile.
struct DecodeHints {
    std::optional<std::uint32_t> max_side;
    std::function<void(std::uint32_t width, std::uint32_t height)> on_size;
    // Thumbnails: the reader may reduce to the fitted size with its own scaler (WebP).
    bool reader_scaling = false;

    void size_known(std::uint32_t width, std::uint32_t height) const {
        if (on_size) on_size(width, height);
    }
};

// What a reader finds in a file's header without decoding pixels: the stored size, the EXIF/TIFF
// orientation and the EXIF block (empty when none).
struct StillHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int orientation = 1;
    std::vector<std::uint8_t> exif;
};

// One reader of the general path; `icc` finds the embedded profile and `header` the header facts
// without decoding pixels.
struct StillFormat {
    std::string_view name;
    std::span<const std::string_view> extensions;
    bool (*matches)(Bytes head);
    std::expected<Decoded, CodecError> (*decode)(Bytes file, const DecodeHints& hints);
    IccBytes (*icc)(Bytes file);
    std::optional<StillHeader> (*header)(Bytes file);
};

// The reader chosen by the content, else by the extension; null when neither names one.
const StillFormat* guess_format(Bytes file, const std::filesystem::path& path);

// Readers, one file each.
std::expected<Decoded, CodecError> decode_jpeg(Bytes file, const DecodeHints& hints);
std::expected<Decoded, CodecError> decode_png(Bytes file, const DecodeHints& hints);
std::expected<Decoded, CodecError> decode_tiff(Bytes file, const DecodeHints& hints);
std::expected<Decoded, CodecError> decode_webp(Bytes file, const DecodeHints& hints);
std::expected<Decoded, CodecError> decode_gif(Bytes file, const DecodeHints& hints);
std::expected<Decoded, CodecError> decode_bmp(Bytes file, const DecodeHints& hints);
IccBytes jpeg_icc(Bytes file);
IccBytes png_icc(Bytes file);
IccBytes tiff_icc(Bytes file);
IccBytes webp_icc(Bytes file);
IccBytes no_icc(Bytes file);
std::optional<StillHeader> jpeg_header(Bytes file);
std::optional<StillHeader> png_header(Bytes file);
std::optional<StillHeader> tiff_header(Bytes file);
std::optional<StillHeader> webp_header(Bytes file);
std::optional<StillHeader> gif_header(Bytes file);
std::optional<StillHeader> bmp_header(Bytes file);
// The JPEG XL header: the upright size and the orientation.
std::optional<StillHeader> jxl_header(Bytes file);

// The JPEG XL path: an upright linear Rec.2020 picture at full size.
std::expected<Picture, CodecError> decode_jxl(Bytes file);

// The profile of a classic TIFF's first directory (tag 34675, type UNDEFINED or BYTE), read from
// bytes in memory; none when absent or not inside the bytes.
IccBytes tiff_profile_in(Bytes file);

}  // namespace vantorel::codecs

namespace vantorel::codecs {

// The reader named by the path's extension alone (no content guessing); null when none.
const StillFormat* format_by_extension(const std::filesystem::path& path);

}  // namespace vantorel::codecs
