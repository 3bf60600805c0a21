/*
 * One constant table ties each format's extensions, signature test, header and profile functions
 * to either a general-path reader or an opener of its own. The lookups below scan it from the top:
 * those by name compare the lower-cased extension, those by content run the signature tests on the
 * bytes. They return pointers into the table, which stay valid for the whole run and are not to be
 * freed.
 */
#include "decode/formats.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "vantorel/codecs/raw/raw.hpp"
#include "vantorel/codecs/video/video.hpp"
#include "vantorel/contract/text.hpp"

namespace vantorel::codecs {

namespace {

// The size check comes first, so a head shorter than the signature is a mismatch and not a read
// past its end.
bool starts_with(Bytes b, std::string_view magic, std::size_t at = 0) {
    return b.size() >= at + magic.size() && std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
}

bool is_jpeg(Bytes b) { return starts_with(b, "\xFF\xD8\xFF"); }
bool is_png(Bytes b) { return starts_with(b, "\x89PNG\r\n\x1A\n"); }
bool is_gif(Bytes b) { return starts_with(b, "GIF87a") || starts_with(b, "GIF89a"); }
bool is_bmp(Bytes b) { return starts_with(b, "BM"); }
// Bytes 4 to 7 hold the RIFF chunk size, which varies, so the form type is compared separately at
// 8.
bool is_webp(Bytes b) { return starts_with(b, "RIFF") && starts_with(b, "WEBP", 8); }
bool is_tiff(Bytes b) {
    // The explicit lengths matter: a string_view made from a plain literal ends at its first NUL,
    // so "MM\0*" would shrink to "MM" and match far more than TIFF. The '*' is 42, classic TIFF;
    // the '+' is 43, BigTIFF.
    return starts_with(b, std::string_view("II*\0", 4)) || starts_with(b, std::string_view("MM\0*", 4)) ||
           starts_with(b, std::string_view("II+\0", 4)) || starts_with(b, std::string_view("MM\0+", 4));
}
bool is_psd(Bytes b) { return starts_with(b, "8BPS"); }
// A bare codestream, or the ISO BMFF container's signature box.
bool is_jxl(Bytes b) { return starts_with(b, "\xFF\x0A") || starts_with(b, "JXL ", 4); }
// Any ISO BMFF file: videos are known by their extension before the content is looked at.
bool is_heif(Bytes b) { return starts_with(b, "ftyp", 4); }

// Adapts the three-argument video call to the Opener signature the table stores.
std::expected<Picture, CodecError> video_frame(const std::filesystem::path& path,
                                               std::optional<std::uint32_t> max_side) {
    return video::frame_picture(path, std::nullopt, max_side);
}

constexpr Extension kRawExt[] = {{"arw"}, {"cr2"}, {"cr3"}, {"nef"}, {"nrw"}, {"dng"}, {"raf"},
                                 {"orf"}, {"rw2"}, {"pef"}, {"srw"}, {"iiq"}, {"3fr"}};
// A false spelling can still be found by path and decoded; only catalogued_kind turns it away.
constexpr Extension kJpegExt[] = {{"jpg"}, {"jpeg"}, {"jpe", false}, {"jfif", false}};
constexpr Extension kPngExt[] = {{"png"}};
constexpr Extension kTiffExt[] = {{"tif"}, {"tiff"}};
constexpr Extension kWebpExt[] = {{"webp"}};
constexpr Extension kGifExt[] = {{"gif"}};
constexpr Extension kBmpExt[] = {{"bmp"}, {"dib"}};
constexpr Extension kPsdExt[] = {{"psd"}, {"psb"}};
constexpr Extension kJxlExt[] = {{"jxl"}};
constexpr Extension kHeifExt[] = {{"heic"}, {"heif"}, {"avif"}};
constexpr Extension kVideoExt[] = {{"mp4"}, {"mov"}, {"m4v"}};

// The general readers' signatures are tried in this order; no two rows share an extension.
constexpr FileFormat kFormats[] = {
    {"camera raw", kRawExt, FileKind::Raw, nullptr, nullptr, nullptr, nullptr, raw::decode_raw},
    {"JPEG", kJpegExt, FileKind::Image, is_jpeg, jpeg_header, jpeg_icc, decode_jpeg, nullptr},
    {"PNG", kPngExt, FileKind::Image, is_png, png_header, png_icc, decode_png, nullptr},
    {"TIFF", kTiffExt, FileKind::Image, is_tiff, tiff_header, tiff_icc, decode_tiff, nullptr},
    {"WebP", kWebpExt, FileKind::Image, is_webp, webp_header, webp_icc, decode_webp, nullptr},
    {"GIF", kGifExt, FileKind::Image, is_gif, gif_header, no_icc, decode_gif, nullptr},
    {"BMP", kBmpExt, FileKind::Image, is_bmp, bmp_header, no_icc, decode_bmp, nullptr},
    {"Photoshop", kPsdExt, FileKind::Image, is_psd, psd_header, nullptr, nullptr, open_photoshop},
    {"JPEG XL", kJxlExt, FileKind::Image, is_jxl, jxl_header, nullptr, nullptr, open_jpeg_xl},
    {"HEIC/AVIF", kHeifExt, FileKind::Image, is_heif, nullptr, nullptr, nullptr, refuse_heif},
    {"video", kVideoExt, FileKind::Video, nullptr, nullptr, nullptr, nullptr, video_frame},
};

// The comparison is exact, so the caller must pass lower case. The result points into one of the
// static arrays above.
const Extension* find_extension(const FileFormat& f, std::string_view lower) {
    const auto found = std::ranges::find(f.extensions, lower, &Extension::text);
    return found == f.extensions.end() ? nullptr : &*found;
}

// The row and spelling of an extension given without the dot.
std::pair<const FileFormat*, const Extension*> lookup(std::string_view ext) {
    if (ext.empty()) return {nullptr, nullptr};
    const std::string lower = ascii_lower(ext);
    for (const FileFormat& f : kFormats) {
        if (const Extension* e = find_extension(f, lower)) return {&f, e};
    }
    return {nullptr, nullptr};
}

}  // namespace

// Gives the GIF and BMP rows a callable function, so each row with a general reader has an icc
// entry that is not null.
IccBytes no_icc(Bytes) { return std::nullopt; }

std::optional<StillHeader> gif_header(Bytes file) {
    // The logical screen size, little-endian, after the six signature bytes.
    if (!is_gif(file) || file.size() < 10) return std::nullopt;
    StillHeader h;
    // Bytes 0x40 0x01 give 0x40 + 0x100 = 320.
    h.width = file[6] | file[7] << 8;
    h.height = file[8] | file[9] << 8;
    h.bits = 8;
    return h;
}

std::optional<StillHeader> psd_header(Bytes file) {
    // Height, then width, big-endian, after the signature, version and six reserved bytes.
    if (!is_psd(file) || file.size() < 22) return std::nullopt;
    // The two high bytes are widened to unsigned before the shift: as an int, a byte of 0x80 or
    // more shifted by 24 would reach the sign bit. The last byte read is 18 + 3 = 21, hence the
    // minimum of 22.
    const auto be32 = [&](std::size_t i) {
        return std::uint32_t{file[i]} << 24 | std::uint32_t{file[i + 1]} << 16 | file[i + 2] << 8 | file[i + 3];
    };
    StillHeader h;
    h.height = be32(14);
    h.width = be32(18);
    return h;
}

std::span<const FileFormat> file_formats() { return kFormats; }

const FileFormat* format_of_path(const std::filesystem::path& path) {
    // The extension comes with its dot, which substr drops: "a.JPG" is looked up as "JPG". A name
    // ending in a bare dot leaves an empty text, for which lookup finds nothing.
    const std::string ext = path.extension().string();
    return ext.empty() ? nullptr : lookup(std::string_view(ext).substr(1)).first;
}

const FileFormat* format_by_extension(const std::filesystem::path& path) {
    const FileFormat* f = format_of_path(path);
    return f && f->decode ? f : nullptr;
}

const FileFormat* guess_format(Bytes file, const std::filesystem::path& path) {
    for (const FileFormat& f : kFormats) {
        // The sniff pointer is called unchecked, so a row that sets decode must set sniff too.
        // Content wins over the name: PNG bytes in a file named .jpg go to the PNG reader.
        if (f.decode && f.sniff(file)) return &f;
    }
    return format_by_extension(path);
}

const FileFormat* own_road_by_content(Bytes head) {
    for (const FileFormat& f : kFormats) {
        // The raw and video rows have an opener but no signature, so the null test passes over
        // them.
        if (f.open && f.sniff && f.sniff(head)) return &f;
    }
    return nullptr;
}

std::optional<FileKind> catalogued_kind(std::string_view ext) {
    const auto [format, spelling] = lookup(ext);
    // An unknown extension and a known but uncatalogued one both give nullopt. The format is
    // tested first because spelling is null whenever format is.
    if (!format || !spelling->catalogued) return std::nullopt;
    return format->kind;
}

}  // namespace vantorel::codecs
