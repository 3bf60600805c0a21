/*
 * Tests the Photoshop reader from the bottom up: unpacking a compressed row, reading one sample,
 * finding the colour profile, then reading a whole composite and decoding a file to a picture. The
 * fixtures turn a description of a document into file bytes, so a test changes a field of the
 * description, or a byte of the result, and checks what the reader makes of it. Composites come
 * back as interleaved RGBA floats with alpha 1, still in the file's own colours; the step to
 * linear Rec.2020 and the reduction in size belong to the still decoder, tested last.
 */
#include "vantorel/codecs/decode/psd_in.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "vantorel/codecs/color/color.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::codecs::psd_in {
namespace {

namespace fx = fixtures;

// A w × h document whose planes hold the given per-channel values (the same at every pixel).
fx::Psd document(std::uint32_t w, std::uint32_t h, int mode, int depth, const std::vector<float>& per_channel) {
    fx::Psd psd;
    psd.width = w;
    psd.height = h;
    psd.mode = mode;
    psd.depth = depth;
    psd.channels = static_cast<int>(per_channel.size());
    // Samples are encoded here at the given depth, one whole plane after another. Changing depth
    // or size on the returned document later leaves the planes as they are.
    for (float v : per_channel) psd.planes.push_back(fx::plane(std::vector<float>(std::size_t{w} * h, v), depth));
    return psd;
}

TEST(PsdUnpackBits, Rows) {
    struct Case {
        fx::Bytes packed;
        std::size_t length;
        fx::Bytes want;
    };
    // A count byte n up to 0x7F copies the next n + 1 bytes, and one above 0x80 repeats the next
    // byte 257 - n times. So 0x00 0x41 gives one 0x41, and 0xFE 0x42 gives three 0x42. 0x80 does
    // nothing and is skipped. The output has exactly the asked length: a run is cut in the middle
    // if need be, and missing bytes are filled with zeros.
    const Case cases[] = {
        {{0x00, 0x41, 0xFE, 0x42}, 4, {0x41, 0x42, 0x42, 0x42}},
        {{0x00, 0x41, 0xFE, 0x42}, 6, {0x41, 0x42, 0x42, 0x42, 0x00, 0x00}},
        {{0x00, 0x41, 0xFE, 0x42}, 2, {0x41, 0x42}},
        {{0x80, 0x01, 0x07, 0x08}, 2, {0x07, 0x08}},
        {{0x03, 0x01, 0x02}, 4, {0x01, 0x02, 0x00, 0x00}},  // literal cut short by the end
        {{0xFD}, 3, {0x00, 0x00, 0x00}},                     // repeat without its byte
        {{}, 2, {0x00, 0x00}},
    };
    for (const auto& c : cases) {
        // The byte already in the buffer must survive, since rows are appended to what is there.
        fx::Bytes out = {0xAA};
        unpack_bits(c.packed, c.length, out);
        fx::Bytes want = {0xAA};
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(out, want);
    }
}

// The arguments after the bytes are pixels per plane, bytes per sample, channel and pixel. Samples
// are big-endian and planar: channel 1, pixel 0 of two 16-bit pixels starts at (1 * 2 + 0) * 2 =
// 4, where 0x80 0x00 reads as 32768. Integer samples are divided by their maximum, so 51 gives
// 0.2, while 32-bit floats pass unchanged, even below 0 or above 1.
TEST(PsdSample, DecodesEachDepth) {
    const fx::Bytes planes8 = {0, 255, 51};
    EXPECT_FLOAT_EQ(sample(planes8, 3, 1, 0, 1), 1.0f);
    EXPECT_FLOAT_EQ(sample(planes8, 3, 1, 0, 2), 0.2f);
    const fx::Bytes planes16 = {0x00, 0x00, 0xFF, 0xFF, 0x80, 0x00, 0x12, 0x34};  // two channels of two pixels
    EXPECT_FLOAT_EQ(sample(planes16, 2, 2, 0, 1), 1.0f);
    EXPECT_FLOAT_EQ(sample(planes16, 2, 2, 1, 0), 32768.0f / 65535.0f);
    const fx::Bytes planes32 = fx::plane({2.5f, -1.0f}, 32);
    EXPECT_FLOAT_EQ(sample(planes32, 2, 4, 0, 0), 2.5f);
    EXPECT_FLOAT_EQ(sample(planes32, 2, 4, 0, 1), -1.0f);
}

TEST(PsdFindIccResource, FirstResource1039OrNone) {
    fx::Psd psd = document(1, 1, 3, 8, {0, 0, 0});
    psd.icc = fx::Bytes{1, 2, 3};
    const fx::Bytes file = fx::psd_bytes(psd);
    const auto composite = read_composite(file);
    ASSERT_TRUE(composite.has_value());
    EXPECT_EQ(composite->icc, (fx::Bytes{1, 2, 3}));

    fx::Psd without = document(1, 1, 3, 8, {0, 0, 0});
    EXPECT_FALSE(read_composite(fx::psd_bytes(without))->icc.has_value());

    fx::Psd broken = document(1, 1, 3, 8, {0, 0, 0});
    broken.icc = fx::Bytes{1, 2, 3};
    broken.broken_block_before_icc = true;
    // A damaged block ends the search for the profile, but the composite is still read; it just
    // has no profile.
    const auto no_profile = read_composite(fx::psd_bytes(broken));
    ASSERT_TRUE(no_profile.has_value());
    EXPECT_FALSE(no_profile->icc.has_value());

    // Signature and id 0x040F, which is 1039, but the data ends before the name and size.
    EXPECT_FALSE(find_icc_resource(fx::Bytes{'8', 'B', 'I', 'M', 0x04, 0x0F}).has_value());
    // The name is a length byte of 1 and an 'x', already an even two bytes, so the size follows
    // without padding.
    const fx::Bytes odd_name = {'8', 'B', 'I', 'M', 0x04, 0x0F, 1, 'x', 0, 0, 0, 2, 9, 8};
    EXPECT_EQ(find_icc_resource(odd_name), (fx::Bytes{9, 8}));
}

TEST(PsdReadComposite, ModesDepthsAndCompression) {
    struct Case {
        std::string name;
        fx::Psd psd;
        std::vector<float> want_rgb;
        bool is_float;
    };
    // The fourth channel is 0 throughout, yet the result must have alpha 1: extra channels of the
    // composite are left out.
    fx::Psd rgb_alpha = document(3, 2, 3, 8, {0.2f, 0.4f, 0.6f, 0.0f});
    fx::Psd grey_psb = document(3, 2, 1, 16, {0.5f});
    // Version 2 is the large-document form, whose packed row lengths take 4 bytes instead of 2.
    grey_psb.version = 2;
    grey_psb.compression = 1;
    // One packed run covers at most 128 bytes, so rows of 200 need more than one.
    fx::Psd rle_rgb = document(200, 3, 3, 8, {1.0f, 0.0f, 0.2f});
    rle_rgb.compression = 1;
    // CMYK is stored inverted, with 1 for no ink: four ones are white, and a black plane of 0
    // gives black whatever the other three hold. Grey is copied to three channels, and 0.5 at 16
    // bits is stored as 32768, hence 32768 / 65535. The 8-bit inputs are whole steps, such as 0.2
    // for 51, so the tight tolerance holds.
    const Case cases[] = {
        {"rgb with alpha channel", rgb_alpha, {0.2f, 0.4f, 0.6f}, false},
        {"16-bit grey psb rle", grey_psb, {32768.0f / 65535.0f, 32768.0f / 65535.0f, 32768.0f / 65535.0f}, false},
        {"rgb rle long rows", rle_rgb, {1.0f, 0.0f, 0.2f}, false},
        {"cmyk white", document(2, 2, 4, 8, {1, 1, 1, 1}), {1, 1, 1}, false},
        {"cmyk black", document(2, 2, 4, 8, {1, 1, 1, 0}), {0, 0, 0}, false},
        {"cmyk cyan", document(2, 2, 4, 16, {0, 1, 1, 1}), {0, 1, 1}, false},
        {"32-bit rgb", document(2, 1, 3, 32, {2.5f, 0.5f, -0.25f}), {2.5f, 0.5f, -0.25f}, true},
    };
    for (const auto& c : cases) {
        const auto composite = read_composite(fx::psd_bytes(c.psd));
        ASSERT_TRUE(composite.has_value()) << c.name << ": " << composite.error().message();
        EXPECT_EQ(composite->width, c.psd.width) << c.name;
        EXPECT_EQ(composite->height, c.psd.height) << c.name;
        EXPECT_EQ(composite->is_float, c.is_float) << c.name;
        ASSERT_EQ(composite->rgba.size(), std::size_t{c.psd.width} * c.psd.height * 4) << c.name;
        for (std::size_t i = 0; i < composite->rgba.size(); i += 4) {
            for (int ch = 0; ch < 3; ++ch) ASSERT_NEAR(composite->rgba[i + ch], c.want_rgb[ch], 1e-6f) << c.name;
            ASSERT_FLOAT_EQ(composite->rgba[i + 3], 1.0f) << c.name;
        }
    }
}

TEST(PsdReadComposite, ShortPackedRowsAreZeroFilled) {
    fx::Psd psd = document(4, 1, 1, 8, {1.0f});
    psd.compression = 1;
    fx::Bytes file = fx::psd_bytes(psd);
    // Replace the one packed row (count 2 bytes, then 5 packed bytes) by a two-byte literal.
    file.erase(file.end() - 5, file.end());
    const std::size_t row_at = file.size();
    file[row_at - 2] = 0;
    file[row_at - 1] = 2;
    // The new row unpacks to a single 255, so pixel 0 is white and pixels 1 to 3 come from the
    // zero fill.
    file.insert(file.end(), {0x00, 0xFF});
    const auto composite = read_composite(file);
    ASSERT_TRUE(composite.has_value());
    EXPECT_FLOAT_EQ(composite->rgba[0], 1.0f);
    EXPECT_FLOAT_EQ(composite->rgba[4], 0.0f);
    EXPECT_FLOAT_EQ(composite->rgba[12], 0.0f);
}

TEST(PsdReadComposite, RefusalsHaveTheirTexts) {
    const std::string damaged_text = "unsupported format: This Photoshop file is damaged";
    struct Case {
        std::string name;
        fx::Bytes file;
        std::string want;
    };
    // Starts from a valid 2 x 2 RGB document, so that a refusal comes from the one change made to
    // it.
    const auto with = [](auto change) {
        fx::Psd psd = document(2, 2, 3, 8, {0, 0, 0});
        change(psd);
        return fx::psd_bytes(psd);
    };
    fx::Bytes full = with([](fx::Psd&) {});
    fx::Bytes cut = full;
    cut.erase(cut.end() - 3, cut.end());
    fx::Bytes wrong_version = full;
    // The version is the big-endian pair after the 4-byte signature, so byte 5 is its low half.
    wrong_version[5] = 3;
    // The order of the checks decides the text. The indexed case has no channels and the bitmap
    // case has depth 1, yet both name the colour mode, so the mode is judged first. The pixel
    // budget case still carries the planes of a 2 x 2 picture, so its size must be refused before
    // the missing data is noticed.
    const Case cases[] = {
        {"lab", with([](fx::Psd& p) { p.mode = 9; }), "unsupported format: Photoshop color mode 9 (Grayscale, RGB and CMYK open)"},
        {"indexed", with([](fx::Psd& p) { p.mode = 2; p.channels = 0; }), "unsupported format: Photoshop color mode 2 (Grayscale, RGB and CMYK open)"},
        {"bitmap", with([](fx::Psd& p) { p.mode = 0; p.depth = 1; }), "unsupported format: Photoshop color mode 0 (Grayscale, RGB and CMYK open)"},
        {"zip", with([](fx::Psd& p) { p.compression = 2; }), "unsupported format: ZIP-compressed Photoshop composite"},
        {"zip with prediction", with([](fx::Psd& p) { p.compression = 3; }), "unsupported format: ZIP-compressed Photoshop composite"},
        {"cut inside the composite", cut, damaged_text},
        {"too few channels", with([](fx::Psd& p) { p.channels = 2; p.planes.pop_back(); }), damaged_text},
        {"depth 1 rgb", with([](fx::Psd& p) { p.depth = 1; }), damaged_text},
        {"zero width", with([](fx::Psd& p) { p.width = 0; }), damaged_text},
        {"wider than PSD allows", with([](fx::Psd& p) { p.width = 30001; p.height = 1; }), damaged_text},
        {"version 3", wrong_version, damaged_text},
        {"short file", fx::Bytes{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0}, damaged_text},
        {"wrong signature", fx::Bytes(40, 0), damaged_text},
        {"beyond the pixel budget", with([](fx::Psd& p) { p.version = 2; p.width = 100000; p.height = 100000; }),
         "unsupported format: a picture of 100000 x 100000 pixels is larger than the decode limit of 400 megapixels"},
    };
    for (const auto& c : cases) {
        const auto composite = read_composite(c.file);
        ASSERT_FALSE(composite.has_value()) << c.name;
        EXPECT_EQ(composite.error().message(), c.want) << c.name;
    }
}

TEST(PsdDecodeStill, ColourStepAndReduction) {
    testing::TempDir dir;
    fx::Psd psd = document(40, 20, 3, 16, {1.0f, 0.0f, 0.0f});
    psd.icc = fx::icc_profile(fx::Profile::DisplayP3);
    fx::write_file(dir / "p3.psd", fx::psd_bytes(psd));
    const auto p = decode_still(dir / "p3.psd", 10);
    ASSERT_TRUE(p.has_value()) << p.error().message();
    EXPECT_EQ(p->width, 10u);
    EXPECT_EQ(p->height, 5u);
    EXPECT_EQ(p->source_width, 40u);
    EXPECT_EQ(p->source_height, 20u);
    EXPECT_FALSE(p->hdr);
    // Full red in Display P3 expressed in Rec.2020: about 0.754 red with a little green. Without
    // the embedded profile it would be read as other primaries.
    EXPECT_NEAR(p->pixels[0], 0.7538f, 0.003f);
    EXPECT_NEAR(p->pixels[1], 0.0457f, 0.003f);

    fx::write_file(dir / "float.psd", fx::psd_bytes(document(2, 2, 1, 32, {3.0f})));
    const auto f = decode_still(dir / "float.psd");
    ASSERT_TRUE(f.has_value());
    // 32-bit samples make the picture hdr, and the value of 3 must come through without a clamp.
    EXPECT_TRUE(f->hdr);
    EXPECT_NEAR(f->pixels[0], 3.0f, 1e-5f);
}

}  // namespace
}  // namespace vantorel::codecs::psd_in
