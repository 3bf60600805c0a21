/*
 * Checks that exported pictures hold what was asked for, by writing real files and reading them
 * back. Pixels go through encode_file or its 8-bit and row-by-row variants. libpng, libtiff,
 * TurboJPEG, Little CMS or the still decoder then give back samples, metadata and profiles to
 * compare with values worked out in the test. Small readers near the top turn one file into a
 * plain struct or list. Failure tests compare the earlier file's bytes and count folder entries,
 * which shows both a damaged target and a leftover temporary file. The full-disk test runs in a
 * second process, since it needs a mount of its own.
 */
#include "vantorel/codecs/export/export.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>
#include <sched.h>
#include <sys/mount.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <lcms2.h>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "vantorel/codecs/color/color.hpp"
#include "vantorel/codecs/export/exif.hpp"
#include "vantorel/codecs/color/icc.hpp"
#include "vantorel/codecs/export/mark.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/testing/private_mount.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "vantorel/testing/jpeg_file.hpp"

namespace vantorel::codecs::export_ {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Reads raw bytes through stream buffer iterators, which skip no whitespace. A file that can't be
// opened gives an empty vector, so tests assert that the export succeeded before they compare
// contents.
Bytes read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A picture whose pixels all differ: values spread over 0..1, alpha below 1 in places.
std::vector<float> gradient(std::uint32_t w, std::uint32_t h) { return fixtures::rgba_gradient(w, h); }

// Fields not set here keep the ExportOptions defaults. The bits are a request that a format may
// answer with another depth: the tests below expect 8 bits from PNG for 32, and 16 from TIFF for
// 8.
ExportOptions options(ExportFormat format, std::uint8_t bits = 8) {
    ExportOptions o;
    o.format = format;
    o.bits = bits;
    return o;
}

// ---- readers of what was written ----

struct PngRead {
    // Both stay 0 when libpng reports an error, so a test's check of the width also catches an
    // unreadable file.
    std::uint32_t width = 0, height = 0;
    int depth = 0, color_type = 0;
    // Interleaved channels, rows from the top. 8-bit codes are widened too, so both depths compare
    // against the same vector type.
    std::vector<std::uint16_t> samples;
    // Empty when the file has no such chunk.
    Bytes icc, exif;
};

// The io pointer behind read_from_memory: the whole file and the position of the next read.
struct MemoryReader {
    Bytes bytes;
    // Never passes bytes.size(), because read_from_memory checks the range before it copies and
    // advances.
    std::size_t at = 0;
};

// libpng expects exactly n bytes from this callback and has no return value to learn of fewer. A
// short file therefore ends in png_error, which jumps to the setjmp in read_png and does not
// return here.
void read_from_memory(png_structp png, png_bytep out, png_size_t n) {
    auto* m = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (m->at + n > m->bytes.size()) png_error(png, "short file");
    std::memcpy(out, m->bytes.data() + m->at, n);
    m->at += n;
}

// Loads the file first and lets libpng pull from memory. Metadata is copied out after the header
// pass, then the rows are unpacked one at a time.
PngRead read_png(const fs::path& path) {
    PngRead r;
    MemoryReader reader{read_bytes(path)};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng errors raised after this point land here. A fresh PngRead is returned so that a
    // half-read picture never passes for a result.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PngRead{};
    }
    png_set_read_fn(png, &reader, read_from_memory);
    png_read_info(png, info);
    r.width = png_get_image_width(png, info);
    r.height = png_get_image_height(png, info);
    r.depth = png_get_bit_depth(png, info);
    r.color_type = png_get_color_type(png, info);
    png_charp name;
    int compression;
    png_bytep profile;
    png_uint_32 length;
    // The profile pointer refers to memory owned by the info struct, so the bytes are copied
    // before png_destroy_read_struct frees it.
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length)) r.icc.assign(profile, profile + length);
    png_bytep exif;
    png_uint_32 exif_length;
    // png_read_info stops at the first IDAT chunk, so this finds only Exif data stored ahead of
    // the pixels.
    if (png_get_eXIf_1(png, info, &exif_length, &exif)) r.exif.assign(exif, exif + exif_length);
    // Counts all channels at the stored depth: 23 RGBA pixels of 16 bits take 23 * 4 * 2 = 184
    // bytes.
    const std::size_t rowbytes = png_get_rowbytes(png, info);
    Bytes row(rowbytes);
    for (std::uint32_t y = 0; y < r.height; ++y) {
        png_read_row(png, row.data(), nullptr);
        if (r.depth == 16) {
            // PNG stores 16-bit samples high byte first and no byte swap was requested. The bytes
            // 0x80 0x00 thus give 32768, the code of 0.5.
            for (std::size_t i = 0; i < rowbytes; i += 2) r.samples.push_back(row[i] << 8 | row[i + 1]);
        } else {
            r.samples.insert(r.samples.end(), row.begin(), row.end());
        }
    }
    // Reads on to IEND, so a file cut off after its last row still ends in the error branch.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return r;
}

struct TiffRead {
    // These stay 0 when the file can't be opened or lacks the tag, which then fails the
    // comparisons.
    std::uint32_t width = 0, height = 0, rows_per_strip = 0;
    std::uint16_t bits = 0, samples_per_pixel = 0, format = 0, compression = 0, photometric = 0;
    bool big_endian = false;
    Bytes icc;
    // A float holds integers up to 2^24 exactly, so 16-bit codes lose nothing here.
    std::vector<float> values;  // every sample, 16-bit codes as their integer values
};

// Collects the tags first, then the samples row by row. Depths other than 16 and 32 leave the
// values empty.
TiffRead read_tiff(const fs::path& path) {
    TiffRead r;
    // With chopping on, libtiff may present one large uncompressed strip as several small ones,
    // and rows_per_strip would no longer be the number in the file.
    TIFF* t = TIFFOpen(path.c_str(), "rc");  // no strip chopping: the stored strips
    if (!t) return r;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &r.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &r.height);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &r.bits);
    TIFFGetField(t, TIFFTAG_SAMPLESPERPIXEL, &r.samples_per_pixel);
    // The defaulted getter supplies unsigned integer when the tag is absent, which is the meaning
    // TIFF gives to a missing sample format.
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &r.format);
    TIFFGetField(t, TIFFTAG_COMPRESSION, &r.compression);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &r.photometric);
    TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &r.rows_per_strip);
    // Tells the byte order of the file only. libtiff hands out 16- and 32-bit samples in the order
    // of the machine, so the copies below need no swap.
    r.big_endian = TIFFIsBigEndian(t);
    std::uint32_t icc_length = 0;
    void* icc = nullptr;
    // The returned pointer belongs to the open TIFF, so the profile is copied before TIFFClose.
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &icc_length, &icc)) {
        r.icc.assign(static_cast<std::uint8_t*>(icc), static_cast<std::uint8_t*>(icc) + icc_length);
    }
    Bytes row(TIFFScanlineSize(t));
    for (std::uint32_t y = 0; y < r.height; ++y) {
        TIFFReadScanline(t, row.data(), y);
        // Walks the samples as interleaved, that is with all channels of a pixel side by side in
        // the row.
        for (std::size_t i = 0; i < std::size_t{r.width} * r.samples_per_pixel; ++i) {
            if (r.bits == 16) {
                std::uint16_t v;
                // The row is a byte buffer, so the value is copied out instead of being read
                // through a cast pointer, which would break the aliasing rules.
                std::memcpy(&v, row.data() + i * 2, 2);
                r.values.push_back(v);
            } else if (r.bits == 32) {
                float v;
                std::memcpy(&v, row.data() + i * 4, 4);
                r.values.push_back(v);
            }
        }
    }
    TIFFClose(t);
    return r;
}

// JPEG marker segments before the scan: marker byte and payload.
std::vector<std::pair<std::uint8_t, Bytes>> jpeg_segments(const Bytes& file) {
    std::vector<std::pair<std::uint8_t, Bytes>> out;
    // Skips the two bytes of the start-of-image marker, which has no length field.
    std::size_t i = 2;
    // Four bytes must be left: 0xFF, the marker and the two bytes of the length.
    while (i + 4 <= file.size() && file[i] == 0xFF) {
        const std::uint8_t marker = file[i + 1];
        // The length is big-endian and counts its own two bytes but not the marker. With a length
        // of 67 the payload is 65 bytes and the next marker begins 69 bytes after this one.
        const std::size_t length = file[i + 2] << 8 | file[i + 3];
        out.emplace_back(marker, Bytes(file.begin() + i + 4, file.begin() + i + 2 + length));
        // Start of scan is the last segment returned. Entropy-coded data follows it, which has no
        // marker and length to step over.
        if (marker == 0xDA) break;
        i += 2 + length;
    }
    return out;
}

// The 64 entries of each DQT table, in zigzag order as stored.
std::vector<Bytes> quant_tables(const Bytes& file) {
    std::vector<Bytes> tables;
    for (const auto& [marker, data] : jpeg_segments(file)) {
        if (marker != 0xDB) continue;
        // Each table is one byte of precision and number followed by 64 one-byte entries. A
        // segment may hold several tables, so a payload of 130 bytes gives two.
        for (std::size_t i = 0; i + 65 <= data.size(); i += 65) tables.emplace_back(data.begin() + i + 1, data.begin() + i + 65);
    }
    return tables;
}

