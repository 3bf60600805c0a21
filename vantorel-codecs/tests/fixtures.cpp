/*
 * Builds synthetic test images and turns them into image files or raw byte buffers in many
 * formats. Pixels start as floats in an Image, interleaved and row by row, and the writers narrow
 * them with to8 or to16, or pass them on as floats where the format takes them. Codec libraries do
 * the compression, while EXIF, BMP, PSD and bare TIFF structures are assembled by hand through
 * put16 and put32. Most paths end in write_file, but the TIFF and GIF libraries write to the path
 * themselves. Errors that are checked end in fail, which throws.
 */
#include "fixtures.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

#include <gif_lib.h>
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace vantorel::codecs::fixtures {

namespace {

// Clamping first makes values above 1, such as the float output of pattern, saturate at 255
// instead of wrapping in the cast. 0.5 scales to 127.5 and lround takes it to 128.
std::uint8_t to8(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }
std::uint16_t to16(float v) { return static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)); }

Bytes samples8(const Image& image) {
    Bytes out(image.values.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = to8(image.values[i]);
    return out;
}

void fail(const char* what) { throw std::runtime_error(what); }

// Byte by byte: GCC 12 misreads initializer-list inserts into a short vector at -O3.
void put_bytes(Bytes& b, std::uint32_t v, int count, bool big) {
    for (int i = 0; i < count; ++i) {
        // For count 4 the big-endian shifts run 24, 16, 8, 0 and the little-endian ones 0, 8, 16,
        // 24. Bits above the requested count are dropped silently, so put16 keeps just the low 16
        // bits of v.
        const int shift = big ? 8 * (count - 1 - i) : 8 * i;
        b.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}
void put16(Bytes& b, std::uint32_t v, bool big) { put_bytes(b, v, 2, big); }
void put32(Bytes& b, std::uint32_t v, bool big) { put_bytes(b, v, 4, big); }

}  // namespace

// Gives the same values on each call, so a test can rebuild the expected pixels instead of storing
// them.
Image pattern(std::uint32_t width, std::uint32_t height, int channels, int bits) {
    Image img{width, height, channels, bits, {}};
    img.values.resize(std::size_t{width} * height * channels);
    const float steps = bits == 8 ? 255.0f : bits == 16 ? 65535.0f : 0.0f;
    for (std::size_t i = 0; i < img.values.size(); ++i) {
        // 101 is prime, so the index steps through all 101 levels before repeating and
        // neighbouring samples differ: i = 0, 1, 2 give 0.11, 0.48, 0.85.
        const float t = static_cast<float>((i * 37 + 11) % 101) / 100.0f;
        // Integer depths are snapped to an exact code so that quantising later loses nothing: at 8
        // bits 0.11 becomes 28/255. Other depths are stretched to 0..3, so 0.48 becomes 1.44 and
        // the image holds values beyond 1.
        img.values[i] = steps > 0 ? std::round(t * steps) / steps : t * 3.0f;
    }
    return img;
}

// The channel count comes from the length of colour. Values are stored as given, without the
// snapping to bits that pattern does.
Image solid(std::uint32_t width, std::uint32_t height, std::vector<float> colour, int bits) {
    Image img{width, height, static_cast<int>(colour.size()), bits, {}};
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) img.values.insert(img.values.end(), colour.begin(), colour.end());
    return img;
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so this one test covers both open and
    // write errors.
    if (!out) fail("cannot write fixture");
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector, not an exception.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Builds the smallest TIFF structure that carries an orientation: an 8-byte header, one directory
// with a single entry and a zero next-directory offset, 26 bytes in all.
Bytes exif_block(int orientation, bool big) {
    Bytes b = big ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    // Offset of the directory, which starts straight after the 8-byte header.
    put32(b, 8, big);
    put16(b, 1, big);
    put16(b, 274, big);
    put16(b, 3, big);
    put32(b, 1, big);
    // A SHORT sits at the start of the 4-byte value field in both byte orders, so the two padding
    // bytes follow it. Writing the value with put32 would misplace it in a big-endian block.
    put16(b, static_cast<std::uint32_t>(orientation), big);
    put16(b, 0, big);
    put32(b, 0, big);
    return b;
}

void write_jpeg(const std::filesystem::path& path, const Image& image, const Extras& extras, int quality) {
    if (image.bits != 8 || (image.channels != 1 && image.channels != 3)) fail("JPEG fixtures are 8-bit grey or RGB");
    tjhandle tj = tjInitCompress();
    const Bytes pixels = samples8(image);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int format = image.channels == 1 ? TJPF_GRAY : TJPF_RGB;
    // 4:4:4 keeps chroma at full resolution, so colours do not bleed between neighbouring pixels.
    const int sampling = image.channels == 1 ? TJSAMP_GRAY : TJSAMP_444;
    if (tjCompress2(tj, pixels.data(), static_cast<int>(image.width), 0, static_cast<int>(image.height), format, &jpeg,
                    &size, sampling, quality, 0) != 0) {
        fail(tjGetErrorStr2(tj));
    }
    // The bytes are copied out because the buffer belongs to TurboJPEG and has to go back through
    // tjFree.
    Bytes out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    // Markers go right after SOI.
    Bytes markers;
    const auto segment = [&](std::uint8_t marker, const Bytes& payload) {
        markers.insert(markers.end(), {0xFF, marker});
        // The length field counts its own two bytes but not the marker. The largest ICC segment is
        // 65519 + 14 + 2 = 65535, just what 16 bits can hold.
        put16(markers, static_cast<std::uint32_t>(payload.size() + 2), true);
        markers.insert(markers.end(), payload.begin(), payload.end());
    };
    // Orientation 1 is the default, so it is expressed by leaving EXIF out altogether.
    if (extras.orientation != 1) {
        Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
        const Bytes exif = exif_block(extras.orientation);
        payload.insert(payload.end(), exif.begin(), exif.end());
        segment(0xE1, payload);
    }
    if (extras.icc) {
        // ICC.1 Annex B.4: chunks of at most 65519 bytes.
        const Bytes& icc = *extras.icc;
        const std::size_t chunk = 65519;
        // Rounds up: a 70000-byte profile gives 2 chunks, of 65519 and 4481 bytes. An empty
        // profile gives 0 and writes no segment.
        const std::size_t count = (icc.size() + chunk - 1) / chunk;
        for (std::size_t i = 0; i < count; ++i) {
            Bytes payload = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
            // Chunk numbers start at 1. Number and total take one byte each, which limits a
            // profile to 255 chunks.
            payload.push_back(static_cast<std::uint8_t>(i + 1));
            payload.push_back(static_cast<std::uint8_t>(count));
            const auto begin = icc.begin() + static_cast<std::ptrdiff_t>(i * chunk);
            payload.insert(payload.end(), begin, begin + static_cast<std::ptrdiff_t>(std::min(chunk, icc.size() - i * chunk)));
            segment(0xE2, payload);
        }
    }
    // SOI is the two bytes FF D8, so the new segments start at offset 2, EXIF ahead of ICC.
    out.insert(out.begin() + 2, markers.begin(), markers.end());
    write_file(path, out);
}

namespace {

struct PngWriteState {
    Bytes out;
};
// libpng delivers the encoded stream in pieces, which are appended in order to the state
// registered with png_set_write_fn.
void png_write_fn(png_structp png, png_bytep data, size_t n) {
    auto* s = static_cast<PngWriteState*>(png_get_io_ptr(png));
    s->out.insert(s->out.end(), data, data + n);
}
// Memory needs no flushing, but the callback must exist: given null, libpng falls back to a flush
// that treats the io pointer as a FILE*.
void png_flush_fn(png_structp) {}

// Holds the libpng calls that may longjmp. The row pointers and EXIF bytes belong to the caller,
// so a jump back here does not skip their destructors. Returns false after a libpng error and
// leaves the cleanup to write_png.
bool png_write_core(png_structp png, png_infop info, const Image& image, const Extras& extras, bool interlaced,
                    std::vector<png_bytep>& rows, Bytes& exif) {
    // Has to run before the calls below, since libpng reports errors by jumping to this point.
    if (setjmp(png_jmpbuf(png))) return false;
    // Indexed by channel count, 1 to 4; slot 0 is a filler.
    const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_IHDR(png, info, image.width, image.height, image.bits, types[image.channels],
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (extras.icc) {
        png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE, extras.icc->data(), static_cast<png_uint_32>(extras.icc->size()));
    }
    if (extras.orientation != 1) {
        exif = exif_block(extras.orientation);
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
    }
    png_write_info(png, info);
    // PNG stores 16-bit samples big-endian, so the samples of a little-endian host are swapped on
    // the way out.
    if (image.bits == 16) png_set_swap(png);
    // Makes the Adam7 passes itself when interlacing is on, which is why it needs pointers to all
    // rows at once.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    return true;
}

}  // namespace

void write_png(const std::filesystem::path& path, const Image& image, const Extras& extras, bool interlaced) {
    PngWriteState state;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &state, png_write_fn, png_flush_fn);
    const std::size_t row_values = std::size_t{image.width} * image.channels;
    Bytes bytes8;
    std::vector<std::uint16_t> bytes16;
    std::vector<png_bytep> rows(image.height);
    if (image.bits == 16) {
        for (float v : image.values) bytes16.push_back(to16(v));
        // Row pointers are taken only after the vector is full, because push_back may move its
        // storage.
        for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = reinterpret_cast<png_bytep>(bytes16.data() + y * row_values);
    } else {
        bytes8 = samples8(image);
        for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = bytes8.data() + y * row_values;
    }
    Bytes exif;
    const bool ok = png_write_core(png, info, image, extras, interlaced, rows, exif);
    // Runs on success and failure alike, before fail can throw.
    png_destroy_write_struct(&png, &info);
    if (!ok) fail("PNG fixture failed");
    write_file(path, state.out);
}

