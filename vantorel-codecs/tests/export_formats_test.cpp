// WebP, JPEG XL, AVIF and DNG exports, each read back with its own library.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include <avif/avif.h>
#include <jxl/decode.h>
#include <libraw/libraw.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <gtest/gtest.h>

#include "encode/avif_write.hpp"
#include "encode/dng_write.hpp"
#include "fixtures.hpp"
#include "encode/jxl_write.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/testing/temp_dir.hpp"
#include "encode/webp_write.hpp"

namespace vantorel::codecs::export_ {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Every pixel differs; alpha below 1 on every third pixel when `translucent`.
std::vector<float> pattern(std::uint32_t w, std::uint32_t h, bool translucent) {
    return fixtures::rgba_gradient(w, h, translucent);
}

// Smooth ramps, for lossy coding.
std::vector<float> ramps(std::uint32_t w, std::uint32_t h) {
    // Four floats a pixel, rows packed from the top. Dividing by w and h keeps the colour channels
    // below 1: for w = 64 the last column has red 63/64 = 0.984. Alpha is 1 throughout, so these
    // pictures ask for no alpha plane.
    std::vector<float> px(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            float* p = px.data() + (std::size_t{y} * w + x) * 4;
            p[0] = float(x) / w;
            p[1] = float(y) / h;
            p[2] = float(x + y) / (w + h);
            p[3] = 1.0f;
        }
    return px;
}

// Mean absolute difference of 8-bit samples.
template <typename A, typename B>
double mean_error(const A& a, const B& b) {
    // Walks the length of a, so b must hold at least as many samples. The subtraction is done in
    // double, because unsigned samples would otherwise wrap when b is larger.
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(double(a[i]) - double(b[i]));
    // An empty a gives 1e9 instead of 0 / 0, so a read that returned no pixels fails a bound such
    // as 1.5 by a wide margin.
    return a.empty() ? 1e9 : sum / a.size();
}

// Colour space, ICC profile and EXIF block stay at the defaults of ExportOptions; tests that need
// them set the fields afterwards.
ExportOptions options(ExportFormat format, std::uint8_t bits = 8, std::uint8_t quality = 90) {
    ExportOptions o;
    o.format = format;
    o.bits = bits;
    o.quality = quality;
    return o;
}

// Googletest builds a new fixture for each test, so each one starts with its own folder, and the
// counts from entries() cover just the files that test made.
class Formats : public ::testing::Test {
protected:
    testing::TempDir dir{"vantorel-export-formats"};
    fs::path file(const std::string& name) const { return dir.path() / name; }
    // Counts what lies directly in the folder, without descending. Refusal tests use it to show
    // that no output or half-written file is left behind.
    std::size_t entries() const { return std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()); }
    // Encodes px to a file in the test's folder and returns its path. The check inside is
    // non-fatal, so after a failed encode the path still comes back and the reader that follows
    // runs on it; that is why tests assert sizes or an ok flag before indexing samples.
    fs::path write(const std::string& name, std::uint32_t w, std::uint32_t h, const std::vector<float>& px,
                   const ExportOptions& o) {
        const auto path = file(name);
        const auto r = encode_file(path, w, h, px, o, true);
        EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
        return path;
    }
};

// ---- WebP ----

struct WebpRead {
    // The defaults double as the failure result: when the header can't be parsed, read_webp
    // returns them untouched, and format 0 matches neither the lossy nor the lossless value.
    int width = 0, height = 0;
    bool alpha = false;
    int format = 0;  // 1 lossy, 2 lossless
    Bytes rgba;      // decoded, 4 a pixel
    Bytes icc, exif;
    std::vector<std::string> chunks;  // in file order
    std::uint8_t vp8x_flags = 0;
};

// Reads the file in two ways: libwebp supplies the pixels and metadata, then a plain walk over the
// RIFF chunks records which ones are there and in what order, which the library calls used here
// don't report.
WebpRead read_webp(const fs::path& path) {
    const Bytes file = fixtures::read_file(path);
    WebpRead r;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK) return r;
    r.width = features.width;
    r.height = features.height;
    r.alpha = features.has_alpha;
    r.format = features.format;
    r.rgba.resize(std::size_t(r.width) * r.height * 4);
    // The last argument is the row stride in bytes. It is exactly width * 4, so rows are packed
    // without gaps and the result can be compared directly with the output of to_u8_samples.
    WebPDecodeRGBAInto(file.data(), file.size(), r.rgba.data(), r.rgba.size(), r.width * 4);
    // WebPData borrows the bytes and the demuxer points into them, so the file buffer has to
    // outlive the demuxer. The chunk contents are copied into r for the same reason.
    const WebPData data{file.data(), file.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    WebPChunkIterator it;
    if (WebPDemuxGetChunk(demux, "ICCP", 1, &it)) r.icc.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &it)) r.exif.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
    WebPDemuxReleaseChunkIterator(&it);
    WebPDemuxDelete(demux);
    // Starts after the 12-byte RIFF header: "RIFF", a 32-bit size and "WEBP". The loop condition
    // makes sure that a whole 8-byte chunk header, four-letter name plus size, is left to read.
    for (std::size_t at = 12; at + 8 <= file.size();) {
        r.chunks.emplace_back(file.begin() + at, file.begin() + at + 4);
        if (r.chunks.back() == "VP8X") r.vp8x_flags = file[at + 8];
        // The size is little-endian. The top byte is widened before its shift, because a value of
        // 128 or more shifted by 24 would not fit a signed int.
        const std::size_t size =
            file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | std::size_t{file[at + 7]} << 24;
        // RIFF pads chunks to an even length and leaves the pad byte out of the size. A chunk of 5
        // bytes therefore advances by 8 + 5 + 1 = 14; without the last term the walk would lose
        // its place after the first odd chunk.
        at += 8 + size + size % 2;
    }
    return r;
}

