/*
 * Reads the first directory of a TIFF held in memory, through libtiff, for its profile, its header
 * or its samples. Each entry point wraps the bytes in a TiffSource, opens it with open_tiff and
 * closes it again before returning. read_layout then decides the road: layouts that native()
 * accepts keep their bit depth through read_plane and gather, and the others are rendered to 8-bit
 * RGBA by libtiff. Errors libtiff reports are collected in the TiffSource, and decode_tiff refuses
 * the picture if one was recorded.
 */
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <tiffio.h>

#include "buffers.hpp"
#include "decode/formats.hpp"
#include "vantorel/codecs/lib.hpp"

namespace vantorel::codecs {

namespace {

// The client handle behind the callbacks below. It must outlive the TIFF made from it, so callers
// declare it before the TiffPtr, which is then destroyed first.
struct TiffSource {
    Bytes file;
    toff_t position = 0;
    std::string error;
};

tsize_t read_proc(thandle_t h, tdata_t buf, tsize_t n) {
    auto* s = static_cast<TiffSource*>(h);
    // A seek may leave the position beyond the end. Testing that first keeps the unsigned
    // subtraction below from wrapping; at the end itself the count is 0.
    if (n < 0 || s->position > s->file.size()) return 0;
    const auto count = std::min<toff_t>(static_cast<toff_t>(n), s->file.size() - s->position);
    if (count == 0) return 0;
    std::memcpy(buf, s->file.data() + s->position, count);
    s->position += count;
    return static_cast<tsize_t>(count);
}
tsize_t write_proc(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t seek_proc(thandle_t h, toff_t offset, int whence) {
    auto* s = static_cast<TiffSource*>(h);
    toff_t base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? s->file.size() : 0;
    // Offsets are unsigned, so a backward seek relies on wrap-around: position 100 plus the
    // unsigned form of -20 gives 80. Bounds are left to read_proc.
    s->position = base + offset;
    return s->position;
}
int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t h) { return static_cast<TiffSource*>(h)->file.size(); }
int map_proc(thandle_t h, tdata_t* base, toff_t* size) {
    auto* s = static_cast<TiffSource*>(h);
    *base = const_cast<std::uint8_t*>(s->file.data());
    *size = s->file.size();
    return 1;
}
void unmap_proc(thandle_t, tdata_t, toff_t) {}

// Keeps the first message only, cut to 511 characters before the module name is put in front.
// Returning 1 tells libtiff the message is handled, so its global handler is not called as well.
int error_handler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* s = static_cast<TiffSource*>(user);
    if (s->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        s->error = module ? std::string(module) + ": " + text : text;
    }
    return 1;
}
// Claims the warning as handled and drops it, so a warning never makes decode_tiff refuse a
// picture.
int warning_handler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Returns null when libtiff rejects the file, with the reason left in `source`. `source` serves
// both as the handle for the callbacks and as the user data of the error handler.
TiffPtr open_tiff(TiffSource& source) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, error_handler, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, warning_handler, &source);
    // No single allocation inside libtiff beyond 1 GiB, whatever a damaged header claims.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t{1} << 30);
    TIFF* tif = TIFFClientOpenExt("picture", "r", &source, read_proc, write_proc, seek_proc, close_proc, size_proc,
                                  map_proc, unmap_proc, options);
    // The options are needed only during the open call, and are freed whether or not it succeeded.
    TIFFOpenOptionsFree(options);
    return TiffPtr(tif);
}

CodecError tiff_error(const TiffSource& s, const char* fallback) {
    return CodecError::image(s.error.empty() ? fallback : s.error);
}

struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 1, bits = 1, format = SAMPLEFORMAT_UINT, photometric = 0, planar = PLANARCONFIG_CONTIG;
    // Photometric value 0 is a real one, PHOTOMETRIC_MINISWHITE, so a missing tag can only be told
    // apart by this flag.
    bool has_photometric = false;

    bool grey() const { return photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE; }
    bool integer() const { return (bits == 8 || bits == 16) && format == SAMPLEFORMAT_UINT; }
    // White-is-zero floats are left out because read_native inverts integer samples only; they
    // take the RGBA road instead.
    bool floating() const { return bits == 32 && format == SAMPLEFORMAT_IEEEFP && photometric != PHOTOMETRIC_MINISWHITE; }
    // Read as stored (grey or RGB of 8- or 16-bit integers or 32-bit floats); everything else goes
    // through libtiff's 8-bit RGBA reader.
    bool native() const {
        return (grey() || (photometric == PHOTOMETRIC_RGB && samples >= 3)) && (integer() || floating()) &&
               samples >= 1 && samples <= 16;
    }
    // Depth of the samples decode_tiff will deliver, not of those stored: a 1-bit picture gives 8,
    // a 16-bit RGB one 16.
    std::uint8_t decoded_bits() const { return native() ? static_cast<std::uint8_t>(bits) : 8; }
};

// The fields of the first directory that decide how it is read.
Layout read_layout(TIFF* tif) {
    // A width or height that cannot be read stays 0, which decode_tiff refuses. The Defaulted
    // calls fill in the TIFF default where a tag is absent.
    Layout l;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    l.has_photometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric) != 0;
    return l;
}

// Reads plane p (contiguous: all samples, p = 0) into rows of width * n samples of `bytes` each.
bool read_plane(TIFF* tif, const Layout& l, unsigned n, unsigned bytes, tsample_t p, std::vector<std::uint8_t>& out) {
    const std::size_t row_bytes = std::size_t{l.width} * n * bytes;
    // Rows are packed without padding, which lets gather index pixels straight through the whole
    // picture.
    out.assign(row_bytes * l.height, 0);
    if (TIFFIsTiled(tif)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        if (tw == 0 || th == 0) return false;
        const tmsize_t tile_size = TIFFTileSize(tif);
        // The copy below steps through the tile by tw * n * bytes per row, so a smaller tile
        // buffer would be read past its end.
        if (tile_size <= 0 || static_cast<std::uint64_t>(tile_size) < std::uint64_t{tw} * th * n * bytes) return false;
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(tile_size));
        for (std::uint32_t ty = 0; ty < l.height; ty += th) {
            for (std::uint32_t tx = 0; tx < l.width; tx += tw) {
                if (TIFFReadTile(tif, tile.data(), tx, ty, 0, p) < 0) return false;
                // Tiles at the right and bottom edges are stored full size, and only the part
                // inside the picture is copied. With a width of 100 and tiles of 64, the second
                // column contributes 36 pixels.
                const std::uint32_t cw = std::min(tw, l.width - tx), ch = std::min(th, l.height - ty);
                for (std::uint32_t y = 0; y < ch; ++y) {
                    std::memcpy(out.data() + (std::size_t{ty} + y) * row_bytes + std::size_t{tx} * n * bytes,
                                tile.data() + std::size_t{y} * tw * n * bytes, std::size_t{cw} * n * bytes);
                }
            }
        }
        return true;
    }
    std::uint32_t rows_per_strip = l.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    // Limits the value to the picture's height, which also avoids a division by zero. The height
    // itself must be at least 1, as decode_tiff has checked.
    rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, l.height);
    // Rounded up: 10 rows at 4 per strip make 13 / 4 = 3 strips of 4, 4 and 2 rows.
    const std::uint32_t strips_per_plane = (l.height + rows_per_strip - 1) / rows_per_strip;
    for (std::uint32_t s = 0; s < strips_per_plane; ++s) {
        const std::uint32_t first = s * rows_per_strip;
        const std::uint32_t rows = std::min(rows_per_strip, l.height - first);
        // Strips are numbered through one plane after another, so with 3 strips per plane, plane 1
        // starts at strip 3.
        const tstrip_t strip = static_cast<tstrip_t>(p * strips_per_plane + s);
        const tmsize_t want = static_cast<tmsize_t>(rows * row_bytes);
        // A short strip counts as failure, so no partly filled picture is passed on.
        if (TIFFReadEncodedStrip(tif, strip, out.data() + first * row_bytes, want) < want) return false;
    }
    return true;
}