// Reports the size through w and h. Tests that compare two pictures decode both here, so the
// decoder's own rounding is the same on each side.
Bytes decode_jpeg_rgb(const Bytes& file, int& w, int& h) {
    tjhandle tj = tjInitDecompress();
    int sub = 0, cs = 0;
    tjDecompressHeader3(tj, file.data(), file.size(), &w, &h, &sub, &cs);
    // Can be sized only after the header call has filled in w and h; three bytes a pixel match
    // TJPF_RGB.
    Bytes rgb(std::size_t(w) * h * 3);
    // A pitch of 0 means rows packed without padding, w * 3 bytes apart, as the comparisons by
    // index need.
    tjDecompress2(tj, file.data(), file.size(), rgb.data(), w, 0, h, TJPF_RGB, TJFLAG_ACCURATEDCT);
    tjDestroy(tj);
    return rgb;
}

// ---- sizes and samples ----

TEST(ExportSizes, FitToMaxEdge) {
    struct Case {
        std::uint32_t w, h;
        std::optional<std::uint32_t> max_edge;
        std::pair<std::uint32_t, std::uint32_t> want;
    };
    // 4000 * 2048 / 6000 is 1365.33, which gives 1365. For 4000 x 10 fitted to 1 the short side
    // would come to 0.0025 and is held at 1. An edge equal to or above the long side, 0 and no
    // value leave the size alone. In the last case the height is the longer side, so the width
    // becomes 3000 * 1000 / 5000 = 600.
    const Case cases[] = {{6000, 4000, 2048, {2048, 1365}}, {4000, 10, 1, {1, 1}},     {6000, 4000, 6000, {6000, 4000}},
                          {6000, 4000, 9000, {6000, 4000}}, {6000, 4000, 0, {6000, 4000}}, {6000, 4000, {}, {6000, 4000}},
                          {3000, 5000, 1000, {600, 1000}}};
    for (const auto& c : cases) EXPECT_EQ(fit_to_max_edge(c.w, c.h, c.max_edge), c.want) << c.w << "x" << c.h;
}

TEST(ExportSamples, ConversionRoundsHalvesUpAndClamps) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two pixels that cover the edges: 0.5 * 255 = 127.5 goes up to 128, 0.25 * 255 = 63.75 gives
    // 64, values below 0 or above 1 are clamped, and NaN becomes 0.
    const std::vector<float> px = {0.5f, 1.0f, -0.2f, 1.7f, nan, 0.0f, 1.0f / 255, 0.25f};
    EXPECT_EQ(to_u8_samples(px, 4), (Bytes{128, 255, 0, 255, 0, 0, 1, 64}));
    // With three channels the fourth value of each pixel is left out, here 1.7 and 0.25; the
    // colours keep their codes.
    EXPECT_EQ(to_u8_samples(px, 3), (Bytes{128, 255, 0, 0, 0, 1}));
    // The same rules on a scale of 65535: 32767.5 goes up to 32768, and 1/255 becomes exactly 257.
    EXPECT_EQ(to_u16_samples(px, 4), (std::vector<std::uint16_t>{32768, 65535, 0, 65535, 0, 0, 257, 16384}));
    // Many pixels: the parallel ranges join in order.
    std::vector<float> many(100000 * 4);
    // The ramp repeats after 256 samples, or 64 pixels, so a range that lands at the wrong place
    // shows up unless it is off by a multiple of that. Each byte divided by 255 must come back as
    // the same byte.
    for (std::size_t i = 0; i < many.size(); ++i) many[i] = static_cast<float>(i % 256) / 255.0f;
    const Bytes out = to_u8_samples(many, 4);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i % 256) << i;
}

// Quality 0 is raised to 1 and values above 100 are lowered to 100. The JPEG file test relies on
// this when it expects the same file for quality 0 and 1.
TEST(ExportSamples, JpegQualityIsBounded) {
    EXPECT_EQ(jpeg_quality(0), 1);
    EXPECT_EQ(jpeg_quality(1), 1);
    EXPECT_EQ(jpeg_quality(90), 90);
    EXPECT_EQ(jpeg_quality(255), 100);
}

TEST(ExportResize, KeepsFlatPicturesFlatAndSizes) {
    std::vector<float> flat(30 * 20 * 4);
    // Each channel is constant: 0.3, 0.4, 0.5 and an alpha of 1. The values differ so that
    // mixed-up channels would show.
    for (std::size_t i = 0; i < flat.size(); ++i) flat[i] = (i % 4 == 3) ? 1.0f : 0.3f + 0.1f * (i % 4);
    // One smaller size, one larger and the single pixel. In each case filter weights that don't
    // add up to 1, above all at the borders, would shift the constant.
    for (auto [w, h] : {std::pair{12u, 8u}, std::pair{45u, 31u}, std::pair{1u, 1u}}) {
        const auto out = resize(30, 20, flat, w, h);
        ASSERT_EQ(out.size(), std::size_t{w} * h * 4);
        for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], flat[i % 4], 1e-5f) << w << " " << i;
    }
}

TEST(ExportSharpen, UnsharpMaskValues) {
    // One row: the vertical blur sees the same row thrice; edges repeat the outermost pixel.
    const std::vector<float> row = {0.5f, 0.5f, 0.5f, 0.3f, 0.8f, 0.8f, 0.8f, 0.6f, 0.5f, 0.5f, 0.5f, 2.0f};
    const auto out = screen_sharpen(3, 1, row);
    // The left pixel has no neighbour to its left, so it stands in for it: 0.239 * 0.5 + 0.522 *
    // 0.5 + 0.239 * 0.8 = 0.5717. Half the difference is then added, which gives 0.5 - 0.0358 =
    // 0.4642.
    const float edge_blur = 0.23899426f * 0.5f + 0.52201146f * 0.5f + 0.23899426f * 0.8f;
    // Both neighbours are 0.5, hence the factor 1.0. The blur is 0.6566 and the sharpened middle
    // 0.8 + 0.5 * 0.1434 = 0.8717.
    const float mid_blur = 0.23899426f * 1.0f + 0.52201146f * 0.8f;
    EXPECT_NEAR(out[0], 0.5f + 0.5f * (0.5f - edge_blur), 1e-6f);
    EXPECT_NEAR(out[4], 0.8f + 0.5f * (0.8f - mid_blur), 1e-6f);
    EXPECT_EQ(out[3], 0.3f);
    EXPECT_EQ(out[11], 2.0f);  // alpha keeps the unblurred value
    // White beside black overshoots: white would reach 1 + 0.5 * 0.239 = 1.12 and black -0.12.
    // Both must be clamped back to 0..1.
    const std::vector<float> bright = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    const auto clipped = screen_sharpen(2, 1, bright);
    EXPECT_EQ(clipped[0], 1.0f);
    EXPECT_EQ(clipped[4], 0.0f);
}

TEST(ExportPrepare, NothingToDoGivesNone) {
    const auto px = gradient(8, 6);
    ExportOptions o = options(ExportFormat::Png);
    // The long side is already 8 and the watermark text is blank, so neither option asks for any
    // work.
    o.max_edge = 8;
    o.watermark = true;
    o.watermark_text = "  \t ";
    auto prepared = prepare_pixels(8, 6, px, o);
    ASSERT_TRUE(prepared.has_value());
    // The outer value means success. The empty inner one says that no new pixels were made, so the
    // caller's own can be encoded as they are.
    EXPECT_FALSE(prepared->has_value());
    // Sharpening alone is enough to need new pixels, at an unchanged size.
    o.sharpen_for_screen = true;
    prepared = prepare_pixels(8, 6, px, o);
    ASSERT_TRUE(prepared && *prepared);
    EXPECT_EQ((*prepared)->width, 8u);
}

TEST(ExportPrepare, FramedCanvasMustPassThePixelBudget) {
    const std::vector<float> px(4 * 4 * 4, 0.5f);
    ExportOptions o = options(ExportFormat::Png);
    // With no border of its own, an aspect of 1 to 4000000000 would stretch the 4 px wide canvas
    // to 16,000,000,000 rows. That is more than 32 bits hold and about a terabyte of float pixels,
    // so the refusal has to come before the canvas is allocated.
    o.border = ExportBorder{0, {0, 0, 0}, std::array<std::uint32_t, 2>{1, 4000000000u}};
    const auto prepared = prepare_pixels(4, 4, px, o);
    ASSERT_FALSE(prepared.has_value());
    EXPECT_EQ(prepared.error().kind(), CodecError::Kind::Unsupported);
}

// ---- files ----

class ExportFiles : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each one starts with a folder of
    // its own and entries() counts only what that test wrote.
    testing::TempDir dir{"vantorel-export"};
    fs::path file(std::string_view name) const { return dir / name; }
    // Counts whatever lies directly in the folder, under any name, so a temporary file left by a
    // failed export raises the number.
    std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator())); }
};