// Quality 100 selects the lossless coder. The comparison covers four channels, so alpha has to
// survive exactly as well.
TEST_F(Formats, WebpQuality100IsLosslessAndExact) {
    for (bool translucent : {true, false}) {
        const auto px = pattern(37, 21, translucent);
        const auto path = write("l.webp", 37, 21, px, options(ExportFormat::Webp, 8, 100));
        const WebpRead r = read_webp(path);
        ASSERT_EQ(r.width, 37);
        ASSERT_EQ(r.height, 21);
        EXPECT_EQ(r.format, 2);
        EXPECT_EQ(r.alpha, translucent);
        const Bytes want = to_u8_samples(px, 4);
        EXPECT_EQ(r.rgba, want) << translucent;
        // A VP8L stream carries alpha itself, so the chunk list is the same for both passes and
        // has no ALPH entry.
        EXPECT_EQ(r.chunks, (std::vector<std::string>{"VP8X", "ICCP", "VP8L"}));
    }
}

// Pins the step between 99 and 100: 99 already goes through the lossy coder. The picture is
// smooth, which keeps the coding error small enough for a tight bound.
TEST_F(Formats, WebpBelow100IsLossyAndZeroCodesLikeOne) {
    const auto px = ramps(64, 48);
    const auto q99 = read_webp(write("99.webp", 64, 48, px, options(ExportFormat::Webp, 8, 99)));
    EXPECT_EQ(q99.format, 1);
    EXPECT_FALSE(q99.alpha);
    const Bytes want = to_u8_samples(px, 4);
    EXPECT_LT(mean_error(q99.rgba, want), 1.5);
    // Together with the bound above this shows a result that is close but not exact, as a lossy
    // file should be.
    EXPECT_NE(q99.rgba, want);
    write("0.webp", 64, 48, px, options(ExportFormat::Webp, 8, 0));
    write("1.webp", 64, 48, px, options(ExportFormat::Webp, 8, 1));
    // Compares whole files byte for byte, so quality 0 must reach the coder as 1. The check
    // against 99 after it shows that the quality setting does change the bytes, so the equality
    // isn't trivial.
    EXPECT_EQ(fixtures::read_file(file("0.webp")), fixtures::read_file(file("1.webp")));
    EXPECT_NE(fixtures::read_file(file("1.webp")), fixtures::read_file(file("99.webp")));
}

TEST_F(Formats, WebpAlphaOnlyWhenNeeded) {
    struct Case {
        float alpha;
        bool needed;
    };
    // The cases sit around the point where 8-bit alpha stops rounding to 255. 254.5 / 255 is about
    // 0.998039 and still counts as opaque, while 0.998 * 255 = 254.49 rounds to 254 and needs
    // alpha. NaN compares false with any threshold and must land on the side that keeps alpha.
    const Case cases[] = {{1.0f, false}, {254.5f / 255.0f, false}, {0.998f, true}, {0.0f, true},
                          {std::numeric_limits<float>::quiet_NaN(), true}};
    for (const Case& c : cases) {
        auto px = pattern(40, 30, false);
        // Changes the alpha of one pixel, x = 9 and y = 17, in an otherwise opaque picture, so a
        // scan that samples pixels or looks at the first ones would miss it.
        px[(17 * 40 + 9) * 4 + 3] = c.alpha;
        EXPECT_EQ(webp_out::needs_alpha(px, 0.99803919f), c.needed) << c.alpha;
        const WebpRead r = read_webp(write("a.webp", 40, 30, px, options(ExportFormat::Webp, 8, 80)));
        EXPECT_EQ(r.alpha, c.needed) << c.alpha;
        // In a lossy file alpha lives in its own ALPH chunk, so the chunk's presence has to agree
        // with both the decision function and the decoded header.
        const bool has_alph = std::ranges::find(r.chunks, "ALPH") != r.chunks.end();
        EXPECT_EQ(has_alph, c.needed) << c.alpha;
    }
}

TEST_F(Formats, WebpCarriesProfileAndExifInContainerOrder) {
    const auto px = pattern(20, 10, true);
    ExportOptions o = options(ExportFormat::Webp, 8, 75);
    o.space = ColorSpace::DisplayP3;
    o.exif_block = fixtures::exif_block(6);
    const WebpRead r = read_webp(write("m.webp", 20, 10, px, o));
    EXPECT_EQ(r.icc, output_profile(ColorSpace::DisplayP3));
    EXPECT_EQ(r.exif, o.exif_block);
    // Quality 75 is lossy, so the colour data is in "VP8 ", whose name is padded with a space to
    // four letters. EXIF comes after the image data while the profile comes before it.
    EXPECT_EQ(r.chunks, (std::vector<std::string>{"VP8X", "ICCP", "ALPH", "VP8 ", "EXIF"}));
    EXPECT_EQ(r.vp8x_flags, 0x20 | 0x10 | 0x08);  // ICC, alpha, EXIF

    // o.space is still Display P3 here, so the check below shows that a given profile takes
    // precedence over the named space. Clearing the EXIF block must drop its chunk altogether.
    o.icc_profile = fixtures::icc_profile(fixtures::Profile::Srgb);
    o.exif_block.clear();
    const WebpRead given = read_webp(write("g.webp", 20, 10, px, o));
    EXPECT_EQ(given.icc, o.icc_profile);
    EXPECT_TRUE(given.exif.empty());
}

TEST_F(Formats, WebpSideLimit) {
    // 16383 is 2^14 - 1, the largest side the WebP bitstream can state. Two rows keep the picture
    // small while it sits exactly on the limit.
    const std::vector<float> px(std::size_t{16383} * 2 * 4, 0.5f);
    const WebpRead r = read_webp(write("wide.webp", 16383, 2, px, options(ExportFormat::Webp)));
    EXPECT_EQ(r.width, 16383);
    EXPECT_EQ(r.height, 2);
    const std::string text =
        "unsupported format: WebP holds at most 16383 px a side; choose a smaller size or another format";
    const std::vector<float> tall(std::size_t{16384} * 4, 0.5f);
    const ExportOptions o = options(ExportFormat::Webp);
    const Profile none;
    // Calls the check directly first; the same refusal with the same text must then come out of
    // encode_file.
    const auto checked = webp_out::check(Job{Frame{1, 16384, tall}, o, none, {}});
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error().message(), text);
    // Refused before the output file is made: nothing appears in the folder.
    const std::size_t before = entries();
    const auto refused = encode_file(file("tall.webp"), 1, 16384, tall, o, true);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), text);
    EXPECT_EQ(entries(), before);
}

