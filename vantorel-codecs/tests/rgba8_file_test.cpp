/*
 * Checks that 8-bit RGBA and grey pictures are saved as PNG without changing a byte, and that a
 * refused save leaves the folder as it was. Successful files are read back with libpng,
 * independently of the code that wrote them. Refusals are judged by the error text, by the list of
 * names in the folder, and at the end by the content of a file that was there before. Both tests
 * run the RGBA and the grey function through one table, with a flag choosing the function and its
 * sample data.
 */
#include "vantorel/codecs/encode/rgba8_file.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::codecs {
namespace {

namespace fs = std::filesystem;

// Stream buffer iterators copy raw bytes without skipping white space, and binary mode keeps line
// ends as they are. A file that cannot be opened gives an empty vector, which the size check in
// the PNG test catches.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Directory iteration has no defined order, so the names are sorted to make two listings
// comparable.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// 3 x 2 pixels with distinct bytes, alpha included.
const std::vector<std::uint8_t> kPixels = {0,   1,  2,  255, 10, 20, 30,  128, 250, 251, 252, 0,
                                           255, 0,  0,  255, 0,  255, 0, 255, 7,   8,   9,   1};

// 4 x 3 bytes, all different, both ends included.
const std::vector<std::uint8_t> kPlane = {0, 1, 2, 3, 64, 65, 127, 128, 200, 253, 254, 255};

// Names that differ only in letter case must stay separate files, so the final listing of five
// names needs a case-sensitive file system. That listing is in byte order, with capitals before
// small letters.
TEST(SaveRgba8, PngInAnyLetterCaseHoldsTheBytesExactly) {
    testing::TempDir dir;
    struct Case {
        const char* name;
        bool grey;  // save_gray8 of the plane, else save_rgba8 of the pixels
        std::uint32_t width, height;
        std::uint8_t colour_type;
    };
    const Case cases[] = {
        {"shot.png", false, 3, 2, 6}, {"shot.PNG", false, 3, 2, 6}, {"Shot.Png", false, 3, 2, 6},
        {"mask.png", true, 4, 3, 0},  {"Mask.PNG", true, 4, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / c.name;
        const std::vector<std::uint8_t>& want = c.grey ? kPlane : kPixels;
        ASSERT_TRUE(c.grey ? save_gray8(path, c.width, c.height, want) : save_rgba8(path, c.width, c.height, want));
        const auto bytes = file_bytes(path);
        // A PNG starts with 8 signature bytes, then 4 of chunk length, 4 of chunk type and 4 each
        // of width and height. Bit depth is therefore byte 24 and colour type byte 25, where 6
        // means RGBA and 0 means grey.
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(bytes[24], 8);  // IHDR bit depth
        EXPECT_EQ(bytes[25], c.colour_type);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
        // Beginning the read fills in the file's own format; setting it afterwards chooses the
        // output layout. It must be set before the buffer size is computed from it.
        image.format = c.grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA;
        std::vector<std::uint8_t> back(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        // The sample pixels include a coloured one with alpha 0, so this also fails if hidden
        // colour is dropped or multiplied by alpha.
        EXPECT_EQ(back, want);
    }
    // Only the files asked for: the temporary ones were renamed into place.
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"Mask.PNG", "Shot.Png", "mask.png", "shot.PNG", "shot.png"}));
}

TEST(SaveRgba8, RefusedWritesLeaveNoFileAndKeepAnEarlierOne) {
    testing::TempDir dir;
    std::ofstream(dir / "plain.txt") << "a regular file";
    std::ofstream(dir / "kept.png") << "earlier";
    struct Case {
        bool grey;  // save_gray8 (one byte a pixel), else save_rgba8
        fs::path path;
        std::uint32_t width, height;
        std::size_t bytes;
        std::string message;  // empty: only that it fails
    };
    // The byte counts select the fault: 3 x 2 RGBA needs 24, so 20 is short, and 4 x 3 grey needs
    // 12, so 11 is short. With a zero side, 0 bytes would match the product, yet the picture is
    // still refused. Where a regular file stands in place of a folder, the text comes from the
    // system and is not compared.
    const Case cases[] = {
        {false, dir / "shot", 3, 2, 24, "image error: no encoder of 8-bit RGBA pictures for the extension of shot"},
        {false, dir / "shot.jpg", 3, 2, 24,
         "image error: no encoder of 8-bit RGBA pictures for the extension of shot.jpg"},
        {false, dir / "plain.txt" / "shot.png", 3, 2, 24, ""},
        {false, dir / "kept.png", 3, 2, 20, "image error: 8-bit RGBA picture with a wrong sample count"},
        {false, dir / "kept.png", 0, 2, 0, "image error: 8-bit RGBA picture with a wrong sample count"},
        {true, dir / "mask", 4, 3, 12, "image error: no encoder of 8-bit grey pictures for the extension of mask"},
        {true, dir / "mask.tif", 4, 3, 12, "image error: no encoder of 8-bit grey pictures for the extension of mask.tif"},
        {true, dir / "plain.txt" / "mask.png", 4, 3, 12, ""},
        {true, dir / "kept.png", 4, 3, 11, "image error: 8-bit grey picture with a wrong sample count"},
        {true, dir / "kept.png", 4, 0, 0, "image error: 8-bit grey picture with a wrong sample count"},
    };
    // Taken after both set-up files exist. Comparing the whole listing after each refusal also
    // catches a temporary file left behind.
    const auto before = names_in(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const std::vector<std::uint8_t>& all = c.grey ? kPlane : kPixels;
        std::vector<std::uint8_t> pixels(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.bytes));
        auto r = c.grey ? save_gray8(c.path, c.width, c.height, pixels) : save_rgba8(c.path, c.width, c.height, pixels);
        ASSERT_FALSE(r);
        if (!c.message.empty()) {
            EXPECT_EQ(r.error().message(), c.message);
        }
        EXPECT_EQ(names_in(dir.path()), before);
    }
    // Four of the refused cases aim at kept.png; its old text must survive them all.
    const auto kept = file_bytes(dir / "kept.png");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier");
}

}  // namespace
}  // namespace vantorel::codecs
