/*
 * Checks the raw decoder, and the general entry points that reach it, against small DNG files
 * built in memory. A Dng description is altered field by field, written into a temporary folder,
 * then decoded or read for its facts, and the results are compared with values known from the
 * description. The kelvin tests call the arithmetic directly and need no file. The preview tests
 * follow a file with an embedded JPEG, and one without, through to the thumbnail. The fixture's
 * default 64 x 48 grey mosaic is the base of the expected mosaic sizes.
 */
#include "vantorel/codecs/raw/raw.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "vantorel/testing/dng_fixture.hpp"
#include "fixtures.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::codecs {
namespace {

namespace fx = fixtures;
using dng_fixture::Dng;

constexpr std::array<float, 9> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Unusable input has to give an empty optional, not a number: a zero, negative or NaN multiplier,
// or a matrix that cannot be inverted. The empty braces make a matrix of nine zeros. In the last
// case the second row is twice the first, so the determinant is zero although no row is empty.
TEST(RawKelvin, AsShotKelvinOfMultipliersAndMatrix) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::array<float, 3> mul;
        std::array<float, 9> matrix;
        std::optional<float> kelvin;
    };
    const Case cases[] = {
        {{2.0f, 1.0f, 1.5f}, kIdentity, 8560.0f},
        {{0.0f, 1.0f, 1.5f}, kIdentity, std::nullopt},
        {{2.0f, -1.0f, 1.5f}, kIdentity, std::nullopt},
        {{2.0f, 1.0f, nan}, kIdentity, std::nullopt},
        {{nan, 1.0f, 1.5f}, kIdentity, std::nullopt},
        {{2.0f, 1.0f, 1.5f}, {}, std::nullopt},
        {{2.0f, 1.0f, 1.5f}, {1, 2, 3, 2, 4, 6, 0, 0, 1}, std::nullopt},  // singular
    };
    // Comparing optionals checks presence and value together, and the value exactly, so a change
    // in how the result is rounded shows up here.
    for (const auto& c : cases) EXPECT_EQ(raw::as_shot_kelvin(c.mul, c.matrix), c.kelvin) << c.mul[0] << " " << c.mul[2];
}

// The first three rows are the usual XYZ values of the D65, D50 and A illuminants, scaled to Y =
// 1. A zero X or Z is no white that has a temperature, and must give none.
TEST(RawKelvin, XyzToKelvinOfStandardWhites) {
    struct Case {
        double x, y, z;
        std::optional<float> kelvin;
    };
    const Case cases[] = {
        {0.95047, 1, 1.08883, 6510.0f}, {0.96422, 1, 0.82521, 5000.0f}, {1.09850, 1, 0.35585, 2850.0f},
        {0, 1, 1, std::nullopt},        {1, 1, 0, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(raw::xyz_to_kelvin(c.x, c.y, c.z), c.kelvin) << c.x << " " << c.z;
}

void write_dng(const std::filesystem::path& p, const Dng& d) { fx::write_file(p, dng_fixture::dng_bytes(d)); }

// The size bounds here leave room for a decoder that trims a few border pixels; the exact size is
// pinned in a separate test. The pixel count is asserted before the middle pixel is addressed,
// since that address is computed from width and height.
TEST(RawDecode, DngMosaicDecodesWithCameraAndKelvin) {
    testing::TempDir dir;
    write_dng(dir / "a.dng", Dng{});
    auto p = raw::decode_raw(dir / "a.dng");
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->camera, "Vantorel TestCam");
    ASSERT_TRUE(p->as_shot_kelvin);
    EXPECT_NEAR(*p->as_shot_kelvin, 6510.0f, 30.0f);
    EXPECT_TRUE(p->hdr);
    EXPECT_GE(p->width, 60u);
    EXPECT_GE(p->height, 44u);
    EXPECT_GE(p->source_width, 64u);
    EXPECT_GE(p->source_height, 48u);
    ASSERT_EQ(p->pixels.size(), std::size_t{p->width} * p->height * 4);
    // A uniform grey scene under its own as-shot white: grey, alpha 1.
    const float* mid = p->pixels.data() + (std::size_t{p->height / 2} * p->width + p->width / 2) * 4;
    // A black picture would also pass as neutral grey, so green must first be clearly above zero.
    // Red and blue may then differ from it by 2 percent plus a small absolute allowance.
    EXPECT_GT(mid[1], 0.01f);
    EXPECT_NEAR(mid[0], mid[1], 0.02f * mid[1] + 0.002f);
    EXPECT_NEAR(mid[2], mid[1], 0.02f * mid[1] + 0.002f);
    EXPECT_EQ(mid[3], 1.0f);
}
}  // namespace
}  // namespace vantorel::codecs
namespace vantorel::codecs {
namespace {

TEST(RawDecode, ExactSizeAndKelvinOfTheFixture) {
    testing::TempDir dir;
    write_dng(dir / "a.dng", Dng{});
    auto p = raw::decode_raw(dir / "a.dng");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 64u);
    EXPECT_EQ(p->height, 48u);
    EXPECT_EQ(p->source_width, 64u);
    EXPECT_EQ(p->source_height, 48u);
    EXPECT_EQ(p->as_shot_kelvin, 6510.0f);
}

// EXIF orientation 6 (stored rotated): the picture comes out upright, portrait.
TEST(RawDecode, OrientationSixDecodesUpright) {
    testing::TempDir dir;
    Dng d;
    d.orientation = 6;
    write_dng(dir / "r.dng", d);
    auto p = raw::decode_raw(dir / "r.dng");
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->width, 48u);
    EXPECT_EQ(p->height, 64u);
    EXPECT_EQ(p->source_width, 48u);
    EXPECT_EQ(p->source_height, 64u);
    // The tag is reported as stored, 6, while width and height are already those of the upright
    // picture. A caller that swapped them again because of the tag would get the stored shape
    // back.
    const PhotoInfo info = raw::read_photo_info(dir / "r.dng");
    EXPECT_EQ(info.orientation, 6);
    EXPECT_EQ(info.width, 48u);
    EXPECT_EQ(info.height, 64u);
}

