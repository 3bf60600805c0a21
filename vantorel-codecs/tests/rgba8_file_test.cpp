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

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// 3 x 2 pixels with distinct bytes, alpha included.
const std::vector<std::uint8_t> kPixels = {0,   1,  2,  255, 10, 20, 30,  128, 250, 251, 252, 0,
                                           255, 0,  0,  255, 0,  255, 0, 255, 7,   8,   9,   1};

TEST(SaveRgba8, PngInAnyLetterCaseHoldsTheBytesExactly) {
    testing::TempDir dir;
    for (const char* name : {"shot.png", "shot.PNG", "Shot.Png"}) {
        SCOPED_TRACE(name);
        const fs::path path = dir / name;
        ASSERT_TRUE(save_rgba8(path, 3, 2, kPixels));
        const auto bytes = file_bytes(path);
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(bytes[24], 8);  // IHDR bit depth
        EXPECT_EQ(bytes[25], 6);  // colour type RGBA
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
        image.format = PNG_FORMAT_RGBA;
        std::vector<std::uint8_t> back(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
        EXPECT_EQ(image.width, 3u);
        EXPECT_EQ(image.height, 2u);
        EXPECT_EQ(back, kPixels);
    }
}

TEST(SaveRgba8, RefusedWritesLeaveNoFileAndKeepAnEarlierOne) {
    testing::TempDir dir;
    std::ofstream(dir / "plain.txt") << "a regular file";
    std::ofstream(dir / "kept.png") << "earlier";
    struct Case {
        fs::path path;
        std::uint32_t width, height;
        std::size_t bytes;
        std::string message;  // empty: only that it fails
    };
    const Case cases[] = {
        {dir / "shot", 3, 2, 24, "image error: no encoder of 8-bit RGBA pictures for the extension of shot"},
        {dir / "shot.jpg", 3, 2, 24, "image error: no encoder of 8-bit RGBA pictures for the extension of shot.jpg"},
        {dir / "plain.txt" / "shot.png", 3, 2, 24, ""},
        {dir / "kept.png", 3, 2, 20, "image error: 8-bit RGBA picture with a wrong sample count"},
        {dir / "kept.png", 0, 2, 0, "image error: 8-bit RGBA picture with a wrong sample count"},
    };
    const auto before = names_in(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::vector<std::uint8_t> pixels(kPixels.begin(), kPixels.begin() + static_cast<std::ptrdiff_t>(c.bytes));
        auto r = save_rgba8(c.path, c.width, c.height, pixels);
        ASSERT_FALSE(r);
        if (!c.message.empty()) {
            EXPECT_EQ(r.error().message(), c.message);
        }
        EXPECT_EQ(names_in(dir.path()), before);
    }
    const auto kept = file_bytes(dir / "kept.png");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier");
}

}  // namespace
}  // namespace vantorel::codecs
