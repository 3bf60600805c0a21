/*
 * Checks the two kinds of PNG that carry float data in 16-bit samples: gain images, which hold the
 * brightness ratio of a result to its source in stops, and erase patches, which hold a rectangle
 * of pixels behind a header row. Most tests write through the library, then look at the raw stored
 * codes or read the file back, so both the number format and the round trip are pinned. The rest
 * feed in wrong sizes, foreign pictures, damaged files and bad paths and expect an error of a
 * given kind or text. Each test works in its own temporary directory.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "decode/formats.hpp"
#include "vantorel/codecs/gain.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/codecs/patch.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::codecs {
namespace {

namespace fx = fixtures;
namespace fs = std::filesystem;

// One grey value in RGB and a separate alpha, so a test can show whether alpha affects the
// outcome. The source size is set equal to the picture size.
Picture flat(std::uint32_t w, std::uint32_t h, float v, float alpha = 1.0f) {
    Picture p;
    p.width = p.source_width = w;
    p.height = p.source_height = h;
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) p.pixels.insert(p.pixels.end(), {v, v, v, alpha});
    return p;
}

// The stored 16-bit samples of a written picture.
std::vector<std::uint16_t> stored(const fs::path& path) {
    // Decodes with the plain PNG reader instead of the gain or patch reader, so the codes are seen
    // before any conversion. std::get throws if the samples are not 16-bit, which fails the test.
    const auto bytes = fx::read_file(path);
    auto decoded = decode_png(bytes, {});
    EXPECT_TRUE(decoded);
    const auto& samples = std::get<Buffer<std::uint16_t>>(decoded->image.data);
    EXPECT_EQ(decoded->image.channels, 4);
    return std::vector<std::uint16_t>(samples.begin(), samples.end());
}

TEST(GainImage, CodesOfResultAgainstSource) {
    testing::TempDir dir;
    struct Case {
        float source, result, limit;
        std::uint16_t code;
    };
    // The gain is log2((result + 0.015) / (source + 0.015)), with negative inputs taken as 0,
    // limited to ±limit and spread over -4..4 stops. From 0 to 0.015 the ratio is 2, so 1 stop: (1
    // + 4) / 8 × 65535 = 40959. From 1 to 0 with limit 1.5 the gain stops at -1.5: 2.5 / 8 × 65535
    // rounds to 20480.
    const Case cases[] = {
        {0.4f, 0.4f, 4.0f, 32768}, {0.0f, 0.015f, 4.0f, 40959}, {1.0f, 0.0f, 4.0f, 0},
        {1.0f, 0.0f, 1.5f, 20480}, {-2.0f, 0.015f, 4.0f, 40959}, {0.0f, -1.0f, 4.0f, 32768},
        {0.0f, 1000.0f, 4.0f, 65535}, {0.0f, 1000.0f, 1.5f, 45055},
    };
    for (const auto& c : cases) {
        // Neither folder exists before the first write, so the writer has to create the whole
        // path.
        const fs::path path = dir / "sub" / "deeper" / "g.png";
        ASSERT_TRUE(gain::write_gain_image(path, flat(2, 1, c.source, 0.25f), flat(2, 1, c.result, 0.0f), c.limit));
        const auto s = stored(path);
        ASSERT_EQ(s.size(), 8u);
        // Every fourth sample is alpha, stored as full although the inputs had 0.25 and 0.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(s[i], i % 4 == 3 ? 65535 : c.code) << c.source << " " << c.result << " " << c.limit;
    }
    // Read back as gains: source × 2^g.
    ASSERT_TRUE(gain::write_gain_image(dir / "h.png", flat(1, 1, 0.2f), flat(1, 1, 0.8f), 4.0f));
    auto plane = gain::read_gray_plane(dir / "h.png");
    ASSERT_TRUE(plane);
    // Here g is log2(0.815 / 0.215), about 1.92. One code step is 8 / 65535 stops, which moves the
    // result far less than the tolerance.
    EXPECT_NEAR((0.2f + 0.015f) * std::exp2(plane->values[0]) - 0.015f, 0.8f, 1e-3f);
}

TEST(GainImage, RefusesDifferentSizesAndUnknownFormats) {
    testing::TempDir dir;
    auto r = gain::write_gain_image(dir / "g.png", flat(2, 2, 0.5f), flat(2, 3, 0.5f), 4.0f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "unsupported format: gain needs pictures of one size");
    // The sizes agree but one float is missing, so the value count must be checked as well as
    // width and height.
    Picture broken = flat(2, 2, 0.5f);
    broken.pixels.pop_back();
    EXPECT_FALSE(gain::write_gain_image(dir / "g.png", broken, flat(2, 2, 0.5f), 4.0f));
    EXPECT_FALSE(fs::exists(dir / "g.png"));
    EXPECT_EQ(gain::write_gain_image(dir / "g.xyz", flat(2, 2, 0.5f), flat(2, 2, 0.5f), 4.0f).error().kind(),
              CodecError::Kind::Image);
    // A plain file stands where a folder is needed, so creating the path fails: an Io error,
    // unlike the Image error for an extension that cannot be written.
    fx::write_file(dir / "file", {1});
    EXPECT_EQ(gain::write_gain_image(dir / "file" / "g.png", flat(2, 2, 0.5f), flat(2, 2, 0.5f), 4.0f).error().kind(),
              CodecError::Kind::Io);
}

// The frame is 100 × 80 with the patch corner at (10, 20). Callers choose size and values freely,
// including combinations the writer must refuse.
patch::ErasePatch make_patch(std::uint32_t w, std::uint32_t h, std::vector<float> pixels) {
    patch::ErasePatch p;
    p.frame_width = 100;
    p.frame_height = 80;
    p.left = 10;
    p.top = 20;
    p.width = w;
    p.height = h;
    p.pixels = std::move(pixels);
    return p;
}

TEST(ErasePatch, HeaderRowAndCodedPixels) {
    testing::TempDir dir;
    // Holds values beyond both ends of the range: 100 and -1 for colour, 2 for the last alpha.
    const auto p = make_patch(4, 1, {64.0f, 100.0f, -1.0f, 0.5f, 1.0f, 0.0f, 16.0f, 1.0f,
                                     0.25f, 0.5f, 2.0f, 0.0f, 1e-6f, 63.0f, 32.0f, 2.0f});
    ASSERT_TRUE(patch::write_patch(dir / "ai" / "p.png", p));
    const auto s = stored(dir / "ai" / "p.png");
    ASSERT_EQ(s.size(), 4u * 2 * 4);  // a 4 × 2 picture
    // Numbers are split into 16-bit halves, low half first, so 100 becomes 100, 0. From the fifth
    // sample on they are frame width and height, left, top, patch width and height. These 16
    // samples fill exactly one row of four RGBA pixels.
    const std::uint16_t header[16] = {0x5345, 0x4552, 1, 0, 100, 0, 80, 0, 10, 0, 20, 0, 4, 0, 1, 0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s[i], header[i]) << i;
    // Colour is stored as sqrt(v / 64) × 65535 after clamping to 0..64, so both 64 and 100 give
    // 65535 and 1.0 gives 0.125 × 65535, rounded to 8192. Alpha is linear: 0.5 gives 32768.
    EXPECT_EQ(s[16], 65535);
    EXPECT_EQ(s[17], 65535);
    EXPECT_EQ(s[18], 0);
    EXPECT_EQ(s[19], 32768);
    EXPECT_EQ(s[20], 8192);
    EXPECT_EQ(s[23], 65535);
    auto back = patch::read_patch(dir / "ai" / "p.png");
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->frame_width, 100u);
    EXPECT_EQ(back->frame_height, 80u);
    EXPECT_EQ(back->left, 10u);
    EXPECT_EQ(back->top, 20u);
    EXPECT_EQ(back->width, 4u);
    EXPECT_EQ(back->height, 1u);
    ASSERT_EQ(back->pixels.size(), 16u);
    EXPECT_EQ(back->pixels[0], 64.0f);
    EXPECT_EQ(back->pixels[1], 64.0f);
    EXPECT_EQ(back->pixels[2], 0.0f);
    // The expected values carry the rounding of the code: 32768 / 65535 is 0.50000763, and (8192 /
    // 65535)² × 64 is 1.0000305.
    EXPECT_NEAR(back->pixels[3], 0.50000763f, 1e-7f);
    EXPECT_NEAR(back->pixels[4], 1.0000305f, 1e-6f);
    for (int i = 0; i < 16; ++i) {
        const float want = i % 4 == 3 ? std::clamp(p.pixels[i], 0.0f, 1.0f) : std::clamp(p.pixels[i], 0.0f, 64.0f);
        // With square-root coding, one code step is worth more the brighter the value, so the
        // colour tolerance grows with the root of the value. Alpha has even steps and a fixed
        // tolerance.
        EXPECT_NEAR(back->pixels[i], want, i % 4 == 3 ? 1e-4f : 2e-3f * std::sqrt(want * 64.0f) + 1e-6f) << i;
    }
}

TEST(ErasePatch, WritingRefusesMismatchedSizes) {
    testing::TempDir dir;
    struct Case {
        std::uint32_t w, h;
        std::size_t values;
        std::string text;
    };
    // The first case has one value too many for 4 × 1 × 4 = 16. The other two have matching counts
    // and are refused for their shape: a width of 3 cannot hold the header row, and there must be
    // at least one row.
    const Case cases[] = {{4, 1, 17, "unsupported format: erase patch 4x1 with 17 values"},
                          {3, 1, 12, "unsupported format: erase patch 3x1 with 12 values"},
                          {4, 0, 0, "unsupported format: erase patch 4x0 with 0 values"}};
    for (const auto& c : cases) {
        auto r = patch::write_patch(dir / "x" / "p.png", make_patch(c.w, c.h, std::vector<float>(c.values, 0.5f)));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message(), c.text);
    }
    // The refusal must come before any folder is made.
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_EQ(patch::write_patch(dir / "p.bmp", make_patch(4, 1, std::vector<float>(16, 0.5f))).error().kind(),
              CodecError::Kind::Image);
}

TEST(ErasePatch, ReadingRefusesWhatIsNoPatch) {
    testing::TempDir dir;
    const std::string refused = "unsupported format: not a Dozezezivo Doded result";
    fx::write_png(dir / "photo.png", fx::pattern(8, 6, 3, 8));
    EXPECT_EQ(patch::read_patch(dir / "photo.png").error().message(), refused);
    // An 8-bit copy of a patch loses the header's low bytes.
    ASSERT_TRUE(patch::write_patch(dir / "p.png", make_patch(4, 2, std::vector<float>(32, 0.5f))));
    auto decoded = decode_png(fx::read_file(dir / "p.png"), {});
    ASSERT_TRUE(decoded);
    const auto& s16 = std::get<Buffer<std::uint16_t>>(decoded->image.data);
    fx::Image eight{4, 3, 4, 8, {}};
    // Keeps the high byte of each sample, so a header number such as 100 turns into 0.
    for (std::uint16_t v : s16) eight.values.push_back(static_cast<float>(v >> 8) / 255.0f);
    fx::write_png(dir / "eight.png", eight);
    EXPECT_EQ(patch::read_patch(dir / "eight.png").error().message(), refused);
    // Zero frames and rectangles outside their frame.
    for (auto [fw, fh, left, top] : {std::array<std::uint32_t, 4>{0, 80, 0, 0}, {100, 0, 0, 0}, {100, 80, 97, 0},
                                    {100, 80, 0, 79}, {100, 80, 0xFFFFFFFF, 0}}) {
        auto p = make_patch(4, 2, std::vector<float>(32, 0.5f));
        p.frame_width = fw;
        p.frame_height = fh;
        p.left = left;
        p.top = top;
        // The writer accepts these rectangles; the frame is checked on reading.
        ASSERT_TRUE(patch::write_patch(dir / "bad.png", p));
        EXPECT_EQ(patch::read_patch(dir / "bad.png").error().message(), refused) << fw << " " << fh << " " << left << " " << top;
    }
    EXPECT_EQ(patch::read_patch(dir / "none.png").error().kind(), CodecError::Kind::Image);
    fx::write_file(dir / "junk.png", fx::Bytes(40, 7));
    EXPECT_EQ(patch::read_patch(dir / "junk.png").error().kind(), CodecError::Kind::Image);
    // Cut patch files: an error, never a crash.
    const auto bytes = fx::read_file(dir / "p.png");
    // Tries every length from empty to one byte short of the whole file.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        fx::write_file(dir / "cut.png", fx::Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_FALSE(patch::read_patch(dir / "cut.png")) << n;
    }
}

TEST(GrayPlane, SixteenBitGainsInStops) {
    testing::TempDir dir;
    fx::Image img{3, 1, 4, 16, {}};
    // Stops are code / 65535 × 8 - 4: 0 gives -4, 65535 gives 4, and 32768 lies half a step above
    // zero, hence 0.000061. The alphas 0, 65535 and 1000 must all read back as 1.
    for (float v : {32768.0f, 32768.0f, 32768.0f, 0.0f, 65535.0f, 65535.0f, 65535.0f, 65535.0f, 0.0f, 0.0f, 0.0f, 1000.0f}) {
        img.values.push_back(v / 65535.0f);
    }
    fx::write_png(dir / "g.png", img);
    auto plane = gain::read_gray_plane(dir / "g.png");
    ASSERT_TRUE(plane) << plane.error().message();
    ASSERT_EQ(plane->width, 3u);
    ASSERT_EQ(plane->values.size(), 12u);
    const float want[12] = {0.000061f, 0.000061f, 0.000061f, 1.0f, 4.0f, 4.0f, 4.0f, 1.0f, -4.0f, -4.0f, -4.0f, 1.0f};
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(plane->values[i], want[i], 1e-6f) << i;
    EXPECT_EQ(gain::read_gray_plane(dir / "none.png").error().kind(), CodecError::Kind::Image);
    // PNG bytes under a .jpg name are an error, so the content does not override the extension.
    fx::write_png(dir / "png.jpg", img);
    EXPECT_EQ(gain::read_gray_plane(dir / "png.jpg").error().kind(), CodecError::Kind::Image);
}

}  // namespace
}  // namespace vantorel::codecs