void write_tiff(const std::filesystem::path& path, const Image& image, const Extras& extras, const TiffOptions& options) {
    // big_tiff wins over big_endian: "w8" leaves the byte order to the host, while "wb" and "wl"
    // force it. libtiff swaps samples itself where file and host order differ.
    TIFF* tif = TIFFOpen(path.c_str(), options.big_tiff ? "w8" : options.big_endian ? "wb" : "wl");
    if (!tif) fail("cannot create TIFF");
    const auto w = image.width, h = image.height;
    const int c = image.channels;
    // Tags are set before any pixels go out, because libtiff refuses to change layout tags once
    // writing has begun.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, image.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, image.bits == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, options.separate_planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, options.deflate ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
    if (c == 2 || c == 4) {
        // Marks the last channel as alpha that is not multiplied into the colours.
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (extras.orientation != 1) TIFFSetField(tif, TIFFTAG_ORIENTATION, extras.orientation);
    if (extras.icc) TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(extras.icc->size()), extras.icc->data());
    const int bytes = image.bits / 8;
    // Samples of one plane (or all, interleaved) in native order.
    const auto encode = [&](int plane, std::uint32_t x0, std::uint32_t y0, std::uint32_t bw, std::uint32_t bh) {
        // A plane of -1 means all channels interleaved; otherwise the block holds that one
        // channel.
        const int n = plane < 0 ? c : 1;
        // Zero fill covers the part of a tile beyond the image: at width 20 the tile at x = 16 has
        // 4 real columns and 12 of zeros.
        Bytes out(std::size_t{bw} * bh * n * bytes, 0);
        for (std::uint32_t y = 0; y < bh && y0 + y < h; ++y) {
            for (std::uint32_t x = 0; x < bw && x0 + x < w; ++x) {
                for (int k = 0; k < n; ++k) {
                    const float v = image.at(x0 + x, y0 + y, plane < 0 ? k : plane);
                    // With bw 16, three channels and 2-byte samples, x = 1, y = 1, k = 2 lands at
                    // ((16 + 1) * 3 + 2) * 2 = 106.
                    std::uint8_t* dst = out.data() + ((std::size_t{y} * bw + x) * n + k) * bytes;
                    if (bytes == 1) *dst = to8(v);
                    else if (bytes == 2) { const std::uint16_t s = to16(v); std::memcpy(dst, &s, 2); }
                    else std::memcpy(dst, &v, 4);
                }
            }
        }
        return out;
    };
    const int planes = options.separate_planes ? c : 1;
    if (options.tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
        for (int p = 0; p < planes; ++p) {
            for (std::uint32_t ty = 0; ty < h; ty += 16) {
                for (std::uint32_t tx = 0; tx < w; tx += 16) {
                    Bytes tile = encode(options.separate_planes ? p : -1, tx, ty, 16, 16);
                    TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<tsample_t>(p));
                }
            }
        }
    } else {
        // Two rows per strip give even small images several strips; height 5 splits into 2, 2 and
        // 1.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
        for (int p = 0; p < planes; ++p) {
            for (std::uint32_t y = 0; y < h; ++y) {
                Bytes row = encode(options.separate_planes ? p : -1, 0, y, w, 1);
                TIFFWriteScanline(tif, row.data(), y, static_cast<tsample_t>(p));
            }
        }
    }
    // Closing flushes pending data and writes the directory, without which the file cannot be
    // read.
    TIFFClose(tif);
}

