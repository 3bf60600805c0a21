// Headers that claim more than their file holds: memory follows what is really decoded.

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/testing/claim_files.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::codecs {
namespace {

void be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

// One PNG chunk; `claimed` replaces the length field when given (the data stays as it is).
std::string chunk(std::string_view type, std::string_view data, std::optional<std::uint32_t> claimed = {}) {
    std::string out;
    be32(out, claimed.value_or(static_cast<std::uint32_t>(data.size())));
    std::string body(type);
    body += data;
    out += body;
    be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
    return out;
}

std::string ihdr(std::uint32_t w, std::uint32_t h) {
    std::string d;
    be32(d, w);
    be32(d, h);
    d += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, deflate, no filter method, not interlaced
    return chunk("IHDR", d);
}

// A few deflated rows of zeros: far fewer than the header claims.
std::string few_rows(std::uint32_t w) {
    std::string raw(std::size_t{1 + 3 * w} * 2, '\0');
    uLongf size = compressBound(raw.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    out.resize(size);
    return out;
}

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

void write(const std::filesystem::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A peak of this process in kB: "VmHWM:" resident memory, "VmPeak:" address space.
long peak_kb(std::string_view which) {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == which) {
            status >> value;
            return value;
        }
    }
    return -1;
}

// Runs `decode` in a fresh process (death tests re-run the program) and exits 0 when it stayed
// within `limit_mb` of new peak memory.
template <class Decode>
void expect_within(std::string_view which, Decode decode, long limit_mb) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const long before = peak_kb(which);
            decode();
            const long grown = (peak_kb(which) - before) / 1024;
            std::fprintf(stderr, "grew %ld MB\n", grown);
            std::_Exit(grown <= limit_mb ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

class DecodeLimits : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine hide the decoder's own figure";
#endif
    }
    vantorel::testing::TempDir dir_;
};

TEST_F(DecodeLimits, TinyPngClaimingAHugeSizeFailsWithoutItsMemory) {
    struct Case {
        std::uint32_t side;
        const char* name;
    };
    for (const Case c : {Case{10000, "10k.png"}, Case{20000, "20k.png"}}) {
        const auto path = dir_.path() / c.name;
        write(path, kSignature + ihdr(c.side, c.side) + chunk("IDAT", few_rows(c.side)) + chunk("IEND", ""));
        auto got = decode_still(path, std::nullopt);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().cause(), "Not enough image data") << c.name;
        expect_within("VmHWM:", [&] { (void)decode_still(path, std::nullopt); }, 64);
    }
}

TEST_F(DecodeLimits, PngChunkClaimingHundredsOfMegabytesIsNotAllocated) {
    // An iTXt chunk whose length field claims 671 MB before the header's end.
    const auto path = dir_.path() / "text.png";
    std::string text("Comment\0\0\0\0\0", 12);
    text += std::string(400, 'x');
    write(path, kSignature + ihdr(2, 2) + chunk("iTXt", text, 671'088'640u) + chunk("IEND", ""));
    const PhotoInfo info = read_photo_info(path);
    EXPECT_EQ(info.width, 0u);  // the file ends inside the chunk
    // libpng would reserve the claimed length before reading it: address space, not pages.
    expect_within("VmPeak:", [&] { (void)read_photo_info(path); }, 64);
    expect_within("VmPeak:", [&] { (void)decode_still(path, std::nullopt); }, 64);
}

// Every reader of length fields (chunks, segments, boxes, tags) on files whose one length field
// claims hundreds of megabytes: import's reading and the decoder stay within what the file holds.
TEST_F(DecodeLimits, LengthFieldsClaimingMoreThanTheFileAreNotAllocated) {
    for (const auto& claim : vantorel::testing::claim_files::all()) {
        const auto path = dir_.path() / claim.name;
        write(path, std::string(claim.bytes.begin(), claim.bytes.end()));
        ASSERT_EQ(std::filesystem::file_size(path), vantorel::testing::claim_files::kFileBytes) << claim.name;
        SCOPED_TRACE(claim.name);
        expect_within("VmHWM:", [&] { (void)read_photo_info(path); }, 40);
        expect_within("VmHWM:", [&] { (void)decode_still(path, std::nullopt); }, 40);
    }
    // The PNG file ends inside the claimed chunk: neither its size nor its pixels can be read.
    const auto png = dir_.path() / "claim.png";
    EXPECT_EQ(read_photo_info(png).width, 0u);
    auto decoded = decode_still(png, std::nullopt);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().cause(), "unexpected end of file");
    // Pixel data is streamed, never sized from its length: a file cut inside it keeps its size.
    const auto cut = dir_.path() / "cut.png";
    write(cut, kSignature + ihdr(16, 11) + chunk("IDAT", few_rows(16), 671'089'153u));
    EXPECT_EQ(read_photo_info(cut).width, 16u);
}

