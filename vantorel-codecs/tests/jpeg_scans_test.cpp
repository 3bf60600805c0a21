/*
 * Holds the chain-by-chain decoder for progressive JPEGs to the exact samples of a plain TurboJPEG
 * decode. Files are generated with chosen sizes, sampling factors and scan scripts, then decoded
 * by one_pass for reference, by jpeg_scans::decode_rgb directly and by decode_jpeg, the reader
 * that sits above it. Other tests check how scans are grouped into chains, and that files
 * decode_rgb declines still get the one-pass result or a refusal from decode_jpeg.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <turbojpeg.h>

#include "decode/formats.hpp"
#include "decode/jpeg_scans.hpp"
#include "vantorel/testing/jpeg_file.hpp"

namespace vantorel::codecs {
namespace {

namespace jf = testing::jpeg_file;

// The samples TurboJPEG gives decoding the whole file in one decompressor, or the error's text.
struct OnePass {
    // Filled even when error is set by a mere warning, since TurboJPEG then still writes the
    // samples it could decode.
    std::vector<std::uint8_t> rgb;
    std::string error;
};
OnePass one_pass(const jf::Bytes& file, std::uint32_t w, std::uint32_t h) {
    OnePass out;
    // Widening w first makes the product a std::size_t, so large dimensions do not wrap in 32
    // bits.
    out.rgb.resize(std::size_t{w} * h * 3);
    tjhandle tj = tjInitDecompress();
    if (tjDecompress2(tj, file.data(), static_cast<unsigned long>(file.size()), out.rgb.data(), static_cast<int>(w), 0,
                      static_cast<int>(h), TJPF_RGB, TJFLAG_LIMITSCANS) != 0)
        out.error = tjGetErrorStr2(tj);
    // The message has to be copied into out.error before this call, because TurboJPEG keeps its
    // text in the handle.
    tjDestroy(tj);
    return out;
}

std::vector<std::uint8_t> samples(const Buffer<std::uint8_t>& b) { return {b.begin(), b.end()}; }

struct Case {
    std::uint32_t w, h;
    int luma_h, luma_v;
    jf::Script script;
    int restart_rows;
};

// Most sizes do not fill whole MCUs, so edge blocks and cropping are exercised: 301 x 203 with 2x2
// luma sampling needs 16-sample MCUs covering 304 x 208. The 1 x 1 image is the extreme, a single
// pixel out of one MCU.
const Case kTaken[] = {
    {64, 48, 1, 1, jf::Script::Standard, 0},  {37, 23, 2, 1, jf::Script::Standard, 0},
    {301, 203, 2, 2, jf::Script::Standard, 0}, {129, 65, 1, 2, jf::Script::Standard, 0},
    {203, 35, 4, 1, jf::Script::Standard, 0},  {97, 61, 2, 2, jf::Script::Standard, 2},
    {150, 91, 2, 1, jf::Script::SplitBands, 0}, {1, 1, 2, 2, jf::Script::Standard, 0},
    {40, 300, 1, 1, jf::Script::SplitBands, 3},
    // Tall enough for the output pass in many bands, upsampled across their edges.
    {64, 700, 2, 2, jf::Script::Standard, 0},  {90, 403, 1, 2, jf::Script::Standard, 1},
    {77, 515, 2, 1, jf::Script::SplitBands, 0},
};

TEST(JpegScans, ProgressiveFilesDecodedChainByChainGiveTheOnePassSamples) {
    for (const Case& c : kTaken) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " sampling " + std::to_string(c.luma_h) + "x" +
                     std::to_string(c.luma_v));
        const jf::Bytes file = jf::write(c.w, c.h, jf::texture(c.w, c.h, c.w + c.h),
                                         {c.luma_h, c.luma_v, 92, c.script, c.restart_rows});
        const OnePass want = one_pass(file, c.w, c.h);
        ASSERT_EQ(want.error, "");
        const auto got = jpeg_scans::decode_rgb(file, c.w, c.h);
        ASSERT_TRUE(got.has_value()) << "the route declined the file";
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing both sample arrays.
        EXPECT_TRUE(samples(*got) == want.rgb);
        // The reader takes the route and gives the same samples.
        auto decoded = decode_jpeg(file, DecodeHints{});
        ASSERT_TRUE(decoded);
        const auto* bytes = std::get_if<Buffer<std::uint8_t>>(&decoded->image.data);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(decoded->image.channels, 3);
        EXPECT_TRUE(samples(*bytes) == want.rgb);
    }
}

TEST(JpegScans, ChainsJoinTheScansThatShareCoefficients) {
    const jf::Bytes standard = jf::write(48, 32, jf::texture(48, 32, 1), {2, 2, 90, jf::Script::Standard, 0});
    // chains_of gives one chain number per scan, counted in order of first appearance. Scans 1 and
    // 4 cover separate luma bands, 1-5 and 6-63, yet share chain 1 because the refinement in scan
    // 5 touches both bands and needs both finished first.
    const auto layout = jpeg_scans::read_layout(standard);
    ASSERT_TRUE(layout);
    // libjpeg's script: DC; Y 1-5; Cr; Cb; Y 6-63; Y refined; DC refined; Cr, Cb and Y refined.
    EXPECT_EQ(jpeg_scans::chains_of(*layout), (std::vector<int>{0, 1, 2, 3, 1, 1, 0, 2, 3, 1}));
    const jf::Bytes split = jf::write(48, 32, jf::texture(48, 32, 1), {2, 2, 90, jf::Script::SplitBands, 0});
    const auto split_layout = jpeg_scans::read_layout(split);
    ASSERT_TRUE(split_layout);
    // Five scans with no coefficient in common give five chains, so none has to wait for another.
    EXPECT_EQ(jpeg_scans::chains_of(*split_layout), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(jpeg_scans::read_layout(jf::write(48, 32, jf::texture(48, 32, 1), {2, 2, 90, jf::Script::Baseline, 0})));
}

TEST(JpegScans, FilesTheRouteDeclinesDecodeInOnePassAsBefore) {
    constexpr std::uint32_t w = 120, h = 70;
    const std::vector<std::uint8_t> rgb = jf::texture(w, h, 7);
    const jf::Bytes progressive = jf::write(w, h, rgb, {2, 1, 90, jf::Script::Standard, 0});
    jf::Bytes truncated(progressive.begin(), progressive.begin() + static_cast<std::ptrdiff_t>(progressive.size() * 9 / 10));
    jf::Bytes stray = progressive;
    // SOI takes 2 bytes and the JFIF segment 18, so offset 20 must be the start of the next
    // marker. If the writer's header changed, the insertion below would land inside a segment and
    // test something else.
    ASSERT_EQ(stray[20], 0xFF);  // after SOI and the JFIF segment
    // Neither byte is 0xFF, so they cannot be taken for the start of a marker.
    stray.insert(stray.begin() + 20, {0x12, 0x34});
    struct Declined {
        const char* name;
        jf::Bytes file;
    };
    const Declined cases[] = {
        {"baseline", jf::write(w, h, rgb, {2, 2, 90, jf::Script::Baseline, 0})},
        {"luma AC left at half precision (smoothed)", jf::write(w, h, rgb, {2, 2, 90, jf::Script::ShortLuma, 0})},
        {"truncated", truncated},
        {"stray bytes between two segments", stray},
    };
    for (const Declined& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(jpeg_scans::decode_rgb(c.file, w, h).has_value());
        const OnePass want = one_pass(c.file, w, h);
        auto decoded = decode_jpeg(c.file, DecodeHints{});
        // The reader refuses what libjpeg warns of, but for stray bytes between segments (also in
        // the header), and otherwise gives the one-pass samples.
        const bool tolerable = want.error.empty() || want.error.find("extraneous bytes") != std::string::npos;
        // A truncated file makes libjpeg warn of a premature end, so decode_jpeg must fail on it.
        // The stray pair yields a message containing "extraneous bytes", so that file must decode
        // although want.error is not empty.
        ASSERT_EQ(decoded.has_value(), tolerable) << want.error;
        if (!decoded) continue;
        EXPECT_TRUE(samples(std::get<Buffer<std::uint8_t>>(decoded->image.data)) == want.rgb);
    }
}

TEST(JpegScans, AProgressiveFileAndItsBaselineCopyDecodeToTheSameSamples) {
    constexpr std::uint32_t w = 211, h = 157;
    const jf::Bytes progressive = jf::write(w, h, jf::texture(w, h, 3), {2, 2, 85, jf::Script::Standard, 1});
    const jf::Bytes baseline = jf::baseline_copy(progressive);
    // Without a layout the copy cannot go chain by chain, so the comparison below sets the two
    // decoding routes against each other.
    ASSERT_FALSE(jpeg_scans::read_layout(baseline));
    auto a = decode_jpeg(progressive, DecodeHints{});
    auto b = decode_jpeg(baseline, DecodeHints{});
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(samples(std::get<Buffer<std::uint8_t>>(a->image.data)) ==
                samples(std::get<Buffer<std::uint8_t>>(b->image.data)));
}

}  // namespace
}  // namespace vantorel::codecs
