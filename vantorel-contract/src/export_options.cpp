/*
 * Keeps the fixed facts about export formats and colour spaces in two tables and answers lookups
 * in both directions. From an enum value, its number is the row index; from text, a scan finds the
 * row and its index is cast back to the enum. Rows and enum values must therefore stay in step.
 * The text parsers first bring their input to the spelling the tables use.
 */
#include "vantorel/contract/export_options.hpp"

#include <algorithm>

#include "vantorel/contract/text.hpp"

namespace vantorel {

namespace {

// The first depth in each list matters: read_export_request falls back to it for agents, when they
// ask for no depth or for one the format does not take.
constexpr std::uint8_t k8[] = {8}, k8_16[] = {8, 16}, k16[] = {16}, k16_32[] = {16, 32};

// One row per format, in the order of ExportFormat. The names parse_export_format reads are the
// extension, the agents' name and the alias.
struct FormatRow {
    std::string_view extension;
    std::string_view name;
    std::string_view alias;
    std::string_view label;
    std::span<const std::uint8_t> bits;
};
constexpr FormatRow kFormats[] = {
    {"jpg", "jpeg", "", "JPEG", k8},    {"png", "png", "", "PNG", k8_16},          {"tif", "tiff", "", "TIFF", k16_32},
    {"webp", "webp", "", "WebP", k8},   {"avif", "avif", "", "AVIF", k8_16},       {"jxl", "jxl", "jpegxl", "JPEG XL", k8_16},
    {"dng", "dng", "", "DNG", k16},     {"psd", "psd", "", "PSD", k8_16},
};
// This order is separate from the table's: PSD comes before DNG here, so a position in this list
// is not a row index.
constexpr ExportFormat kOffered[] = {ExportFormat::Jpeg, ExportFormat::Png, ExportFormat::Tiff, ExportFormat::Webp,
                                     ExportFormat::Avif, ExportFormat::Jxl, ExportFormat::Psd,  ExportFormat::Dng};
// The union of the depths in the format rows, kept by hand; a new depth in a row has to be added
// here too.
constexpr std::uint8_t kEveryBits[] = {8, 16, 32};

// One row per colour space, in the order of ColorSpace; parse_color_space reads the command line's
// name and the alias.
struct SpaceRow {
    std::string_view label;
    std::string_view cli;
    std::string_view alias;
};
constexpr SpaceRow kSpaces[] = {
    {"sRGB", "srgb", ""},         {"Display P3", "p3", "displayp3"}, {"Adobe RGB", "adobergb", "adobe"},
    {"ProPhoto RGB", "prophoto", ""}, {"Rec.2020", "rec2020", "2020"},
};

// The index is not checked, so a new ExportFormat value needs its row in kFormats before it is
// used.
const FormatRow& row(ExportFormat format) { return kFormats[static_cast<int>(format)]; }

}  // namespace

std::string_view file_extension(ExportFormat format) { return row(format).extension; }
std::string_view label(ExportFormat format) { return row(format).label; }
std::string_view agent_name(ExportFormat format) { return row(format).name; }
std::string_view label(ColorSpace space) { return kSpaces[static_cast<int>(space)].label; }
std::string_view cli_name(ColorSpace space) { return kSpaces[static_cast<int>(space)].cli; }

std::span<const std::uint8_t> allowed_bits(ExportFormat format) { return row(format).bits; }
std::span<const std::uint8_t> every_allowed_bits() { return kEveryBits; }
std::span<const ExportFormat> offered_formats() { return kOffered; }

// Matches exactly, unlike parse_color_space: "p3" is found, but "P3" and the alias "displayp3" are
// not.
std::optional<ColorSpace> color_space_from_cli_name(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kSpaces); ++i)
        if (kSpaces[i].cli == name) return static_cast<ColorSpace>(i);
    return std::nullopt;
}

std::optional<ExportFormat> parse_export_format(std::string_view text) {
    const std::string key = ascii_lower(text);
    // Without this, empty text would equal the blank alias of the first row and read as JPEG.
    if (key.empty()) return std::nullopt;
    for (std::size_t i = 0; i < std::size(kFormats); ++i)
        if (key == kFormats[i].extension || key == kFormats[i].name || key == kFormats[i].alias)
            return static_cast<ExportFormat>(i);
    return std::nullopt;
}

std::optional<ColorSpace> parse_color_space(std::string_view text) {
    std::string key = ascii_lower(text);
    // Lets spaced and dotted spellings match: "Display P3" becomes "displayp3", an alias, and
    // "Rec.2020" becomes "rec2020".
    std::erase_if(key, [](char c) { return c == ' ' || c == '-' || c == '.'; });
    // Tested after the stripping, so that text such as " - " cannot match the blank alias of sRGB
    // either.
    if (key.empty()) return std::nullopt;
    for (std::size_t i = 0; i < std::size(kSpaces); ++i)
        if (key == kSpaces[i].cli || key == kSpaces[i].alias) return static_cast<ColorSpace>(i);
    return std::nullopt;
}

}  // namespace vantorel
