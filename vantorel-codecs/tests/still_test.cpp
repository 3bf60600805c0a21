/*
 * Checks that still pictures of many formats decode to linear Rec.2020 floats with the right size,
 * alpha, HDR flag, colour profile and orientation. Test pictures are made by the fixture writers,
 * decoded from a temporary folder, and compared with values worked out from the source samples.
 * Two tables of writers, one by format and one by profile support, are shared between the plain
 * decoding tests and the test of kept 8-bit samples. Further tests cover reduction, choice of
 * decoder by content, error kinds, the conversion step by itself, and decoding from several
 * threads at once.
 */
#include "vantorel/codecs/decode/still.hpp"

#include <cmath>
#include <atomic>
#include <functional>
#include <thread>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "vantorel/codecs/color/color.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::codecs {
namespace {

namespace fx = fixtures;
using Writer = std::function<void(const std::filesystem::path&, const fx::Image&)>;

// Linear Rec.2020 of a source sample: sRGB-decoded unless the samples are linear floats.
color::Rgb expected_rgb(const fx::Image& img, std::uint32_t x, std::uint32_t y, bool linear_floats) {
    float v[3];
    for (int c = 0; c < 3; ++c) {
        // Grey pictures, with or without alpha, have one colour sample, which is used for red,
        // green and blue alike.
        const float s = img.at(x, y, img.channels <= 2 ? 0 : c);
        v[c] = linear_floats ? s : color::srgb_decode(s);
    }
    // The change of primaries is a matrix on linear light, so it has to come after the sRGB curve
    // is undone.
    return color::apply(color::kBt709ToRec2020, v[0], v[1], v[2]);
}

// The size and buffer checks are fatal because the loops below index by the source picture's size.
// A fatal assertion leaves only this function; the calling test goes on to its next case.
void expect_matches(const Picture& p, const fx::Image& img, float tolerance, bool linear_floats, const std::string& name) {
    ASSERT_EQ(p.width, img.width) << name;
    ASSERT_EQ(p.height, img.height) << name;
    ASSERT_EQ(p.pixels.size(), std::size_t{img.width} * img.height * 4) << name;
    EXPECT_EQ(p.source_width, img.width) << name;
    EXPECT_EQ(p.source_height, img.height) << name;
    for (std::uint32_t y = 0; y < img.height; ++y) {
        for (std::uint32_t x = 0; x < img.width; ++x) {
            const auto want = expected_rgb(img, x, y, linear_floats);
            const float* px = p.pixels.data() + (std::size_t{y} * img.width + x) * 4;
            // Two channels mean grey with alpha and four mean RGB with alpha, and the alpha is the
            // last of them. Without alpha the decoder must supply 1. Alpha is compared as stored,
            // since no colour curve applies to it.
            const float alpha = img.channels == 2 || img.channels == 4 ? img.at(x, y, img.channels - 1) : 1.0f;
            ASSERT_NEAR(px[3], alpha, 1e-6f) << name << " alpha at " << x << "," << y;
            // Encoders may drop the colour of fully transparent pixels.
            if (alpha == 0.0f) continue;
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(px[c], want[c], tolerance) << name << " at " << x << "," << y << " c" << c;
        }
    }
}

// One picture together with the way to write it and what decoding may do to it. Cases of the same
// format share a file name, so a case has to be written and decoded before the next one overwrites
// it. The tolerance is in linear Rec.2020 units, not in stored sample steps.
struct FormatCase {
    std::string name;
    std::string file;
    fx::Image image;
    Writer write;
    float tolerance;
    bool hdr;
};

std::vector<FormatCase> format_cases() {
    using fx::pattern;
    const auto png = [](const auto& p, const fx::Image& i) { fx::write_png(p, i); };
    // The options are captured by value because the inner function is stored in the table and runs
    // after this call has returned.
    const auto tiff = [](fx::TiffOptions o) { return [o](const auto& p, const fx::Image& i) { fx::write_tiff(p, i, {}, o); }; };
    const auto jxl = [](const auto& p, const fx::Image& i) { fx::write_jxl(p, i); };
    // Sizes are chosen to reach uneven layouts. TIFF tile sides are multiples of 16, so 20 x 17
    // leaves partly filled tiles at the edges; 9 x 9 goes one pixel past the 8 x 8 unit of PNG
    // interlacing; and 11 rows give all four passes of an interlaced GIF some lines. JPEG loses
    // detail, so its tolerances are far wider than the 1e-5 of the lossless PNG, TIFF, WebP, GIF
    // and BMP cases.
    return {
        {"jpeg grey 8-bit", "a.jpg", pattern(8, 8, 1, 8), [](const auto& p, const auto& i) { fx::write_jpeg(p, i); }, 0.02f, false},
        {"jpeg rgb 8-bit", "a.jpg", fx::solid(16, 16, {0.2f, 0.6f, 0.9f}), [](const auto& p, const auto& i) { fx::write_jpeg(p, i); }, 0.01f, false},
        {"png grey 8-bit", "a.png", pattern(5, 3, 1, 8), png, 1e-5f, false},
        {"png grey alpha 8-bit", "a.png", pattern(5, 3, 2, 8), png, 1e-5f, false},
        {"png rgb 8-bit", "a.png", pattern(5, 3, 3, 8), png, 1e-5f, false},
        {"png rgba 8-bit", "a.png", pattern(5, 3, 4, 8), png, 1e-5f, false},
        {"png grey 16-bit", "a.png", pattern(5, 3, 1, 16), png, 1e-5f, false},
        {"png rgba 16-bit", "a.png", pattern(5, 3, 4, 16), png, 1e-5f, false},
        {"png rgb 16-bit interlaced", "a.png", pattern(9, 9, 3, 16),
         [](const auto& p, const auto& i) { fx::write_png(p, i, {}, true); }, 1e-5f, false},
        {"tiff rgb 8-bit", "a.tif", pattern(5, 3, 3, 8), tiff({}), 1e-5f, false},
        {"tiff grey 16-bit", "a.tif", pattern(5, 3, 1, 16), tiff({}), 1e-5f, false},
        {"tiff rgba 16-bit big-endian", "a.tif", pattern(5, 3, 4, 16), tiff({.big_endian = true}), 1e-5f, false},
        {"tiff rgb 8-bit planes deflate", "a.tif", pattern(5, 3, 3, 8), tiff({.separate_planes = true, .deflate = true}), 1e-5f, false},
        {"tiff rgb float", "a.tif", pattern(5, 3, 3, 32), tiff({}), 1e-5f, true},
        {"tiff rgba float tiled", "a.tif", pattern(20, 17, 4, 32), tiff({.tiled = true}), 1e-5f, true},
        {"webp rgb", "a.webp", pattern(5, 3, 3, 8), [](const auto& p, const auto& i) { fx::write_webp(p, i); }, 1e-5f, false},
        {"webp rgba", "a.webp", pattern(5, 3, 4, 8), [](const auto& p, const auto& i) { fx::write_webp(p, i); }, 1e-5f, false},
        {"gif rgb", "a.gif", pattern(4, 3, 3, 8), [](const auto& p, const auto& i) { fx::write_gif(p, i); }, 1e-5f, false},
        {"gif with transparency", "a.gif", [] {
             fx::Image i = pattern(5, 4, 4, 8);
             // GIF can mark a pixel only as fully transparent or opaque, so the pattern's alpha is
             // forced to 0 or 1. Starting at index 3 and stepping by 4 visits the alpha samples,
             // and pixels 0, 3, 6 and so on become transparent.
             for (std::size_t k = 3; k < i.values.size(); k += 4) i.values[k] = (k / 4) % 3 == 0 ? 0.0f : 1.0f;
             return i;
         }(), [](const auto& p, const auto& i) { fx::write_gif(p, i); }, 1e-5f, false},
        {"gif interlaced", "a.gif", pattern(3, 11, 3, 8), [](const auto& p, const auto& i) { fx::write_gif(p, i, true); }, 1e-5f, false},
        {"bmp rgb", "a.bmp", pattern(5, 3, 3, 8), [](const auto& p, const auto& i) { fx::write_bmp(p, i); }, 1e-5f, false},
        {"bmp rgba", "a.bmp", pattern(5, 3, 4, 8), [](const auto& p, const auto& i) { fx::write_bmp(p, i); }, 1e-5f, false},
        {"jxl rgb 8-bit", "a.jxl", pattern(5, 3, 3, 8), jxl, 1e-3f, false},
        {"jxl rgba 16-bit", "a.jxl", pattern(5, 3, 4, 16), jxl, 1e-3f, false},
        {"jxl grey alpha 16-bit", "a.jxl", pattern(5, 3, 2, 16), jxl, 1e-3f, false},
        // libjxl 0.7 writes lossless 32-bit floats wrongly, so the float case is a lossy one.
        {"jxl rgb float", "a.jxl", fx::solid(8, 8, {0.2f, 0.5f, 0.8f}, 32),
         [](const auto& p, const auto& i) { fx::write_jxl(p, i, 1, false); }, 0.01f, false},
    };
}

TEST(DecodeStill, EveryFormatOpensAsLinearRec2020) {
    testing::TempDir dir;
    for (const auto& c : format_cases()) {
        const auto path = dir / c.file;
        // The file is rewritten for each case, and the decode must follow at once while it still
        // holds this case's picture.
        c.write(path, c.image);
        const auto p = decode_still(path);
        ASSERT_TRUE(p.has_value()) << c.name << ": " << p.error().message();
        EXPECT_EQ(p->hdr, c.hdr) << c.name;
        EXPECT_TRUE(p->camera.empty());
        EXPECT_FALSE(p->as_shot_kelvin.has_value());
        // JPEG XL arrives linear from the decoder; float TIFFs are linear samples.
        const bool linear = c.image.bits == 32 && c.file != "a.jxl";
        expect_matches(*p, c.image, c.tolerance, linear, c.name);
    }
}

TEST(DecodeStill, FloatTiffKeepsValuesAboveOne) {
    testing::TempDir dir;
    fx::write_tiff(dir / "hdr.tif", fx::solid(2, 2, {2.5f, 2.5f, 2.5f}, 32));
    const auto p = decode_still(dir / "hdr.tif");
    ASSERT_TRUE(p.has_value());
    EXPECT_TRUE(p->hdr);
    // The three primaries' weights add up to 1 for each output channel, so a grey of 2.5 stays 2.5
    // after the matrix. A clamp to 1 anywhere on the way would show here.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p->pixels[c], 2.5f, 1e-5f);
}

// Pure Display P3 red lies slightly outside Rec.2020, which is why its blue part is below zero.
// The decoder must keep the negative value and not clip it.
constexpr color::Rgb kP3RedInRec2020 = {0.7538f, 0.0457f, -0.0012f};
// Pure red picks out the first column of the BT.709 to Rec.2020 matrix. Its red part, 0.627, is
// far enough from the 0.754 of P3 red that no tolerance used here can confuse the two.
constexpr color::Rgb kSrgbRedInRec2020 = {0.6274039f, 0.0690973f, 0.0163914f};

// A writer that also takes the extras, such as a colour profile, so that one source picture can be
// stored with different profiles in each format.
struct ProfileCase {
    std::string name;
    std::string file;
    float tolerance;
    std::function<void(const std::filesystem::path&, const fx::Image&, const fx::Extras&)> write;
};

// The 16-bit writers take the picture by value so that they can change its bit depth without
// touching the caller's copy, which later cases still use. The source pictures given to this table
// have three channels.
std::vector<ProfileCase> profile_cases() {
    return {
        {"jpeg", "p.jpg", 0.01f, [](const auto& p, const auto& i, const auto& e) { fx::write_jpeg(p, i, e); }},
        {"png", "p.png", 0.003f, [](const auto& p, const auto& i, const auto& e) { fx::write_png(p, i, e); }},
        {"tiff", "p.tif", 0.003f, [](const auto& p, const auto& i, const auto& e) { fx::write_tiff(p, i, e); }},
        {"webp", "p.webp", 0.003f, [](const auto& p, const auto& i, const auto& e) { fx::write_webp(p, i, e); }},
        {"png 16-bit", "p16.png", 0.003f, [](const auto& p, fx::Image i, const auto& e) { i.bits = 16; fx::write_png(p, i, e); }},
        {"tiff 16-bit", "p16.tif", 0.003f, [](const auto& p, fx::Image i, const auto& e) { i.bits = 16; fx::write_tiff(p, i, e); }},
        {"tiff rgba 8-bit", "pa.tif", 0.003f,
         [](const auto& p, fx::Image i, const auto& e) {
             // This rebuilds the RGB samples with an opaque alpha after each triple, so that a
             // profile is also tried on four-channel data. The step of 3 relies on the source
             // having exactly three channels.
             fx::Image rgba{i.width, i.height, 4, 8, {}};
             for (std::size_t k = 0; k < i.values.size(); k += 3) rgba.values.insert(rgba.values.end(), {i.values[k], i.values[k + 1], i.values[k + 2], 1.0f});
             fx::write_tiff(p, rgba, e);
         }},
        {"jxl", "p.jxl", 0.003f, [](const auto& p, const auto& i, const auto& e) { fx::write_jxl(p, i, 1, true, e.icc); }},
    };
}

// Looks at the first pixel alone, which is enough because the pictures passed in are of one colour
// throughout.
void expect_colour(const Picture& p, const color::Rgb& want, float tolerance, const std::string& name) {
    ASSERT_GE(p.pixels.size(), 4u);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p.pixels[c], want[c], tolerance) << name << " c" << c;
}