TEST(RawDecode, MaximumSideReducesByBlockMeans) {
    testing::TempDir dir;
    write_dng(dir / "a.DNG", Dng{});
    struct Case {
        std::uint32_t max_side, width, height;
    };
    // The longer side is held to the limit and the other follows in proportion: for 10 it is 48 *
    // 10 / 64 = 7.5, which becomes 8, and for 1 it is 0.75, which becomes 1 and not 0. A limit of
    // 1000 leaves 64 x 48, so nothing is enlarged. The source size does not depend on the limit.
    for (const Case c : {Case{32, 32, 24}, Case{10, 10, 8}, Case{64, 64, 48}, Case{1000, 64, 48}, Case{1, 1, 1}}) {
        auto p = raw::decode_raw(dir / "a.DNG", c.max_side);
        ASSERT_TRUE(p) << c.max_side;
        EXPECT_EQ(p->width, c.width) << c.max_side;
        EXPECT_EQ(p->height, c.height) << c.max_side;
        EXPECT_EQ(p->source_width, 64u);
        EXPECT_EQ(p->source_height, 48u);
    }
}

TEST(RawDecode, PhotoInfoOfADng) {
    testing::TempDir dir;
    Dng d;
    d.date_time = "2021:06:01 12:00:00";
    write_dng(dir / "a.dng", d);
    const PhotoInfo info = read_photo_info(dir / "a.dng");
    EXPECT_EQ(info.camera, "Vantorel TestCam");
    EXPECT_EQ(info.width, 64u);
    EXPECT_EQ(info.height, 48u);
    EXPECT_EQ(info.orientation, 1);
    // Milliseconds since the Unix epoch with the DNG's local-looking time taken as UTC: 2021-06-01
    // 12:00:00 is 1,622,548,800 seconds.
    EXPECT_EQ(info.taken, 1'622'548'800'000);
    EXPECT_EQ(info.dhash, std::nullopt);
}

TEST(RawDecode, ExposureFactsOfADng) {
    testing::TempDir dir;
    Dng d;
    d.exposure_time = 0.004;
    d.f_number = 2.8;
    d.iso = 400;
    d.focal_length = 35.0;
    write_dng(dir / "e.dng", d);
    const PhotoInfo info = raw::read_photo_info(dir / "e.dng");
    // The four values are dereferenced below, so all must be present. The message prints -1 for
    // whichever is missing.
    ASSERT_TRUE(info.shutter && info.aperture && info.iso && info.focal)
        << info.shutter.value_or(-1) << " " << info.aperture.value_or(-1) << " " << info.iso.value_or(-1) << " "
        << info.focal.value_or(-1);
    // Values such as 0.004 and 2.8 have no exact binary form and may shift on the way through the
    // file, hence the tolerances. 400 is a whole number and is compared exactly.
    EXPECT_NEAR(*info.shutter, 0.004, 1e-6);
    EXPECT_NEAR(*info.aperture, 2.8, 1e-5);
    EXPECT_EQ(*info.iso, 400.0);
    EXPECT_NEAR(*info.focal, 35.0, 1e-5);
}

TEST(RawDecode, WithoutAsShotWhiteTheTemperatureIsNone) {
    testing::TempDir dir;
    Dng d;
    // Leaving out the as-shot neutral must cost only the temperature; the picture itself still has
    // to decode.
    d.write_neutral = false;
    write_dng(dir / "n.dng", d);
    auto p = raw::decode_raw(dir / "n.dng");
    ASSERT_TRUE(p) << p.error().message();
    EXPECT_EQ(p->as_shot_kelvin, std::nullopt);
}