// ---- JPEG XL ----

struct JxlRead {
    // Filled piece by piece as decoder events arrive. If decoding stops early, fields not yet
    // reached keep their empty defaults.
    JxlBasicInfo info{};
    JxlColorEncoding colour{};
    bool has_colour = false;
    bool container = false;
    std::vector<std::uint16_t> samples;  // RGB at the file's depth
    std::vector<Bytes> exif_boxes;
};

// Drives libjxl's event loop. Each call to JxlDecoderProcessInput returns the next event, and the
// branch for it copies data out or supplies a buffer before the loop asks again.
JxlRead read_jxl(const fs::path& path) {
    const Bytes file = fixtures::read_file(path);
    JxlRead r;
    // A boxed file opens with a signature box of length 12, stored big-endian as 00 00 00 0C. A
    // bare codestream starts with FF 0A instead.
    r.container = file.size() > 4 && file[0] == 0 && file[1] == 0 && file[2] == 0 && file[3] == 0x0C;
    JxlDecoder* dec = JxlDecoderCreate(nullptr);
    JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE | JXL_DEC_BOX);
    // Lets Brotli-compressed boxes arrive unpacked. Together with the JXL_TRUE passed to
    // JxlDecoderGetBoxType, a compressed Exif box shows up as "Exif" and not as "brob".
    JxlDecoderSetDecompressBoxes(dec, JXL_TRUE);
    JxlDecoderSetInput(dec, file.data(), file.size());
    // Says that no more input will follow. With box events subscribed, the decoder needs this to
    // know that the last box has ended and to report success.
    JxlDecoderCloseInput(dec);
    // Asks for three 16-bit channels whatever the file's depth, so one buffer type serves both;
    // 8-bit files are scaled back after the loop.
    JxlPixelFormat format{3, JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};
    Bytes box(1 << 16);
    bool in_exif = false;
    for (;;) {
        const JxlDecoderStatus s = JxlDecoderProcessInput(dec);
        // A box is complete once the next box starts or the stream ends. The release call returns
        // the number of unused bytes, so 100 bytes of content in the 65536-byte buffer leave
        // 65436. This must run before the JXL_DEC_BOX branch below, which may hand the same buffer
        // out again.
        if (in_exif && (s == JXL_DEC_BOX || s == JXL_DEC_SUCCESS)) {
            const std::size_t left = JxlDecoderReleaseBoxBuffer(dec);
            r.exif_boxes.back().assign(box.begin(), box.end() - static_cast<std::ptrdiff_t>(left));
            in_exif = false;
        }
        if (s == JXL_DEC_BASIC_INFO) {
            JxlDecoderGetBasicInfo(dec, &r.info);
        } else if (s == JXL_DEC_COLOR_ENCODING) {
            // The original target asks for the encoding stated in the file, not that of the
            // decoded pixels. has_colour stays false when the file's colour can't be expressed as
            // an encoding.
            r.has_colour = JxlDecoderGetColorAsEncodedProfile(dec, &format, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                                               &r.colour) == JXL_DEC_SUCCESS;
        } else if (s == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            // Relies on the basic info event having come first, since the size is taken from it.
            // The buffer length passed on the next line is in bytes, hence samples times 2.
            r.samples.resize(std::size_t{r.info.xsize} * r.info.ysize * 3);
            JxlDecoderSetImageOutBuffer(dec, &format, r.samples.data(), r.samples.size() * 2);
        } else if (s == JXL_DEC_BOX) {
            JxlBoxType type;
            JxlDecoderGetBoxType(dec, type, JXL_TRUE);
            // A box type is four characters without a terminator, so the length is given
            // explicitly.
            if (std::string(type, 4) == "Exif") {
                r.exif_boxes.emplace_back();
                in_exif = true;
                JxlDecoderSetBoxBuffer(dec, box.data(), box.size());
            }
        } else if (s == JXL_DEC_FULL_IMAGE) {
            // Goes on after the pixels are complete, because boxes may still follow the
            // codestream.
            continue;
        } else {
            // Success, an error and a request the loop doesn't serve all end here. No status is
            // returned, so tests judge by the contents. An Exif box that outgrows the 64 KiB
            // buffer would also stop the loop at this point.
            break;
        }
    }
    JxlDecoderDestroy(dec);
    // The samples at the file's own depth.
    if (r.info.bits_per_sample == 8) {
        // An 8-bit value n arrives as n * 257, since 255 * 257 = 65535. Adding 128 rounds to the
        // nearest: 25700 gives 25828 / 257 = 100. The sum is computed as int, so 65535 + 128
        // doesn't wrap.
        for (auto& v : r.samples) v = static_cast<std::uint16_t>((v + 128) / 257);
    }
    return r;
}

// Quality 100 and the out-of-range 255 must both be lossless, and a request for 32 bits is written
// as 8. The input is translucent on purpose, to show that alpha is dropped and not stored as an
// extra channel.
TEST_F(Formats, JxlLosslessSamplesReadBackExactly) {
    const auto px = pattern(33, 17, true);
    for (std::uint8_t bits : {8, 16, 32}) {
        for (std::uint8_t quality : {100, 255}) {
            const JxlRead r = read_jxl(write("l.jxl", 33, 17, px, options(ExportFormat::Jxl, bits, quality)));
            ASSERT_EQ(r.info.xsize, 33u);
            ASSERT_EQ(r.info.ysize, 17u);
            EXPECT_EQ(r.info.bits_per_sample, bits == 16 ? 16u : 8u);
            EXPECT_EQ(r.info.num_extra_channels, 0u) << "no alpha";
            EXPECT_EQ(r.info.alpha_bits, 0u);
            // True means the samples are stored in the file's own colour space, without the XYB
            // transform that would prevent an exact read. The lossy test below expects the
            // opposite.
            EXPECT_TRUE(r.info.uses_original_profile);
            if (bits == 16) {
                EXPECT_EQ(r.samples, to_u16_samples(px, 3));
            } else {
                const Bytes want = to_u8_samples(px, 3);
                EXPECT_EQ(r.samples, std::vector<std::uint16_t>(want.begin(), want.end()));
            }
        }
    }
}