TEST_F(ExportFiles, PngEightAndSixteenBitsReadBackExactly) {
    const std::uint32_t w = 23, h = 17;
    const auto px = gradient(w, h);
    // 32 stands for a float request; the checks below expect an 8-bit file for it.
    for (std::uint8_t bits : {8, 16, 32}) {
        const auto path = file("p" + std::to_string(bits) + ".png");
        ASSERT_TRUE(encode_file(path, w, h, px, options(ExportFormat::Png, bits), true).has_value());
        const PngRead r = read_png(path);
        ASSERT_EQ(r.width, w);
        ASSERT_EQ(r.height, h);
        EXPECT_EQ(r.color_type, PNG_COLOR_TYPE_RGB_ALPHA);
        EXPECT_EQ(r.depth, bits == 16 ? 16 : 8) << int(bits);
        if (bits == 16) {
            const auto want = to_u16_samples(px, 4);
            EXPECT_EQ(r.samples, std::vector<std::uint16_t>(want.begin(), want.end()));
        } else {
            const auto want = to_u8_samples(px, 4);
            // The byte codes are widened to match PngRead::samples.
            EXPECT_EQ(r.samples, std::vector<std::uint16_t>(want.begin(), want.end()));
        }
        EXPECT_EQ(r.icc, *output_profile(ColorSpace::Srgb));
        // No Exif block was given, so the file must not carry an empty chunk either.
        EXPECT_TRUE(r.exif.empty());
        // Through the still decoder: the sRGB-described values come back as linear Rec.2020.
        const auto pic = decode_still(path);
        ASSERT_TRUE(pic.has_value()) << pic.error().message();
        ASSERT_EQ(pic->width, w);
        // Looks at 11 of the 391 pixels. A step of 37 moves 14 columns on in rows of 23, so the
        // samples don't all fall in one column.
        for (std::size_t i = 0; i < std::size_t{w} * h; i += 37) {
            const float* s = px.data() + i * 4;
            // The expected colour is worked out from the input: undo the sRGB curve first, then
            // apply the matrix. The matrix holds only for linear values, so the order matters.
            const auto want = color::apply(color::kBt709ToRec2020, color::srgb_decode(s[0]), color::srgb_decode(s[1]),
                                           color::srgb_decode(s[2]));
            // Half an 8-bit step is 0.00196, and the sRGB curve is steepest near 1 with a slope of
            // about 2.27. That makes an error of up to 0.0045, hence the wider bound below 16
            // bits.
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(pic->pixels[i * 4 + c], want[c], bits == 16 ? 2e-3f : 6e-3f);
            // Alpha passes through neither curve nor matrix, so half an 8-bit step is nearly the
            // whole error.
            EXPECT_NEAR(pic->pixels[i * 4 + 3], s[3], 3e-3f);
        }
    }
}

TEST_F(ExportFiles, TiffIsSixteenBitRgbForEightAndSixteen) {
    const std::uint32_t w = 31, h = 9;
    const auto px = gradient(w, h);
    for (std::uint8_t bits : {8, 16}) {
        const auto path = file("t" + std::to_string(bits) + ".tif");
        ASSERT_TRUE(encode_file(path, w, h, px, options(ExportFormat::Tiff, bits), true).has_value());
        const TiffRead r = read_tiff(path);
        EXPECT_EQ(r.width, w);
        EXPECT_EQ(r.height, h);
        EXPECT_EQ(r.bits, 16);
        EXPECT_EQ(r.samples_per_pixel, 3);
        EXPECT_EQ(r.format, SAMPLEFORMAT_UINT);
        EXPECT_EQ(r.compression, COMPRESSION_NONE);
        EXPECT_EQ(r.photometric, PHOTOMETRIC_RGB);
        EXPECT_FALSE(r.big_endian);
        // 31 pixels * 3 channels * 2 bytes make 186 bytes a row and thus 5376 rows a strip, so
        // these 9 rows fit into one.
        EXPECT_EQ(r.rows_per_strip, 1'000'000u / 186);  // floor(1,000,000 / bytes a row), even above the height
        const auto want = to_u16_samples(px, 3);  // alpha dropped, colour unchanged
        EXPECT_EQ(r.values, std::vector<float>(want.begin(), want.end()));
        EXPECT_EQ(r.icc, *output_profile(ColorSpace::Srgb));
        // Reads the profile a second way, through the library's own lookup, which has to agree
        // with libtiff.
        EXPECT_EQ(icc::profile_of_file(path), output_profile(ColorSpace::Srgb));
        const auto pic = decode_still(path);
        ASSERT_TRUE(pic.has_value()) << pic.error().message();
        EXPECT_EQ(pic->width, w);
    }
}

TEST_F(ExportFiles, TiffStripsHoldAMillionBytes) {
    const std::uint32_t w = 3000, h = 200;
    const std::vector<float> px(std::size_t{w} * h * 4, 0.5f);
    ASSERT_TRUE(encode_file(file("wide.tif"), w, h, px, options(ExportFormat::Tiff, 16), true).has_value());
    // A row is 3000 * 6 = 18000 bytes, so a strip holds 55 rows and the 200 rows need four strips.
    EXPECT_EQ(read_tiff(file("wide.tif")).rows_per_strip, 1'000'000u / (w * 6));
}

TEST_F(ExportFiles, FloatTiffLinearOrUnchanged) {
    // Two pixels with values beyond both ends of 0..1. 0.04045 is the point where the sRGB curve
    // changes from its straight part to the power part. The alphas 0.3 and 1.0 must not reach the
    // file.
    const std::vector<float> px = {0.5f, 1.7f, -0.2f, 0.3f, 0.0f, 1.0f, 0.04045f, 1.0f};
    // With false as the last argument the samples are stored bit for bit, neither clamped nor
    // decoded, and the file still carries the linear profile.
    ASSERT_TRUE(encode_file(file("raw.tif"), 2, 1, px, options(ExportFormat::Tiff, 32), false).has_value());
    TiffRead r = read_tiff(file("raw.tif"));
    EXPECT_EQ(r.bits, 32);
    EXPECT_EQ(r.format, SAMPLEFORMAT_IEEEFP);
    EXPECT_EQ(r.values, (std::vector<float>{0.5f, 1.7f, -0.2f, 0.0f, 1.0f, 0.04045f}));
    EXPECT_EQ(r.icc, *linear_output_profile(ColorSpace::Srgb));

    // A copy to compare with, since decoding to linear would be easy to do in place in the
    // caller's vector.
    const std::vector<float> before = px;
    ASSERT_TRUE(encode_file(file("lin.tif"), 2, 1, px, options(ExportFormat::Tiff, 32), true).has_value());
    EXPECT_EQ(px, before) << "the caller's buffer is never changed";
    r = read_tiff(file("lin.tif"));
    ASSERT_EQ(r.values.size(), 6u);
    EXPECT_NEAR(r.values[0], 0.2140411f, 1e-5f);
    // The curve goes on above 1 instead of clipping: 1.7 becomes about 3.39. Negative input does
    // end at 0, as the next check shows.
    EXPECT_NEAR(r.values[1], std::pow((1.7f + 0.055f) / 1.055f, 2.4f), 1e-4f);
    EXPECT_EQ(r.values[2], 0.0f);
    // Index 5 is the blue of the second pixel, as alpha is gone. It lies on the straight part:
    // 0.04045 / 12.92 = 0.00313.
    EXPECT_NEAR(r.values[5], 0.04045f / 12.92f, 1e-6f);
}

TEST_F(ExportFiles, JpegIsBaselineFullChromaWithAnnexKTables) {
    const std::uint32_t w = 40, h = 24;
    const auto px = gradient(w, h);
    // 16 bits are asked for on purpose: the file must still be baseline JPEG.
    ExportOptions o = options(ExportFormat::Jpeg, 16);
    // At quality 50 libjpeg scales its standard tables by 100 %, so they appear in the file
    // unchanged.
    o.quality = 50;
    ASSERT_TRUE(encode_file(file("q50.jpg"), w, h, px, o, true).has_value());
    const Bytes bytes = read_bytes(file("q50.jpg"));
    bool baseline = false;
    for (const auto& [marker, data] : jpeg_segments(bytes)) {
        EXPECT_NE(marker, 0xC2) << "progressive";
        if (marker != 0xC0) continue;
        baseline = true;
        // A frame header payload is one byte of precision, two of height, two of width and the
        // number of components at index 5. Three bytes for each component follow.
        ASSERT_EQ(data[5], 3);
        // The second byte of each component holds its sampling factors. 0x11 means 1 x 1 for all
        // three, so chroma is kept at full size.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(data[6 + c * 3 + 1], 0x11) << "component " << c;
    }
    EXPECT_TRUE(baseline);
    const auto tables = quant_tables(bytes);
    // One table for luma and one for chroma, in that order.
    ASSERT_EQ(tables.size(), 2u);
    // T.81 K.1 and K.2, first entries in zigzag order.
    EXPECT_EQ((Bytes(tables[0].begin(), tables[0].begin() + 6)), (Bytes{16, 11, 12, 14, 12, 10}));
    EXPECT_EQ((Bytes(tables[1].begin(), tables[1].begin() + 6)), (Bytes{17, 18, 18, 24, 21, 24}));
    EXPECT_EQ(tables[0][63], 99);

    o.quality = 100;
    ASSERT_TRUE(encode_file(file("q100.jpg"), w, h, px, o, true).has_value());
    // At quality 100 the scale is 0 % and each entry is held at its minimum of 1.
    for (const auto& t : quant_tables(read_bytes(file("q100.jpg")))) EXPECT_EQ(t, Bytes(64, 1));

    o.quality = 0;
    ASSERT_TRUE(encode_file(file("q0.jpg"), w, h, px, o, true).has_value());
    o.quality = 1;
    ASSERT_TRUE(encode_file(file("q1.jpg"), w, h, px, o, true).has_value());
    EXPECT_EQ(read_bytes(file("q0.jpg")), read_bytes(file("q1.jpg")));
    // At quality 1 the scale is 5000 %: 16 and 17 become 800 and 850, and baseline tables are
    // capped at 255.
    for (const auto& t : quant_tables(read_bytes(file("q1.jpg")))) EXPECT_EQ(t[0], 255);
}