// Picks the first `channels` samples of each pixel and interleaves them. In contiguous data the
// step is l.samples, not `channels`: with 5 samples and 4 channels, pixel 2 is read from sample 10
// and written at 8. memcpy is used because the byte vectors hold no real T objects to point at.
template <typename T>
Buffer<T> gather(const std::vector<std::uint8_t>& planes_or_contig, const Layout& l, unsigned channels,
                      bool separate, const std::vector<std::vector<std::uint8_t>>& planes) {
    const std::size_t count = std::size_t{l.width} * l.height;
    Buffer<T> out(count * channels);
    for (std::size_t i = 0; i < count; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
            T v;
            if (separate) std::memcpy(&v, planes[c].data() + i * sizeof(T), sizeof(T));
            else std::memcpy(&v, planes_or_contig.data() + (i * l.samples + c) * sizeof(T), sizeof(T));
            out[i * channels + c] = v;
        }
    }
    return out;
}

std::expected<SampleBuffer, CodecError> read_native(TIFF* tif, const TiffSource& src, const Layout& l, unsigned channels) {
    const unsigned bytes = l.bits / 8;
    const bool separate = l.planar == PLANARCONFIG_SEPARATE;
    std::vector<std::uint8_t> contig;
    std::vector<std::vector<std::uint8_t>> planes;
    if (separate) {
        // Only the planes that will be kept are read; further ones are skipped.
        planes.resize(channels);
        for (unsigned c = 0; c < channels; ++c) {
            if (!read_plane(tif, l, 1, bytes, static_cast<tsample_t>(c), planes[c])) return std::unexpected(tiff_error(src, "TIFF strip read failed"));
        }
    } else if (!read_plane(tif, l, l.samples, bytes, 0, contig)) {
        return std::unexpected(tiff_error(src, "TIFF strip read failed"));
    }
    SampleBuffer out{l.width, l.height, static_cast<std::uint8_t>(channels), {}};
    const bool invert = l.photometric == PHOTOMETRIC_MINISWHITE;
    if (l.bits == 8) {
        auto v = gather<std::uint8_t>(contig, l, channels, separate, planes);
        if (invert) for (auto& x : v) x = static_cast<std::uint8_t>(255 - x);
        out.data = std::move(v);
    } else if (l.bits == 16) {
        auto v = gather<std::uint16_t>(contig, l, channels, separate, planes);
        if (invert) for (auto& x : v) x = static_cast<std::uint16_t>(65535 - x);
        out.data = std::move(v);
    } else {
        // native() admits only 8, 16 and 32 bits, so what remains here is float.
        out.data = gather<float>(contig, l, channels, separate, planes);
    }
    return out;
}

// Any other layout libtiff can render (palette, CMYK, YCbCr, bilevel...) as 8-bit RGBA, stored order.
std::expected<SampleBuffer, CodecError> read_rgba(TIFF* tif, const TiffSource& src, const Layout& l, std::uint16_t orientation) {
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) return std::unexpected(CodecError::image(message));
    TIFFRGBAImage img{};
    // The 0 asks libtiff to carry on after read errors. These still land in src.error, which
    // decode_tiff checks afterwards.
    if (!TIFFRGBAImageBegin(&img, tif, 0, message)) return std::unexpected(CodecError::image(message));
    img.req_orientation = orientation;  // equal to the file's: no flips, rows in stored order
    std::vector<std::uint32_t> raster(std::size_t{l.width} * l.height);
    const int ok = TIFFRGBAImageGet(&img, raster.data(), l.width, l.height);
    // Comes before the test of `ok` so that the image state is released on failure too.
    TIFFRGBAImageEnd(&img);
    if (!ok) return std::unexpected(tiff_error(src, "TIFF decoding failed"));
    Buffer<std::uint8_t> rgba(raster.size() * 4);
    for (std::size_t i = 0; i < raster.size(); ++i) {
        // Each raster entry packs four channels into one 32-bit word; the macros take them out the
        // same way on either byte order.
        rgba[i * 4 + 0] = static_cast<std::uint8_t>(TIFFGetR(raster[i]));
        rgba[i * 4 + 1] = static_cast<std::uint8_t>(TIFFGetG(raster[i]));
        rgba[i * 4 + 2] = static_cast<std::uint8_t>(TIFFGetB(raster[i]));
        rgba[i * 4 + 3] = static_cast<std::uint8_t>(TIFFGetA(raster[i]));
    }
    return SampleBuffer{l.width, l.height, 4, std::move(rgba)};
}

