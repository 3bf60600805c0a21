/*
 * Encodes one picture of RGBA floats as JPEG, PNG or TIFF through libjpeg, libpng and libtiff,
 * into an OutputFile or, for JPEG, also into a vector. The libraries write through callbacks,
 * which find their target by a user pointer handed over at setup. JPEG and PNG errors leave by
 * longjmp to the setjmp in the encoding function, after a callback has saved the text; TIFF
 * reports by return values, plus a handler that saves the text. The writers return that text as
 * their error and do not commit the OutputFile themselves.
 */
#include "encode/export_writers.hpp"

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <fmt/format.h>

#include "export/export_samples.hpp"
#include "parallel.hpp"
#include "vantorel/codecs/export/export.hpp"

namespace vantorel::codecs::export_ {

namespace {

// ---- JPEG (libjpeg API: markers written by hand) ----

struct JpegState {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr dest{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX + 64] = {};
    OutputFile* out = nullptr;            // the file written, or
    // When this is set, emit never looks at out, which may then stay null.
    std::vector<std::uint8_t>* memory = nullptr;  // the bytes appended to
    JOCTET buffer[OutputFile::kBufferSize];
};

JpegState* state_of(j_common_ptr cinfo) { return static_cast<JpegState*>(cinfo->client_data); }

// libjpeg expects error_exit not to return. The text is formatted first, because compress reads it
// from the state after the jump.
[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
    JpegState* s = state_of(cinfo);
    (*cinfo->err->format_message)(cinfo, s->message);
    std::longjmp(s->jump, 1);
}

// Replaces libjpeg's own handler, so warnings and traces are neither printed nor counted and
// encoding goes on.
void jpeg_quiet(j_common_ptr, int) {}

void dest_init(j_compress_ptr cinfo) {
    JpegState* s = state_of(reinterpret_cast<j_common_ptr>(cinfo));
    s->dest.next_output_byte = s->buffer;
    s->dest.free_in_buffer = sizeof s->buffer;
}

// Passes on the first n bytes of the buffer. A failed file write cannot be returned through
// libjpeg, so its text is copied into the fixed message array, cut to fit, and control jumps back
// to compress.
void emit(JpegState* s, std::size_t n) {
    if (s->memory) {
        s->memory->insert(s->memory->end(), s->buffer, s->buffer + n);
        return;
    }
    if (s->out->write(s->buffer, n)) return;
    std::snprintf(s->message, sizeof s->message, "%s", s->out->error_text().c_str());
    std::longjmp(s->jump, 1);
}

boolean dest_empty(j_compress_ptr cinfo) {
    JpegState* s = state_of(reinterpret_cast<j_common_ptr>(cinfo));
    // The whole buffer goes out whatever free_in_buffer says, since libjpeg may leave both fields
    // stale in this call. Both must then be reset before it writes on.
    emit(s, sizeof s->buffer);
    s->dest.next_output_byte = s->buffer;
    s->dest.free_in_buffer = sizeof s->buffer;
    return TRUE;
}

// Called by jpeg_finish_compress to flush the last, partly filled buffer. After an error compress
// only destroys the object, so this does not run.
void dest_term(j_compress_ptr cinfo) {
    JpegState* s = state_of(reinterpret_cast<j_common_ptr>(cinfo));
    emit(s, sizeof s->buffer - s->dest.free_in_buffer);
}

// Baseline JPEG of `components` (3: RGB, 1: grey) 8-bit samples, rows from `row(y)`, full chroma,
// into the state's destination, with an EXIF APP1 and ICC APP2 segments when given.
template <typename Rows>
std::expected<void, std::string> compress(JpegState* s, std::uint32_t width, std::uint32_t height, int components,
                                          int quality, const Profile& icc, std::span<const std::uint8_t> exif,
                                          Rows& row) {
    if (icc && icc->size() > kMaxJpegIccBytes) return std::unexpected(std::string("ICC profile too large"));
    // A segment's 16-bit length counts its own two bytes, which leaves 65533 for the payload; six
    // go to the Exif prefix, so the largest block is 65527 bytes.
    if (exif.size() + 6 > 65533) return std::unexpected(std::string("EXIF block too large for one APP1 segment"));
    // Built before setjmp, so a jump back does not skip its destructor.
    std::vector<std::uint8_t> app1;
    if (!exif.empty()) {
        app1 = {'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), exif.begin(), exif.end());
    }
    jpeg_compress_struct& cinfo = s->cinfo;
    cinfo.err = jpeg_std_error(&s->errors);
    s->errors.error_exit = [](j_common_ptr c) { jpeg_fail(c); };
    s->errors.emit_message = jpeg_quiet;
    // Set before jpeg_create_compress, which can already fail and whose error handler finds the
    // state through this pointer.
    cinfo.client_data = s;
    // libjpeg errors after this point land here, as does a failed write from emit; the text is
    // already in the state.
    if (setjmp(s->jump)) {
        jpeg_destroy_compress(&cinfo);
        return std::unexpected(std::string(s->message));
    }
    jpeg_create_compress(&cinfo);
    cinfo.client_data = s;
    s->dest.init_destination = dest_init;
    s->dest.empty_output_buffer = dest_empty;
    s->dest.term_destination = dest_term;
    cinfo.dest = &s->dest;
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // ITU-T T.81 Annex K tables scaled by 5000 / q or 200 - 2q, entries limited to 1..255.
    jpeg_set_quality(&cinfo, quality, TRUE);
    // For RGB input the defaults halve the chroma in both directions; 1 x 1 for each component
    // keeps it at full size.
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    // Markers have to come after jpeg_start_compress and before the first scanline.
    if (!app1.empty()) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    if (icc && !icc->empty()) jpeg_write_icc_profile(&cinfo, icc->data(), static_cast<unsigned>(icc->size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[16];
        JDIMENSION n = 0;
        // Up to 16 rows are handed over at once, so the pointers from row must stay valid
        // together. A 20-row picture goes as 16 and then 4. The outer loop resumes from
        // next_scanline, which libjpeg advances by the rows it took.
        while (n < 16 && cinfo.next_scanline + n < cinfo.image_height) {
            rows[n] = const_cast<JSAMPLE*>(row(cinfo.next_scanline + n));
            ++n;
        }
        jpeg_write_scanlines(&cinfo, rows, n);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return {};
}

std::expected<void, std::string> compress_frame(JpegState* s, const Frame& frame, int quality, const Profile& icc,
                                                std::span<const std::uint8_t> exif) {
    // Asks for three samples per pixel, so alpha is left out. The object lives in this frame,
    // outside compress, so a jump back into compress does not skip its destructor.
    PipelinedRows<std::uint8_t, 255> samples(frame.pixels, frame.width, frame.height, 3);
    auto row = [&](std::uint32_t y) { return samples.row(y); };
    return compress(s, frame.width, frame.height, 3, quality, icc, exif, row);
}

// ---- PNG ----

struct PngState {
    OutputFile* out = nullptr;
    std::string message;
};

[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
    static_cast<PngState*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

void png_quiet(png_structp, png_const_charp) {}

void png_write_bytes(png_structp png, png_bytep data, png_size_t n) {
    auto* s = static_cast<PngState*>(png_get_io_ptr(png));
    if (!s->out->write(data, n)) png_error(png, s->out->error_text().c_str());
}

// A real function is needed: given a null flush callback, libpng installs its own, which treats
// the I/O pointer as a FILE.
void png_flush_nothing(png_structp) {}

// ---- TIFF ----

tsize_t tiff_read(thandle_t h, tdata_t data, tsize_t n) {
    return static_cast<OutputFile*>(h)->read(data, static_cast<std::size_t>(n));
}
// libtiff compares the result with the requested count, so a write is reported as all of n or as
// -1.
tsize_t tiff_write(thandle_t h, tdata_t data, tsize_t n) {
    return static_cast<OutputFile*>(h)->write(data, static_cast<std::size_t>(n)) ? n : -1;
}
toff_t tiff_seek(thandle_t h, toff_t offset, int whence) {
    const off_t at = static_cast<OutputFile*>(h)->seek(static_cast<off_t>(offset), whence);
    return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}
// TIFFClose calls this, but the OutputFile belongs to the caller and stays open.
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) {
    const off_t size = static_cast<OutputFile*>(h)->size();
    return size < 0 ? 0 : static_cast<toff_t>(size);
}
int tiff_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiff_unmap(thandle_t, tdata_t, toff_t) {}

// Keeps only the first message, since later ones are often consequences of it. Text beyond 511
// characters is cut. Returning 1 tells libtiff that the message is handled, so the global handler
// does not print it as well.
int tiff_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* message = static_cast<std::string*>(user);
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    if (message->empty()) *message = module && *module ? fmt::format("{}: {}", module, text) : std::string(text);
    return 1;
}
int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
struct TiffOptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

}  // namespace

std::expected<void, std::string> write_jpeg(OutputFile& out, const Frame& frame, int quality, const Profile& icc,
                                            std::span<const std::uint8_t> exif) {
    auto state = std::make_unique<JpegState>();
    state->out = &out;
    return compress_frame(state.get(), frame, quality, icc, exif);
}

std::expected<std::vector<std::uint8_t>, std::string> jpeg_bytes(const Frame& frame, int quality, const Profile& icc,
                                                                 std::span<const std::uint8_t> exif) {
    std::vector<std::uint8_t> bytes;
    auto state = std::make_unique<JpegState>();
    state->memory = &bytes;
    if (auto done = compress_frame(state.get(), frame, quality, icc, exif); !done) return std::unexpected(done.error());
    return bytes;
}

std::expected<std::vector<std::uint8_t>, std::string> grey_jpeg_bytes(std::uint32_t width, std::uint32_t height,
                                                                      std::span<const std::uint8_t> grey, int quality) {
    // Multiplied in size_t so that the product does not wrap at 32 bits; bytes beyond width *
    // height are ignored.
    if (grey.size() < std::size_t{width} * height) return std::unexpected(std::string("invalid image dimensions"));
    std::vector<std::uint8_t> bytes;
    auto state = std::make_unique<JpegState>();
    state->memory = &bytes;
    auto row = [&](std::uint32_t y) { return grey.data() + std::size_t{y} * width; };
    if (auto done = compress(state.get(), width, height, 1, quality, std::nullopt, {}, row); !done) {
        return std::unexpected(done.error());
    }
    return bytes;
}

std::expected<void, std::string> write_png(OutputFile& out, const Frame& frame, int bits, const Profile& icc,
                                           std::span<const std::uint8_t> exif) {
    // Any other value of bits gives an 8-bit file. All four channels are converted, so alpha is
    // kept.
    const bool sixteen = bits == 16;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> words;
    if (sixteen) words = to_u16_samples(frame.pixels, 4);
    else bytes = to_u8_samples(frame.pixels, 4);
    PngState state{&out, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, png_fail, png_quiet);
    if (!png) return std::unexpected(std::string("out of memory"));
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::unexpected(std::string("out of memory"));
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::unexpected(state.message);
    }
    png_set_write_fn(png, &state, png_write_bytes, png_flush_nothing);
    png_set_IHDR(png, info, frame.width, frame.height, sixteen ? 16 : 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // The fast deflate setting with adaptive row filters.
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    // Profile and EXIF are set before png_write_info, which writes the chunks that stand ahead of
    // the image data.
    if (icc && !icc->empty()) {
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, icc->data(),
                     static_cast<png_uint_32>(icc->size()));
    }
    if (!exif.empty()) {
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), const_cast<png_bytep>(exif.data()));
    }
    png_write_info(png, info);
    // PNG stores 16-bit samples high byte first, so a little-endian host has to swap them.
    if (sixteen && std::endian::native == std::endian::little) png_set_swap(png);
    // Counts samples, not bytes, as the pointer arithmetic below runs on the element type: at
    // width 100 a row is 400 elements, which is 800 bytes at 16 bits.
    const std::size_t stride = std::size_t{frame.width} * 4;
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        const void* row = sixteen ? static_cast<const void*>(words.data() + y * stride)
                                  : static_cast<const void*>(bytes.data() + y * stride);
        png_write_row(png, static_cast<png_const_bytep>(row));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return {};
}

