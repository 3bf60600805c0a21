/*
 * Makes JPEG files in memory with libjpeg, either from RGB pixels with a chosen order of scans or
 * by recoding an existing file as baseline, and generates repeatable pixels to feed them. Both
 * ways write through Writer, which owns the compressor and its output buffer and frees them on
 * destruction. libjpeg errors end in fail(), which does not return, so the calls are not checked
 * one by one.
 */
#include "vantorel/testing/jpeg_file.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace vantorel::testing::jpeg_file {

namespace {

// The writer's inputs are the tests' own: a libjpeg error is a broken test, reported and ended.
[[noreturn]] void fail(j_common_ptr cinfo) {
    // libjpeg requires that an error_exit handler never returns, since the failed call could not
    // go on.
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    std::fprintf(stderr, "jpeg_file: %s\n", text);
    std::abort();
}

// The component indexes past `count` are ignored. ss to se is the range of coefficients sent; ah
// and al are the previous and current low bit positions, so al 1 holds back the lowest bit.
jpeg_scan_info scan(int count, int c0, int c1, int c2, int ss, int se, int ah, int al) {
    jpeg_scan_info s{};
    s.comps_in_scan = count;
    s.component_index[0] = c0;
    s.component_index[1] = c1;
    s.component_index[2] = c2;
    s.Ss = ss;
    s.Se = se;
    s.Ah = ah;
    s.Al = al;
    return s;
}

// A compressor writing into memory, failing by `fail`.
struct Writer {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // Starting from null makes libjpeg allocate the buffer and grow it as needed. The final
    // address and size are stored here when compression finishes.
    unsigned char* memory = nullptr;
    unsigned long size = 0;

    Writer() {
        // The error handler must be in place before the compressor is created, because creating it
        // can already report an error.
        cinfo.err = jpeg_std_error(&errors);
        errors.error_exit = fail;
        jpeg_create_compress(&cinfo);
        jpeg_mem_dest(&cinfo, &memory, &size);
    }
    // A copy would share the buffer and point at the other object's error manager.
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer() {
        jpeg_destroy_compress(&cinfo);
        // Destroying the compressor does not release the memory destination's buffer; that is the
        // caller's to free.
        std::free(memory);
    }
    // The file, once jpeg_finish_compress has written it.
    Bytes bytes() const { return Bytes(memory, memory + size); }
};

}  // namespace

// `rgb` must hold width * height * 3 bytes, row after row without padding; its size is not
// checked.
Bytes write(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb, const Options& options) {
    Writer writer;
    jpeg_compress_struct& cinfo = writer.cinfo;
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space set above and overwrite quality and sampling,
    // so they come before those settings.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, options.quality, TRUE);
    // The defaults leave both chroma components at 1 by 1, so luma factors of 2 and 2 store chroma
    // at half the width and height.
    cinfo.comp_info[0].h_samp_factor = options.luma_h;
    cinfo.comp_info[0].v_samp_factor = options.luma_v;
    cinfo.restart_in_rows = options.restart_rows;
    std::vector<jpeg_scan_info> script;
    switch (options.script) {
    case Script::Baseline: break;
    case Script::Standard: jpeg_simple_progression(&cinfo); break;
    case Script::SplitBands:
        // The luma coefficients come in two parts, 1 to 5 and 6 to 63, with component 2 between
        // them and component 1 last. Progressive JPEG allows just one component in a scan of
        // coefficients above 0.
        script = {scan(3, 0, 1, 2, 0, 0, 0, 0), scan(1, 0, 0, 0, 1, 5, 0, 0), scan(1, 2, 0, 0, 1, 63, 0, 0),
                  scan(1, 0, 0, 0, 6, 63, 0, 0), scan(1, 1, 0, 0, 1, 63, 0, 0)};
        break;
    case Script::ShortLuma:
        // The last scan adds the held-back bit for coefficient 0 alone. The lowest bit of the
        // other luma coefficients is never sent, so a value of 5 arrives as 4.
        script = {scan(3, 0, 1, 2, 0, 0, 0, 1), scan(1, 0, 0, 0, 1, 63, 0, 1), scan(1, 1, 0, 0, 1, 63, 0, 0),
                  scan(1, 2, 0, 0, 1, 63, 0, 0), scan(3, 0, 1, 2, 0, 0, 1, 0)};
        break;
    }
    if (!script.empty()) {
        // The compressor keeps this pointer, so `script` must live until compression has finished.
        cinfo.scan_info = script.data();
        cinfo.num_scans = static_cast<int>(script.size());
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg takes rows without const but only reads them. The offset is computed in size_t
        // so that large images do not overflow 32 bits.
        JSAMPROW row = const_cast<JSAMPLE*>(rgb.data() + std::size_t{cinfo.next_scanline} * width * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return writer.bytes();
}

// Carries over the quantized coefficients and changes just their entropy coding, so no further
// loss is added.
Bytes baseline_copy(const Bytes& jpeg) {
    jpeg_decompress_struct in{};
    jpeg_error_mgr in_errors{};
    in.err = jpeg_std_error(&in_errors);
    in_errors.error_exit = fail;
    jpeg_create_decompress(&in);
    jpeg_mem_src(&in, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&in, TRUE);
    // These arrays belong to `in` and are read during jpeg_finish_compress, so `in` is destroyed
    // only after that.
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
    Writer writer;
    jpeg_copy_critical_parameters(&in, &writer.cinfo);
    writer.cinfo.optimize_coding = TRUE;  // the Huffman tables of the progressive file do not fit a sequential scan
    jpeg_write_coefficients(&writer.cinfo, coefficients);
    jpeg_finish_compress(&writer.cinfo);
    jpeg_finish_decompress(&in);
    jpeg_destroy_decompress(&in);
    return writer.bytes();
}

// The same size and seed give the same pixels on each run, since the unsigned arithmetic wraps in
// a defined way.
std::vector<std::uint8_t> texture(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            // The top five bits give 0 to 31, hence noise from -16 to 15.
            const int noise = static_cast<int>(state >> 27) - 16;
            // Cells are 7 pixels wide and 5 high, and one in three is bright: in the top row x 0
            // to 6 is bright, 7 to 20 dark and 21 to 27 bright again.
            const bool edge = (x / 7 + y / 5) % 3 == 0;
            const int v[3] = {static_cast<int>(x * 255 / std::max(width, 1u)) + noise,
                              (edge ? 200 : 40) + noise / 2,
                              static_cast<int>(y * 255 / std::max(height, 1u)) - noise};
            for (int c = 0; c < 3; ++c)
                rgb[(std::size_t{y} * width + x) * 3 + c] = static_cast<std::uint8_t>(std::clamp(v[c], 0, 255));
        }
    return rgb;
}

}  // namespace vantorel::testing::jpeg_file