// A GIF whose logical screen and one frame claim side × side pixels (two colours, LZW minimum code
// size 2), followed by `data` bytes of zero codes in sub-blocks and no end: the file stops there.
std::string gif_claiming(std::uint16_t side, bool interlaced, std::size_t data) {
    const auto le16 = [](std::string& out, std::uint16_t v) {
        out.push_back(static_cast<char>(v & 0xff));
        out.push_back(static_cast<char>(v >> 8));
    };
    std::string g = "GIF89a";
    le16(g, side);
    le16(g, side);
    g += std::string("\x80\x00\x00\x00\x00\x00\xff\xff\xff", 9);  // global table of two colours
    g += ',';
    le16(g, 0);
    le16(g, 0);
    le16(g, side);
    le16(g, side);
    g.push_back(interlaced ? '\x40' : '\x00');
    g.push_back('\x02');
    for (std::size_t left = data; left > 0;) {
        const std::size_t n = std::min<std::size_t>(left, 255);
        g.push_back(static_cast<char>(n));
        g += std::string(n, '\0');
        left -= n;
    }
    return g;
}

TEST_F(DecodeLimits, TinyGifClaimingAHugeCanvasFailsWithoutItsMemory) {
    struct Case {
        const char* name;
        std::uint16_t side;
        bool interlaced;
        std::size_t data;  // bytes of LZW codes present
        const char* cause;
    };
    const Case cases[] = {
        // Far too few bytes for the claimed frame: refused before any buffer.
        {"short.gif", 20000, false, 3, "Image EOF detected before image complete"},
        {"interlaced.gif", 20000, true, 3, "Image EOF detected before image complete"},
        // Enough bytes to be plausible: the rows present are read, then the file ends.
        {"rows.gif", 20000, false, 20000, "Failed to read from given file"},
    };
    for (const Case& c : cases) {
        const auto path = dir_.path() / c.name;
        write(path, gif_claiming(c.side, c.interlaced, c.data));
        auto got = decode_still(path, std::nullopt);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().cause(), c.cause) << c.name;
        expect_within("VmHWM:", [&] { (void)decode_still(path, std::nullopt); }, 64);
    }
}

// A BMP with a 40-byte header claiming width × height pixels of 24 bits, the given compression
// field, and a few bytes of pixels.
std::string bmp_claiming(std::uint32_t width, std::uint32_t height, std::uint32_t compression) {
    const auto le = [](std::string& out, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    std::string b = "BM";
    le(b, 70, 4);  // file size
    le(b, 0, 4);
    le(b, 54, 4);  // pixel data offset
    le(b, 40, 4);
    le(b, width, 4);
    le(b, height, 4);
    le(b, 1, 2);
    le(b, 24, 2);
    le(b, compression, 4);
    le(b, 0, 4);  // image size
    le(b, 2835, 4);
    le(b, 2835, 4);
    le(b, 0, 4);
    le(b, 0, 4);
    return b + std::string(16, '\x7f');
}

TEST_F(DecodeLimits, TinyBmpClaimingAHugeSizeFailsWithoutItsMemory) {
    // stb_image reads rows past the end of the data as zeros for all but the RLE and refused
    // compression values, negative ones included: 94 megapixels from 70 bytes.
    for (const std::uint32_t compression : {0u, 0xfffffffeu, 0x80000000u}) {
        const auto path = dir_.path() / ("c" + std::to_string(compression) + ".bmp");
        write(path, bmp_claiming(5'242'882, 18, compression));
        auto got = decode_still(path, std::nullopt);
        ASSERT_FALSE(got) << compression;
        EXPECT_EQ(got.error().cause(), "BMP pixel data ends before the picture does") << compression;
        expect_within("VmHWM:", [&] { (void)decode_still(path, std::nullopt); }, 64);
    }
    // A whole picture with such a field still decodes.
    const auto small = dir_.path() / "small.bmp";
    write(small, bmp_claiming(2, 2, 0xfffffffeu));
    auto got = decode_still(small, std::nullopt);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->width, 2u);
}

}  // namespace
}  // namespace vantorel::codecs