std::expected<void, std::string> write_tiff(OutputFile& out, const Frame& frame, int bits, const Profile& icc) {
    const bool floats = bits == 32;
    std::vector<std::uint16_t> words;
    std::vector<float> rgb;
    if (floats) {
        rgb.resize(std::size_t{frame.width} * frame.height * 3);
        parallel_rows(frame.height, frame.width, [&](std::uint64_t y) {
            const float* in = frame.pixels.data() + y * frame.width * 4;
            float* out = rgb.data() + y * frame.width * 3;
            // Copies red, green and blue and skips alpha: pixel 2 goes from floats 8 to 10 into
            // floats 6 to 8. Values are neither scaled nor clamped.
            for (std::uint32_t x = 0; x < frame.width; ++x) std::memcpy(out + x * 3, in + x * 4, 3 * sizeof(float));
        });
    } else {
        words = to_u16_samples(frame.pixels, 3);
    }
    // Declared before the options and the TIFF handle, and so destroyed after them: TIFFClose can
    // still call tiff_error, which writes here.
    std::string message;
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return std::unexpected(std::string("out of memory"));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_error, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_warning, nullptr);
    std::unique_ptr<TIFF, TiffClose> tiff(TIFFClientOpenExt("export", "wl", &out, tiff_read, tiff_write, tiff_seek,
                                                            tiff_close, tiff_size, tiff_map, tiff_unmap,
                                                            options.get()));
    const auto failed = [&]() -> std::unexpected<std::string> {
        if (message.empty()) message = out.failed() ? out.error_text() : "TIFF encoder failed";
        return std::unexpected(message);
    };
    if (!tiff) return failed();
    const std::uint32_t sample_bytes = floats ? 4 : 2;
    const std::uint64_t row_bytes = std::uint64_t{frame.width} * 3 * sample_bytes;
    // Aims at strips of up to 1 MB, with at least one row. At width 4000 a 16-bit row is 24000
    // bytes, which gives 41 rows; a float row is 48000 bytes, which gives 20.
    const auto rows_per_strip = static_cast<std::uint32_t>(std::max<std::uint64_t>(1'000'000 / row_bytes, 1));
    TIFF* t = tiff.get();
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, frame.width) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, frame.height) &&
              TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3) && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, sample_bytes * 8) &&
              TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT) &&
              TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    if (ok && icc && !icc->empty()) {
        // The count is a variadic argument that libtiff reads as 32 bits, so size() has to be
        // narrowed explicitly.
        ok = TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(icc->size()), icc->data());
    }
    if (!ok) return failed();
    const auto* base = floats ? reinterpret_cast<const std::uint8_t*>(rgb.data())
                              : reinterpret_cast<const std::uint8_t*>(words.data());
    for (std::uint32_t strip = 0, y = 0; y < frame.height; ++strip, y += rows_per_strip) {
        // The last strip holds what is left: 100 rows at 41 per strip are written as 41, 41 and
        // 18.
        const std::uint32_t rows = std::min(rows_per_strip, frame.height - y);
        const tmsize_t size = static_cast<tmsize_t>(row_bytes * rows);
        if (TIFFWriteEncodedStrip(t, strip, const_cast<std::uint8_t*>(base + y * row_bytes), size) != size) return failed();
    }
    // Written here rather than left to TIFFClose, which returns nothing and would hide a failure.
    if (!TIFFWriteDirectory(t) || out.failed()) return failed();
    return {};
}

}  // namespace vantorel::codecs::export_
