/*
 * Writes PNG files with libpng, as RGBA with optional metadata or as plain 8-bit grey. The RGBA
 * path streams chunks through callbacks into the output file, and an error in libpng or in the
 * file write jumps back to write_frame, which frees the libpng structures and returns the message.
 * The grey path uses libpng's simplified interface, which reports errors by return value, and
 * encodes in memory before writing once.
 */
#include "encode/png_write.hpp"

#include <bit>
#include <vector>
#include <string>

#include <png.h>
#include <zlib.h>

#include "vantorel/codecs/export/export.hpp"

namespace vantorel::codecs::png_out {

using export_::Frame;
using export_::Profile;

namespace {

// Serves as both the error pointer and the I/O pointer of libpng. It lives in write_frame's own
// stack frame, so the message survives the jump.
struct PngState {
    OutputFile* out = nullptr;
    std::string message;
};

// libpng requires that its error handler not return. The message is copied first, because its text
// may not outlive the jump.
[[noreturn]] void png_fail(png_structp png, png_const_charp message) {
    static_cast<PngState*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

// Without this handler libpng would print its warnings to stderr.
void png_quiet(png_structp, png_const_charp) {}

// libpng's write callback has no return value, so a failed write is reported through png_error,
// which ends in png_fail.
void png_write_bytes(png_structp png, png_bytep data, png_size_t n) {
    auto* s = static_cast<PngState*>(png_get_io_ptr(png));
    if (!s->out->write(data, n)) png_error(png, s->out->error_text().c_str());
}

// Has to exist even though it does nothing: given a null flush function, libpng falls back to one
// that treats the I/O pointer as a FILE.
void png_flush_nothing(png_structp) {}

}  // namespace

std::expected<void, CodecError> write_frame(OutputFile& out, const Frame& frame, int bits, const Profile& icc,
                                            std::span<const std::uint8_t> exif, const std::string& xmp) {
    const bool sixteen = bits == 16;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> words;
    // Filled before setjmp, so both vectors are still valid after an error jump and are freed on
    // return. At 16 bits the samples come from the floats even if the frame also has bytes.
    if (sixteen) words = export_::to_u16_samples(frame.pixels, 4);
    else if (!frame.bytes()) bytes = export_::to_u8_samples(frame.pixels, 4);
    PngState state{&out, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, png_fail, png_quiet);
    if (!png) return std::unexpected(CodecError::image("out of memory"));
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::unexpected(CodecError::image("out of memory"));
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::unexpected(CodecError::image(state.message));
    }
    png_set_write_fn(png, &state, png_write_bytes, png_flush_nothing);
    png_set_IHDR(png, info, frame.width, frame.height, sixteen ? 16 : 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    // The fast deflate setting with adaptive row filters.
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    if (icc && !icc->empty()) {
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, icc->data(),
                     static_cast<png_uint_32>(icc->size()));
    }
    if (!exif.empty()) {
        png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), const_cast<png_bytep>(exif.data()));
    }
    // XMP in an uncompressed iTXt chunk under the keyword the XMP specification gives PNG.
    png_text text{};
    if (!xmp.empty()) {
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<png_charp>("XML:com.adobe.xmp");
        text.text = const_cast<png_charp>(xmp.data());
        text.itxt_length = xmp.size();
        text.lang = const_cast<png_charp>("");
        text.lang_key = const_cast<png_charp>("");
        png_set_text(png, info, &text, 1);
    }
    // Emits the header and the metadata set above, so any new png_set call for info belongs before
    // this line.
    png_write_info(png, info);
    // PNG stores 16-bit samples with the high byte first. On a little-endian machine 0x1234 lies
    // in memory as 34 12 and has to be swapped to 12 34.
    if (sixteen && std::endian::native == std::endian::little) png_set_swap(png);
    // Counted in samples, not bytes. At width 100 it is 400, and row 3 starts at element 1200 of
    // either vector, since the pointer type accounts for the sample size.
    const std::size_t stride = std::size_t{frame.width} * 4;
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        const void* row = sixteen       ? static_cast<const void*>(words.data() + y * stride)
                          : frame.bytes() ? static_cast<const void*>(frame.rgba8_row(y))
                                          : static_cast<const void*>(bytes.data() + y * stride);
        png_write_row(png, static_cast<png_const_bytep>(row));
    }
    // Every chunk went out with the header; libpng would write the eXIf chunk of `info` again
    // after the pixel data, where PNG allows none.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return {};
}

std::expected<void, CodecError> write_gray8(OutputFile& out, std::uint32_t width, std::uint32_t height,
                                            std::span<const std::uint8_t> gray) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_GRAY;
    // The fast deflate setting, as the RGBA writer uses.
    image.flags = PNG_IMAGE_FLAG_FAST;
    // Room for the largest PNG the plane can give; the write says how much it took.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    std::vector<std::uint8_t> bytes(size);
    // On input size is the buffer's capacity, on success the length of the PNG. The zero stride
    // means rows packed without padding, so gray must hold width x height bytes.
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, gray.data(), 0, nullptr))
        return std::unexpected(CodecError::image(image.message));
    if (!out.write(bytes.data(), size)) return std::unexpected(CodecError::image(out.error_text()));
    return {};
}

// Any bit depth other than 16 is written as 8 bits.
std::expected<void, CodecError> write(OutputFile& out, const export_::Job& job) {
    return write_frame(out, job.frame, job.options.bits, job.profile, job.options.exif_block, job.options.xmp_packet);
}

}  // namespace vantorel::codecs::png_out