// Rows converted ahead of the encoder arrive in order: the pixels decode exactly as those of the
// same samples encoded in a single pass with libjpeg.
TEST_F(ExportFiles, JpegOfManyBandsMatchesWholeImageEncoding) {
    // A thousand rows are far more than the 8 that one row of blocks takes at this sampling, so a
    // band out of order would show.
    const std::uint32_t w = 64, h = 1000;
    const auto px = gradient(w, h);
    ExportOptions o = options(ExportFormat::Jpeg);
    o.quality = 85;
    ASSERT_TRUE(encode_file(file("bands.jpg"), w, h, px, o, true).has_value());
    const Bytes samples = to_u8_samples(px, 3);
    // Single-pass reference through the libjpeg API, same settings (full chroma, no restarts).
    const Bytes reference = testing::jpeg_file::write(w, h, samples, {1, 1, 85, testing::jpeg_file::Script::Baseline, 0});
    int aw = 0, ah = 0, bw = 0, bh = 0;
    const Bytes ours = decode_jpeg_rgb(read_bytes(file("bands.jpg")), aw, ah);
    const Bytes theirs = decode_jpeg_rgb(reference, bw, bh);
    EXPECT_EQ(aw, bw);
    EXPECT_EQ(ah, bh);
    // Decoded pixels are compared and not file bytes, so the files may differ in their marker
    // segments.
    EXPECT_EQ(ours, theirs);
}

TEST_F(ExportFiles, JpegReadsBackCloseAndDropsAlpha) {
    const std::uint32_t w = 48, h = 32;
    const auto px = gradient(w, h);
    ExportOptions o = options(ExportFormat::Jpeg);
    // Quantisation steps of 1 and full chroma leave little but rounding, so the bounds can be
    // tight: 6 codes for a single sample and a mean below 1.
    o.quality = 100;
    ASSERT_TRUE(encode_file(file("a.jpg"), w, h, px, o, true).has_value());
    int dw = 0, dh = 0;
    const Bytes rgb = decode_jpeg_rgb(read_bytes(file("a.jpg")), dw, dh);
    ASSERT_EQ(dw, int(w));
    ASSERT_EQ(dh, int(h));
    const Bytes want = to_u8_samples(px, 3);
    double total = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_NEAR(int(rgb[i]), int(want[i]), 6) << i;
        total += std::abs(int(rgb[i]) - int(want[i]));
    }
    EXPECT_LT(total / want.size(), 1.0);
    const auto pic = decode_still(file("a.jpg"));
    ASSERT_TRUE(pic.has_value());
    // JPEG has no alpha, so the decoder fills in 1.
    EXPECT_EQ(pic->pixels[3], 1.0f);
}

TEST_F(ExportFiles, ExifBlockIsEmbeddedInJpegAndPngNotTiff) {
    exif::ExifFacts facts;
    facts.camera = "Camera";
    facts.lens = "Lens 35";
    facts.shutter = 0.01;
    ExportOptions o = options(ExportFormat::Jpeg);
    // The block goes to each format as it is. Only the JPEG writer puts a prefix in front of it.
    o.exif_block = exif::build_exif(facts, ColorSpace::Srgb);
    const auto px = gradient(8, 8);
    ASSERT_TRUE(encode_file(file("e.jpg"), 8, 8, px, o, true).has_value());
    int app1 = 0;
    for (const auto& [marker, data] : jpeg_segments(read_bytes(file("e.jpg")))) {
        if (marker != 0xE1) continue;
        ++app1;
        // An APP1 segment with Exif data starts with these six bytes, which aren't part of the
        // block itself.
        Bytes want = {'E', 'x', 'i', 'f', 0, 0};
        want.insert(want.end(), o.exif_block.begin(), o.exif_block.end());
        EXPECT_EQ(data, want);
    }
    EXPECT_EQ(app1, 1);
    o.format = ExportFormat::Png;
    ASSERT_TRUE(encode_file(file("e.png"), 8, 8, px, o, true).has_value());
    EXPECT_EQ(read_png(file("e.png")).exif, o.exif_block);
    o.format = ExportFormat::Tiff;
    ASSERT_TRUE(encode_file(file("e.tif"), 8, 8, px, o, true).has_value());
    // For TIFF the test only asks that a given block does no harm and the file still reads back.
    EXPECT_EQ(read_tiff(file("e.tif")).width, 8u);

    o = options(ExportFormat::Jpeg);
    ASSERT_TRUE(encode_file(file("none.jpg"), 8, 8, px, o, true).has_value());
    // Without a block there must be no APP1 segment at all, not even an empty one.
    for (const auto& [marker, data] : jpeg_segments(read_bytes(file("none.jpg")))) EXPECT_NE(marker, 0xE1);
}

// PNG allows one eXIf chunk, before the pixel data: 8- and 16-bit exports carry exactly that, and
// exiftool's validation finds nothing to warn about.
TEST_F(ExportFiles, PngCarriesOneExifChunkBeforeThePixels) {
    exif::ExifFacts facts;
    facts.camera = "Canon EOS 400D DIGITAL";
    facts.focal = 18;
    ExportOptions o = options(ExportFormat::Png);
    o.exif_block = exif::build_exif(facts, ColorSpace::Srgb);
    for (const int bits : {8, 16}) {
        o.bits = static_cast<std::uint8_t>(bits);
        const fs::path out = file("exif" + std::to_string(bits) + ".png");
        ASSERT_TRUE(encode_file(out, 8, 8, gradient(8, 8), o, true).has_value());
        // The chunk types in file order.
        const Bytes png = read_bytes(out);
        std::vector<std::string> types;
        // Starts behind the 8-byte signature. A chunk is four bytes of length, four of type, the
        // data and four of checksum. The 13 data bytes of IHDR thus move the position from 8 to
        // 33.
        for (std::size_t at = 8; at + 12 <= png.size();) {
            // Widened before the shift, as a top byte of 0x80 or more shifted by 24 would overflow
            // an int.
            const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                                       std::size_t{png[at + 2]} << 8 | png[at + 3];
            types.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at + 4), png.begin() + static_cast<std::ptrdiff_t>(at + 8));
            at += 12 + length;
        }
        ASSERT_FALSE(types.empty());
        EXPECT_EQ(types.back(), "IEND") << bits;
        EXPECT_EQ(std::ranges::count(types, "eXIf"), 1) << bits;
        // find gives the first IDAT. The pixels may be spread over several, and the Exif chunk has
        // to come before them all.
        const auto exif_at = std::ranges::find(types, "eXIf"), pixels_at = std::ranges::find(types, "IDAT");
        EXPECT_LT(exif_at - types.begin(), pixels_at - types.begin()) << bits;
        EXPECT_EQ(read_png(out).exif, o.exif_block) << bits;
        if (!fs::exists("/usr/bin/exiftool")) continue;  // libimage-exiftool-perl (scripts/setup)
        const auto checked = vantorel::testing::run_process({"/usr/bin/exiftool", "-validate", "-warning", "-a", out.string()});
        // The whole output is compared, so one further line with a warning fails the test.
        EXPECT_EQ(checked.out, "Validate                        : OK\n") << bits;
    }
}

TEST_F(ExportFiles, EveryColourSpaceEmbedsItsProfile) {
    const auto px = gradient(6, 4);
    for (auto space : {ColorSpace::Srgb, ColorSpace::DisplayP3, ColorSpace::AdobeRgb, ColorSpace::ProPhoto, ColorSpace::Rec2020}) {
        // The expected bytes come from a separate call and not from the file, which works because
        // equal calls give equal bytes; SameBytesOnEveryCall checks that.
        const auto want = output_profile(space);
        ASSERT_TRUE(want.has_value());
        for (auto format : {ExportFormat::Jpeg, ExportFormat::Png, ExportFormat::Tiff, ExportFormat::Webp}) {
            ExportOptions o = options(format);
            o.space = space;
            const auto path = file("s" + std::to_string(int(space)) + "." + std::string(file_extension(format)));
            ASSERT_TRUE(encode_file(path, 6, 4, px, o, true).has_value());
            EXPECT_EQ(icc::profile_of_file(path), want) << int(space) << " " << int(format);
        }
    }
}