void write_webp(const std::filesystem::path& path, const Image& image, const Extras& extras, bool lossless) {
    if (image.bits != 8 || image.channels < 3) fail("WebP fixtures are 8-bit RGB or RGBA");
    const Bytes pixels = samples8(image);
    std::uint8_t* encoded = nullptr;
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height), stride = w * image.channels;
    std::size_t size;
    if (image.channels == 4) {
        // The simple lossless call may still alter the colour of fully transparent pixels, so
        // comparisons should not rely on RGB where alpha is 0.
        size = lossless ? WebPEncodeLosslessRGBA(pixels.data(), w, h, stride, &encoded)
                        : WebPEncodeRGBA(pixels.data(), w, h, stride, 90, &encoded);
    } else {
        size = lossless ? WebPEncodeLosslessRGB(pixels.data(), w, h, stride, &encoded)
                        : WebPEncodeRGB(pixels.data(), w, h, stride, 90, &encoded);
    }
    if (size == 0) fail("WebP encoding failed");
    Bytes out(encoded, encoded + size);
    WebPFree(encoded);
    // Metadata needs the extended container, so the mux step runs only when there is a profile or
    // a non-default orientation. Otherwise the encoder's output is written as it is.
    if (extras.icc || extras.orientation != 1) {
        WebPMux* mux = WebPMuxNew();
        const WebPData image_data{out.data(), out.size()};
        // The final 1 makes the mux keep its own copy of the data; the chunk calls below do the
        // same.
        WebPMuxSetImage(mux, &image_data, 1);
        const Bytes exif = exif_block(extras.orientation);
        if (extras.icc) {
            const WebPData icc{extras.icc->data(), extras.icc->size()};
            WebPMuxSetChunk(mux, "ICCP", &icc, 1);
        }
        if (extras.orientation != 1) {
            const WebPData e{exif.data(), exif.size()};
            WebPMuxSetChunk(mux, "EXIF", &e, 1);
        }
        WebPData assembled;
        WebPDataInit(&assembled);
        if (WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK) fail("WebP mux failed");
        out.assign(assembled.bytes, assembled.bytes + assembled.size);
        WebPDataClear(&assembled);
        WebPMuxDelete(mux);
    }
    write_file(path, out);
}

