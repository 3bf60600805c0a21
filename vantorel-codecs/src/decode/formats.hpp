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
#include "vantorel/codecs/lib.hpp"
#include "vantorel/codecs/picture.hpp"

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
// orientation, the EXIF block (empty when none) and the depth of the samples its reader decodes
// (8, 16, or 32 for floats; 0 where the format's reader is not a general one).
struct StillHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int orientation = 1;
    std::vector<std::uint8_t> exif;
    std::uint8_t bits = 0;
};

// One spelling of a format's file names, lower case; `catalogued` when the catalog takes such files.
struct Extension {
    std::string_view text;
    bool catalogued = true;
};

// A reader of the general path: the file's bytes to samples in stored order, which the caller
// then turns upright and into the working space.
using Reader = std::expected<Decoded, CodecError> (*)(Bytes file, const DecodeHints& hints);
// A road of its own: the file to an upright working-space picture, fitting max_side when given.
using Opener = std::expected<Picture, CodecError> (*)(const std::filesystem::path& path,
                                                      std::optional<std::uint32_t> max_side);

// One row of the format table. Exactly one of `decode` and `open` is set. A format without `sniff`
// is known by its extension alone; `header` and `icc` are null where the format has none to give.
struct FileFormat {
    std::string_view name;
    std::span<const Extension> extensions;
    FileKind kind;
    bool (*sniff)(Bytes head);
    std::optional<StillHeader> (*header)(Bytes file);
    IccBytes (*icc)(Bytes file);
    Reader decode;
    Opener open;
};

// Every format, raw first and video last.
std::span<const FileFormat> file_formats();

// The format the path's extension names (any ASCII case); null when none.
const FileFormat* format_of_path(const std::filesystem::path& path);

// The general-path reader the extension names alone (no content guessing); null when none.
const FileFormat* format_by_extension(const std::filesystem::path& path);

// The general-path reader chosen by the content, else by the extension; null when neither names one.
const FileFormat* guess_format(Bytes file, const std::filesystem::path& path);

// The format with a road of its own whose signature starts the head (Photoshop, JPEG XL,
// HEIC/AVIF); null when none does.
const FileFormat* own_road_by_content(Bytes head);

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
std::optional<StillHeader> psd_header(Bytes file);
std::optional<StillHeader> jxl_header(Bytes file);

// Roads of their own.
std::expected<Picture, CodecError> open_photoshop(const std::filesystem::path& path,
                                                  std::optional<std::uint32_t> max_side);
std::expected<Picture, CodecError> open_jpeg_xl(const std::filesystem::path& path,
                                                std::optional<std::uint32_t> max_side);
std::expected<Picture, CodecError> refuse_heif(const std::filesystem::path& path,
                                               std::optional<std::uint32_t> max_side);

// The JPEG XL path: an upright linear Rec.2020 picture at full size.
std::expected<Picture, CodecError> decode_jxl(Bytes file);

// The profile of a classic TIFF's first directory (tag 34675, type UNDEFINED or BYTE), read from
// bytes in memory; none when absent or not inside the bytes.
IccBytes tiff_profile_in(Bytes file);

}  // namespace vantorel::codecs