TEST_F(Formats, JxlLossyReadsBackClose) {
    const auto px = ramps(64, 64);
    const JxlRead r = read_jxl(write("q.jxl", 64, 64, px, options(ExportFormat::Jxl, 8, 90)));
    EXPECT_FALSE(r.info.uses_original_profile);
    const Bytes want = to_u8_samples(px, 3);
    // Must come before mean_error, which indexes want by the length of r.samples.
    ASSERT_EQ(r.samples.size(), want.size());
    EXPECT_LT(mean_error(r.samples, want), 1.5);
}

TEST_F(Formats, JxlColourEncodingOfEverySpace) {
    struct Case {
        ColorSpace space;
        JxlWhitePoint white;
        JxlPrimaries primaries;
        double red_x, green_y, white_x;
    };
    // The enum names the primaries or white point where JPEG XL has a code for them;
    // JXL_PRIMARIES_2100 is the code shared with Rec. 2020. Adobe RGB primaries, and ProPhoto with
    // its D50 white, have no code and are given as custom coordinates, so the xy values are
    // checked as well.
    const Case cases[] = {
        {ColorSpace::Srgb, JXL_WHITE_POINT_D65, JXL_PRIMARIES_SRGB, 0.64, 0.60, 0.3127},
        {ColorSpace::DisplayP3, JXL_WHITE_POINT_D65, JXL_PRIMARIES_P3, 0.68, 0.69, 0.3127},
        {ColorSpace::AdobeRgb, JXL_WHITE_POINT_D65, JXL_PRIMARIES_CUSTOM, 0.64, 0.71, 0.3127},
        {ColorSpace::ProPhoto, JXL_WHITE_POINT_CUSTOM, JXL_PRIMARIES_CUSTOM, 0.7347, 0.8404, 0.3457},
        {ColorSpace::Rec2020, JXL_WHITE_POINT_D65, JXL_PRIMARIES_2100, 0.708, 0.797, 0.3127},
    };
    const auto px = pattern(8, 8, false);
    for (const Case& c : cases) {
        // Runs one lossless and one lossy quality, since the stated encoding must be the same even
        // when the pixels are stored as XYB.
        for (std::uint8_t quality : {100, 80}) {
            ExportOptions o = options(ExportFormat::Jxl, 8, quality);
            o.space = c.space;
            const JxlRead r = read_jxl(write("c.jxl", 8, 8, px, o));
            ASSERT_TRUE(r.has_colour) << int(c.space);
            EXPECT_EQ(r.colour.color_space, JXL_COLOR_SPACE_RGB);
            EXPECT_EQ(r.colour.transfer_function, JXL_TRANSFER_FUNCTION_SRGB);
            EXPECT_EQ(r.colour.rendering_intent, JXL_RENDERING_INTENT_RELATIVE);
            EXPECT_EQ(r.colour.white_point, c.white) << int(c.space);
            EXPECT_EQ(r.colour.primaries, c.primaries) << int(c.space);
            EXPECT_NEAR(r.colour.primaries_red_xy[0], c.red_x, 1e-4) << int(c.space);
            EXPECT_NEAR(r.colour.primaries_green_xy[1], c.green_y, 1e-4) << int(c.space);
            EXPECT_NEAR(r.colour.white_point_xy[0], c.white_x, 1e-4) << int(c.space);
        }
    }
}

// The named space says sRGB while the profile is Adobe RGB. The file must be tagged with the Rec.
// 2020 primaries and hold pixels converted from the profile, so both the tag and the samples are
// checked.
TEST_F(Formats, JxlGivenProfileIsConvertedToRec2020) {
    std::vector<float> px = pattern(16, 8, false);
    ExportOptions o = options(ExportFormat::Jxl, 16, 100);
    o.space = ColorSpace::Srgb;
    o.icc_profile = *output_profile(ColorSpace::AdobeRgb);
    const JxlRead r = read_jxl(write("p.jxl", 16, 8, px, o));
    EXPECT_EQ(r.colour.primaries, JXL_PRIMARIES_2100);
    const auto converted = avif_out::convert_to_rec2020(px, ColorSpace::Srgb, o.icc_profile, ExportFormat::Jxl);
    ASSERT_TRUE(converted.has_value());
    EXPECT_EQ(r.samples, to_u16_samples(*converted, 3));
    // Guards against a conversion that does nothing: if the converter returned its input, the
    // equality above would still hold.
    EXPECT_NE(r.samples, to_u16_samples(px, 3));
}

TEST_F(Formats, JxlExifBoxOnceAndOnlyWhenGiven) {
    const auto px = pattern(8, 8, false);
    const Bytes block = fixtures::exif_block(3);
    Bytes prefixed = {'E', 'x', 'i', 'f', 0, 0};
    prefixed.insert(prefixed.end(), block.begin(), block.end());
    // The Exif box starts with a 4-byte offset to the TIFF header, here zero, followed by the
    // block. Input with the "Exif\0\0" prefix must have it removed, so both forms produce the same
    // box.
    Bytes want(4, 0);
    want.insert(want.end(), block.begin(), block.end());
    for (const Bytes& given : {block, prefixed}) {
        ExportOptions o = options(ExportFormat::Jxl);
        o.exif_block = given;
        const auto path = write("e.jxl", 8, 8, px, o);
        const JxlRead r = read_jxl(path);
        EXPECT_TRUE(r.container);
        ASSERT_EQ(r.exif_boxes.size(), 1u);
        EXPECT_EQ(r.exif_boxes[0], want);
        const Bytes bytes = fixtures::read_file(path);
        EXPECT_NE(std::search(bytes.begin(), bytes.end(), std::begin("brob"), std::end("brob") - 1), bytes.end())
            << "Brotli-compressed box";
    }
    // Without metadata no boxes are needed, so the file is expected to be a bare codestream.
    const JxlRead none = read_jxl(write("n.jxl", 8, 8, px, options(ExportFormat::Jxl)));
    EXPECT_FALSE(none.container);
    EXPECT_TRUE(none.exif_boxes.empty());
}

