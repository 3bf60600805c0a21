/*
 * Encodes rows of 8-bit samples as a JPEG with libjpeg, into an output file or a growing byte
 * vector. The public functions allocate a JpegState, point it at one of the two targets and supply
 * a callback that returns row y; compress drives libjpeg from there. libjpeg fills the state's
 * buffer and calls back to have it emptied, and emit passes the bytes on. An error in libjpeg or
 * in the file write jumps back into compress, which releases the encoder and returns the message.
 * That jump target exists only while compress runs, so the callbacks must not be used outside it.
 */
#include "encode/jpeg_write.hpp"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <string_view>

#include <jpeglib.h>

#include "export/export_samples.hpp"
#include "vantorel/codecs/export/export.hpp"

namespace vantorel::codecs::jpeg_out {

using export_::Frame;
using export_::Job;
using export_::PipelinedRows;
using export_::Profile;

namespace {

// The C callbacks reach this through client_data, so it must stay at one address for the whole
// encode. It holds the output buffer itself, and the callers allocate it on the heap. Each caller
// sets one of out and memory; emit looks at memory first.
struct JpegState {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    jpeg_destination_mgr dest{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX + 64] = {};
    OutputFile* out = nullptr;            // the file written, or
    std::vector<std::uint8_t>* memory = nullptr;  // the bytes appended to
    JOCTET buffer[OutputFile::kBufferSize];
};

JpegState* state_of(j_common_ptr cinfo) { return static_cast<JpegState*>(cinfo->client_data); }

// Takes the place of libjpeg's default error_exit, which would end the process. libjpeg does not
// expect this call to return, so the text is stored first and control then jumps to the setjmp in
// compress.
[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
    JpegState* s = state_of(cinfo);
    (*cinfo->err->format_message)(cinfo, s->message);
    std::longjmp(s->jump, 1);
}

// Drops warnings and trace messages, which the standard handler could print to stderr.
void jpeg_quiet(j_common_ptr, int) {}

void dest_init(j_compress_ptr cinfo) {
    JpegState* s = state_of(reinterpret_cast<j_common_ptr>(cinfo));
    s->dest.next_output_byte = s->buffer;
    s->dest.free_in_buffer = sizeof s->buffer;
}

// Either takes all n bytes or does not return, so the destination callbacks have no result to
// check.
void emit(JpegState* s, std::size_t n) {
    if (s->memory) {
        s->memory->insert(s->memory->end(), s->buffer, s->buffer + n);
        return;
    }
    if (s->out->write(s->buffer, n)) return;
    // The text is copied into the state before the jump: longjmp runs no destructors, so the
    // temporary string has to be gone by then.
    std::snprintf(s->message, sizeof s->message, "%s", s->out->error_text().c_str());
    std::longjmp(s->jump, 1);
}

boolean dest_empty(j_compress_ptr cinfo) {
    JpegState* s = state_of(reinterpret_cast<j_common_ptr>(cinfo));
    // libjpeg's contract here is to write the whole buffer and ignore the current next_output_byte
    // and free_in_buffer. Using free_in_buffer as dest_term does could drop bytes.
    emit(s, sizeof s->buffer);
    s->dest.next_output_byte = s->buffer;
    s->dest.free_in_buffer = sizeof s->buffer;
    // TRUE says the buffer is empty again; FALSE would ask libjpeg to suspend, which the scanline
    // loop is not built for.
    return TRUE;
}

// Called from jpeg_finish_compress for the partly filled last buffer. With 100 bytes still free,
// everything but those last 100 is written.
void dest_term(j_compress_ptr cinfo) {
    JpegState* s = state_of(reinterpret_cast<j_common_ptr>(cinfo));
    emit(s, sizeof s->buffer - s->dest.free_in_buffer);
}

// Baseline JPEG of `components` (4: RGBX, 3: RGB, 1: grey) 8-bit samples, rows from `row(y)`, full chroma,
// into the state's destination, with an EXIF APP1 and ICC APP2 segments when given.
// The XMP APP1 segment's namespace signature (XMP Specification Part 3, 1.1.3).
constexpr std::string_view kXmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};

// An XMP packet too large for one segment is left out (extended XMP is not written).
template <typename Rows>
std::expected<void, std::string> compress(JpegState* s, std::uint32_t width, std::uint32_t height, int components,
                                          int quality, const Profile& icc, std::span<const std::uint8_t> exif,
                                          Rows& row, std::string_view xmp = {}) {
    if (icc && icc->size() > kMaxJpegIccBytes) return std::unexpected(std::string("ICC profile too large"));
    // A segment's two-byte length counts itself, which leaves 65533 bytes of payload. Less the
    // 6-byte prefix, the largest EXIF block is 65527 bytes.
    if (exif.size() + 6 > 65533) return std::unexpected(std::string("EXIF block too large for one APP1 segment"));
    // Both segment buffers are built before setjmp, so they still exist after an error jump and
    // are freed by the normal return.
    std::vector<std::uint8_t> app1;
    if (!exif.empty()) {
        app1 = {'E', 'x', 'i', 'f', 0, 0};
        app1.insert(app1.end(), exif.begin(), exif.end());
    }
    std::vector<std::uint8_t> xmp_app1;
    // The 29-byte signature and the 2 length bytes leave 65504 bytes for the packet. Unlike an
    // oversized ICC profile or EXIF block, a larger one does not fail the encode.
    if (!xmp.empty() && kXmpSignature.size() + xmp.size() + 2 <= 65535) {
        xmp_app1.assign(kXmpSignature.begin(), kXmpSignature.end());
        xmp_app1.insert(xmp_app1.end(), xmp.begin(), xmp.end());
    }
    jpeg_compress_struct& cinfo = s->cinfo;
    cinfo.err = jpeg_std_error(&s->errors);
    s->errors.error_exit = [](j_common_ptr c) { jpeg_fail(c); };
    s->errors.emit_message = jpeg_quiet;
    // Set before jpeg_create_compress, because an error raised inside that call already goes to
    // jpeg_fail, which finds the state through this pointer.
    cinfo.client_data = s;
    // Returns 0 when first passed and 1 after an error in any later libjpeg call or in emit.
    // Nothing that can fail through libjpeg may be placed above it.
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
    // Four components are RGBX rows (libjpeg-turbo's extended input space).
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_EXT_RGBX : JCS_RGB;
    // Needs in_color_space to be set, and fills in comp_info and the tables. The quality and
    // sampling settings below would be overwritten if they came earlier.
    jpeg_set_defaults(&cinfo);
    // ITU-T T.81 Annex K tables scaled by 5000 / q or 200 - 2q, entries limited to 1..255.
    jpeg_set_quality(&cinfo, quality, TRUE);
    // The colour defaults give luma 2x2 sampling, which halves chroma both ways. Factors of 1 for
    // every component keep chroma at full resolution.
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers are accepted only between jpeg_start_compress and the first scanline, so all
    // the metadata goes out here.
    if (!app1.empty()) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    if (!xmp_app1.empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, xmp_app1.data(), static_cast<unsigned>(xmp_app1.size()));
    if (icc && !icc->empty()) jpeg_write_icc_profile(&cinfo, icc->data(), static_cast<unsigned>(icc->size()));
    // Passes up to 16 rows per call: 20 rows go as 16 and then 4. The callback is asked for the
    // whole batch before libjpeg reads any of it, so the pointers of 16 successive rows must stay
    // valid together.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW rows[16];
        JDIMENSION n = 0;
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

// Byte frames hand over their four-byte rows directly and libjpeg skips the fourth byte. Float
// frames are turned into three-channel 8-bit rows as they are asked for.
std::expected<void, std::string> compress_frame(JpegState* s, const Frame& frame, int quality, const Profile& icc,
                                                std::span<const std::uint8_t> exif, std::string_view xmp = {}) {
    if (frame.bytes()) {
        auto row = [&](std::uint32_t y) { return frame.rgba8_row(y); };
        return compress(s, frame.width, frame.height, 4, quality, icc, exif, row, xmp);
    }
    PipelinedRows<std::uint8_t, 255> samples(frame.pixels, frame.width, frame.height, 3);
    auto row = [&](std::uint32_t y) { return samples.row(y); };
    return compress(s, frame.width, frame.height, 3, quality, icc, exif, row, xmp);
}

}  // namespace

std::expected<void, CodecError> write(OutputFile& out, const Job& job) {
    auto state = std::make_unique<JpegState>();
    state->out = &out;
    auto done = compress_frame(state.get(), job.frame, export_::jpeg_quality(job.options.quality), job.profile,
                               job.options.exif_block, job.options.xmp_packet);
    if (!done) return std::unexpected(CodecError::image(std::move(done.error())));
    return {};
}

// Passes no XMP packet. On failure the bytes gathered so far are dropped with the local vector.
std::expected<std::vector<std::uint8_t>, std::string> bytes(const Frame& frame, int quality, const Profile& icc,
                                                                 std::span<const std::uint8_t> exif) {
    std::vector<std::uint8_t> memory;
    auto state = std::make_unique<JpegState>();
    state->memory = &memory;
    if (auto done = compress_frame(state.get(), frame, quality, icc, exif); !done) return std::unexpected(done.error());
    return memory;
}

std::expected<std::vector<std::uint8_t>, std::string> grey_bytes(std::uint32_t width, std::uint32_t height,
                                                                      std::span<const std::uint8_t> grey, int quality) {
    // Widened before multiplying, as 70000 x 70000 would overflow 32 bits. A longer span passes
    // and its tail is ignored; a zero width or height also passes here and is refused by libjpeg
    // as an empty image.
    if (grey.size() < std::size_t{width} * height) return std::unexpected(std::string("invalid image dimensions"));
    std::vector<std::uint8_t> memory;
    auto state = std::make_unique<JpegState>();
    state->memory = &memory;
    auto row = [&](std::uint32_t y) { return grey.data() + std::size_t{y} * width; };
    if (auto done = compress(state.get(), width, height, 1, quality, std::nullopt, {}, row); !done) {
        return std::unexpected(done.error());
    }
    return memory;
}

}  // namespace vantorel::codecs::jpeg_out

