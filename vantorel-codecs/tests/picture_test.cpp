/*
 * Checks a float RGBA picture type: shrinking it, turning it into display bytes, and building it
 * from sRGB bytes. The tests build small pictures by hand, so one that replaces the pixels must
 * also set width and height to match. Colour floats are linear with Rec.2020 primaries, which is
 * why a BT.709 red arrives as three non-zero values. The byte conversion is pinned by fixed
 * numbers and by a direct evaluation of the curve; the row-wise and float outputs are then
 * compared with its result.
 */
#include "vantorel/codecs/picture.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "vantorel/codecs/color/color.hpp"

namespace vantorel::codecs {
namespace {

// The value fills all four channels, then the alphas at index 3, 7, 11 and so on are set back to
// 1. The source size starts equal to the size, so a test about a reduced original has to overwrite
// it.
Picture grey_picture(std::uint32_t w, std::uint32_t h, float value, bool hdr = false) {
    Picture p;
    p.width = p.source_width = w;
    p.height = p.source_height = h;
    p.hdr = hdr;
    p.pixels.assign(std::size_t{w} * h * 4, value);
    for (std::size_t i = 3; i < p.pixels.size(); i += 4) p.pixels[i] = 1.0f;
    return p;
}

// A limit of 0 means no limit, and 5 or 9 on a 5 x 3 picture must not enlarge it. Whole pictures
// are compared, which covers camera and kelvin as well as pixels.
TEST(PictureFitWithin, ZeroOrLongestSideGivesAnIdenticalCopy) {
    Picture p = grey_picture(5, 3, 0.25f, true);
    p.camera = "Maker Model";
    p.as_shot_kelvin = 5200.0f;
    EXPECT_EQ(p.fit_within(0), p);
    EXPECT_EQ(p.fit_within(5), p);
    EXPECT_EQ(p.fit_within(9), p);
}

// The longest side becomes n and the other follows in proportion, rounded: 4000 * 2560 / 6000 is
// 1706.67, so 1707. A side that would round to 0 is held at 1, as for 3 x 1 at 1, where the height
// comes to 0.33.
TEST(PictureFitWithin, SizesFollowTheLongestSide) {
    struct Case {
        std::uint32_t w, h, n, want_w, want_h;
    };
    const Case cases[] = {
        {4000, 3000, 1000, 1000, 750},
        {6000, 4000, 2560, 2560, 1707},
        {3, 1, 1, 1, 1},
        {1, 7, 2, 1, 2},
    };
    for (const auto& c : cases) {
        const Picture out = grey_picture(c.w, c.h, 0.5f).fit_within(c.n);
        EXPECT_EQ(out.width, c.want_w) << c.w << "x" << c.h << " at " << c.n;
        EXPECT_EQ(out.height, c.want_h) << c.w << "x" << c.h << " at " << c.n;
        EXPECT_EQ(out.pixels.size(), std::size_t{c.want_w} * c.want_h * 4);
        EXPECT_EQ(out.source_width, c.w);
        EXPECT_EQ(out.source_height, c.h);
    }
}

// (0.1 + 0.4 + 1.0) / 3 is 0.5, while taking the middle pixel would give 0.4. Channel c is scaled
// by c + 1, so the results are 0.5, 1, 1.5 and 2; alpha is averaged like the colours and not
// clamped at 1.
TEST(PictureFitWithin, ThreeByOneBecomesTheMeanOfAllThree) {
    Picture p = grey_picture(3, 1, 0.0f);
    const float values[3] = {0.1f, 0.4f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        for (int c = 0; c < 4; ++c) p.pixels[i * 4 + c] = values[i] * static_cast<float>(c + 1);
    }
    const Picture out = p.fit_within(1);
    ASSERT_EQ(out.pixels.size(), 4u);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(out.pixels[c], 0.5f * static_cast<float>(c + 1), 1e-6f);
}

TEST(PictureFitWithin, KeepsHdrKelvinCameraAndSourceSize) {
    Picture p = grey_picture(400, 200, 2.0f, true);
    // Set apart from the 400 x 200 pixels, so that a reduction which took the source size from its
    // own input would fail.
    p.source_width = 4000;
    p.source_height = 2000;
    p.as_shot_kelvin = 5200.0f;
    p.camera = "Maker Model";
    const Picture out = p.fit_within(100);
    EXPECT_EQ(out.width, 100u);
    EXPECT_EQ(out.height, 50u);
    EXPECT_TRUE(out.hdr);
    EXPECT_EQ(out.as_shot_kelvin, 5200.0f);
    EXPECT_EQ(out.camera, "Maker Model");
    EXPECT_EQ(out.source_width, 4000u);
    EXPECT_EQ(out.source_height, 2000u);
    EXPECT_FLOAT_EQ(out.pixels[0], 2.0f);
}

TEST(PictureFitWithin, AveragesEachSourceBlockOnLinearValues) {
    Picture p = grey_picture(4, 2, 0.0f);
    // Left half 0, right half 1 in every channel but alpha.
    for (std::uint32_t y = 0; y < 2; ++y) {
        // The step from 0 to 1 lies between x = 1 and x = 2, on the edge of the two 2 x 2 blocks,
        // so neither output pixel mixes the halves.
        for (std::uint32_t x = 2; x < 4; ++x) {
            for (int c = 0; c < 3; ++c) p.pixels[(y * 4 + x) * 4 + c] = 1.0f;
        }
    }
    const Picture out = p.fit_within(2);
    ASSERT_EQ(out.width, 2u);
    ASSERT_EQ(out.height, 1u);
    EXPECT_FLOAT_EQ(out.pixels[0], 0.0f);
    EXPECT_FLOAT_EQ(out.pixels[4], 1.0f);
    EXPECT_FLOAT_EQ(out.pixels[3], 1.0f);
}

// Height 10 exceeds the limit of 3, so the size alone would ask for a reduction, but there are no
// columns to average.
TEST(PictureFitWithin, PictureWithoutColumnsIsCopied) {
    Picture p;
    p.height = 10;
    EXPECT_EQ(p.fit_within(3), p);
}

TEST(PictureToRgba8, GreyBytes) {
    struct Case {
        float value;
        bool hdr;
        std::uint8_t want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Without hdr, 0.5 encodes to 0.7354, times 255 is 187.5, which rounds to 188, and 7.0 stops
    // at 255. With hdr, 1.0 gives 232 and 2.0 gives 245, so values above 1 stay distinct. Negative
    // values and NaN become 0 either way.
    const Case cases[] = {
        {1.0f, false, 255}, {0.5f, false, 188}, {0.18f, false, 118}, {-0.5f, false, 0}, {nan, false, 0},
        {0.0f, false, 0},   {7.0f, false, 255}, {1.0f, true, 232},   {0.5f, true, 206}, {0.18f, true, 141},
        {2.0f, true, 245},  {nan, true, 0},     {-1.0f, true, 0},
    };
    for (const auto& c : cases) {
        const auto bytes = grey_picture(1, 1, c.value, c.hdr).to_rgba8();
        ASSERT_EQ(bytes.size(), 4u);
        EXPECT_EQ(bytes[0], c.want) << c.value << (c.hdr ? " hdr" : "");
        EXPECT_EQ(bytes[1], c.want) << c.value << (c.hdr ? " hdr" : "");
        EXPECT_EQ(bytes[2], c.want) << c.value << (c.hdr ? " hdr" : "");
        EXPECT_EQ(bytes[3], 255);
    }
}

// 0.5 * 255 is 127.5 and rounds to 128; the sRGB curve would have made it 188.
TEST(PictureToRgba8, AlphaIsScaledWithoutCurve) {
    struct Case {
        float alpha;
        std::uint8_t want;
    };
    const Case cases[] = {{0.0f, 0}, {0.5f, 128}, {1.0f, 255}, {1.5f, 255}, {-0.1f, 0},
                          {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        Picture p = grey_picture(1, 1, 0.5f);
        p.pixels[3] = c.alpha;
        EXPECT_EQ(p.to_rgba8()[3], c.want) << c.alpha;
    }
}

// The byte formula evaluated directly with the curve, to compare the table-driven one against.
std::uint8_t reference_byte(float linear) {
    // The curve sees the magnitude and the sign is put back, so a negative input stays negative
    // until the clamp below makes it 0.
    const float e = std::copysign(color::srgb_encode(std::fabs(linear)), linear);
    return static_cast<std::uint8_t>(std::min(std::max(std::min(std::max(e, 0.0f), 1.0f) * 255.0f + 0.5f, 0.0f), 255.0f));
}

TEST(PictureToRgba8, MatchesTheCurveForManyValues) {
    Picture p = grey_picture(1, 1, 0.0f);
    p.pixels.clear();
    std::vector<float> bt709;
    for (int i = 0; i <= 20000; ++i) {
        const float v = static_cast<float>(i) / 20000.0f * 1.1f - 0.05f;
        // Pure BT.709 values mapped into Rec.2020 so the inverse matrix gives them back nearly unchanged.
        p.pixels.insert(p.pixels.end(), {v, v, v, 1.0f});
        bt709.push_back(v);
    }
    p.width = static_cast<std::uint32_t>(bt709.size());
    const auto bytes = p.to_rgba8();
    for (std::size_t i = 0; i < bt709.size(); ++i) {
        // The same matrix runs before the reference curve, so its small rounding is in both
        // results and the bytes can be compared exactly.
        const auto rgb = color::apply(color::kRec2020ToBt709, bt709[i], bt709[i], bt709[i]);
        for (int c = 0; c < 3; ++c) ASSERT_EQ(bytes[i * 4 + c], reference_byte(rgb[c])) << bt709[i];
    }
}

TEST(PictureToDisplayRgb, IsTheColourBytesOverTwoHundredFiftyFive) {
    for (const bool hdr : {false, true}) {
        Picture p = grey_picture(1, 1, 0.0f, hdr);
        p.pixels.clear();
        for (int i = 0; i < 3002; ++i) {
            const float v = static_cast<float>(i) / 1000.0f - 0.2f;  // below 0 to above 2.5
            p.pixels.insert(p.pixels.end(), {v, 0.7f * v, 1.3f * v + 0.01f, 0.5f});
        }
        // 1501 * 2 is the 3002 pixels inserted above.
        p.width = 1501;
        p.height = 2;
        const auto bytes = p.to_rgba8();
        const auto rgb = p.to_display_rgb();
        ASSERT_EQ(rgb.size(), std::size_t{p.width} * p.height * 3);
        for (std::size_t i = 0; i < rgb.size() / 3; ++i)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(rgb[i * 3 + c], static_cast<float>(bytes[i * 4 + c]) / 255.0f) << "hdr " << hdr << " at " << i;
    }
}

TEST(PictureRgba8Rows, AreTheRowsOfTheWholePicturesBytes) {
    for (const bool hdr : {false, true}) {
        Picture p = grey_picture(37, 23, 0.0f, hdr);
        // The sequence repeats after 1301 values, a prime, and a row holds 148, so no two of the
        // 23 rows start at the same point and a wrong row shows.
        for (std::size_t i = 0; i < p.pixels.size(); ++i)
            p.pixels[i] = static_cast<float>((i * 7919) % 1301) / 500.0f - 0.1f;
        const std::vector<std::uint8_t> whole = p.to_rgba8();
        const std::size_t row = std::size_t{p.width} * 4;
        struct Case {
            std::uint32_t begin, end;
            std::size_t room_rows;  // rows the output holds
            std::uint32_t written;  // rows expected in it
        };
        // Rows past the height are dropped, so 20..40 writes 20, 21 and 22. The room in the output
        // limits the count too, so 3..20 into two rows writes 3 and 4. An empty range, or one
        // starting below the picture, writes nothing.
        const Case cases[] = {{0, 23, 23, 23}, {5, 9, 4, 4}, {20, 40, 10, 3}, {3, 20, 2, 2}, {7, 7, 3, 0}, {30, 31, 1, 0}};
        for (const Case& c : cases) {
            std::vector<std::uint8_t> out(c.room_rows * row, 0xAB);
            p.rgba8_rows(c.begin, c.end, out);
            const auto from = whole.begin() + static_cast<std::ptrdiff_t>(c.begin * row);
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.written * row), from))
                << c.begin << ".." << c.end << " hdr " << hdr;
            EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(c.written * row), out.end(),
                                    [](std::uint8_t b) { return b == 0xAB; }))
                << c.begin << ".." << c.end << " hdr " << hdr;
        }
    }
}