TEST(DecodeStill, EmbeddedDisplayP3ProfileIsHonoured) {
    testing::TempDir dir;
    const fx::Image red = fx::solid(16, 16, {1.0f, 0.0f, 0.0f});
    for (const auto& c : profile_cases()) {
        c.write(dir / c.file, red, {.icc = fx::icc_profile(fx::Profile::DisplayP3)});
        const auto with = decode_still(dir / c.file);
        ASSERT_TRUE(with.has_value()) << c.name << ": " << with.error().message();
        expect_colour(*with, kP3RedInRec2020, c.tolerance, c.name + " with profile");

        // The same path is written again without the profile. Getting the plain sRGB result now
        // shows that the first colour came from the embedded profile and not from a default.
        c.write(dir / c.file, red, {});
        const auto without = decode_still(dir / c.file);
        ASSERT_TRUE(without.has_value()) << c.name;
        expect_colour(*without, kSrgbRedInRec2020, c.tolerance, c.name + " without profile");
    }
}

// Kept bytes stand for exactly the float picture decode_still makes; only 8-bit samples with a
// table-and-matrix colour step are kept.
TEST(DecodeStill, KeptEightBitSamplesDecodeToTheFloatPicture) {
    testing::TempDir dir;
    // Decodes one file both ways and compares the outcomes. Kept samples and float pixels exclude
    // each other: if the 8-bit form is present, pixels must be empty. After decode_encoded8 the
    // kept form must be gone and the whole Picture equal to the float one, with no tolerance. When
    // nothing was kept, the call must leave the picture as it is, since the same equality is then
    // checked.
    const auto check = [&](const std::filesystem::path& path, bool want_kept, const std::string& name) {
        const auto floats = decode_still(path);
        auto kept = decode_still_keeping_8bit(path);
        ASSERT_TRUE(floats.has_value() && kept.has_value()) << name;
        ASSERT_EQ(kept->encoded8.has_value(), want_kept) << name;
        EXPECT_EQ(kept->pixels.empty(), want_kept) << name;
        kept->decode_encoded8();
        EXPECT_FALSE(kept->encoded8.has_value()) << name;
        EXPECT_EQ(*kept, *floats) << name;
    };
    for (const auto& c : format_cases()) {
        c.write(dir / c.file, c.image);
        // The expectation follows the source bit depth, so 16-bit and float cases must come back
        // as floats, and so must 8-bit JPEG XL.
        check(dir / c.file, c.image.bits == 8 && c.file != "a.jxl", c.name);
    }
    const fx::Image colour = fx::pattern(9, 7, 3, 8);
    const std::pair<std::string, fx::Bytes> profiles[] = {
        {"display p3", fx::icc_profile(fx::Profile::DisplayP3)},
        {"srgb", fx::icc_profile(fx::Profile::Srgb)},
        {"grey profile", fx::icc_profile(fx::Profile::Grey)},
        {"garbage", fx::Bytes(200, 0x5A)},
    };
    for (const auto& c : profile_cases()) {
        for (const auto& [name, icc] : profiles) {
            if (c.name != "jpeg" && (name == "grey profile" || name == "garbage")) continue;  // PNG refuses them
            c.write(dir / c.file, colour, {.icc = icc});
            // JPEG XL has its own decoder, which gives floats.
            const bool eight_bit = c.name.find("16-bit") == std::string::npos && c.name != "jxl";
            // Display P3 and sRGB profiles consist of curves and a matrix, so they count as a
            // table-and-matrix step. The grey and garbage profiles do not, and 8-bit JPEGs
            // carrying them must come back as floats.
            const bool shaper = name == "display p3" || name == "srgb";
            check(dir / c.file, eight_bit && shaper, c.name + " " + name);
        }
    }
    // Turned upright like the float picture.
    fx::write_jpeg(dir / "turned.jpg", fx::pattern(6, 4, 3, 8), {.icc = std::nullopt, .orientation = 6});
    check(dir / "turned.jpg", true, "orientation 6");
}