// The data belongs to libtiff and goes away when the TIFF is closed, so it is copied. An absent or
// empty profile gives nullopt.
IccBytes embedded_profile(TIFF* tif) {
    std::uint32_t length = 0;
    void* data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &data) && data && length > 0) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        return std::vector<std::uint8_t>(p, p + length);
    }
    return std::nullopt;
}

}  // namespace

IccBytes tiff_icc(Bytes file) {
    TiffSource source{file, 0, {}};
    TiffPtr tif = open_tiff(source);
    return tif ? embedded_profile(tif.get()) : std::nullopt;
}

// Reads tags only and decodes no pixels. It applies neither the pixel budget nor the zero-size
// test of decode_tiff, so a result does not mean the picture will decode.
std::optional<StillHeader> tiff_header(Bytes file) {
    TiffSource source{file, 0, {}};
    TiffPtr tif = open_tiff(source);
    if (!tif) return std::nullopt;
    StillHeader h;
    const Layout l = read_layout(tif.get());
    h.width = l.width;
    h.height = l.height;
    h.bits = l.decoded_bits();
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    h.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    return h;
}

std::expected<Decoded, CodecError> decode_tiff(Bytes file, const DecodeHints& hints) {
    TiffSource source{file, 0, {}};
    TiffPtr tif = open_tiff(source);
    if (!tif) return std::unexpected(tiff_error(source, "not a readable TIFF file"));
    const Layout l = read_layout(tif.get());
    if (!l.has_photometric) {
        return std::unexpected(CodecError::image("TIFF file without a photometric interpretation"));
    }
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    if (orientation < 1 || orientation > 8) orientation = ORIENTATION_TOPLEFT;
    if (l.width == 0 || l.height == 0) return std::unexpected(CodecError::image("TIFF picture without pixels"));
    // The budget test stands before size_known, which may start preparing a buffer, and before any
    // sample memory is allocated here. max_side is not used in this decoder: it delivers full size
    // and the caller reduces.
    if (auto ok = check_pixel_budget(l.width, l.height); !ok) return std::unexpected(ok.error());
    hints.size_known(l.width, l.height);

    // Grey keeps at most one extra sample and colour at most four in all. The value matters only
    // to read_native, as read_rgba delivers 4 channels regardless.
    const unsigned channels = l.grey() ? std::min<unsigned>(l.samples, 2) : std::min<unsigned>(l.samples, 4);
    const bool native = l.native();

    // The stored samples of a native read are held whole before the channels are picked out; keep
    // them within what a full RGBA float picture of the budget would take.
    if (native && std::uint64_t{l.width} * l.height * l.samples * (l.bits / 8) > kDecodePixelBudget * 16) {
        return std::unexpected(CodecError::unsupported("TIFF picture with " + std::to_string(l.samples) +
                                                       " samples per pixel is larger than the decode limit"));
    }
    std::expected<SampleBuffer, CodecError> image =
        native ? read_native(tif.get(), source, l, channels) : read_rgba(tif.get(), source, l, orientation);
    if (!image) return std::unexpected(image.error());
    // libtiff reads past some damage (a tag whose data lies beyond the file) after reporting it.
    if (!source.error.empty()) return std::unexpected(CodecError::image(source.error));
    Decoded out;
    out.image = std::move(*image);
    out.source_width = l.width;
    out.source_height = l.height;
    out.icc = embedded_profile(tif.get());
    // Rows are still in stored order, so the caller has to apply this value.
    out.orientation = orientation;
    return out;
}

}  // namespace vantorel::codecs
