// Damaged files of every format: cut short or with bytes changed, they must give a CodecError (or,
// where the damage misses the pixels, the same picture), never a crash or a runaway allocation.
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "vantorel/codecs/lib.hpp"
#include "vantorel/codecs/decode/still.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace vantorel::codecs {
namespace {

namespace fx = fixtures;

// One kind of file to damage. The name appears in failure messages, the file name carries the
// extension that the damaged copies keep, and write puts a whole, valid file at the path it is
// given.
struct Sample {
    std::string name;
    std::string file;
    std::function<void(const std::filesystem::path&)> write;
    // Trailing bytes that carry no pixels (TIFF: the next-directory offset; GIF: block terminator and
    // trailer): a cut inside them may still give the whole picture.
    std::size_t slack = 0;
};

// The pictures are locals and the writers run after this function has returned, so the writers
// capture them by value.
std::vector<Sample> samples() {
    const fx::Image rgb = fx::pattern(12, 9, 3, 8);
    const fx::Image rgba = fx::pattern(12, 9, 4, 8);
    const fx::Image rgba16 = fx::pattern(12, 9, 4, 16);
    const fx::Image grey16 = fx::pattern(12, 9, 1, 16);
    const fx::Image floats = fx::pattern(20, 18, 3, 32);
    const fx::Bytes p3 = fx::icc_profile(fx::Profile::DisplayP3);
    // Builds a 9 x 5 Photoshop file with one plane per channel. Version 2 is the large-document
    // form, and compression 1 packs rows in runs.
    const auto psd = [](int version, int compression, int depth) {
        fx::Psd d;
        d.version = version;
        d.compression = compression;
        d.depth = depth;
        d.width = 9;
        d.height = 5;
        d.channels = 3;
        for (int c = 0; c < 3; ++c) d.planes.push_back(fx::plane(fx::pattern(9, 5, 1, 8).values, depth));
        return fx::psd_bytes(d);
    };
    return {
        {"jpeg", "m.jpg", [=](const auto& p) { fx::write_jpeg(p, rgb, {.icc = p3, .orientation = 6}, 90); }},
        {"jpeg grey", "m.jpg", [=](const auto& p) { fx::write_jpeg(p, fx::pattern(12, 9, 1, 8)); }},
        {"png rgba", "m.png", [=](const auto& p) { fx::write_png(p, rgba, {.icc = p3, .orientation = 3}); }},
        {"png 16-bit interlaced", "m.png", [=](const auto& p) { fx::write_png(p, rgba16, {}, true); }},
        // libtiff stores the profile after the directory; a cut there loses only the profile.
        {"tiff rgb", "m.tif", [=](const auto& p) { fx::write_tiff(p, rgb, {.icc = std::nullopt, .orientation = 8}); }, 4},
        {"tiff 16-bit deflate planes", "m.tif",
         [=](const auto& p) { fx::write_tiff(p, grey16, {}, {.separate_planes = true, .deflate = true}); }, 4},
        {"tiff float tiled", "m.tif", [=](const auto& p) { fx::write_tiff(p, floats, {}, {.tiled = true}); }, 4},
        {"webp lossless", "m.webp", [=](const auto& p) { fx::write_webp(p, rgba, {.icc = p3, .orientation = 6}); }},
        {"webp lossy", "m.webp", [=](const auto& p) { fx::write_webp(p, rgb, {}, false); }},
        {"gif", "m.gif", [=](const auto& p) { fx::write_gif(p, fx::pattern(6, 5, 4, 8)); }, 2},
        {"bmp 24-bit", "m.bmp", [=](const auto& p) { fx::write_bmp(p, rgb); }},
        {"bmp 32-bit", "m.bmp", [=](const auto& p) { fx::write_bmp(p, rgba); }},
        {"jxl lossless", "m.jxl", [=](const auto& p) { fx::write_jxl(p, rgba16, 6); }},
        {"jxl lossy", "m.jxl", [=](const auto& p) { fx::write_jxl(p, fx::solid(16, 16, {0.2f, 0.4f, 0.6f}), 1, false); }},
        {"psd raw", "m.psd", [=](const auto& p) { fx::write_file(p, psd(1, 0, 8)); }},
        {"psb rle 16-bit", "m.psd", [=](const auto& p) { fx::write_file(p, psd(2, 1, 16)); }},
    };
}

// Cut lengths to try: all of them for small files, an even spread for larger ones.
std::vector<std::size_t> cut_lengths(std::size_t size) {
    std::vector<std::size_t> out;
    // A file of 10,000 bytes gets a step of 25 and so 400 spread lengths; below 800 bytes the step
    // is 1. Length 0, the empty file, is among them for any file that has bytes.
    const std::size_t step = std::max<std::size_t>(1, size / 400);
    for (std::size_t n = 0; n < size; n += step) out.push_back(n);
    // The last eight lengths are added one by one, because the boundary set by slack lies there
    // and a wide step could jump over it. Repeated lengths do no harm.
    for (std::size_t n = size > 8 ? size - 8 : 0; n < size; ++n) out.push_back(n);
    return out;
}

// Damage may lead to either outcome, so this checks that the outcome is consistent: an error has a
// text, and a picture has four values per pixel and keeps within the pixel budget. The products
// are formed in 64 bits, since damaged headers can claim large sides.
void expect_sound(const std::expected<Picture, CodecError>& p, const std::string& what) {
    if (!p) {
        EXPECT_FALSE(p.error().message().empty()) << what;
        return;
    }
    EXPECT_EQ(p->pixels.size(), std::size_t{p->width} * p->height * 4) << what;
    EXPECT_LE(std::uint64_t{p->width} * p->height, kDecodePixelBudget) << what;
}

TEST(DamagedFiles, CutShortFilesFailOrKeepTheWholePicture) {
    testing::TempDir dir;
    for (const auto& s : samples()) {
        const auto whole_path = dir / ("whole-" + s.file);
        s.write(whole_path);
        // The undamaged file has to decode first; otherwise every failure below would prove
        // nothing.
        const auto whole = decode_still(whole_path);
        ASSERT_TRUE(whole.has_value()) << s.name << ": " << whole.error().message();
        const fx::Bytes bytes = fx::read_file(whole_path);
        const auto cut_path = dir / s.file;
        for (std::size_t n : cut_lengths(bytes.size())) {
            fx::write_file(cut_path, fx::Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)));
            const auto p = decode_still(cut_path);
            const std::string what = s.name + " cut to " + std::to_string(n) + " of " + std::to_string(bytes.size());
            // With a slack of 4, a file of 1000 bytes must fail when cut to 995, while 996 to 999
            // may decode. With no slack, every cut must fail.
            if (n + s.slack < bytes.size()) {
                EXPECT_FALSE(p.has_value()) << what;
            } else if (p) {
                // A cut that still decodes must give the very same picture, not one with missing
                // rows filled in.
                EXPECT_EQ(*p, *whole) << what;
            }
        }
    }
}