TEST(DecodeStill, CmykJpegIsConvertedFromInvertedInk) {
    testing::TempDir dir;
    struct Case {
        std::vector<std::uint8_t> cmyk;
        color::Rgb want;
    };
    // The stored values are inverted, so 255 means no ink and 0 means full ink. Full black ink
    // gives black even with no coloured ink. Full cyan takes away red and leaves green and blue at
    // 1, and this BT.709 colour is then moved to Rec.2020.
    const Case cases[] = {
        {{255, 255, 255, 255}, {1, 1, 1}},  // no ink
        {{255, 255, 255, 0}, {0, 0, 0}},    // full black
        {{0, 255, 255, 255}, color::apply(color::kBt709ToRec2020, 0, 1, 1)},  // full cyan
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes;
        // Repeating one pixel 64 times fills the 8 x 8 picture, and a flat block loses very little
        // in JPEG coding.
        for (int i = 0; i < 64; ++i) bytes.insert(bytes.end(), c.cmyk.begin(), c.cmyk.end());
        fx::write_cmyk_jpeg(dir / "cmyk.jpg", 8, 8, bytes);
        const auto p = decode_still(dir / "cmyk.jpg");
        ASSERT_TRUE(p.has_value()) << p.error().message();
        expect_colour(*p, c.want, 0.01f, "cmyk");
    }
}

