/*
 * Checks two ways of getting an ICC profile out of an image file. read_tiff_profile walks a TIFF
 * directory itself, so it gets small hand-built files whose types, offsets and lengths are set
 * exactly. profile_of_file gets files from the image writers and must also find profiles that walk
 * does not give, as in JPEG, PNG, WebP and BigTIFF files. Each test writes its files into its own
 * temporary directory and reads them back from there.
 */
#include "vantorel/codecs/color/icc.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::codecs::icc {
namespace {

namespace fx = fixtures;

constexpr std::uint16_t kProfileTag = 34675;

// Offset of the bytes that follow a hand-written directory of n entries.
std::uint32_t tail_offset(std::size_t entries) { return static_cast<std::uint32_t>(8 + 2 + 12 * entries + 4); }

TEST(ReadTiffProfile, FindsTheProfileEntry) {
    testing::TempDir dir;
    const fx::Bytes profile = {10, 20, 30, 40, 50, 60, 70};
    struct Case {
        std::string name;
        fx::Bytes file;
        std::optional<fx::Bytes> want;
    };
    // The appended bytes start at offset 26 after one entry and at 38 after two. In the big-endian
    // case three zero bytes come first, so the profile runs from 29 to 36, exactly the file's end.
    // In the case after it, 8 bytes from 26 would end at 34 in a 33-byte file.
    const Case cases[] = {
        {"little-endian, after the directory",
         fx::tiff_with_entries(false, {{256, 3, 1, 1, {}}, {kProfileTag, 7, 7, tail_offset(2), {}}}, profile), profile},
        {"big-endian at the end of the file",
         fx::tiff_with_entries(true, {{kProfileTag, 1, 7, tail_offset(1) + 3, {}}}, fx::Bytes{0, 0, 0, 10, 20, 30, 40, 50, 60, 70}),
         profile},
        {"one byte past the end", fx::tiff_with_entries(true, {{kProfileTag, 7, 8, tail_offset(1), {}}}, profile), std::nullopt},
        {"ASCII entry skipped, later UNDEFINED entry taken",
         fx::tiff_with_entries(false, {{kProfileTag, 2, 7, tail_offset(2), {}}, {kProfileTag, 7, 3, 0, {1, 2, 3}}}, profile),
         fx::Bytes{1, 2, 3}},
        {"only an ASCII entry", fx::tiff_with_entries(false, {{kProfileTag, 2, 7, tail_offset(1), {}}}, profile), std::nullopt},
        {"three bytes in the value field", fx::tiff_with_entries(false, {{kProfileTag, 7, 3, 0, {7, 8, 9}}}), fx::Bytes{7, 8, 9}},
        {"no profile entry", fx::tiff_with_entries(false, {{256, 3, 1, 1, {}}}), std::nullopt},
        {"BigTIFF", fx::Bytes{'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
        {"not a TIFF", fx::Bytes(20, 'x'), std::nullopt},
    };
    for (const auto& c : cases) {
        fx::write_file(dir / "t.tif", c.file);
        const auto got = read_tiff_profile(dir / "t.tif");
        // The outer result tells whether the file could be read, the inner optional whether a
        // profile was found. A non-TIFF file or an out-of-range entry is therefore an empty
        // success, not an error.
        ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().message();
        EXPECT_EQ(*got, c.want) << c.name;
    }
}

TEST(ReadTiffProfile, UnreadableOrShortFilesAreIoErrors) {
    testing::TempDir dir;
    fx::write_file(dir / "five.tif", {'I', 'I', 42, 0, 8});
    // The directory at offset 8 announces 5 entries, which take 60 bytes, but only two bytes
    // follow the count.
    fx::write_file(dir / "cut.tif", {'I', 'I', 42, 0, 8, 0, 0, 0, 5, 0, 1, 2});
    for (const char* name : {"five.tif", "missing.tif", "cut.tif"}) {
        const auto got = read_tiff_profile(dir / name);
        ASSERT_FALSE(got.has_value()) << name;
        EXPECT_EQ(got.error().kind(), CodecError::Kind::Io) << name;
    }
}

TEST(ProfileOfFile, AsksTheDecoderWhenTheTiffWalkFindsNothing) {
    testing::TempDir dir;
    const fx::Bytes p3 = fx::icc_profile(fx::Profile::DisplayP3);
    const fx::Image img = fx::solid(4, 4, {0.5f, 0.5f, 0.5f});
    fx::write_jpeg(dir / "p.jpg", img, {.icc = p3, .orientation = 1});
    fx::write_png(dir / "p.png", img, {.icc = p3, .orientation = 1});
    fx::write_webp(dir / "p.webp", img, {.icc = p3, .orientation = 1});
    fx::write_tiff(dir / "p.tif", img, {.icc = p3, .orientation = 1});
    fx::write_jpeg(dir / "plain.jpg", img);
    fx::write_png(dir / "plain.png", img);
    // Too short for a TIFF header, which read_tiff_profile reports as an Io error; profile_of_file
    // has to give an empty result instead, as for a missing file.
    fx::write_file(dir / "five.bin", {1, 2, 3, 4, 5});
    for (const char* name : {"p.jpg", "p.png", "p.webp", "p.tif"}) EXPECT_EQ(profile_of_file(dir / name), p3) << name;
    for (const char* name : {"plain.jpg", "plain.png", "five.bin", "missing.png"}) {
        EXPECT_FALSE(profile_of_file(dir / name).has_value()) << name;
    }
}

TEST(ProfileOfFile, BigTiffProfileComesFromTheDecoder) {
    testing::TempDir dir;
    const fx::Bytes p3 = fx::icc_profile(fx::Profile::DisplayP3);
    fx::write_tiff(dir / "big.tif", fx::solid(2, 2, {0.5f, 0.5f, 0.5f}), {.icc = p3, .orientation = 1}, {.big_tiff = true});
    // value() throws on an error, so this also proves that the walk ended normally with nothing
    // found.
    EXPECT_EQ(read_tiff_profile(dir / "big.tif").value(), std::nullopt);
    EXPECT_EQ(profile_of_file(dir / "big.tif"), p3);
    const auto p = decode_still(dir / "big.tif");
    ASSERT_TRUE(p.has_value()) << p.error().message();
    EXPECT_EQ(p->width, 2u);
}

}  // namespace
}  // namespace vantorel::codecs::icc