TEST(JxlSettings, DistanceAndEffort) {
    struct D {
        std::uint8_t quality;
        float distance;
    };
    // Two curves meet at quality 30. From there up the values follow 0.1 + 0.09 * (100 - q): 90
    // gives 1.0 and 30 gives 6.4. Quality 0 gets the same distance as 1.
    for (const D& d : {D{0, 23.867666f}, D{1, 23.867666f}, D{29, 6.507666f}, D{30, 6.4f}, D{90, 1.0f}, D{99, 0.19f}}) {
        EXPECT_NEAR(jxl_out::distance(d.quality), d.distance, 1e-5) << int(d.quality);
    }
    struct E {
        std::uint64_t pixels;
        int effort;
    };
    // The cases lie on both sides of 12 and 30 million pixels. Exactly 4000 * 3000 keeps effort 6
    // and one more row drops to 4, so the limits belong to the slower setting.
    for (const E& e : {E{1, 6}, E{4000ull * 3000, 6}, E{4000ull * 3001, 4}, E{30'000'000, 4}, E{6000ull * 5001, 3}}) {
        EXPECT_EQ(jxl_out::effort(e.pixels), e.effort) << e.pixels;
    }
}

// ---- AVIF ----

struct AvifRead {
    bool ok = false;
    std::uint32_t width = 0, height = 0, depth = 0;
    avifPixelFormat format = AVIF_PIXEL_FORMAT_NONE;
    avifRange range = AVIF_RANGE_LIMITED;
    int primaries = 0, transfer = 0, matrix = 0;
    bool alpha = false;
    std::vector<std::uint16_t> y, cb, cr, a;
    Bytes exif;
};

// Keeps the planes as stored, without converting to RGB, so tests can compare them with the output
// of rgb_to_ycbcr without a second rounding step.
AvifRead read_avif(const fs::path& path) {
    const Bytes file = fixtures::read_file(path);
    AvifRead r;
    avifDecoder* dec = avifDecoderCreate();
    avifImage* image = avifImageCreateEmpty();
    if (avifDecoderReadMemory(dec, image, file.data(), file.size()) == AVIF_RESULT_OK) {
        r.ok = true;
        r.width = image->width;
        r.height = image->height;
        r.depth = image->depth;
        r.format = image->yuvFormat;
        r.range = image->yuvRange;
        r.primaries = image->colorPrimaries;
        r.transfer = image->transferCharacteristics;
        r.matrix = image->matrixCoefficients;
        r.alpha = image->alphaPlane != nullptr;
        r.exif.assign(image->exif.data, image->exif.data + image->exif.size);
        // Copies one plane into packed 16-bit samples. It walks the full picture size for chroma
        // too, which fits 4:4:4 files only. The row stride comes from the library because rows may
        // be padded.
        const auto plane = [&](const std::uint8_t* data, std::uint32_t row_bytes) {
            std::vector<std::uint16_t> v;
            for (std::uint32_t y = 0; y < image->height; ++y)
                for (std::uint32_t x = 0; x < image->width; ++x) {
                    const std::uint8_t* row = data + std::size_t{y} * row_bytes;
                    std::uint16_t s;
                    // Above 8 bits libavif stores samples as two bytes in native order. memcpy
                    // reads them without depending on alignment.
                    if (image->depth > 8) std::memcpy(&s, row + x * 2, 2);
                    else s = row[x];
                    v.push_back(s);
                }
            return v;
        };
        r.y = plane(image->yuvPlanes[0], image->yuvRowBytes[0]);
        r.cb = plane(image->yuvPlanes[1], image->yuvRowBytes[1]);
        r.cr = plane(image->yuvPlanes[2], image->yuvRowBytes[2]);
        // The planes belong to the image, so they have to be copied out before avifImageDestroy
        // below.
        if (r.alpha) r.a = plane(image->alphaPlane, image->alphaRowBytes);
    }
    avifImageDestroy(image);
    avifDecoderDestroy(dec);
    return r;
}

