/*
 * Packs the job's float RGBA into RGB samples in memory and lets libtiff encode them strip by
 * strip. libtiff does not open a file itself: the client callbacks forward its reads, writes,
 * seeks and size queries to the OutputFile passed as its handle. The tags are set first, then the
 * strips are written, and the directory comes last. The first libtiff error is kept in a local
 * string, which the `failed` lambda turns into the returned image error.
 */
#include "encode/tiff_write.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <tiffio.h>

#include <fmt/format.h>

#include "parallel.hpp"
#include "vantorel/codecs/export/export.hpp"

namespace vantorel::codecs::tiff_out {

namespace {

tsize_t tiff_read(thandle_t h, tdata_t data, tsize_t n) {
    return static_cast<OutputFile*>(h)->read(data, static_cast<std::size_t>(n));
}
tsize_t tiff_write(thandle_t h, tdata_t data, tsize_t n) {
    // libtiff compares the result with the byte count it asked for, so the success flag becomes n
    // or -1.
    return static_cast<OutputFile*>(h)->write(data, static_cast<std::size_t>(n)) ? n : -1;
}
toff_t tiff_seek(thandle_t h, toff_t offset, int whence) {
    const off_t at = static_cast<OutputFile*>(h)->seek(static_cast<off_t>(offset), whence);
    // toff_t is unsigned, so a failed seek is reported as its all-ones value.
    return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}
// TIFFClose calls this, but the file belongs to the caller and stays open.
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t h) {
    const off_t size = static_cast<OutputFile*>(h)->size();
    return size < 0 ? 0 : static_cast<toff_t>(size);
}
// Zero tells libtiff that no memory mapping is available, so it uses the read callback.
int tiff_map(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiff_unmap(thandle_t, tdata_t, toff_t) {}

int tiff_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* message = static_cast<std::string*>(user);
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    // Keeps the first message and ignores later ones; text beyond 511 characters is cut. The
    // return value 1 marks the error as handled, which keeps libtiff's global handler from
    // running.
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

// TIFF carries no EXIF block: the encoder refuses one and the file is written without it.
std::expected<void, CodecError> write(OutputFile& out, const export_::Job& job) {
    const export_::Frame& frame = job.frame;
    const export_::Profile& icc = job.profile;
    const bool floats = job.options.bits == 32;
    std::vector<std::uint16_t> words;
    std::vector<float> rgb;
    // Float samples are copied bit for bit, so values outside 0 to 1 survive; only alpha is
    // dropped.
    if (floats) {
        rgb.resize(std::size_t{frame.width} * frame.height * 3);
        parallel_rows(frame.height, frame.width, [&](std::uint64_t y) {
            const float* in = frame.pixels.data() + y * frame.width * 4;
            float* out = rgb.data() + y * frame.width * 3;
            for (std::uint32_t x = 0; x < frame.width; ++x) std::memcpy(out + x * 3, in + x * 4, 3 * sizeof(float));
        });
    } else {
        words = export_::to_u16_samples(frame.pixels, 3);
    }
    // Declared before `tiff` so that it is destroyed after it: TIFFClose can still report an error
    // through this pointer.
    std::string message;
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) return std::unexpected(CodecError::image("out of memory"));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_error, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_warning, nullptr);
    // "w" creates the file and "l" fixes little-endian byte order; "export" is just the name given
    // to libtiff, not a path.
    std::unique_ptr<TIFF, TiffClose> tiff(TIFFClientOpenExt("export", "wl", &out, tiff_read, tiff_write, tiff_seek,
                                                            tiff_close, tiff_size, tiff_map, tiff_unmap,
                                                            options.get()));
    // Prefers libtiff's own message, then the file's error text, then a fixed phrase.
    const auto failed = [&]() -> std::unexpected<CodecError> {
        if (message.empty()) message = out.failed() ? out.error_text() : "TIFF encoder failed";
        return std::unexpected(CodecError::image(message));
    };
    if (!tiff) return failed();
    const std::uint32_t sample_bytes = floats ? 4 : 2;
    const std::uint64_t row_bytes = std::uint64_t{frame.width} * 3 * sample_bytes;
    // Aims at strips of up to 1,000,000 bytes with at least one row: 4000 pixels at 16 bits make
    // 24,000 bytes a row, hence 41 rows.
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
        // TIFFSetField is variadic and reads a 32-bit count here, so the cast is needed; a size_t
        // would not be converted.
        ok = TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(icc->size()), icc->data());
    }
    if (ok && !job.options.xmp_packet.empty()) {
        const std::string& xmp = job.options.xmp_packet;
        ok = TIFFSetField(t, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(xmp.size()), xmp.data());
    }
    if (!ok) return failed();
    const auto* base = floats ? reinterpret_cast<const std::uint8_t*>(rgb.data())
                              : reinterpret_cast<const std::uint8_t*>(words.data());
    for (std::uint32_t strip = 0, y = 0; y < frame.height; ++strip, y += rows_per_strip) {
        // The last strip takes what is left: 100 rows at 41 a strip split into 41, 41 and 18.
        const std::uint32_t rows = std::min(rows_per_strip, frame.height - y);
        const tmsize_t size = static_cast<tmsize_t>(row_bytes * rows);
        if (TIFFWriteEncodedStrip(t, strip, const_cast<std::uint8_t*>(base + y * row_bytes), size) != size) return failed();
    }
    // The directory records where the strips ended up, so it is written after them.
    if (!TIFFWriteDirectory(t) || out.failed()) return failed();
    return {};
}

}  // namespace vantorel::codecs::tiff_out