TEST(PictureFromSrgb8, DecodesCurveAndPrimaries) {
    const std::vector<std::uint8_t> bytes = {255, 255, 255, 255, 0, 0, 0, 0, 255, 0, 0, 128};
    const auto p = Picture::from_srgb8(3, 1, bytes);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->width, 3u);
    EXPECT_EQ(p->height, 1u);
    EXPECT_EQ(p->source_width, 3u);
    EXPECT_EQ(p->source_height, 1u);
    EXPECT_FALSE(p->hdr);
    EXPECT_TRUE(p->camera.empty());
    EXPECT_FALSE(p->as_shot_kelvin.has_value());
    ASSERT_EQ(p->pixels.size(), 12u);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(p->pixels[c], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(p->pixels[4], 0.0f);
    EXPECT_FLOAT_EQ(p->pixels[7], 0.0f);
    // Linear BT.709 red expressed in Rec.2020 primaries; its alpha of 128 is divided by 255
    // without the curve.
    EXPECT_FLOAT_EQ(p->pixels[8], 0.6274039f);
    EXPECT_FLOAT_EQ(p->pixels[9], 0.0690973f);
    EXPECT_FLOAT_EQ(p->pixels[10], 0.0163914f);
    EXPECT_FLOAT_EQ(p->pixels[11], 128.0f / 255.0f);
}