TEST(AvifSettings, QuantiserSpeedAndYcbcr) {
    struct Q {
        std::uint8_t quality;
        int quantiser;
    };
    // A lower quality gives a higher quantiser, with the ends held: 200 acts as 100 and 0 as 1.
    // The neighbours 82 and 81, and 26 and 25, sit where the slope changes: 90 to 82 adds 53 in
    // eight steps, while 82 to 81 adds just 1.
    for (const Q& q : {Q{100, 0}, Q{90, 66}, Q{82, 119}, Q{81, 120}, Q{50, 159}, Q{26, 190}, Q{25, 191}, Q{1, 252},
                       Q{0, 252}, Q{200, 0}}) {
        EXPECT_EQ(avif_out::quantiser(q.quality), q.quantiser) << int(q.quality);
    }
    struct L {
        int quantiser, libavif;
    };
    // Scales 0..255 down to libavif's 0..63. The factor is 63 / 255, not a plain division by 4:
    // 252 gives 62.26 and so 62, where 252 / 4 would be 63.
    for (const L& l : {L{0, 0}, L{66, 16}, L{159, 39}, L{252, 62}, L{255, 63}}) {
        EXPECT_EQ(avif_out::libavif_quantizer(l.quantiser), l.libavif) << l.quantiser;
    }
    struct S {
        std::uint64_t pixels;
        int speed;
    };
    // Limits at 4 and 12 million pixels, both inclusive: 2000 * 2000 keeps speed 6, one more row
    // moves to 8. A higher number means faster, less thorough coding.
    for (const S& s : {S{1, 6}, S{2000ull * 2000, 6}, S{2000ull * 2001, 8}, S{12'000'000, 8}, S{4000ull * 3001, 9}}) {
        EXPECT_EQ(avif_out::speed(s.pixels), s.speed) << s.pixels;
    }
    const float white[4] = {1, 1, 1, 1};
    // Grey sits at half scale in the chroma planes, and the half rounds up: 127.5 becomes 128 and
    // 511.5 becomes 512.
    EXPECT_EQ(avif_out::rgb_to_ycbcr(white, 255), (std::array<float, 3>{255, 128, 128}));
    EXPECT_EQ(avif_out::rgb_to_ycbcr(white, 1023), (std::array<float, 3>{1023, 512, 512}));
    const float red[4] = {1.5f, -1, 0, 1};  // clamped to (1, 0, 0)
    const auto ycc = avif_out::rgb_to_ycbcr(red, 255);
    // BT.709 weights: luma of pure red is 0.2126, so 54.2 rounds to 54. Cb is 0.5 - 0.2126 /
    // 1.8556 = 0.3854, which gives 98.
    EXPECT_EQ(ycc[0], std::round(0.2126f * 255));
    EXPECT_EQ(ycc[1], std::round((0.5f - 0.2126f / 1.8556f) * 255));
    EXPECT_EQ(ycc[2], 255);  // (1 - Y) / 1.5748 + 0.5 is above 1
}

// Quality 100 codes losslessly, so the decoded planes are the planes the writer made.
TEST_F(Formats, AvifPlanesDepthAndColourBox) {
    const auto px = pattern(24, 16, false);
    struct Case {
        std::uint8_t bits;
        ColorSpace space;
        std::uint32_t depth;
        int primaries;
        bool converted;
    };
    // A 16-bit request becomes 10-bit AVIF; 8 and 32 become 8-bit. The primaries are the standard
    // code points: 1 for sRGB, 12 for Display P3, 9 for Rec. 2020. Adobe RGB and ProPhoto are
    // converted to Rec. 2020 and tagged 9.
    const Case cases[] = {
        {8, ColorSpace::Srgb, 8, 1, false},       {16, ColorSpace::Srgb, 10, 1, false},
        {32, ColorSpace::Srgb, 8, 1, false},      {8, ColorSpace::DisplayP3, 8, 12, false},
        {16, ColorSpace::AdobeRgb, 10, 9, true},  {8, ColorSpace::ProPhoto, 8, 9, true},
        {8, ColorSpace::Rec2020, 8, 9, false},
    };
    for (const Case& c : cases) {
        ExportOptions o = options(ExportFormat::Avif, c.bits, 100);
        o.space = c.space;
        const auto path = write("p.avif", 24, 16, px, o);
        const AvifRead r = read_avif(path);
        ASSERT_TRUE(r.ok);
        // The container's colour box: primaries, transfer, matrix (big-endian u16), full-range flag.
        const Bytes bytes = fixtures::read_file(path);
        const std::string_view tag = "colrnclx";
        const auto box = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
        ASSERT_NE(box, bytes.end());
        // Skips the 8 tag characters and takes 7 bytes: three 16-bit codes and one flag byte whose
        // top bit, 0x80, marks full range. Transfer 13 is sRGB and matrix 1 is BT.709.
        const Bytes nclx(box + 8, box + 15);
        EXPECT_EQ(nclx, (Bytes{0, std::uint8_t(c.primaries), 0, 13, 0, 1, 0x80})) << int(c.space);
        EXPECT_EQ(r.width, 24u);
        EXPECT_EQ(r.height, 16u);
        EXPECT_EQ(r.depth, c.depth) << int(c.bits);
        EXPECT_EQ(r.format, AVIF_PIXEL_FORMAT_YUV444);
        EXPECT_EQ(r.range, AVIF_RANGE_FULL);
        EXPECT_EQ(r.primaries, c.primaries) << int(c.space);
        EXPECT_EQ(r.transfer, 13);
        EXPECT_EQ(r.matrix, 1);
        EXPECT_FALSE(r.alpha);
        std::vector<float> source = px;
        if (c.converted) source = *avif_out::convert_to_rec2020(px, c.space, {}, ExportFormat::Avif);
        const float scale = c.depth == 10 ? 1023.0f : 255.0f;
        // Counts differing pixels and checks once, so a wrong matrix gives one message with the
        // case, not hundreds of failures.
        int mismatches = 0;
        for (std::size_t i = 0; i < r.y.size(); ++i) {
            const auto want = avif_out::rgb_to_ycbcr(source.data() + i * 4, scale);
            mismatches += r.y[i] != want[0] || r.cb[i] != want[1] || r.cr[i] != want[2];
        }
        EXPECT_EQ(mismatches, 0) << int(c.space) << " " << int(c.bits);
    }
}

TEST_F(Formats, AvifAlphaPlaneOnlyWhenNeeded) {
    auto px = pattern(16, 16, false);
    EXPECT_FALSE(read_avif(write("o.avif", 16, 16, px, options(ExportFormat::Avif, 8, 100))).alpha);
    // 0.9995 tells the depths apart: times 255 it is 254.87 and rounds to 255, opaque, but times
    // 1023 it is 1022.49 and rounds to 1022. The second pixel, 0.25, makes the alpha plane
    // necessary at 8 bits too.
    px[(5 * 16 + 3) * 4 + 3] = 0.9995f;
    px[(9 * 16 + 7) * 4 + 3] = 0.25f;
    for (std::uint8_t bits : {8, 16}) {
        const AvifRead r = read_avif(write("a.avif", 16, 16, px, options(ExportFormat::Avif, bits, 100)));
        ASSERT_TRUE(r.alpha);
        const float scale = bits == 16 ? 1023.0f : 255.0f;
        EXPECT_EQ(r.a[5 * 16 + 3], std::round(0.9995f * scale));
        EXPECT_EQ(r.a[9 * 16 + 7], std::round(0.25f * scale));
        EXPECT_EQ(r.a[0], scale);
    }
}