TEST(DecodeStill, UnusableProfilesFallBackToSrgb) {
    testing::TempDir dir;
    const fx::Image colour = fx::solid(16, 16, {0.3f, 0.5f, 0.8f});
    // The reference is the same picture stored as JPEG without a profile. Coding losses are then
    // the same on both sides, which allows the tight 1e-5 below in place of a JPEG tolerance.
    const auto reference = [&] {
        fx::write_jpeg(dir / "plain.jpg", colour);
        return decode_still(dir / "plain.jpg").value();
    }();
    // One profile is well formed but describes grey, so it does not fit RGB samples; the other is
    // no profile at all. Either way the decode must succeed and treat the samples as sRGB.
    const std::vector<std::pair<std::string, fx::Bytes>> profiles = {
        {"grey profile", fx::icc_profile(fx::Profile::Grey)},
        {"garbage", fx::Bytes(200, 0x5A)},
    };
    for (const auto& [name, icc] : profiles) {
        fx::write_jpeg(dir / "odd.jpg", colour, {.icc = icc});
        const auto p = decode_still(dir / "odd.jpg");
        ASSERT_TRUE(p.has_value()) << name;
        ASSERT_EQ(p->pixels.size(), reference.pixels.size()) << name;
        for (std::size_t i = 0; i < p->pixels.size(); ++i) ASSERT_NEAR(p->pixels[i], reference.pixels[i], 1e-5f) << name;
    }
}

