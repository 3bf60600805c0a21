/*
 * Checks four basic helpers: telling camera raw files by their path, reading the first bytes of a
 * file, the text of a codec error and the limit on picture size. The file tests write into a
 * temporary folder first and then read the same paths back. Failures come back as values, so a
 * test looks at the error's kind or message instead of catching an exception.
 */
#include "vantorel/codecs/lib.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::codecs {
namespace {

TEST(IsRawPath, RecognisesCameraRawExtensionsInAnyCase) {
    struct Case {
        const char* path;
        bool raw;
    };
    // Only the last extension counts: "a.tar.arw" is raw and "a.arw.jpg" is not. ".arw" is a name
    // without an extension, and bytes that are not valid UTF-8 must give a plain false.
    const Case cases[] = {
        {"IMG_1.CR3", true},  {"a.Dng", true},       {"x/y/shot.nef", true}, {"b.3FR", true},
        {"c.rw2", true},      {"photo.raw", false},  {"x.dngx", false},      {".arw", false},
        {"folder/..", false}, {"folder/", false},    {"noext", false},       {"a.tar.arw", true},
        {"a.arw.jpg", false}, {"a.\xff\xfe\xfd", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_raw_path(c.path), c.raw) << c.path;
}

TEST(ReadHead, ReadsAtMost64Bytes) {
    testing::TempDir dir;
    {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before read_head opens it.
        std::ofstream(dir / "long.bin", std::ios::binary) << std::string(100, 'x');
        std::ofstream(dir / "short.bin", std::ios::binary) << "abc";
        std::ofstream(dir / "empty.bin", std::ios::binary);
    }
    EXPECT_EQ(read_head(dir / "long.bin").value().size(), 64u);
    EXPECT_EQ(read_head(dir / "short.bin").value(), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_TRUE(read_head(dir / "empty.bin").value().empty());
}

TEST(ReadHead, MissingFileOrFolderIsAnIoError) {
    testing::TempDir dir;
    const auto missing = read_head(dir / "nothing");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind(), CodecError::Kind::Io);
    EXPECT_EQ(missing.error().message(), "io error: No such file or directory");
    const auto folder = read_head(dir.path());
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().kind(), CodecError::Kind::Io);
}

TEST(CodecError, DisplayTextsPrefixTheCause) {
    EXPECT_EQ(CodecError::io("gone").message(), "io error: gone");
    EXPECT_EQ(CodecError::image("bad").message(), "image error: bad");
    EXPECT_EQ(CodecError::raw("no embedded preview").message(), "raw decode error: no embedded preview");
    EXPECT_EQ(CodecError::unsupported("invalid thumb").message(), "unsupported format: invalid thumb");
}

TEST(PixelBudget, RefusesSizesAboveTheBudgetWithoutOverflow) {
    // 20000 x 20000 is exactly 400,000,000 pixels and still passes; one more column makes
    // 400,020,000 and fails. The largest sides would multiply to 1 in 32-bit arithmetic, so the
    // product has to be formed in a wider type.
    EXPECT_TRUE(check_pixel_budget(20000, 20000).has_value());
    EXPECT_FALSE(check_pixel_budget(20001, 20000).has_value());
    EXPECT_FALSE(check_pixel_budget(0xFFFFFFFFu, 0xFFFFFFFFu).has_value());
    EXPECT_EQ(check_pixel_budget(30000, 30000).error().message(),
              "unsupported format: a picture of 30000 x 30000 pixels is larger than the decode limit of 400 "
              "megapixels");
}

}  // namespace
}  // namespace vantorel::codecs