TEST_F(Formats, AvifExifItemAndGivenProfile) {
    const auto px = pattern(16, 8, false);
    ExportOptions o = options(ExportFormat::Avif);
    o.exif_block = fixtures::exif_block(8, true);
    o.space = ColorSpace::DisplayP3;
    o.icc_profile = fixtures::icc_profile(fixtures::Profile::Srgb);
    const AvifRead r = read_avif(write("e.avif", 16, 8, px, o));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.exif, o.exif_block);
    // 9 is Rec. 2020. Display P3 alone would have given 12, so the given profile has overridden
    // the named space.
    EXPECT_EQ(r.primaries, 9);
    EXPECT_FALSE(read_avif(write("n.avif", 16, 8, px, options(ExportFormat::Avif))).exif.size());
}

TEST_F(Formats, AvifAndJxlRefuseBadProfilesAndLeaveNoFile) {
    const auto px = pattern(8, 8, false);
    struct Case {
        ExportFormat format;
        const char* name;
    };
    for (const Case& c : {Case{ExportFormat::Avif, "AVIF"}, Case{ExportFormat::Jxl, "JPEG XL"}}) {
        ExportOptions o = options(c.format);
        // 11,000,000 bytes is above the limit of 10,485,760 (10 MiB), so the size alone must cause
        // the refusal, with the exact text below.
        o.icc_profile.assign(11'000'000, 0);
        auto r = encode_file(file("x"), 8, 8, px, o, true);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().message(), std::string("unsupported format: ") + c.name +
                                           " export failed (ICC profile larger than 10485760 bytes). Choose a "
                                           "smaller size or another format.");
        // Small enough to pass the size limit but not a valid profile, so this reaches a different
        // refusal. Just the kind and the start of the cause are pinned, not the detail in
        // brackets.
        o.icc_profile.assign(300, 7);
        r = encode_file(file("x"), 8, 8, px, o, true);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), CodecError::Kind::Unsupported);
        EXPECT_TRUE(r.error().cause().starts_with(std::string(c.name) + " export failed (")) << r.error().cause();
    }
    // Covers the four refusals above: none of them may leave a file, not even an empty one.
    EXPECT_EQ(entries(), 0u);
}

TEST(AvifConversion, Rec2020WithoutProfileIsUnchanged) {
    const auto px = pattern(32, 32, true);
    const auto same = avif_out::convert_to_rec2020(px, ColorSpace::Rec2020, {}, ExportFormat::Avif);
    ASSERT_TRUE(same.has_value());
    ASSERT_EQ(same->size(), px.size());
    // A small tolerance, not equality, so the samples may pass through floating-point arithmetic.
    // The pattern is translucent, so alpha is checked along with the colours.
    for (std::size_t i = 0; i < px.size(); ++i) ASSERT_NEAR((*same)[i], px[i], 2e-3) << i;
}

// ---- DNG ----

void put16(Bytes& b, std::uint16_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// The 1 x 1 file written out by hand: header, 31 entries, the value area at 386, the strip at 642.
Bytes one_pixel_dng(std::uint16_t r, std::uint16_t g, std::uint16_t b) {
    Bytes f = {'I', 'I', 0x2A, 0};
    // Offset of the first directory, directly after the 8-byte header. 8 + 2 for the count + 31 *
    // 12 for the entries + 4 for the next offset = 386, where the value area starts.
    put32(f, 8);
    put16(f, 31);
    // A TIFF entry is 12 bytes. Values of up to 4 bytes sit in the last field itself; longer ones
    // are stored elsewhere and the field holds their offset. Tag 277 has one 16-bit value, 3,
    // inline, while tag 258 has three, 6 bytes, at 386. Tags must stay in ascending order.
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
        put16(f, tag);
        put16(f, type);
        put32(f, count);
        put32(f, value);
    };
    entry(254, 4, 1, 0);
    entry(256, 4, 1, 1);
    entry(257, 4, 1, 1);
    entry(258, 3, 3, 386);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 34892);
    entry(273, 4, 1, 642);
    entry(274, 3, 1, 1);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, 1);
    entry(279, 4, 1, 6);
    entry(284, 3, 1, 1);
    entry(305, 2, 16, 392);
    // Four version bytes packed into one little-endian word: 0x00000401 is written as 01 04 00 00,
    // version 1.4.0.0. The next entry, the oldest version a reader must support, is 1.1.0.0.
    entry(50706, 1, 4, 0x00000401);
    entry(50707, 1, 4, 0x00000101);
    entry(50708, 2, 24, 408);
    // Two 16-bit values, 1 and 1, still fit into the 4-byte field and are stored inline.
    entry(50713, 3, 2, 0x00010001);
    entry(50714, 3, 3, 432);
    entry(50717, 4, 3, 438);
    entry(50719, 4, 2, 450);
    entry(50720, 4, 2, 458);
    entry(50721, 10, 9, 466);
    entry(50727, 5, 3, 538);
    entry(50728, 5, 3, 562);
    entry(50730, 10, 1, 586);
    entry(50731, 5, 1, 594);
    entry(50732, 5, 1, 602);
    entry(50734, 5, 1, 610);
    entry(50738, 5, 1, 618);
    entry(50778, 3, 1, 21);
    entry(50940, 11, 4, 626);
    // A next-directory offset of zero ends the chain.
    put32(f, 0);
    EXPECT_EQ(f.size(), 386u);
    // From here the values must follow in the order and sizes the offsets above state: 6 bytes at
    // 386, then 16 at 392, 24 at 408, and so on. Changing the length of one moves all later
    // offsets.
    for (int i = 0; i < 3; ++i) put16(f, 16);
    // The explicit length keeps the terminating zero, which TIFF counts as part of a string: 15
    // characters and the zero make 16.
    for (char c : std::string_view("Vantorel Studio\0", 16)) f.push_back(std::uint8_t(c));
    for (char c : std::string_view("Vantorel Studio display\0", 24)) f.push_back(std::uint8_t(c));
    for (int i = 0; i < 3; ++i) put16(f, 0);
    for (int i = 0; i < 3; ++i) put32(f, 65535);
    put32(f, 0), put32(f, 0);
    put32(f, 1), put32(f, 1);
    // Colour matrix as signed fractions over 10000, so 17167 means 1.7167. The cast keeps the
    // two's complement bits: -3557 becomes 0xFFFFF21B and is written as 1B F2 FF FF.
    for (std::int32_t n : {17167, -3557, -2534, -6667, 16165, 158, 176, -428, 9421}) {
        put32(f, static_cast<std::uint32_t>(n));
        put32(f, 10000);
    }
    for (int i = 0; i < 12; ++i) put32(f, 1);  // AnalogBalance, AsShotNeutral
    // Baseline exposure of 20000 / 10000 = 2 stops. It makes up for samples stored at a quarter of
    // full scale, where 1.0 is 16384 and not 65535.
    put32(f, 20000), put32(f, 10000);
    put32(f, 1), put32(f, 1);
    put32(f, 0), put32(f, 1);
    put32(f, 1), put32(f, 1);
    put32(f, 0), put32(f, 1);
    // Two points of a tone curve, (0, 0) and (1, 1), which is a straight line. The floats are
    // written by their bit patterns.
    for (float v : {0.0f, 0.0f, 1.0f, 1.0f}) put32(f, std::bit_cast<std::uint32_t>(v));
    EXPECT_EQ(f.size(), 642u);
    put16(f, r), put16(f, g), put16(f, b);
    return f;
}