TEST(DecodeStill, FloatSamplesTakeOnlyTheProfilePrimaries) {
    testing::TempDir dir;
    // sRGB's curves are not linear; for float samples they are replaced by linear ones.
    fx::write_tiff(dir / "srgb.tif", fx::solid(2, 2, {2.5f, 0.25f, 0.25f}, 32), {.icc = fx::icc_profile(fx::Profile::Srgb)});
    const auto srgb = decode_still(dir / "srgb.tif");
    ASSERT_TRUE(srgb.has_value());
    EXPECT_TRUE(srgb->hdr);
    // If the profile's curve were applied, 0.25 would drop to about 0.05, far beyond the
    // tolerance. The 2.5 also checks that the profile path does not clip values above 1.
    expect_colour(*srgb, color::apply(color::kBt709ToRec2020, 2.5f, 0.25f, 0.25f), 0.003f, "float with sRGB profile");

    fx::write_tiff(dir / "p3.tif", fx::solid(2, 2, {1.0f, 0.0f, 0.0f}, 32), {.icc = fx::icc_profile(fx::Profile::DisplayP3)});
    const auto p3 = decode_still(dir / "p3.tif");
    ASSERT_TRUE(p3.has_value());
    // The primaries of the profile still count: without them, red would come out as the sRGB red,
    // 0.627 in place of 0.754.
    expect_colour(*p3, kP3RedInRec2020, 0.004f, "float with P3 profile");
}

// A 16 × 8 picture, left half red and right half blue, stored with an orientation.
struct OrientationCase {
    std::string name;
    std::string file;
    int orientation;
    // The size after turning. Orientations 5, 6 and 8 swap the sides, so 16 x 8 becomes 8 x 16,
    // while 1, 2 and 3 keep them.
    std::uint32_t want_w, want_h;
    // Where red lands in the upright picture: probe positions and whether each is red.
    std::vector<std::tuple<std::uint32_t, std::uint32_t, bool>> probes;
};