TEST_F(ExportFiles, GivenProfileIsEmbeddedExactly) {
    const auto px = gradient(6, 4);
    ExportOptions o = options(ExportFormat::Jpeg);
    // The space stays at its default while the given profile is Display P3, so the space's own
    // profile in the file would fail the comparison.
    o.icc_profile = fixtures::icc_profile(fixtures::Profile::DisplayP3);
    for (auto format : {ExportFormat::Jpeg, ExportFormat::Png, ExportFormat::Tiff, ExportFormat::Webp}) {
        o.format = format;
        const auto path = file("given." + std::string(file_extension(format)));
        ASSERT_TRUE(encode_file(path, 6, 4, px, o, true).has_value());
        EXPECT_EQ(icc::profile_of_file(path), o.icc_profile) << int(format);
    }
}

TEST_F(ExportFiles, LongerBufferUsesItsFirstPixels) {
    const auto px = gradient(10, 10);
    std::vector<float> longer = px;
    // Adds 400 floats, or 100 pixels of 0.9, behind the picture. They must have no effect on the
    // file, so both files are equal byte for byte.
    longer.resize(px.size() + 400, 0.9f);
    ASSERT_TRUE(encode_file(file("a.png"), 10, 10, px, options(ExportFormat::Png), true).has_value());
    ASSERT_TRUE(encode_file(file("b.png"), 10, 10, longer, options(ExportFormat::Png), true).has_value());
    EXPECT_EQ(read_bytes(file("a.png")), read_bytes(file("b.png")));
}

TEST_F(ExportFiles, RefusalsTouchNoFile) {
    const auto px = gradient(4, 4);
    // The buffer holds 64 floats where 5 x 4 needs 80. Too few values are refused, while the test
    // above accepts too many.
    auto r = encode_file(file("short.png"), 5, 4, px, options(ExportFormat::Png), true);
    ASSERT_FALSE(r.has_value());
    // message() is the cause with the text of its kind in front; cause() below is the bare reason.
    EXPECT_EQ(r.error().message(), "unsupported format: invalid image dimensions");
    r = encode_file(file("zero.png"), 0, 4, px, options(ExportFormat::Png), true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().cause(), "invalid image dimensions");
    // Neither the target nor a temporary file may exist after a refusal.
    EXPECT_EQ(entries(), 0u);
}

TEST_F(ExportFiles, WebpSideLimitUsesThePreparedSize) {
    // One pixel wider than WebP can hold.
    const std::vector<float> px(std::size_t{16384} * 1 * 4, 0.5f);
    auto r = encode_file(file("w.webp"), 16384, 1, px, options(ExportFormat::Webp), true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().cause(), "WebP holds at most 16383 px a side; choose a smaller size or another format");
    ExportOptions o = options(ExportFormat::Webp);
    // The picture is a single pixel, but its aspect frame widens the canvas to 16384 x 1. A check
    // of the input size alone would let it through.
    o.border = ExportBorder{0, {0, 0, 0}, std::array<std::uint32_t, 2>{16384, 1}};
    const std::vector<float> one(4, 0.5f);
    r = encode_file(file("w.webp"), 1, 1, one, o, true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().cause(), "WebP holds at most 16383 px a side; choose a smaller size or another format");
    EXPECT_EQ(entries(), 0u);
    // 16383 is still allowed. The buffer holds one pixel more than that, which is ignored.
    EXPECT_TRUE(encode_file(file("w.webp"), 16383, 1, px, options(ExportFormat::Webp), true).has_value());
    EXPECT_EQ(entries(), 1u);
}

TEST_F(ExportFiles, MaxEdgeResizes) {
    const auto px = gradient(60, 40);
    ExportOptions o = options(ExportFormat::Png);
    // 60 x 40 fitted to 24 gives a height of 40 * 24 / 60 = 16.
    o.max_edge = 24;
    ASSERT_TRUE(encode_file(file("m.png"), 60, 40, px, o, true).has_value());
    const PngRead r = read_png(file("m.png"));
    EXPECT_EQ(r.width, 24u);
    EXPECT_EQ(r.height, 16u);
}

TEST_F(ExportFiles, BorderAndAspectFrameThePicture) {
    const std::uint32_t w = 40, h = 30;
    // Black and opaque, so that each pixel of the coloured frame differs from the picture.
    std::vector<float> px(std::size_t{w} * h * 4, 0.0f);
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 1.0f;
    ExportOptions o = options(ExportFormat::Png);
    // Border size 10 gives 3 px on each side of a 40 x 30 picture, a tenth of its shorter side.
    o.border = ExportBorder{10, {255, 128, 0}, std::array<std::uint32_t, 2>{4, 5}};
    ASSERT_TRUE(encode_file(file("b.png"), w, h, px, o, true).has_value());
    const PngRead r = read_png(file("b.png"));
    // b = 3: 46 x 36, widened to 4:5: 46 x 57.5, rounded 58; the picture at ((46-40)/2, (58-30)/2).
    ASSERT_EQ(r.width, 46u);
    ASSERT_EQ(r.height, 58u);
    const auto at = [&](std::uint32_t x, std::uint32_t y, int c) { return r.samples[(std::size_t{y} * r.width + x) * 4 + c]; };
    for (std::uint32_t y = 0; y < r.height; ++y) {
        for (std::uint32_t x = 0; x < r.width; ++x) {
            // The picture covers columns 3 to 42 and rows 14 to 43. The frame must begin exactly
            // outside that range and be opaque, with its colour stored as the given byte codes.
            const bool inside = x >= 3 && x < 43 && y >= 14 && y < 44;
            ASSERT_EQ(at(x, y, 0), inside ? 0 : 255) << x << "," << y;
            ASSERT_EQ(at(x, y, 1), inside ? 0 : 128) << x << "," << y;
            ASSERT_EQ(at(x, y, 3), 255);
        }
    }
}

TEST_F(ExportFiles, WatermarkIsStampedOnTheCanvas) {
    const std::uint32_t w = 240, h = 120;
    std::vector<float> px(std::size_t{w} * h * 4, 0.0f);
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 1.0f;
    ExportOptions o = options(ExportFormat::Png);
    o.watermark = true;
    o.watermark_text = "Vantorel";
    // Full opacity makes the marked pixels bright enough for the threshold of 200 used further
    // down.
    o.watermark_opacity = 100;
    ASSERT_TRUE(encode_file(file("wm.png"), w, h, px, o, true).has_value());
    const PngRead r = read_png(file("wm.png"));
    // Same layout drawn directly.
    std::vector<float> want = px;
    // Only the stamp is asked for, so drawing it straight onto the input has to give the same
    // samples as the whole export. This covers order and rounding, while the count below checks
    // the place.
    mark::draw_watermark(want, w, h, o);
    EXPECT_EQ(r.samples, [&] {
        const auto s = to_u8_samples(want, 4);
        return std::vector<std::uint16_t>(s.begin(), s.end());
    }());
    std::size_t lit_left = 0, lit_right = 0;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            if (r.samples[(std::size_t{y} * w + x) * 4] > 200) ++(x < w / 2 ? lit_left : lit_right);
    // The mark must keep to the right half. The lower bound for that half rules out that nothing
    // was drawn at all.
    EXPECT_EQ(lit_left, 0u);
    EXPECT_GT(lit_right, 50u);
}

TEST_F(ExportFiles, EncoderFailureKeepsTheEarlierFile) {
    const auto path = file("keep.jpg");
    const auto px = gradient(8, 8);
    ASSERT_TRUE(encode_file(path, 8, 8, px, options(ExportFormat::Jpeg), true).has_value());
    const Bytes before = read_bytes(path);
    ExportOptions o = options(ExportFormat::Jpeg);
    // A JPEG splits a profile over at most 255 segments, as their number is a single byte. Each
    // has room for 65533 - 14 = 65519 bytes behind its header, 16,707,345 in all, and this profile
    // is one byte longer.
    o.icc_profile.assign(std::size_t{255} * 65519 + 1, 0);
    const auto r = encode_file(path, 8, 8, px, o, true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "image error: ICC profile too large");
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(entries(), 1u) << "no temporary file left behind";
}

TEST_F(ExportFiles, WritingIntoAFolderPathFails) {
    // A folder at the target path can't be replaced by a file. It has to stay, and with it exactly
    // one entry in the test's folder.
    fs::create_directory(file("folder.png"));
    const auto px = gradient(4, 4);
    const auto r = encode_file(file("folder.png"), 4, 4, px, options(ExportFormat::Png), true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), CodecError::Kind::Io);
    EXPECT_TRUE(fs::is_directory(file("folder.png")));
    EXPECT_EQ(entries(), 1u);
}

// A full disk: a tiny tmpfs in a private mount namespace (the test program runs itself once more
// under `unshare -m`). The earlier file survives and no temporary file stays.
constexpr const char* kInNamespace = "VANTOREL_EXPORT_TEST_PRIVATE_MOUNT";