TEST_F(Formats, DngOfOnePixelIsByteExact) {
    // 1.0 is 16384; 0.5 is linear 0.214041 -> 3507; below 0 is 0; alpha is dropped.
    const std::vector<float> px = {1.0f, 0.5f, -0.25f, 0.3f};
    const auto path = write("one.dng", 1, 1, px, options(ExportFormat::Dng, 16));
    const Bytes got = fixtures::read_file(path);
    // 642 bytes before the strip plus three 16-bit samples. Checked first, so a wrong length is
    // reported on its own before the byte comparison.
    ASSERT_EQ(got.size(), 648u);
    EXPECT_EQ(got, one_pixel_dng(16384, 3507, 0));
}

TEST_F(Formats, DngSamplesSizesAndLibRawReadsIt) {
    const std::uint32_t w = 37, h = 25;  // LibRaw takes nothing below 22 px a side
    std::vector<float> px = pattern(w, h, true);
    px[0] = 0.04045f;  // linear branch: 0.04045 / 12.92 * 16383.75 + 0.5 -> 51
    px[1] = 2.0f;      // linear above 4.0 -> 65535
    px[2] = std::numeric_limits<float>::quiet_NaN();
    const auto path = write("s.dng", w, h, px, options(ExportFormat::Dng, 16));
    Bytes f = fixtures::read_file(path);
    // Samples are packed at 6 bytes a pixel without row padding: 642 + 37 * 25 * 6 = 6192.
    ASSERT_EQ(f.size(), 642u + w * h * 6);
    const auto u16 = [&](std::size_t at) { return std::uint16_t(f[at] | f[at + 1] << 8); };
    EXPECT_EQ(u16(642), 51);
    EXPECT_EQ(u16(644), 65535);
    EXPECT_EQ(u16(646), 0);

    LibRaw raw;
    // LibRaw reads from the given buffer instead of copying it, so f must stay alive and unchanged
    // until raw is done with it.
    ASSERT_EQ(raw.open_buffer(f.data(), f.size()), LIBRAW_SUCCESS);
    ASSERT_EQ(raw.unpack(), LIBRAW_SUCCESS);
    EXPECT_EQ(raw.imgdata.sizes.raw_width, w);
    EXPECT_EQ(raw.imgdata.sizes.raw_height, h);
    EXPECT_EQ(raw.imgdata.idata.colors, 3);
    EXPECT_EQ(raw.imgdata.idata.dng_version, 0x01040000u);
    EXPECT_STREQ(raw.imgdata.idata.software, "Vantorel Studio");
    // LibRaw fills color4_image for pictures with full colour at each pixel, four 16-bit slots
    // apiece; a null pointer here would mean the file was taken for a sensor mosaic.
    ASSERT_NE(raw.imgdata.rawdata.color4_image, nullptr);
    for (std::uint32_t i = 3; i < w * h; ++i) {
        for (int c = 0; c < 3; ++c) {
            ASSERT_EQ(raw.imgdata.rawdata.color4_image[i][c], u16(642 + i * 6 + c * 2)) << i;
        }
    }
    EXPECT_NEAR(raw.imgdata.color.dng_levels.baseline_exposure, 2.0f, 1e-6);
}

TEST_F(Formats, DngRefusesFourGigabytesBeforeWriting) {
    const ExportOptions o = options(ExportFormat::Dng);
    const Profile none;
    struct Case {
        std::uint32_t w, h;
        bool fits;
    };
    // The first case has 4,294,966,656 bytes of samples, 640 below 2^32, and goes over only once
    // the 642 bytes before the strip are added. 65536 * 65536 pixels would wrap to 0 in 32-bit
    // arithmetic. 16384 * 16384 needs about 1.6 GB and fits.
    for (const Case& c : {Case{715'827'776, 1, false}, Case{65536, 65536, false}, Case{16384, 16384, true}}) {
        // The frame has a size but no samples, so the check must decide from width and height
        // alone, and the test needs no gigabytes of memory.
        const auto r = dng_out::check(Job{Frame{c.w, c.h, {}}, o, none, {}});
        ASSERT_EQ(r.has_value(), c.fits) << c.w << " x " << c.h;
        if (!c.fits) {
            EXPECT_EQ(r.error().message(), "io error: DNG pictures must stay under 4 GB. Choose a smaller size.");
        }
    }
}

}  // namespace
}  // namespace vantorel::codecs::export_