TEST(DecodeStill, ExifOrientationTurnsPicturesUpright) {
    testing::TempDir dir;
    fx::Image halves{16, 8, 3, 8, {}};
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 16; ++x) {
            const bool left = x < 8;
            halves.values.insert(halves.values.end(), {left ? 1.0f : 0.0f, 0.0f, left ? 0.0f : 1.0f});
        }
    }
    const std::vector<std::pair<std::string, std::function<void(const std::filesystem::path&, int)>>> writers = {
        {"j.jpg", [&](const auto& p, int o) { fx::write_jpeg(p, halves, {.icc = std::nullopt, .orientation = o}); }},
        {"p.png", [&](const auto& p, int o) { fx::write_png(p, halves, {.icc = std::nullopt, .orientation = o}); }},
        {"t.tif", [&](const auto& p, int o) { fx::write_tiff(p, halves, {.icc = std::nullopt, .orientation = o}); }},
        {"w.webp", [&](const auto& p, int o) { fx::write_webp(p, halves, {.icc = std::nullopt, .orientation = o}); }},
        {"x.jxl", [&](const auto& p, int o) { fx::write_jxl(p, halves, o); }},
    };
    // For orientation 6 the stored left edge becomes the top, so red fills rows 0 to 7: the probe
    // at (1, 1) is red and the one at (6, 14) blue. Orientation 8 puts the left edge at the bottom
    // and reverses both. The probes lie well away from the line between the halves, where lossy
    // coding could mix the colours.
    const OrientationCase cases[] = {
        {"upright", "", 1, 16, 8, {{1, 1, true}, {14, 6, false}}},
        {"mirrored", "", 2, 16, 8, {{1, 1, false}, {14, 6, true}}},
        {"rotated 180", "", 3, 16, 8, {{1, 1, false}, {14, 6, true}}},
        {"rotated 90 clockwise", "", 6, 8, 16, {{1, 1, true}, {6, 14, false}}},
        {"rotated 90 counter-clockwise", "", 8, 8, 16, {{1, 1, false}, {6, 14, true}}},
        {"transposed", "", 5, 8, 16, {{1, 1, true}, {6, 14, false}}},
    };
    for (const auto& [file, write] : writers) {
        for (const auto& c : cases) {
            write(dir / file, c.orientation);
            const auto p = decode_still(dir / file);
            ASSERT_TRUE(p.has_value()) << file << " " << c.name << ": " << p.error().message();
            EXPECT_EQ(p->width, c.want_w) << file << " " << c.name;
            EXPECT_EQ(p->height, c.want_h) << file << " " << c.name;
            EXPECT_EQ(p->source_width, c.want_w) << file << " " << c.name;
            EXPECT_EQ(p->source_height, c.want_h) << file << " " << c.name;
            for (const auto& [x, y, red] : c.probes) {
                const float* px = p->pixels.data() + (std::size_t{y} * p->width + x) * 4;
                // The red channel alone separates the halves. BT.709 red gives 0.627 there, while
                // BT.709 blue gives 0.0433, the blue primary's share of Rec.2020 red, and not 0.
                EXPECT_NEAR(px[0], red ? kSrgbRedInRec2020[0] : 0.0433131f, 0.02f) << file << " " << c.name << " " << x << "," << y;
            }
        }
    }
}

TEST(DecodeStill, MaximumSideReducesAndKeepsTheFullSize) {
    testing::TempDir dir;
    fx::write_jpeg(dir / "big.jpg", fx::solid(6000, 4000, {0.5f, 0.5f, 0.5f}), {}, 80);
    // The short side is 4000 * 2560 / 6000 = 1706.67, which becomes 1707. The source size still
    // reports the full picture, so a caller can tell that it was reduced.
    const auto p = decode_still(dir / "big.jpg", 2560);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->width, 2560u);
    EXPECT_EQ(p->height, 1707u);
    EXPECT_EQ(p->source_width, 6000u);
    EXPECT_EQ(p->source_height, 4000u);
    EXPECT_NEAR(p->pixels[0], color::srgb_decode(0.5f), 0.01f);

    fx::write_jpeg(dir / "portrait.jpg", fx::solid(600, 400, {0.5f, 0.5f, 0.5f}), {.icc = std::nullopt, .orientation = 6}, 80);
    // The stored 600 x 400 picture is upright at 400 x 600, so a limit of 300 gives 200 x 300. The
    // source size is the upright one too, so both pairs describe the same shape.
    const auto turned = decode_still(dir / "portrait.jpg", 300);
    ASSERT_TRUE(turned.has_value());
    EXPECT_EQ(turned->width, 200u);
    EXPECT_EQ(turned->height, 300u);
    EXPECT_EQ(turned->source_width, 400u);
    EXPECT_EQ(turned->source_height, 600u);
}

TEST(DecodeStill, ReductionAveragesStoredValuesBeforeTheColourStep) {
    testing::TempDir dir;
    // Two dark columns beside two bright ones: reducing 4 x 2 to 2 x 1 averages blocks of equal
    // samples, so the results must be pure black and white. Index 4 below is the red of the second
    // pixel.
    fx::Image img{4, 2, 1, 8, {0, 0, 1, 1, 0, 0, 1, 1}};
    for (const char* name : {"r.png", "r.tif", "r.jxl"}) {
        if (std::string(name) == "r.png") fx::write_png(dir / name, img);
        else if (std::string(name) == "r.tif") fx::write_tiff(dir / name, img);
        else fx::write_jxl(dir / name, img);
        const auto p = decode_still(dir / name, 2);
        ASSERT_TRUE(p.has_value()) << name;
        EXPECT_EQ(p->width, 2u) << name;
        EXPECT_EQ(p->height, 1u) << name;
        EXPECT_NEAR(p->pixels[0], 0.0f, 1e-3f) << name;
        EXPECT_NEAR(p->pixels[4], 1.0f, 1e-3f) << name;
    }
    // A grey between black and white averaged before decoding lands on the decoded mean of the codes.
    fx::Image checker{2, 2, 1, 8, {0, 1, 1, 0}};
    fx::write_png(dir / "c.png", checker);
    const auto p = decode_still(dir / "c.png", 1);
    ASSERT_TRUE(p.has_value());
    // The codes 0, 255, 255 and 0 have the mean 127.5, rounded to 128, which decodes to about
    // 0.216. Averaging after decoding would give 0.5 instead. The tolerance is fine enough to tell
    // 128 from an unrounded 127.5.
    EXPECT_NEAR(p->pixels[0], color::srgb_decode(128.0f / 255.0f), 1e-5f);
}