namespace vantorel::codecs::jpeg_out {

std::expected<std::vector<std::uint8_t>, std::string> rgba8_bytes(std::uint32_t width, std::uint32_t height,
                                                                  std::span<const std::uint8_t> rgba, int quality) {
    // Dividing the size avoids a multiplication by 4 that could overflow. For 2 x 1 pixels, 7
    // bytes give 7 / 4 = 1, which is less than 2 and is refused.
    if (rgba.size() / 4 < std::size_t{width} * height) return std::unexpected(std::string("invalid image dimensions"));
    std::vector<std::uint8_t> memory;
    auto state = std::make_unique<JpegState>();
    state->memory = &memory;
    // compress() gathers up to 16 rows before handing them on: one buffer row each.
    std::vector<std::uint8_t> rgb(std::size_t{width} * 3 * 16);
    // Row y is packed into slot y % 16, so row 17 reuses slot 1. Any 16 successive rows get
    // different slots, which keeps a whole batch intact; a larger batch in compress would need a
    // larger buffer here.
    auto row = [&](std::uint32_t y) {
        const std::uint8_t* src = rgba.data() + std::size_t{y} * width * 4;
        std::uint8_t* dst = rgb.data() + std::size_t{y % 16} * width * 3;
        for (std::size_t x = 0; x < width; ++x)
            dst[x * 3] = src[x * 4], dst[x * 3 + 1] = src[x * 4 + 1], dst[x * 3 + 2] = src[x * 4 + 2];
        return dst;
    };
    if (auto done = compress(state.get(), width, height, 3, quality, std::nullopt, {}, row); !done) {
        return std::unexpected(done.error());
    }
    return memory;
}

}  // namespace vantorel::codecs::jpeg_out
