#pragma once

// What one export writes: format, colour space, depth, quality, size, watermark, border, metadata.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/contract/enum_names.hpp"

namespace vantorel {

enum class ExportFormat : std::uint8_t { Jpeg, Png, Tiff, Webp, Avif, Jxl, Dng, Psd };
enum class ColorSpace : std::uint8_t { Srgb, DisplayP3, AdobeRgb, ProPhoto, Rec2020 };

template <>
struct EnumNames<ExportFormat> {
    static constexpr std::array<std::string_view, 8> names{"Jpeg", "Png", "Tiff", "Webp",
                                                           "Avif", "Jxl", "Dng",  "Psd"};
};
template <>
struct EnumNames<ColorSpace> {
    static constexpr std::array<std::string_view, 5> names{"Srgb", "DisplayP3", "AdobeRgb", "ProPhoto", "Rec2020"};
};

// "jpg", "png", "tif", "webp", "avif", "jxl", "dng", "psd".
std::string_view file_extension(ExportFormat format);
// "JPEG", "PNG", "TIFF", "WebP", "AVIF", "JPEG XL", "DNG", "PSD".
std::string_view label(ExportFormat format);
// "sRGB", "Display P3", "Adobe RGB", "ProPhoto RGB", "Rec.2020".
std::string_view label(ColorSpace space);
// The command line's names: "srgb", "p3", "adobergb", "prophoto", "rec2020".
std::string_view cli_name(ColorSpace space);
std::optional<ColorSpace> color_space_from_cli_name(std::string_view name);

// The bit depths a format may be asked for from outside (command line, agents): JPEG 8; PNG 8, 16;
// TIFF 16, 32; WebP 8; AVIF 8, 16; JPEG XL 8, 16; DNG 16; PSD 8, 16.
std::span<const std::uint8_t> allowed_bits(ExportFormat format);
// Every depth some format takes, ascending: 8, 16, 32.
std::span<const std::uint8_t> every_allowed_bits();

// "jpg", "JPEG", "tif", "jxl", "jpegxl"... (ASCII letter case ignored).
std::optional<ExportFormat> parse_export_format(std::string_view text);
// "sRGB", "Display P3", "adobe", "Rec.2020"... (ASCII letter case, spaces, "-" and "." ignored).
std::optional<ColorSpace> parse_color_space(std::string_view text);
// The name agents use: "jpeg", "png", "tiff", "webp", "avif", "jxl", "dng", "psd".
std::string_view agent_name(ExportFormat format);
// The formats in the order agents are offered them (PSD before DNG).
std::span<const ExportFormat> offered_formats();

struct ExportBorder {
    float width = 0;  // percent of the shorter side, each side; below 0 counts as 0
    std::array<std::uint8_t, 3> color{};
    std::optional<std::array<std::uint32_t, 2>> aspect;  // width : height of the framed picture

    bool operator==(const ExportBorder&) const = default;
};

struct ExportOptions {
    ExportFormat format = ExportFormat::Jpeg;
    std::uint8_t bits = 8;
    std::uint8_t quality = 90;
    ColorSpace space = ColorSpace::Srgb;
    std::optional<std::uint32_t> max_edge;  // absent or 0 keeps the size
    bool watermark = false;
    bool keep_metadata = true;
    bool copyright_only = false;
    bool sharpen_for_screen = false;
    std::string name_template = "{name}";
    std::string watermark_text;
    std::uint8_t watermark_pos = 8;  // 3 x 3 grid cell, row by row; above 8 counts as 8
    std::uint8_t watermark_size = 24;     // percent of the picture width, used within 3..100
    std::uint8_t watermark_opacity = 60;  // percent, used within 5..100
    std::optional<ExportBorder> border;
    std::optional<std::uint8_t> ai_enlarge;
    bool hdr_gain_map = false;

    // Not part of the JSON form.
    std::vector<std::uint8_t> exif_block;
    std::string xmp_packet;  // written into the file by the writers that can hold it (embeds_xmp)
    std::vector<std::uint8_t> icc_profile;

    bool operator==(const ExportOptions&) const = default;
};

}  // namespace vantorel