// Builds an exact palette in order of first appearance, with no dithering or colour reduction, so
// the image must have few enough colours. At least three channels are needed, since red, green and
// blue are read for each pixel.
void write_gif(const std::filesystem::path& path, const Image& image, bool interlaced) {
    const Bytes pixels = samples8(image);
    const int c = image.channels;
    std::map<std::uint32_t, int> index;
    std::vector<GifColorType> colours;
    std::vector<GifPixelType> indices(std::size_t{image.width} * image.height);
    const bool alpha = c == 4;
    if (alpha) colours.push_back({0, 0, 0});  // index 0: transparent
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::uint8_t* p = pixels.data() + i * c;
        // GIF transparency is on or off. Alpha 0.4 becomes 102 and turns transparent, while 0.5
        // becomes 128 and stays opaque.
        if (alpha && p[3] < 128) {
            indices[i] = 0;
            continue;
        }
        const std::uint32_t key = p[0] << 16 | p[1] << 8 | p[2];
        auto [it, added] = index.emplace(key, static_cast<int>(colours.size()));
        if (added) colours.push_back({p[0], p[1], p[2]});
        // The index is narrowed before the palette size is known; the check after the loop throws
        // before a wrapped index could be written.
        indices[i] = static_cast<GifPixelType>(it->second);
    }
    if (colours.size() > 256) fail("too many GIF colours");
    // GIF colour tables hold a power of two of entries, at least 2, so 5 colours are padded with
    // black to 8.
    int size = 2;
    while (size < static_cast<int>(colours.size())) size *= 2;
    colours.resize(static_cast<std::size_t>(size), GifColorType{0, 0, 0});
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (!gif) fail("cannot create GIF");
    ColorMapObject* map = GifMakeMapObject(size, colours.data());
    // Selects GIF89a, the version that defines the graphics control extension used for
    // transparency.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, static_cast<int>(image.width), static_cast<int>(image.height), 8, 0, map);
    if (alpha) {
        const GifByteType gce[4] = {1, 0, 0, 0};  // transparency flag, delay 0, index 0
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    }
    EGifPutImageDesc(gif, 0, 0, static_cast<int>(image.width), static_cast<int>(image.height), interlaced, nullptr);
    std::vector<int> order;
    if (interlaced) {
        // giflib sets the interlace flag but takes lines in the order given, so they are reordered
        // here. Height 10 gives 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
        const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = starts[pass]; y < static_cast<int>(image.height); y += steps[pass]) order.push_back(y);
        }
    } else {
        for (int y = 0; y < static_cast<int>(image.height); ++y) order.push_back(y);
    }
    for (int y : order) EGifPutLine(gif, indices.data() + std::size_t(y) * image.width, static_cast<int>(image.width));
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
}