TEST(PictureFromSrgb8, RefusesBytesThatDoNotMatchTheSize) {
    const std::vector<std::uint8_t> bytes(30, 0);
    const auto p = Picture::from_srgb8(4, 2, bytes);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().kind(), CodecError::Kind::Unsupported);
    EXPECT_EQ(p.error().message(), "unsupported format: 8-bit picture of 4 x 2 pixels needs 32 bytes, got 30");
}

TEST(PictureFromSrgb8, RoundTripsGreysAndPrimariesThroughToRgba8) {
    std::vector<std::uint8_t> bytes;
    for (int v = 0; v < 256; ++v) bytes.insert(bytes.end(), {std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 255});
    const std::uint8_t primaries[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};
    for (const auto& p : primaries) bytes.insert(bytes.end(), {p[0], p[1], p[2], 255});
    const auto count = static_cast<std::uint32_t>(bytes.size() / 4);
    const auto picture = Picture::from_srgb8(count, 1, bytes);
    ASSERT_TRUE(picture.has_value());
    const auto back = picture->to_rgba8();
    ASSERT_EQ(back.size(), bytes.size());
    // One step of difference is allowed for float rounding on the way through the curve, the
    // matrix and their inverses.
    for (std::size_t i = 0; i < bytes.size(); ++i) EXPECT_NEAR(back[i], bytes[i], 1) << "byte " << i;
}

}  // namespace
}  // namespace vantorel::codecs