TEST(DecodeStill, HeadChoosesTheDecoder) {
    testing::TempDir dir;
    // PNG content under a .jpg name must open, because the first bytes decide and not the
    // extension.
    fx::write_png(dir / "real-png.jpg", fx::pattern(3, 2, 3, 8));
    EXPECT_TRUE(decode_still(dir / "real-png.jpg").has_value());

    const std::string heic_text = "unsupported format: HEIC/AVIF pictures open on macOS only in this build";
    // ISO media files start with a 4-byte box size followed by "ftyp" and a brand. The stated size
    // of 24 is more than the 16 bytes written, so the answer has to come from the head alone. An
    // MP4 brand leads to the same message as HEIC and AVIF.
    fx::Bytes heic = {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0};
    fx::write_file(dir / "photo.jpg", heic);
    EXPECT_EQ(decode_still(dir / "photo.jpg").error().message(), heic_text);
    fx::Bytes mp4 = {0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0};
    fx::write_file(dir / "clip.mp4", mp4);
    EXPECT_EQ(decode_still(dir / "clip.mp4").error().message(), heic_text);
    fx::write_file(dir / "a.avif", {0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'});
    EXPECT_EQ(decode_still(dir / "a.avif").error().message(), heic_text);
}

TEST(DecodeStill, FailuresHaveTheirKinds) {
    testing::TempDir dir;
    fx::write_file(dir / "empty.jpg", {});
    // 0x89 is the first byte of the PNG signature, so this file stops inside the signature and
    // must be refused like any other unreadable picture.
    fx::write_file(dir / "one.png", {0x89});
    fx::write_file(dir / "noise.xyz", fx::Bytes(100, 0x42));
    fx::write_file(dir / "noise.png", fx::Bytes(100, 0x42));
    // FF 0A opens a bare JPEG XL codestream, so this file gets as far as that decoder and fails
    // there. Its errors are of the Unsupported kind, unlike the Image errors of the other damaged
    // files.
    fx::write_file(dir / "bad.jxl", {0xFF, 0x0A, 1, 2, 3});
    struct Case {
        std::string file;
        CodecError::Kind kind;
    };
    const Case cases[] = {
        {"missing.jpg", CodecError::Kind::Io}, {"empty.jpg", CodecError::Kind::Image},
        {"one.png", CodecError::Kind::Image},  {"noise.xyz", CodecError::Kind::Image},
        {"noise.png", CodecError::Kind::Image}, {"bad.jxl", CodecError::Kind::Unsupported},
    };
    for (const auto& c : cases) {
        const auto p = decode_still(dir / c.file);
        ASSERT_FALSE(p.has_value()) << c.file;
        EXPECT_EQ(p.error().kind(), c.kind) << c.file << ": " << p.error().message();
    }
    EXPECT_EQ(decode_still(dir / "missing.jpg").error().message(), "io error: No such file or directory");
    EXPECT_TRUE(decode_still(dir / "bad.jxl").error().message().starts_with("unsupported format: JPEG XL: "));
    // A folder given as a picture must be reported as a read failure, not as a damaged image.
    EXPECT_EQ(decode_still(dir.path()).error().kind(), CodecError::Kind::Io);
}

TEST(DecodeStill, JpegXlIsNeverHdrAndGreyKeepsItsAlpha) {
    testing::TempDir dir;
    fx::write_jxl(dir / "bright.jxl", fx::solid(8, 8, {1.0f, 1.0f, 1.0f}, 32), 1, false);
    const auto bright = decode_still(dir / "bright.jxl");
    ASSERT_TRUE(bright.has_value());
    EXPECT_FALSE(bright->hdr);

    // Two channels are grey and alpha. The grey 0.5 is decoded to about 0.214 and repeated in all
    // three colours, while the alpha of 0.25 must pass through unchanged.
    fx::write_jxl(dir / "grey.jxl", fx::solid(3, 3, {0.5f, 0.25f}, 16));
    const auto grey = decode_still(dir / "grey.jxl");
    ASSERT_TRUE(grey.has_value());
    EXPECT_NEAR(grey->pixels[0], grey->pixels[1], 1e-5f);
    EXPECT_NEAR(grey->pixels[1], grey->pixels[2], 1e-5f);
    EXPECT_NEAR(grey->pixels[0], color::srgb_decode(0.5f), 1e-3f);
    EXPECT_NEAR(grey->pixels[3], 0.25f, 1e-4f);

    // Lossy (XYB) pictures are converted by the decoder itself.
    fx::write_jxl(dir / "lossy.jxl", fx::solid(32, 32, {0.5f, 0.5f, 0.5f}, 8), 1, false);
    const auto lossy = decode_still(dir / "lossy.jxl");
    ASSERT_TRUE(lossy.has_value()) << lossy.error().message();
    EXPECT_NEAR(lossy->pixels[0], color::srgb_decode(0.5f), 0.01f);
}

TEST(StillToWorkingSpace, BuiltInConversionDecodesSrgbOrTakesLinearFloats) {
    // The second pixel lies outside 0 to 1 on purpose. The curve is expected to mirror for
    // negative input, so -0.5 gives minus the decoded 0.5, and to continue above 1 for 1.5, with
    // no clamp before the matrix.
    const std::vector<float> rgba = {0.5f, 0.5f, 0.5f, 0.25f, -0.5f, 1.5f, 0.0f, 1.0f};
    // The source size of 20 x 10 differs from the 2 x 1 picture, to show that it is passed on as
    // given and not worked out from the samples.
    const Picture encoded = still::to_working_space(2, 1, rgba, std::nullopt, false, 20, 10);
    EXPECT_EQ(encoded.source_width, 20u);
    EXPECT_EQ(encoded.source_height, 10u);
    EXPECT_FALSE(encoded.hdr);
    EXPECT_NEAR(encoded.pixels[0], color::srgb_decode(0.5f), 1e-6f);
    EXPECT_FLOAT_EQ(encoded.pixels[3], 0.25f);
    const auto second = color::apply(color::kBt709ToRec2020, -color::srgb_decode(0.5f), color::srgb_decode(1.5f), 0.0f);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(encoded.pixels[4 + c], second[c], 1e-5f);

    // With the linear flag the same samples skip the curve and meet only the matrix, and the
    // picture is marked as HDR.
    const Picture linear = still::to_working_space(2, 1, rgba, std::nullopt, true, 2, 1);
    EXPECT_TRUE(linear.hdr);
    const auto first = color::apply(color::kBt709ToRec2020, 0.5f, 0.5f, 0.5f);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(linear.pixels[c], first[c], 1e-6f);
}

TEST(StillJxlError, PrefixesTheDecoderText) {
    EXPECT_EQ(still::jxl_error("bad header").message(), "unsupported format: JPEG XL: bad header");
}

}  // namespace
}  // namespace vantorel::codecs

