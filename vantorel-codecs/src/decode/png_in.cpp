#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>

#include <png.h>

#include "buffers.hpp"
#include "color/cms.hpp"
#include "decode/exif_orientation.hpp"
#include "decode/formats.hpp"
#include "vantorel/codecs/lib.hpp"

namespace vantorel::codecs {

namespace {

// Everything the libpng callbacks and the decode touch lives here, outside the frame that calls
// setjmp, so a longjmp out of libpng skips no C++ object.
struct PngState {
    Bytes file;
    std::size_t position = 0;
    std::size_t next_chunk = 8;  // where the chunk after the signature, and each next one, starts
    char error[256] = {};
    bool over_budget = false;
    std::uint32_t width = 0, height = 0;
    int channels = 0, bit_depth = 0;
    Buffer<std::uint8_t> bytes8;
    Buffer<std::uint16_t> bytes16;
    std::vector<png_bytep> rows;
    IccBytes icc;
    std::vector<std::uint8_t> exif;
};

std::size_t be32(Bytes file, std::size_t at) {
    return std::size_t{file[at]} << 24 | std::size_t{file[at + 1]} << 16 | std::size_t{file[at + 2]} << 8 | file[at + 3];
}

// libpng reads each chunk's 8-byte header at once and then sizes its buffer from the length field,
// zeroing it before reading: a chunk that claims more than the file still holds ends the read
// here, as its short data would later, before anything is sized from it. Pixel data (IDAT) is
// streamed, never sized from its length, so a file cut inside it keeps its header readable.
void check_chunk_fits(png_structp png, const PngState& s) {
    const std::size_t length = be32(s.file, s.position);
    const bool pixels = std::memcmp(s.file.data() + s.position + 4, "IDAT", 4) == 0;
    const std::size_t left = s.file.size() - s.position - 8;  // data and CRC
    if (!pixels && (left < 4 || length > left - 4)) png_error(png, "unexpected end of file");
}

void read_fn(png_structp png, png_bytep out, size_t n) {
    auto* s = static_cast<PngState*>(png_get_io_ptr(png));
    if (n > s->file.size() - s->position) png_error(png, "unexpected end of file");
    if (n == 0) return;
    if (s->position == s->next_chunk && n == 8) {
        check_chunk_fits(png, *s);
        s->next_chunk = s->position + 12 + be32(s->file, s->position);
    }
    std::memcpy(out, s->file.data() + s->position, n);
    s->position += n;
}

void error_fn(png_structp png, png_const_charp message) {
    auto* s = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(s->error, sizeof s->error, "%s", message);
    png_longjmp(png, 1);
}

void warning_fn(png_structp, png_const_charp) {}

// A deflate stream (RFC 1951) encodes at most 258 bytes per match of at least 2 bits: it inflates
// to at most about 1032 times its size, so fewer compressed bytes cannot hold the claimed pixels.
constexpr std::uint64_t kMaxDeflateRatio = 1100;

// The bytes of the IDAT chunks that are present in the file, by walking the chunk headers.
std::uint64_t pixel_data_bytes(Bytes file) {
    std::uint64_t total = 0;
    std::size_t pos = 8;
    while (pos + 8 <= file.size()) {
        const std::size_t length = be32(file, pos);
        const std::size_t present = std::min(length, file.size() - pos - 8);
        if (std::memcmp(file.data() + pos + 4, "IDAT", 4) == 0) total += present;
        if (present < length || std::memcmp(file.data() + pos + 4, "IEND", 4) == 0) break;
        pos += 12 + length;
    }
    return total;
}

void read_metadata(png_structp png, png_infop info, PngState& s) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) == PNG_INFO_iCCP && profile) {
        s.icc = std::vector<std::uint8_t>(profile, profile + length);
    }
    png_uint_32 exif_length = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &exif_length, &exif) != 0 && exif) s.exif.assign(exif, exif + exif_length);
}

