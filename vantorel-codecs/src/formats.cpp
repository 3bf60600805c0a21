/*
 * Finds the still-image format of a file in one static table, whose rows join a name, extensions
 * and a signature test to the functions that handle the format. guess_format tries the leading
 * bytes against the rows and falls back on the extension, while format_by_extension looks at the
 * path alone. Both return a pointer into the table, or null when nothing fits.
 */
#include "formats.hpp"
#include "vantorel/contract/text.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace vantorel::codecs {

namespace {

// The length is tested before the bytes, so a short or empty file is no match: "WEBP" at offset 8
// needs 12 bytes.
bool starts_with(Bytes b, std::string_view magic, std::size_t at = 0) {
    return b.size() >= at + magic.size() && std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
}

bool is_jpeg(Bytes b) { return starts_with(b, "\xFF\xD8\xFF"); }
bool is_png(Bytes b) { return starts_with(b, "\x89PNG\r\n\x1A\n"); }
bool is_gif(Bytes b) { return starts_with(b, "GIF87a") || starts_with(b, "GIF89a"); }
bool is_bmp(Bytes b) { return starts_with(b, "BM"); }
bool is_webp(Bytes b) { return starts_with(b, "RIFF") && starts_with(b, "WEBP", 8); }
// The explicit length 4 is needed because the literals contain a zero byte, where a string_view
// made from the bare literal would end.
bool is_tiff(Bytes b) {
    return starts_with(b, std::string_view("II*\0", 4)) || starts_with(b, std::string_view("MM\0*", 4)) ||
           starts_with(b, std::string_view("II+\0", 4)) || starts_with(b, std::string_view("MM\0+", 4));
}

constexpr std::array<std::string_view, 4> kJpegExt = {"jpg", "jpeg", "jpe", "jfif"};
constexpr std::array<std::string_view, 1> kPngExt = {"png"};
constexpr std::array<std::string_view, 2> kTiffExt = {"tif", "tiff"};
constexpr std::array<std::string_view, 1> kWebpExt = {"webp"};
constexpr std::array<std::string_view, 1> kGifExt = {"gif"};
constexpr std::array<std::string_view, 2> kBmpExt = {"bmp", "dib"};

// Searched from the top, and the first row that matches wins.
const std::array<StillFormat, 6> kFormats = {{
    {"JPEG", kJpegExt, is_jpeg, decode_jpeg, jpeg_icc, jpeg_header},
    {"PNG", kPngExt, is_png, decode_png, png_icc, png_header},
    {"TIFF", kTiffExt, is_tiff, decode_tiff, tiff_icc, tiff_header},
    {"WebP", kWebpExt, is_webp, decode_webp, webp_icc, webp_header},
    {"GIF", kGifExt, is_gif, decode_gif, no_icc, gif_header},
    {"BMP", kBmpExt, is_bmp, decode_bmp, no_icc, bmp_header},
}};

}  // namespace

IccBytes no_icc(Bytes) { return std::nullopt; }

std::optional<StillHeader> gif_header(Bytes file) {
    // The logical screen size, little-endian, after the six signature bytes.
    if (!is_gif(file) || file.size() < 10) return std::nullopt;
    StillHeader h;
    // The bytes 0x80 0x02 give 0x80 | 0x200 = 640.
    h.width = file[6] | file[7] << 8;
    h.height = file[8] | file[9] << 8;
    return h;
}

// Content wins over the name: a PNG called photo.jpg is found as PNG.
const StillFormat* guess_format(Bytes file, const std::filesystem::path& path) {
    for (const auto& f : kFormats) {
        if (f.matches(file)) return &f;
    }
    return format_by_extension(path);
}

const StillFormat* format_by_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (ext.empty()) return nullptr;
    // extension() keeps its dot, while the table has none and is in lower case: "A.JPG" becomes
    // "jpg".
    ext.erase(0, 1);
    ext = ascii_lower(ext);
    for (const auto& f : kFormats) {
        if (std::ranges::find(f.extensions, ext) != f.extensions.end()) return &f;
    }
    return nullptr;
}

}  // namespace vantorel::codecs