TEST(DamagedFiles, ChangedBytesNeverCrash) {
    testing::TempDir dir;
    // A fixed start makes each run damage the same bytes, so a failure can be repeated from its
    // round number. The value must not be zero, because shifts and exclusive-or would then give
    // zero for ever.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    const auto next = [&state] {
        // xorshift64*
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    };
    for (const auto& s : samples()) {
        const auto whole_path = dir / ("whole-" + s.file);
        s.write(whole_path);
        const fx::Bytes bytes = fx::read_file(whole_path);
        const auto path = dir / s.file;
        for (int round = 0; round < 250; ++round) {
            // Each round starts from the intact bytes, so damage does not pile up and a round
            // stands for one to four changes.
            fx::Bytes damaged = bytes;
            const int changes = 1 + static_cast<int>(next() % 4);
            for (int k = 0; k < changes; ++k) {
                // Half the changes hit the first 64 bytes, where the headers are.
                const std::size_t limit = (next() & 1) ? std::min<std::size_t>(64, damaged.size()) : damaged.size();
                // The right side of an assignment is evaluated first, so the new byte is drawn
                // before its position and the sequence does not depend on the compiler.
                damaged[next() % limit] = static_cast<std::uint8_t>(next());
            }
            fx::write_file(path, damaged);
            expect_sound(decode_still(path), s.name + " round " + std::to_string(round));
            // The second decode asks for a reduced picture, which takes the same damage through
            // the scaling path too.
            expect_sound(decode_still(path, 5), s.name + " reduced, round " + std::to_string(round));
        }
    }
}

TEST(DamagedFiles, HugeClaimedSizesAreRefusedBeforeAllocation) {
    testing::TempDir dir;
    // PNG: IHDR of 100000 × 100000 with a valid CRC is refused by the pixel budget.
    fx::write_png(dir / "small.png", fx::pattern(2, 2, 3, 8));
    fx::Bytes png = fx::read_file(dir / "small.png");
    const auto put_be32 = [](fx::Bytes& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    // A PNG has 8 signature bytes, then the first chunk: length at 8, type at 12, width at 16,
    // height at 20 and its checksum at 29. Numbers are stored high byte first.
    put_be32(png, 16, 100000);
    put_be32(png, 20, 100000);
    // CRC-32 of the IHDR chunk type and data.
    std::uint32_t crc = 0xFFFFFFFFu;
    // The checksum covers the 4 type bytes and the 13 data bytes, 12 to 28, but not the length. It
    // has to match, or the file could be refused as damaged before its size is looked at.
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= png[i];
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    put_be32(png, 29, ~crc);
    fx::write_file(dir / "huge.png", png);
    const auto p = decode_still(dir / "huge.png");
    ASSERT_FALSE(p.has_value());
    // The kind matters: Unsupported is what the budget check gives, so this tells a refused size
    // from a failed decode.
    EXPECT_EQ(p.error().kind(), CodecError::Kind::Unsupported) << p.error().message();

    // GIF: a logical screen of 65535 × 65535.
    fx::write_gif(dir / "small.gif", fx::pattern(2, 2, 3, 8));
    fx::Bytes gif = fx::read_file(dir / "small.gif");
    // Width and height follow the 6 signature bytes, two bytes each. They claim 4,294,836,225
    // pixels, far above the 400 million allowed, and GIF has no checksum to repair.
    gif[6] = gif[7] = gif[8] = gif[9] = 0xFF;
    fx::write_file(dir / "huge.gif", gif);
    const auto g = decode_still(dir / "huge.gif");
    ASSERT_FALSE(g.has_value());
    EXPECT_EQ(g.error().kind(), CodecError::Kind::Unsupported) << g.error().message();
}

}  // namespace
}  // namespace vantorel::codecs