void write_bmp(const std::filesystem::path& path, const Image& image) {
    const Bytes pixels = samples8(image);
    const int c = image.channels;
    const bool alpha = c == 4;
    // The 108-byte V4 header has room for an alpha mask; the 40-byte one serves plain 24-bit
    // pixels.
    const std::uint32_t header = alpha ? 108 : 40;
    const std::uint32_t bpp = alpha ? 32 : 24;
    // Rows are padded to whole 4-byte units: 3 pixels at 24 bits are 9 bytes and give a stride of
    // 12.
    const std::uint32_t stride = (image.width * bpp + 31) / 32 * 4;
    const std::uint32_t offset = 14 + header;
    Bytes b = {'B', 'M'};
    put32(b, offset + stride * image.height, false);
    put32(b, 0, false);
    put32(b, offset, false);
    put32(b, header, false);
    put32(b, image.width, false);
    put32(b, image.height, false);  // bottom-up
    put16(b, 1, false);
    put16(b, bpp, false);
    put32(b, alpha ? 3 : 0, false);  // BI_BITFIELDS for 32 bits
    put32(b, stride * image.height, false);
    put32(b, 2835, false);
    put32(b, 2835, false);
    put32(b, 0, false);
    put32(b, 0, false);
    if (alpha) {
        // Red, green, blue and alpha masks. They match the B, G, R, A byte order written below
        // when a pixel is read as a little-endian word.
        put32(b, 0x00FF0000, false);
        put32(b, 0x0000FF00, false);
        put32(b, 0x000000FF, false);
        put32(b, 0xFF000000, false);
        put32(b, 0x73524742, false);  // "sRGB"
        // Zeroes the remaining V4 fields, from byte 74 up to the pixel offset at 122.
        b.resize(14 + header, 0);
    }
    for (std::uint32_t row = 0; row < image.height; ++row) {
        const std::uint32_t y = image.height - 1 - row;
        const std::size_t start = b.size();
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = pixels.data() + (std::size_t{y} * image.width + x) * c;
            b.insert(b.end(), {p[2], p[1], p[0]});
            if (alpha) b.push_back(p[3]);
        }
        b.resize(start + stride, 0);
    }
    write_file(path, b);
}