// Plays two parts. Without the environment variable it starts itself again in a private mount
// namespace and judges the result. With the variable set it is that second run and does the work.
TEST(ExportFullDisk, FailedWriteLeavesTheOldFile) {
    if (const char* folder = std::getenv(kInNamespace)) {
        // The variable holds the folder to mount on. 64 KB take the small pictures but none of the
        // large ones below.
        ASSERT_EQ(::mount("tmpfs", folder, "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        const fs::path path = fs::path(folder) / "photo.tif";
        // 8 * 8 * 6 = 384 bytes of samples, which fit easily. This file must survive the failures.
        const std::vector<float> small(8 * 8 * 4, 0.5f);
        ASSERT_TRUE(encode_file(path, 8, 8, small, options(ExportFormat::Tiff), true).has_value());
        const Bytes before = read_bytes(path);
        const std::vector<float> big(std::size_t{200} * 200 * 4, 0.25f);  // 240 KB of samples
        const auto r = encode_file(path, 200, 200, big, options(ExportFormat::Tiff), true);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(read_bytes(path), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        // The JPEG encoder stops on the write error too.
        const fs::path jpeg = fs::path(folder) / "photo.jpg";
        ASSERT_TRUE(encode_file(jpeg, 8, 8, small, options(ExportFormat::Jpeg), true).has_value());
        const Bytes jpeg_before = read_bytes(jpeg);
        std::vector<float> noise(std::size_t{400} * 400 * 4);
        // The multiplication scatters neighbouring values over 0..1. Detail like that compresses
        // badly, so at quality 100 the JPEG outgrows the disk.
        for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<float>((i * 2654435761u) % 1000) / 999.0f;
        ExportOptions q = options(ExportFormat::Jpeg);
        q.quality = 100;
        const auto rj = encode_file(jpeg, 400, 400, noise, q, true);
        ASSERT_FALSE(rj.has_value());
        // For JPEG the failed write is reported as an image error, unlike the writers further
        // down.
        EXPECT_EQ(rj.error().kind(), CodecError::Kind::Image);
        EXPECT_EQ(read_bytes(jpeg), jpeg_before);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
        // The writers that encode in memory and the DNG writer report the failed write as an I/O
        // error; a WebP write failure is the WebP export failure.
        const std::vector<float> mid(std::size_t{120} * 120 * 4, 0.25f);  // 86 KB of DNG samples
        std::vector<float> random(std::size_t{400} * 400 * 4);
        // Any seed but 0 works, as xorshift would never leave 0. A fixed one gives the same
        // picture in each run.
        std::uint32_t state = 2463534242u;
        for (float& v : random) {
            // xorshift32: no pattern a lossless coder could exploit
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            // Keeps the upper 24 bits and divides by 2^24 - 1, which gives values from 0 to 1 that
            // a float holds well.
            v = static_cast<float>(state >> 8) / 16777215.0f;
        }
        // One export that runs out of space while writing, and the kind of error its writer
        // reports.
        struct Late {
            ExportFormat format;
            std::uint8_t quality;
            std::span<const float> pixels;
            std::uint32_t side;
            CodecError::Kind kind;
        };
        for (const Late& late : {Late{ExportFormat::Dng, 90, mid, 120, CodecError::Kind::Io},
                                 Late{ExportFormat::Jxl, 100, random, 400, CodecError::Kind::Io},
                                 Late{ExportFormat::Avif, 100, random, 400, CodecError::Kind::Io},
                                 Late{ExportFormat::Webp, 100, random, 400, CodecError::Kind::Unsupported}}) {
            ExportOptions o = options(late.format, 16);
            o.quality = late.quality;
            const fs::path target = fs::path(folder) / ("late." + std::string(file_extension(late.format)));
            const auto written = encode_file(target, late.side, late.side, late.pixels, o, true);
            ASSERT_FALSE(written.has_value()) << int(late.format);
            EXPECT_EQ(written.error().kind(), late.kind) << written.error().message();
            // This target did not exist before, so nothing may be left under its name. The two
            // photos from above stay the only entries.
            EXPECT_FALSE(fs::exists(target));
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
        }
        ::umount(folder);
        // Ends the second run here; going on would start yet another run.
        return;
    }
    testing::TempDir dir("vantorel-full-disk");
    // The first argument selects the test by name, so it has to change along with the names in the
    // TEST line above.
    auto result = testing::run_in_private_mount("ExportFullDisk.FailedWriteLeavesTheOldFile", kInNamespace, dir.path());
    // A machine that can't set up the private mount skips the test instead of failing it.
    if (!result) GTEST_SKIP() << result.error();
    EXPECT_EQ(result->status, 0) << "the run in the private mount namespace failed: " << result->out << result->err;
    // The mount was visible in the other namespace only, so nothing may have reached the folder
    // beneath it.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// ---- profiles ----

struct LcmsProfile {
    cmsHPROFILE p;
    // Little CMS copies the bytes when it opens a profile from memory, so a temporary vector will
    // do. Bytes it can't parse leave p null, which each test checks first.
    explicit LcmsProfile(const Bytes& b) : p(cmsOpenProfileFromMem(b.data(), static_cast<cmsUInt32Number>(b.size()))) {}
    ~LcmsProfile() { if (p) cmsCloseProfile(p); }
};

TEST(OutputProfiles, SameBytesOnEveryCall) {
    const auto first = output_profile(ColorSpace::DisplayP3);
    ASSERT_TRUE(first.has_value());
    ::sleep(1);
    // The calls lie a second apart because an ICC header stores its creation time to the second. A
    // time taken from the clock would change the bytes.
    EXPECT_EQ(output_profile(ColorSpace::DisplayP3), first);
    // Header bytes 24 and 25 hold the year of creation, high byte first, which is expected to be a
    // constant.
    EXPECT_EQ(first->at(24), 2026 >> 8);
    EXPECT_EQ(first->at(25), 2026 & 0xFF);
}

TEST(OutputProfiles, SrgbIsExactlySrgb) {
    const LcmsProfile ours(*output_profile(ColorSpace::Srgb));
    ASSERT_TRUE(ours.p);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The flags make Little CMS work each colour out from the two profiles, without a cached
    // result or a precomputed table that would add an error of its own.
    cmsHTRANSFORM t = cmsCreateTransform(ours.p, TYPE_RGB_FLT, srgb, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    ASSERT_TRUE(t);
    // Within the ICC fixed-point precision of colorants, magnified by the curve's toe.
    for (float v : {0.0f, 0.02f, 0.2f, 0.5f, 0.8f, 1.0f}) {
        // Different values in each channel, so that swapped primaries can't cancel out.
        const float in[3] = {v, 1.0f - v, v * 0.5f};
        float out[3];
        cmsDoTransform(t, in, out, 1);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], in[c], 5e-4f) << v;
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
}

// Colorants (D50-adapted XYZ) of the built profile match those of the space's primaries and white.
TEST(OutputProfiles, PrimariesWhitesAndCurves) {
    struct Case {
        ColorSpace space;
        cmsCIExyY white;
        cmsCIExyYTRIPLE rgb;
    };
    // White points as x, y and a luminance of 1. ProPhoto uses D50 itself, while the others are
    // adapted to it from D65.
    const cmsCIExyY d65 = {0.3127, 0.3290, 1}, d50 = *cmsD50_xyY();
    const Case cases[] = {
        {ColorSpace::Srgb, d65, {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}},
        {ColorSpace::DisplayP3, d65, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}},
        {ColorSpace::AdobeRgb, d65, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}},
        {ColorSpace::ProPhoto, d50, {{0.7347, 0.2653, 1}, {0.1596, 0.8404, 1}, {0.0366, 0.0001, 1}}},
        {ColorSpace::Rec2020, d65, {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}}},
    };
    for (const auto& c : cases) {
        // Without curves the reference has primaries and white only, which is what the colorant
        // checks need; the curves are checked against numbers further down.
        cmsHPROFILE ref = cmsCreateRGBProfile(&c.white, &c.rgb, nullptr);
        // The linear profile may differ in its curve only, so both go through the same colorant
        // checks.
        for (bool linear : {false, true}) {
            const LcmsProfile ours(*(linear ? linear_output_profile(c.space) : output_profile(c.space)));
            ASSERT_TRUE(ours.p);
            for (auto tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag}) {
                // cmsReadTag returns memory that belongs to the profile. It stays valid while the
                // profile is open and must not be freed here.
                const auto* a = static_cast<const cmsCIEXYZ*>(cmsReadTag(ours.p, tag));
                const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(ref, tag));
                ASSERT_TRUE(a && b);
                EXPECT_NEAR(a->X, b->X, 1e-4) << int(c.space);
                EXPECT_NEAR(a->Y, b->Y, 1e-4) << int(c.space);
                EXPECT_NEAR(a->Z, b->Z, 1e-4) << int(c.space);
            }
            // The profile's white: the colorants' sum adapted back from D50 with its chad tag is
            // the space's own white; ProPhoto needs no adaptation at all.
            const auto* chad = static_cast<const double*>(cmsReadTag(ours.p, cmsSigChromaticAdaptationTag));
            if (c.space == ColorSpace::ProPhoto) {
                // The tag may be missing for ProPhoto, but if it is there it must be the identity
                // matrix.
                if (chad) {
                    for (int i = 0; i < 3; ++i)
                        for (int j = 0; j < 3; ++j) EXPECT_NEAR(chad[i * 3 + j], i == j ? 1.0 : 0.0, 1e-4);
                }
            } else {
                ASSERT_TRUE(chad);
                // Adapting from D65 changes the matrix clearly, so a first entry of nearly 1 would
                // mean that the white was taken as D50.
                EXPECT_GT(std::fabs(chad[0] - 1.0), 1e-3);
            }
            const auto* trc = static_cast<const cmsToneCurve*>(cmsReadTag(ours.p, cmsSigGreenTRCTag));
            ASSERT_TRUE(trc);
            // The same numbers are expected for each space, AdobeRgb and ProPhoto included: the
            // encoded profiles all share the sRGB curve, which takes 0.5 to 0.2140.
            EXPECT_NEAR(cmsEvalToneCurveFloat(trc, 0.5f), linear ? 0.5f : 0.2140411f, 1e-4f);
            // 0.02 lies below 0.04045, so this point tests the straight part of the curve: 0.02 /
            // 12.92 = 0.00155.
            EXPECT_NEAR(cmsEvalToneCurveFloat(trc, 0.02f), linear ? 0.02f : 0.02f / 12.92f, 1e-5f);
        }
        cmsCloseProfile(ref);
    }
}