namespace vantorel::codecs {
namespace {

// The files differ in format, bit depth and profile, so that several decoders and colour
// conversions run side by side. State shared between decodes without protection could show up as a
// differing picture.
TEST(DecodeStill, ManyThreadsAtOnceGetTheSamePictures) {
    testing::TempDir dir;
    const fixtures::Bytes p3 = fixtures::icc_profile(fixtures::Profile::DisplayP3);
    fixtures::write_jpeg(dir / "a.jpg", fixtures::pattern(300, 200, 3, 8), {.icc = p3, .orientation = 6});
    fixtures::write_png(dir / "b.png", fixtures::pattern(300, 200, 4, 16));
    fixtures::write_tiff(dir / "c.tif", fixtures::pattern(300, 200, 3, 32), {.icc = p3, .orientation = 1});
    fixtures::write_webp(dir / "d.webp", fixtures::pattern(300, 200, 4, 8));
    fixtures::write_jxl(dir / "e.jxl", fixtures::pattern(300, 200, 3, 16));
    const char* names[] = {"a.jpg", "b.png", "c.tif", "d.webp", "e.jxl"};
    std::vector<Picture> reference;
    // The references are decoded one after another before any thread starts, and afterwards the
    // threads only read them, so they need no lock.
    for (const char* n : names) reference.push_back(decode_still(dir / n, 150).value());
    std::vector<std::thread> threads;
    std::atomic<int> mismatches = 0;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                // The sum of thread number and round shifts the starting file, so each thread goes
                // through all five files in its five rounds. With eight threads, some share a
                // file, such as 0 and 5, while others decode different formats.
                const std::size_t k = static_cast<std::size_t>(t + round) % std::size(names);
                const auto p = decode_still(dir / names[k], 150);
                // Pictures are compared exactly, not within a tolerance, because the same file
                // must give the same floats however the threads are timed. Failed decodes are
                // counted too, in an atomic that is checked after the threads have ended.
                if (!p || *p != reference[k]) ++mismatches;
            }
        });
    }
    // The threads hold references to the folder, the references and the counter, so they must be
    // joined before the count is read and before these locals are destroyed.
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace vantorel::codecs