// Takes ready-made samples, four bytes per pixel in tightly packed rows, and passes them on
// without conversion. Quality 100 with full chroma keeps the loss small, but the result is still
// lossy.
void write_cmyk_jpeg(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                     const std::vector<std::uint8_t>& cmyk) {
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, cmyk.data(), static_cast<int>(width), 0, static_cast<int>(height), TJPF_CMYK, &jpeg, &size,
                    TJSAMP_444, 100, 0) != 0) {
        fail(tjGetErrorStr2(tj));
    }
    write_file(path, Bytes(jpeg, jpeg + size));
    tjFree(jpeg);
    tjDestroy(tj);
}

void write_jxl(const std::filesystem::path& path, const Image& image, int orientation, bool lossless,
               const std::optional<std::vector<std::uint8_t>>& icc) {
    auto enc = JxlEncoderMake(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = image.width;
    info.ysize = image.height;
    info.bits_per_sample = image.bits;
    // Eight exponent bits describe 32-bit IEEE floats; zero declares integer samples.
    info.exponent_bits_per_sample = image.bits == 32 ? 8 : 0;
    info.num_color_channels = image.channels <= 2 ? 1 : 3;
    const bool alpha = image.channels == 2 || image.channels == 4;
    info.alpha_bits = alpha ? info.bits_per_sample : 0;
    info.alpha_exponent_bits = alpha ? info.exponent_bits_per_sample : 0;
    info.num_extra_channels = alpha ? 1 : 0;
    // Lossless coding has to keep the original colour space, while lossy coding may convert to the
    // codec's internal one.
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    info.orientation = static_cast<JxlOrientation>(orientation);
    if (JxlEncoderSetBasicInfo(enc.get(), &info) != JXL_ENC_SUCCESS) fail("JXL basic info");
    if (icc) {
        if (JxlEncoderSetICCProfile(enc.get(), icc->data(), icc->size()) != JXL_ENC_SUCCESS) fail("JXL profile");
    } else {
        JxlColorEncoding colour;
        // The grey flag has to agree with num_color_channels set above.
        JxlColorEncodingSetToSRGB(&colour, image.channels <= 2 ? JXL_TRUE : JXL_FALSE);
        if (JxlEncoderSetColorEncoding(enc.get(), &colour) != JXL_ENC_SUCCESS) fail("JXL colour");
    }
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
    if (lossless) JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    else JxlEncoderSetFrameDistance(settings, 0.5f);
    // Pixels go in as floats whatever the declared depth, so no quantising happens here.
    const JxlPixelFormat format{static_cast<std::uint32_t>(image.channels), JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(settings, &format, image.values.data(), image.values.size() * sizeof(float)) != JXL_ENC_SUCCESS) {
        fail("JXL frame");
    }
    // Tells the encoder that nothing more follows, so it can finish the stream in the loop below.
    JxlEncoderCloseInput(enc.get());
    Bytes out(4096);
    std::uint8_t* next = out.data();
    std::size_t avail = out.size();
    JxlEncoderStatus status;
    while ((status = JxlEncoderProcessOutput(enc.get(), &next, &avail)) == JXL_ENC_NEED_MORE_OUTPUT) {
        // Growing the vector may move it, so the write position is saved as an offset and rebuilt
        // afterwards.
        const std::size_t used = static_cast<std::size_t>(next - out.data());
        out.resize(out.size() * 2);
        next = out.data() + used;
        avail = out.size() - used;
    }
    if (status != JXL_ENC_SUCCESS) fail("JXL encoding");
    out.resize(static_cast<std::size_t>(next - out.data()));
    write_file(path, out);
}

Bytes icc_profile(Profile profile) {
    cmsHPROFILE p = nullptr;
    const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    if (profile == Profile::Srgb) {
        p = cmsCreate_sRGBProfile();
    } else if (profile == Profile::DisplayP3) {
        const cmsCIExyYTRIPLE primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
        // lcms type 4 is a power curve with a linear foot: inputs from 0.04045 up use (a*x +
        // b)^2.4, smaller ones x / 12.92.
        const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
        cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
        cmsToneCurve* curves[3] = {curve, curve, curve};
        p = cmsCreateRGBProfile(&d65, &primaries, curves);
        // One curve fills all three slots and is freed once; the profile holds its own copies.
        cmsFreeToneCurve(curve);
    } else {
        cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
        p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
        cmsFreeToneCurve(curve);
    }
    cmsUInt32Number size = 0;
    // The first call, with a null buffer, only reports the size; the second fills the buffer.
    cmsSaveProfileToMem(p, nullptr, &size);
    Bytes out(size);
    cmsSaveProfileToMem(p, out.data(), &size);
    cmsCloseProfile(p);
    return out;
}

// Encodes one channel big-endian, as PSD stores it. Depths other than 8 and 16 keep the exact
// float bits, without clamping.
Bytes plane(const std::vector<float>& values, int depth) {
    Bytes out;
    for (float v : values) {
        if (depth == 8) out.push_back(to8(v));
        else if (depth == 16) put16(out, to16(v), true);
        else put32(out, std::bit_cast<std::uint32_t>(v), true);
    }
    return out;
}

// Emits literal runs only, never repeats, so the output is valid PackBits but slightly larger than
// the input. A 300-byte row becomes runs of 128, 128 and 44 with length bytes 127, 127 and 43, 303
// bytes in all.
Bytes pack_bits(const Bytes& row) {
    Bytes out;
    for (std::size_t i = 0; i < row.size(); i += 128) {
        const std::size_t n = std::min<std::size_t>(128, row.size() - i);
        out.push_back(static_cast<std::uint8_t>(n - 1));
        out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(i), row.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    return out;
}

// Writes the PSD sections in file order from the fields as given. Nothing checks that channels,
// depth and planes agree, so mismatched files can be built on purpose.
Bytes psd_bytes(const Psd& psd) {
    Bytes b = {'8', 'B', 'P', 'S'};
    put16(b, static_cast<std::uint32_t>(psd.version), true);
    b.insert(b.end(), 6, 0);
    put16(b, static_cast<std::uint32_t>(psd.channels), true);
    put32(b, psd.height, true);
    put32(b, psd.width, true);
    put16(b, static_cast<std::uint32_t>(psd.depth), true);
    put16(b, static_cast<std::uint32_t>(psd.mode), true);
    put32(b, 0, true);  // colour mode data
    Bytes resources;
    const auto block = [&](std::uint16_t id, const Bytes& data, bool broken) {
        resources.insert(resources.end(), {'8', 'B', 'I', 'M'});
        put16(resources, id, true);
        resources.insert(resources.end(), {0, 0});  // empty name, padded
        // A broken block declares a length far beyond its real data, while the data itself is
        // still written.
        put32(resources, broken ? 0x7FFFFFFF : static_cast<std::uint32_t>(data.size()), true);
        resources.insert(resources.end(), data.begin(), data.end());
        // Data is padded to an even length, and the pad byte is not counted in the size.
        if (data.size() % 2) resources.push_back(0);
    };
    block(1005, Bytes(16, 0), false);  // resolution info, skipped
    // Placed ahead of the profile, so a reader that trusts the length cannot step on to block
    // 1039.
    if (psd.broken_block_before_icc) block(1006, Bytes(4, 1), true);
    if (psd.icc) block(1039, *psd.icc, false);
    // Taken from the bytes really present, so the section length stays right even with a broken
    // block inside.
    put32(b, static_cast<std::uint32_t>(resources.size()), true);
    b.insert(b.end(), resources.begin(), resources.end());
    // An empty layer and mask section is just its zero length, 8 bytes wide in version 2 and 4
    // bytes otherwise.
    if (psd.version == 2) {
        put32(b, 0, true);
        put32(b, 0, true);
    } else {
        put32(b, 0, true);
    }
    put16(b, static_cast<std::uint32_t>(psd.compression), true);
    if (psd.compression == 1) {
        // Bytes per uncompressed row: width 5 at 16 bits gives 10. Each plane must hold at least
        // height times this.
        const std::size_t row = std::size_t{psd.width} * (psd.depth / 8);
        std::vector<Bytes> rows;
        for (const Bytes& p : psd.planes) {
            for (std::uint32_t y = 0; y < psd.height; ++y) {
                rows.push_back(pack_bits(Bytes(p.begin() + static_cast<std::ptrdiff_t>(y * row),
                                               p.begin() + static_cast<std::ptrdiff_t>((y + 1) * row))));
            }
        }
        // The row lengths of all planes come before any row data, which is why the packed rows are
        // collected first.
        for (const Bytes& r : rows) {
            if (psd.version == 2) put32(b, static_cast<std::uint32_t>(r.size()), true);
            else put16(b, static_cast<std::uint32_t>(r.size()), true);
        }
        for (const Bytes& r : rows) b.insert(b.end(), r.begin(), r.end());
    } else {
        for (const Bytes& p : psd.planes) b.insert(b.end(), p.begin(), p.end());
    }
    return b;
}

// Writes directory entries exactly as given, unsorted and unchecked, so malformed ones are
// possible. The tail starts at 14 + 12 * entries, which is 38 for two entries; offsets pointing
// into it must use that.
Bytes tiff_with_entries(bool big, const std::vector<RawEntry>& entries, const Bytes& tail) {
    Bytes b = big ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    put32(b, 8, big);
    put16(b, static_cast<std::uint32_t>(entries.size()), big);
    for (const RawEntry& e : entries) {
        put16(b, e.tag, big);
        put16(b, e.type, big);
        put32(b, e.count, big);
        if (!e.inline_bytes.empty()) {
            Bytes v = e.inline_bytes;
            // Pads or cuts to the 4-byte value field. These bytes keep their order whatever big
            // says.
            v.resize(4, 0);
            b.insert(b.end(), v.begin(), v.end());
        } else {
            // Written as a 32-bit number, so a big-endian SHORT needs inline_bytes: value 3
            // becomes 00 00 00 03, and its first two bytes read as 0.
            put32(b, e.value, big);
        }
    }
    put32(b, 0, big);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

std::vector<float> rgba_gradient(std::uint32_t width, std::uint32_t height, bool translucent) {
    std::vector<float> px(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            float* p = px.data() + (std::size_t{y} * width + x) * 4;
            // The different offsets keep red and green strictly between 0 and 1: at width 4, x = 3
            // gives 3.25 / 4 = 0.8125.
            p[0] = (x + 0.25f) / width;
            p[1] = (y + 0.5f) / height;
            // Blue repeats over 17 levels from 0 to 1; x = 1, y = 1 gives 10 / 16 = 0.625.
            p[2] = ((x * 7 + y * 3) % 17) / 16.0f;
            // When translucent, every third diagonal gets alpha 0.4, and the colours are not
            // multiplied by it.
            p[3] = translucent && (x + y) % 3 == 0 ? 0.4f : 1.0f;
        }
    return px;
}

}  // namespace vantorel::codecs::fixtures