// ---- layers ----

TEST(ExportLayers, SizedPlacedWatermarkedOnceAndClamped) {
    ExportOptions o = options(ExportFormat::Psd);
    o.border = ExportBorder{10, {0, 0, 0}, std::nullopt};
    o.watermark = true;
    o.watermark_text = "Mark";
    o.watermark_opacity = 100;
    std::vector<PsdLayer> layers(3);
    for (auto& l : layers) {
        l.width = 40;
        l.height = 30;
        l.pixels.assign(40 * 30 * 4, 0.0f);
        // An alpha above 1, which has to come back clamped.
        for (std::size_t i = 3; i < l.pixels.size(); i += 4) l.pixels[i] = 1.5f;
        l.blend = 3;
        l.opacity = 70;
        l.visible = false;
    }
    layers[0].name = "first";
    // 10 floats where 40 * 30 * 4 = 4800 are needed. Such a layer is left out, and the export of
    // the others goes on.
    layers[1].pixels.resize(10);  // too short: dropped
    layers[2].name = "third";
    // Smaller than the document, so this layer must be scaled up to the picture's 40 x 30 like the
    // rest.
    layers[2].width = 20;
    layers[2].height = 15;
    layers[2].pixels.resize(20 * 15 * 4);
    const auto out = prepare_layers(40, 30, o, layers);
    ASSERT_EQ(out.size(), 2u);
    for (const auto& l : out) {
        EXPECT_EQ(l.width, 40u);
        EXPECT_EQ(l.height, 30u);
        EXPECT_EQ(l.x, 3);  // (46 - 40) / 2
        EXPECT_EQ(l.y, 3);
        EXPECT_EQ(l.blend, 3);
        EXPECT_EQ(l.opacity, 70.0f);
        EXPECT_FALSE(l.visible);
        ASSERT_EQ(l.pixels.size(), 40u * 30 * 4);
        // Looks at alpha only: the 1.5 set above must have been brought down to 1 or less.
        for (std::size_t i = 3; i < l.pixels.size(); i += 4) ASSERT_LE(l.pixels[i], 1.0f);
    }
    EXPECT_EQ(out[0].name, "first");
    // The order is kept when a layer drops out: the third moves up to second place.
    EXPECT_EQ(out[1].name, "third");
    // The layers are black, so red above 0.5 can come from the watermark alone.
    const auto lit = [](const PsdLayer& l) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < l.pixels.size(); i += 4) n += l.pixels[i] > 0.5f;
        return n;
    };
    // Only the first layer returned carries the mark. On each layer it would be drawn several
    // times over in the merged picture.
    EXPECT_GT(lit(out[0]), 0u);
    EXPECT_EQ(lit(out[1]), 0u);
}

TEST(ExportLayers, SizedExactlyLikeTheFlatPicture) {
    struct Case {
        std::uint32_t w, h;
        std::optional<std::uint32_t> max_edge;
        std::optional<ExportBorder> border;
    };
    // 11 x 22 fitted to 15: 11 * (15 / 22) lies just below 7.5, 11 * 15 / 22 on it.
    const Case cases[] = {
        {11, 22, 15, std::nullopt}, {13, 26, 15, std::nullopt}, {40, 30, 0, std::nullopt},
        {40, 30, std::nullopt, std::nullopt}, {40, 30, 25, ExportBorder{10, {0, 0, 0}, std::nullopt}},
        {40, 30, 0, ExportBorder{5, {0, 0, 0}, std::array<std::uint32_t, 2>{1, 1}}},
    };
    for (const Case& c : cases) {
        // Names the case in failures; 9999 stands for no limit.
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " max " << c.max_edge.value_or(9999));
        ExportOptions o = options(ExportFormat::Psd);
        o.max_edge = c.max_edge;
        o.border = c.border;
        const auto flat = gradient(c.w, c.h);
        auto prepared = prepare_pixels(c.w, c.h, flat, o);
        ASSERT_TRUE(prepared);
        // No prepared pixels means that the size did not change, so the input size is the canvas
        // size.
        const std::uint32_t fw = *prepared ? (*prepared)->width : c.w, fh = *prepared ? (*prepared)->height : c.h;
        PsdLayer l;
        l.width = c.w;
        l.height = c.h;
        l.pixels = flat;
        const auto out = prepare_layers(c.w, c.h, o, std::vector<PsdLayer>{l});
        ASSERT_EQ(out.size(), 1u);
        std::uint32_t pw = fw, ph = fh;
        // With a border the flat size is that of the whole canvas. The picture inside it comes
        // from border_layout, which gets the same edge limit as the export.
        if (c.border) {
            const auto layout = mark::border_layout(c.w, c.h, *c.border, c.max_edge);
            pw = layout.picture_width, ph = layout.picture_height;
        }
        EXPECT_EQ(out[0].width, pw);
        EXPECT_EQ(out[0].height, ph);
        // Centred with integer division, so an odd remainder leaves the extra pixel on the right
        // or at the bottom.
        EXPECT_EQ(out[0].x, static_cast<std::int32_t>((fw - pw) / 2));
        EXPECT_EQ(out[0].y, static_cast<std::int32_t>((fh - ph) / 2));
        ASSERT_EQ(out[0].pixels.size(), std::size_t{out[0].width} * out[0].height * 4);
    }
}

}  // namespace
}  // namespace vantorel::codecs::export_

