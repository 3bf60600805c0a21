#include "vantorel/contract/export_options.hpp"

namespace vantorel {

namespace {

struct FormatRow {
    std::string_view extension;
    std::string_view label;
};
constexpr FormatRow kFormats[] = {
    {"jpg", "JPEG"}, {"png", "PNG"},      {"tif", "TIFF"}, {"webp", "WebP"},
    {"avif", "AVIF"}, {"jxl", "JPEG XL"}, {"dng", "DNG"},  {"psd", "PSD"},
};

struct SpaceRow {
    std::string_view label;
    std::string_view cli;
};
constexpr SpaceRow kSpaces[] = {
    {"sRGB", "srgb"}, {"Display P3", "p3"}, {"Adobe RGB", "adobergb"}, {"ProPhoto RGB", "prophoto"},
    {"Rec.2020", "rec2020"},
};

}  // namespace

std::string_view file_extension(ExportFormat format) { return kFormats[static_cast<int>(format)].extension; }
std::string_view label(ExportFormat format) { return kFormats[static_cast<int>(format)].label; }
std::string_view label(ColorSpace space) { return kSpaces[static_cast<int>(space)].label; }
std::string_view cli_name(ColorSpace space) { return kSpaces[static_cast<int>(space)].cli; }

std::span<const std::uint8_t> allowed_bits(ExportFormat format) {
    static constexpr std::uint8_t k8[] = {8}, k8_16[] = {8, 16}, k16[] = {16}, k16_32[] = {16, 32};
    switch (format) {
        case ExportFormat::Jpeg:
        case ExportFormat::Webp: return k8;
        case ExportFormat::Tiff: return k16_32;
        case ExportFormat::Dng: return k16;
        case ExportFormat::Png:
        case ExportFormat::Avif:
        case ExportFormat::Jxl:
        case ExportFormat::Psd: break;
    }
    return k8_16;
}

std::optional<ColorSpace> color_space_from_cli_name(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kSpaces); ++i)
        if (kSpaces[i].cli == name) return static_cast<ColorSpace>(i);
    return std::nullopt;
}

}  // namespace vantorel