TEST(RawDecode, MissingAndDamagedFilesAreRawErrors) {
    testing::TempDir dir;
    const auto bytes = dng_fixture::dng_bytes(Dng{});
    // A missing file is a Raw error here, unlike in decode_still, where it is an Io error. The
    // photo facts have no error to return, so an unreadable file gives a default PhotoInfo.
    EXPECT_EQ(raw::decode_raw(dir / "missing.nef").error().kind(), CodecError::Kind::Raw);
    fx::write_file(dir / "empty.dng", {});
    EXPECT_EQ(raw::decode_raw(dir / "empty.dng").error().kind(), CodecError::Kind::Raw);
    EXPECT_EQ(raw::read_photo_info(dir / "empty.dng"), PhotoInfo{});
    // Cut at every header position and at a few places in the mosaic: an error or a picture, never a crash.
    for (std::size_t cut = 0; cut < bytes.size(); cut += cut < 600 ? 7 : 997) {
        // The cuts run 0, 7, 14 and so on to 602, then go on in steps of 997. The same path is
        // overwritten for each length. A decoded picture must still have a buffer that agrees with
        // its stated size.
        fx::write_file(dir / "cut.dng", fx::Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
        auto p = raw::decode_raw(dir / "cut.dng");
        if (p) EXPECT_EQ(p->pixels.size(), std::size_t{p->width} * p->height * 4) << cut;
        else EXPECT_EQ(p.error().kind(), CodecError::Kind::Raw) << cut;
        (void)raw::read_photo_info(dir / "cut.dng");
        (void)load_thumbnail(dir / "cut.dng", 32);
    }
}

// LibRaw reads by content: the DNG opens under every raw extension, in any case.
TEST(RawDecode, EveryRawExtensionOpensThroughTheRawDecoder) {
    testing::TempDir dir;
    const auto bytes = dng_fixture::dng_bytes(Dng{});
    // The same bytes are stored under names in mixed letter case, so a failure for one name points
    // to the choice of decoder by extension and not to the content.
    for (const char* ext : {"arw", "CR2", "cr3", "nef", "NRW", "dng", "raf", "orf", "rw2", "pef", "srw", "iiq", "3FR"}) {
        const auto path = dir / (std::string("photo.") + ext);
        fx::write_file(path, bytes);
        auto p = open_picture(path, 16);
        ASSERT_TRUE(p) << ext << ": " << p.error().message();
        EXPECT_EQ(p->camera, "Vantorel TestCam") << ext;
        EXPECT_EQ(p->width, 16u) << ext;
        EXPECT_EQ(read_photo_info(path).camera, "Vantorel TestCam") << ext;
    }
}

TEST(RawPreview, FileWithoutPreviewHasNone) {
    testing::TempDir dir;
    write_dng(dir / "a.dng", Dng{});
    auto preview = raw::embedded_preview(dir / "a.dng");
    ASSERT_FALSE(preview);
    EXPECT_EQ(preview.error().message(), "raw decode error: no embedded preview");
    // The thumbnail falls back to the raw decode, reduced but never enlarged.
    auto thumb = load_thumbnail(dir / "a.dng", 1600);
    ASSERT_TRUE(thumb) << thumb.error().message();
    EXPECT_EQ(thumb->width, 64u);
    EXPECT_EQ(thumb->height, 48u);
    thumb = load_thumbnail(dir / "a.dng", 32);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width, 32u);
    EXPECT_EQ(thumb->height, 24u);
}

// The JPEG goes through a file because the writer takes a path; its bytes are then read back into
// the DNG. The stated preview size must agree with the 40 x 30 picture written here.
Dng with_preview(const std::filesystem::path& jpeg, int orientation) {
    // A red preview, distinguishable from the grey mosaic.
    fx::write_jpeg(jpeg, fx::solid(40, 30, {1.0f, 0.0f, 0.0f}));
    Dng d;
    d.orientation = orientation;
    d.preview_jpeg = fx::read_file(jpeg);
    d.preview_width = 40;
    d.preview_height = 30;
    return d;
}

TEST(RawPreview, EmbeddedJpegPreviewIsReadUprightAndServesTheThumbnail) {
    testing::TempDir dir;
    write_dng(dir / "p.dng", with_preview(dir / "p.jpg", 1));
    auto preview = raw::embedded_preview(dir / "p.dng");
    ASSERT_TRUE(preview) << preview.error().message();
    EXPECT_EQ(preview->width, 40u);
    EXPECT_EQ(preview->height, 30u);
    EXPECT_GT(preview->pixels[0], 240);
    EXPECT_LT(preview->pixels[1], 15);
    // The mosaic still decodes from the SubIFD.
    auto full = raw::decode_raw(dir / "p.dng");
    ASSERT_TRUE(full) << full.error().message();
    EXPECT_EQ(full->width, 64u);
    auto thumb = load_thumbnail(dir / "p.dng", 20);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width, 20u);
    EXPECT_EQ(thumb->height, 15u);
    // Preview and mosaic are both 4:3, so a thumbnail of either would be 20 x 15. The strong red
    // is what shows that the preview was used.
    EXPECT_GT(thumb->pixels[0], 240);

    // With orientation 6 the stored 40 x 30 preview has to come out as 30 x 40, so the turn
    // applies to the preview as well as to the mosaic.
    write_dng(dir / "q.dng", with_preview(dir / "q.jpg", 6));
    preview = raw::embedded_preview(dir / "q.dng");
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->width, 30u);
    EXPECT_EQ(preview->height, 40u);
}

}  // namespace
}  // namespace vantorel::codecs