namespace vantorel::codecs::export_ {
namespace {

// 8-bit rows go to the JPEG and PNG writers as they are; every format and every fitted, sharpened
// or marked export of the same bytes as floats (byte / 255) gives the same file.
TEST(ExportRgba8, WritesTheSameFileAsTheFloatsOfTheSameBytes) {
    testing::TempDir dir;
    constexpr std::uint32_t w = 37, h = 21;
    Bytes rgba(std::size_t{w} * h * 4);
    // Opaque, with scattered colours. The i / 97 term shifts the pattern slowly, so rows and
    // columns don't simply repeat.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : (i * 37 + i / 97) % 256);
    std::vector<float> floats(rgba.size());
    // A byte over 255 rounds back to the same byte, so any difference between the files must come
    // from the path taken and not from the input.
    for (std::size_t i = 0; i < rgba.size(); ++i) floats[i] = static_cast<float>(rgba[i]) / 255.0f;
    struct Case {
        const char* name;
        ExportFormat format;
        std::optional<std::uint32_t> max_edge;
        bool sharpen;
    };
    // The plain cases can use the bytes as they are. Fitting 37 x 21 to 20 gives 20 x 11 and, like
    // sharpening, needs new pixels.
    const Case cases[] = {
        {"plain.jpg", ExportFormat::Jpeg, std::nullopt, false},
        {"fitted.jpg", ExportFormat::Jpeg, 20u, false},
        {"sharpened.jpg", ExportFormat::Jpeg, std::nullopt, true},
        {"plain.png", ExportFormat::Png, std::nullopt, false},
        {"plain.webp", ExportFormat::Webp, std::nullopt, false},
        {"plain.tif", ExportFormat::Tiff, std::nullopt, false},
    };
    for (const Case& c : cases) {
        ExportOptions o;
        o.format = c.format;
        o.bits = 8;
        o.quality = 90;
        o.max_edge = c.max_edge;
        o.sharpen_for_screen = c.sharpen;
        const fs::path bytes_file = dir / (std::string("b-") + c.name);
        const fs::path floats_file = dir / (std::string("f-") + c.name);
        auto a = encode_file_rgba8(bytes_file, w, h, rgba, o);
        ASSERT_TRUE(a) << c.name << ": " << a.error().message();
        auto b = encode_file(floats_file, w, h, floats, o, true);
        ASSERT_TRUE(b) << c.name << ": " << b.error().message();
        // Equal byte for byte, metadata included, not only equal when decoded.
        EXPECT_EQ(read_bytes(bytes_file), read_bytes(floats_file)) << c.name;
    }
    // One byte too few is refused, and no file appears under that name.
    EXPECT_FALSE(encode_file_rgba8(dir / "short.jpg", w, h, std::span(rgba).first(rgba.size() - 1), ExportOptions{}));
    EXPECT_FALSE(fs::exists(dir / "short.jpg"));
}

// Rows of a picture handed out as the contract allows and no longer: each row is copied into a
// ring of 17 rows, so a writer holding a row past the next 16 reads another row's bytes. Rows
// asked out of order are counted; from `fail_at` on, the rows fail.
class RingRows final : public Rows8 {
public:
    // Holds a view only, so the picture must outlive this object. Without fail_at no row fails.
    RingRows(std::span<const std::uint8_t> rgba, std::uint32_t width, std::optional<std::uint32_t> fail_at = {})
        : rgba_(rgba), stride_(std::size_t{width} * 4), ring_(stride_ * kRing), fail_at_(fail_at) {}
    const std::uint8_t* row(std::uint32_t y) override {
        // A repeated, skipped or earlier row counts as out of order. next_ then follows the row
        // asked for, so one jump is counted once.
        if (next_ != y) ++out_of_order;
        next_ = y + 1;
        // Row 17 overwrites the slot of row 0. A pointer from row(0) is thus good through the call
        // for row 16 and no longer.
        std::uint8_t* slot = ring_.data() + (y % kRing) * stride_;
        // A failing row still returns a valid pointer, to zeros. The writer learns of the failure
        // only by asking failure().
        if (fail_at_ && y >= *fail_at_) {
            std::fill_n(slot, stride_, 0);
            failed_ = true;
        } else {
            std::copy_n(rgba_.data() + y * stride_, stride_, slot);
        }
        return slot;
    }
    // Stays set once a row has failed, so it may also be asked after the last row.
    std::optional<std::string> failure() const override {
        return failed_ ? std::optional<std::string>("the rows ran out") : std::nullopt;
    }
    int out_of_order = 0;

private:
    // The row just handed out and the 16 that may follow it.
    static constexpr std::size_t kRing = 17;
    std::span<const std::uint8_t> rgba_;
    // Must stay declared before ring_: members are initialised in this order, and the ring's size
    // is computed from the stride.
    std::size_t stride_;
    // Sized once and never grown, as a reallocation would make the pointers already handed out
    // invalid.
    std::vector<std::uint8_t> ring_;
    std::optional<std::uint32_t> fail_at_;
    std::uint32_t next_ = 0;
    bool failed_ = false;
};

// Rows asked of a source in order give the file of the same bytes held whole, whether the writer
// takes them as they come or they are gathered first; a source that fails leaves no file and
// keeps the one there.
TEST(ExportRows8, RowsInOrderWriteTheFileOfTheSameBytes) {
    testing::TempDir dir;
    constexpr std::uint32_t w = 37, h = 45;  // three groups of 16 rows, the last one short
    Bytes rgba(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : (i * 37 + i / 97) % 256);
    struct Case {
        const char* name;
        ExportFormat format;
        std::optional<std::uint32_t> max_edge;
    };
    const Case cases[] = {
        {"plain.jpg", ExportFormat::Jpeg, std::nullopt},
        {"fitted.jpg", ExportFormat::Jpeg, 20u},
        {"plain.png", ExportFormat::Png, std::nullopt},
        {"plain.webp", ExportFormat::Webp, std::nullopt},
    };
    for (const Case& c : cases) {
        ExportOptions o;
        o.format = c.format;
        o.quality = 90;
        o.max_edge = c.max_edge;
        o.xmp_packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
        const fs::path whole = dir / (std::string("whole-") + c.name);
        const fs::path rows_file = dir / (std::string("rows-") + c.name);
        // The file written from the whole buffer is the reference for the one written row by row.
        ASSERT_TRUE(encode_file_rgba8(whole, w, h, rgba, o)) << c.name;
        RingRows rows(rgba, w);
        auto written = encode_file_rows8(rows_file, w, h, rows, o);
        ASSERT_TRUE(written) << c.name << ": " << written.error().message();
        // Equal bytes alone would not show rows asked for twice or ahead of their turn.
        EXPECT_EQ(rows.out_of_order, 0) << c.name;
        EXPECT_EQ(read_bytes(rows_file), read_bytes(whole)) << c.name;

        // Failing rows: the earlier file stays as it was and nothing else is left in the folder.
        const Bytes before = read_bytes(rows_file);
        // Row 20 lies in the second group of 16, so the source fails in the middle of the picture
        // after good rows have been handed out.
        RingRows failing(rgba, w, 20);
        auto refused = encode_file_rows8(rows_file, w, h, failing, o);
        ASSERT_FALSE(refused) << c.name;
        // The text from failure() must reach the caller inside the error message.
        EXPECT_NE(refused.error().message().find("the rows ran out"), std::string::npos) << refused.error().message();
        EXPECT_EQ(read_bytes(rows_file), before) << c.name;
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
    // Two files for each case, which makes 8. A temporary file left by one of the failed exports
    // would add to that.
    EXPECT_EQ(files, std::size(cases) * 2);
    RingRows none(rgba, w);
    // A width of 0 is refused for row sources as well.
    EXPECT_FALSE(encode_file_rows8(dir / "empty.jpg", 0, h, none, ExportOptions{}));
}

}  // namespace
}  // namespace vantorel::codecs::export_

namespace vantorel::codecs::export_ {
namespace {

// Searches through a string_view with an explicit size, so zero bytes neither end the file early
// nor the text looked for. Stepping on by one byte counts overlapping matches too.
std::size_t count_of(const Bytes& bytes, std::string_view what) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The writers that hold XMP write the packet once, in their format's place for it, and the file
// still reads back; the others leave it to the caller.
TEST(ExportXmp, WritersPutThePacketIntoTheFileTheyWrite) {
    testing::TempDir dir;
    // Searched for as plain bytes in the finished files, so it must be stored there uncompressed.
    const std::string packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"/></x:xmpmeta><?xpacket end=\"w\"?>";
    std::vector<float> px(24 * 16 * 4, 0.5f);
    struct Case {
        const char* name;
        ExportFormat format;
        std::uint8_t bits;
        std::string_view place;  // the bytes right before the packet, where the format fixes them
    };
    // The lengths are written out because the literals contain zero bytes, at which a plain C
    // string would end. In the PNG prefix, one zero ends the keyword, two are the compression flag
    // and method, and two end the empty language and translated keyword.
    const Case cases[] = {
        {"x.jpg", ExportFormat::Jpeg, 8, std::string_view("http://ns.adobe.com/xap/1.0/\0", 29)},
        {"x.png", ExportFormat::Png, 8, std::string_view("iTXtXML:com.adobe.xmp\0\0\0\0\0", 26)},
        {"x16.png", ExportFormat::Png, 16, std::string_view("iTXtXML:com.adobe.xmp\0\0\0\0\0", 26)},
        {"x.tif", ExportFormat::Tiff, 16, ""},
        {"x.webp", ExportFormat::Webp, 8, ""},  // "XMP " and the chunk size
        {"x.avif", ExportFormat::Avif, 8, ""},
    };
    for (const Case& c : cases) {
        ExportOptions o;
        o.format = c.format;
        o.bits = c.bits;
        o.xmp_packet = packet;
        EXPECT_TRUE(embeds_xmp(c.format)) << c.name;
        auto written = encode_file(dir / c.name, 24, 16, px, o, true);
        ASSERT_TRUE(written) << c.name << ": " << written.error().message();
        const Bytes bytes = read_bytes(dir / c.name);
        // Exactly one copy: none means that the packet was lost, two that it was written twice.
        EXPECT_EQ(count_of(bytes, packet), 1u) << c.name;
        if (!c.place.empty()) {
            // Nine characters are the length of "<?xpacket". Finding them joined to the prefix
            // shows that the packet begins right where the format wants it.
            EXPECT_EQ(count_of(bytes, std::string(c.place) + packet.substr(0, 9)), 1u) << c.name;
        }
        // AVIF is checked for the packet only and not decoded here.
        if (c.format != ExportFormat::Avif) {
            auto back = decode_still(dir / c.name, std::nullopt);
            ASSERT_TRUE(back) << c.name << ": " << back.error().message();
            EXPECT_EQ(back->width, 24u) << c.name;
        }
    }
    // For these formats embeds_xmp has to say no, so that the caller knows to store the packet
    // itself.
    for (const ExportFormat f : {ExportFormat::Jxl, ExportFormat::Dng, ExportFormat::Psd}) EXPECT_FALSE(embeds_xmp(f));
}

}  // namespace
}  // namespace vantorel::codecs::export_