// The libpng calls; returns false with s.error set when libpng fails.
bool run_png(png_structp png, png_infop info, PngState& s, bool header_only, const DecodeHints* hints) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &s, read_fn);
    png_set_benign_errors(png, 1);
    png_read_info(png, info);
    read_metadata(png, info, s);
    if (header_only) return true;

    s.width = png_get_image_width(png, info);
    s.height = png_get_image_height(png, info);
    if (!check_pixel_budget(s.width, s.height)) {
        s.over_budget = true;
        return false;
    }
    if (pixel_data_bytes(s.file) * kMaxDeflateRatio <
        std::uint64_t{s.width} * s.height * png_get_channels(png, info) * png_get_bit_depth(png, info) / 8)
        png_error(png, "Not enough image data");
    if (hints) hints->size_known(s.width, s.height);
    png_set_expand(png);  // palette to RGB, low-bit grey to 8 bits, tRNS to alpha
    if (png_get_bit_depth(png, info) == 16) png_set_swap(png);  // native byte order
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    s.channels = png_get_channels(png, info);
    s.bit_depth = png_get_bit_depth(png, info);
    const std::size_t row_values = std::size_t{s.width} * s.channels;
    s.rows.resize(s.height);
    if (s.bit_depth == 16) {
        s.bytes16 = Buffer<std::uint16_t>(row_values * s.height);
        for (std::uint32_t y = 0; y < s.height; ++y) s.rows[y] = reinterpret_cast<png_bytep>(s.bytes16.data() + row_values * y);
    } else {
        s.bytes8 = Buffer<std::uint8_t>(row_values * s.height);
        for (std::uint32_t y = 0; y < s.height; ++y) s.rows[y] = s.bytes8.data() + row_values * y;
    }
    png_read_image(png, s.rows.data());
    png_read_end(png, info);
    read_metadata(png, info, s);  // eXIf may follow the pixel data
    return true;
}

constexpr png_uint_32 kMaxCachedChunks = 256;

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngReader(PngState& s) {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, error_fn, warning_fn);
        if (!png) return;
        // A chunk's claimed length is not allocated beyond this (an ICC profile up to what the
        // profile reader takes; text chunks beyond it are skipped with a warning), nor kept in
        // unlimited numbers.
        png_set_chunk_malloc_max(png, cms::kMaxProfileBytes);
        png_set_chunk_cache_max(png, kMaxCachedChunks);
        info = png_create_info_struct(png);
    }
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// An eXIf chunk that follows the pixel data, found by walking the chunk headers (no inflating).
std::vector<std::uint8_t> exif_chunk_after_pixels(Bytes file) {
    std::size_t pos = 8;
    while (pos + 12 <= file.size()) {
        const std::size_t length = be32(file, pos);
        if (length > file.size() - pos - 12) break;
        const Bytes type = file.subspan(pos + 4, 4);
        if (std::memcmp(type.data(), "eXIf", 4) == 0) {
            return std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                                             file.begin() + static_cast<std::ptrdiff_t>(pos + 8 + length));
        }
        if (std::memcmp(type.data(), "IEND", 4) == 0) break;
        pos += 12 + length;
    }
    return {};
}

}  // namespace

IccBytes png_icc(Bytes file) {
    PngState s;
    s.file = file;
    PngReader reader(s);
    if (!reader.info || !run_png(reader.png, reader.info, s, true, nullptr)) return std::nullopt;
    return std::move(s.icc);
}

std::optional<StillHeader> png_header(Bytes file) {
    PngState s;
    s.file = file;
    PngReader reader(s);
    if (!reader.info || !run_png(reader.png, reader.info, s, true, nullptr)) return std::nullopt;
    StillHeader h;
    h.width = png_get_image_width(reader.png, reader.info);
    h.height = png_get_image_height(reader.png, reader.info);
    // Palette and low-bit grey are expanded to 8 bits.
    h.bits = png_get_bit_depth(reader.png, reader.info) == 16 ? 16 : 8;
    if (s.exif.empty()) s.exif = exif_chunk_after_pixels(file);
    h.orientation = exif_orientation(s.exif);
    h.exif = std::move(s.exif);
    return h;
}

std::expected<Decoded, CodecError> decode_png(Bytes file, const DecodeHints& hints) {
    PngState s;
    s.file = file;
    PngReader reader(s);
    if (!reader.info) return std::unexpected(CodecError::image("out of memory"));
    if (!run_png(reader.png, reader.info, s, false, &hints)) {
        if (s.over_budget) return std::unexpected(check_pixel_budget(s.width, s.height).error());
        return std::unexpected(CodecError::image(s.error[0] ? s.error : "PNG decoding failed"));
    }
    Decoded out;
    out.image.width = s.width;
    out.image.height = s.height;
    out.image.channels = static_cast<std::uint8_t>(s.channels);
    if (s.bit_depth == 16) out.image.data = std::move(s.bytes16);
    else out.image.data = std::move(s.bytes8);
    out.source_width = s.width;
    out.source_height = s.height;
    out.icc = std::move(s.icc);
    out.orientation = exif_orientation(s.exif);
    return out;
}

}  // namespace vantorel::codecs
