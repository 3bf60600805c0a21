/*
 * Runs the built program's "cli merge" command on small generated pictures and checks the HDR,
 * focus and panorama modes from outside: exit status, messages, and the files written or left
 * alone. The pictures come from formulas, fixed seeds or shared scene helpers, so the expected
 * sizes, shifts and sharp areas are known beforehand. The fixture writes the common inputs for
 * each test and runs the program inside its temporary folder. Merging must also work without
 * creating a catalog, though a catalog path is passed each time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <tiffio.h>

#include "../../vantorel-merge/tests/pano_scene.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/codecs/decode/open.hpp"
#include "vantorel/testing/process.hpp"
#include "vantorel/testing/temp_dir.hpp"

namespace {

using namespace vantorel;
namespace fs = std::filesystem;
using vantorel::testing::run_process;

using vantorel::testing::file_bytes;

// sRGB encoding of a linear value.
float srgb(float v) { return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f; }

// A textured picture (a few sinusoids) of linear values at `exposure`, shifted by dx pixels, as an
// 8-bit file.
void write_scene(const fs::path& path, std::uint32_t w, std::uint32_t h, float exposure, float dx = 0) {
    // Starts at 1.0 throughout, so alpha stays opaque: the loop below writes just the first three
    // of each four values.
    std::vector<float> pixels(std::size_t{w} * h * 4, 1.0f);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Subtracting dx moves the texture right for positive values. The dark shot at 2 and
            // the bright one at -1 thus lie 3 pixels apart, which gives the aligner something to
            // find.
            const float u = static_cast<float>(x) - dx, v = static_cast<float>(y);
            // The sine terms add up to at most 0.45, so t stays within 0.05 to 0.95 and the linear
            // value within 0.125 to 0.575. At exposure 2 the top would reach 1.15, so the
            // brightest parts clip at 1 as in a real overexposed shot.
            const float t = 0.5f + 0.25f * std::sin(u * 0.41f + v * 0.13f) + 0.2f * std::sin(u * 0.07f - v * 0.37f);
            for (int c = 0; c < 3; ++c)
                pixels[(std::size_t{y} * w + x) * 4 + c] = srgb(std::min(1.0f, exposure * (0.1f + 0.5f * t)));
        }
    ExportOptions options;
    if (path.extension() == ".png") options.format = ExportFormat::Png;
    ASSERT_TRUE(codecs::export_::encode_file(path, w, h, pixels, options, true));
}

void write_png(const fs::path& path, const codecs::Picture& p) {
    const std::vector<std::uint8_t> bytes = p.to_rgba8();
    std::vector<float> display(bytes.size());
    // The encoder takes floats from 0 to 1, so the bytes are scaled back: 51 becomes 0.2.
    for (std::size_t i = 0; i < bytes.size(); ++i) display[i] = static_cast<float>(bytes[i]) / 255.0f;
    ExportOptions options;
    options.format = ExportFormat::Png;
    ASSERT_TRUE(codecs::export_::encode_file(path, p.width, p.height, display, options, true));
}

// Grey noise from a seed: nothing in one picture matches the other.
void write_noise(const fs::path& path, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.05f, 0.9f);
    codecs::Picture p = merge_test::uniform_picture(200, 150, 0);
    // The random number is drawn once per pixel and copied to three channels, which makes the
    // noise grey; the fourth value is left as uniform_picture set it.
    for (std::size_t i = 0; i < p.pixels.size(); i += 4) std::fill_n(&p.pixels[i], 3, unit(rng));
    write_png(path, p);
}

class CliMerge : public ::testing::Test {
protected:
    void SetUp() override {
        // Exposures 0.5, 1 and 2 span a factor of 4, or two stops, which is the "2.0 EV range" the
        // HDR summaries must show. The square picture has another size for the mismatch cases.
        write_scene(dir_ / "dark.jpg", 64, 48, 0.5f, 2);
        write_scene(dir_ / "mid.png", 64, 48, 1.0f);
        write_scene(dir_ / "bright.jpg", 64, 48, 2.0f, -1);
        write_scene(dir_ / "square.jpg", 32, 32, 1.0f);
        for (std::uint32_t seed : {1u, 2u}) write_noise(dir_ / ("noise" + std::to_string(seed) + ".png"), seed);
    }

    // Runs in the temporary folder, so that relative names land there.
    vantorel::testing::ProcessResult merge(std::vector<std::string> args) {
        // The folder change lasts until this object is destroyed at the end of the call, after the
        // program has finished. The catalog path is given in full and doesn't depend on it.
        vantorel::testing::InFolder here(dir_.path());
        args.insert(args.begin(), {VANTOREL_NATIVE, "--catalog", catalog().string(), "cli", "merge"});
        return run_process(args);
    }
    fs::path catalog() const { return dir_ / "cat" / "catalog.sqlite"; }

    vantorel::testing::TempDir dir_;
};

TEST_F(CliMerge, FailuresWriteNothingAndOpenNoCatalog) {
    const std::string dark = file_bytes(dir_ / "dark.jpg");
    // An empty error means that just the start of the message is checked. An empty output means
    // that the target is an existing input, so its absence can't be tested.
    struct Case {
        std::vector<std::string> args;
        std::string error;
        std::string output;
    };
    // Upper-case extensions must be refused too and be repeated as typed. The nosuch.jpg case
    // names the same missing file as output and input, so a stray output would show up under that
    // name. The last case writes dark.jpg as a full path and as ./dark.jpg, so comparing the names
    // as text wouldn't notice that they are one file.
    const Case cases[] = {
        {{"hdr", "out.jpg", "dark.jpg"}, "need at least 2 photos to merge", "out.jpg"},
        {{"focus", "out.jpg"}, "need at least 2 photos to merge", "out.jpg"},
        {{"hdr", "out.jpg", "mid.png", "square.jpg"}, "photos must have matching dimensions for HDR/Focus merge", "out.jpg"},
        {{"focus", "out.jpg", "mid.png", "square.jpg"}, "photos must have matching dimensions for HDR/Focus merge", "out.jpg"},
        {{"pano", "out.jpg", "noise1.png", "noise2.png"},
         "photos 1 and 2 don't overlap: shoot about a third of each frame again in the next one", "out.jpg"},
        {{"pano", "out.jpg", "dark.jpg"}, "need at least 2 photos to merge", "out.jpg"},
        {{"hdr", "out.dng", "dark.jpg", "mid.png"}, "unsupported format dng", "out.dng"},
        {{"focus", "out.DNG", "dark.jpg", "mid.png"}, "unsupported format DNG", "out.DNG"},
        {{"hdr", "out.heic", "dark.jpg", "mid.png"}, "unsupported format heic", "out.heic"},
        {{"pano", "out.MP4", "dark.jpg", "mid.png"}, "unsupported format MP4", "out.MP4"},
        {{"hdr", "nosuch.jpg", "nosuch.jpg", "mid.png"}, "", "nosuch.jpg"},
        {{"hdr", "dark.jpg", "mid.png", "dark.jpg"}, "the output would replace one of the merged photos", ""},
        {{"focus", (dir_ / "dark.jpg").string(), "./dark.jpg", "mid.png"},
         "the output would replace one of the merged photos", ""},
    };
    for (const Case& c : cases) {
        auto r = merge(c.args);
        EXPECT_EQ(r.status, 1) << c.args[1];
        EXPECT_EQ(r.out, "");
        if (c.error.empty()) {
            EXPECT_TRUE(r.err.starts_with("error: io error: ")) << r.err;  // the codecs' text for a missing file
        } else {
            EXPECT_EQ(r.err, "error: " + c.error + "\n");
        }
        if (!c.output.empty()) {
            EXPECT_FALSE(fs::exists(dir_ / c.output)) << c.output;
        }
    }
    // Two cases aim the output at dark.jpg, so its bytes are compared with the copy read before
    // the first run.
    EXPECT_EQ(file_bytes(dir_ / "dark.jpg"), dark);
    EXPECT_FALSE(fs::exists(catalog()));
}

TEST_F(CliMerge, WritesTheFormatTheOutputNameSays) {
    struct Case {
        std::string mode;
        std::string output;
        std::string magic;
        std::string summary;  // pattern before " -> "
    };
    const std::string time = " \u00b7 \\d+\\.\\d\\ds";
    // The leading bytes prove the real format, not just the name. A name without extension must
    // give a JPEG. The TIFF mark stops at "II*" because the zero byte that follows would end the
    // string literal.
    const Case cases[] = {
        {"hdr", "out.png", "\x89PNG", "HDR 64x48 \u00b7 2\\.0 EV range \u00b7 aligned \\(max \\d\\.\\d px\\)" + time},
        {"hdr", "out.tif", "II*", "HDR 64x48 \u00b7 2\\.0 EV range \u00b7 aligned \\(max \\d\\.\\d px\\)" + time},
        {"focus", "out", "\xff\xd8\xff", "Focus Stack 3 frames \u00b7 64x48 \u00b7 aligned \\(max \\d+\\.\\d px\\)" + time},
        {"focus", "out.jpeg", "\xff\xd8\xff", "Focus Stack 3 frames \u00b7 64x48 \u00b7 aligned \\(max \\d+\\.\\d px\\)" + time},
    };
    for (const Case& c : cases) {
        auto r = merge({c.mode, c.output, "dark.jpg", "mid.png", "bright.jpg"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The output name goes into the pattern unescaped, so its dot matches any character; the
        // files opened below settle the exact name.
        EXPECT_TRUE(std::regex_match(r.out, std::regex("^" + c.summary + " -> " + c.output + "\n$"))) << r.out;
        const fs::path written = dir_ / c.output;
        EXPECT_TRUE(file_bytes(written).starts_with(c.magic)) << c.output;
        auto back = codecs::open_picture(written);
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(back->width, 64u);
        EXPECT_EQ(back->height, 48u);
    }
    // Reads the file left by the second case above. Its sample depth is checked with libtiff
    // directly, so the 16 bits are those stored in the file and not those of a decoded picture.
    TIFF* tif = TIFFOpen((dir_ / "out.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint16_t bits = 0;
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFClose(tif);
    EXPECT_EQ(bits, 16u);
    EXPECT_FALSE(fs::exists(catalog()));
}

TEST_F(CliMerge, StitchesAPanoramaFromOverlappingShots) {
    const merge_test::PanoScene scene(3);
    const auto frames = scene.frames();
    std::vector<std::string> args = {"pano", "pano.jpg"};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string name = "shot" + std::to_string(i) + ".png";
        // Frames are written as PNG, so no lossy compression disturbs the matching, and their
        // names are passed in shooting order.
        write_png(dir_ / name, frames[i]);
        args.push_back(name);
    }
    auto r = merge(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::regex_match(r.out, std::regex("^Panorama \\(3 frames \u00b7 Perspective\\) \\d+\u00d7\\d+ \u00b7 aligned to "
                                                   "\\d+\\.\\d\\d px \u00b7 overlap \\d+% \u00b7 \\d+ ms -> pano.jpg\n$")))
        << r.out;
    EXPECT_TRUE(file_bytes(dir_ / "pano.jpg").starts_with("\xff\xd8\xff"));
    auto back = codecs::open_picture(dir_ / "pano.jpg");
    ASSERT_TRUE(back);
    // The scene (840 px wide) stitched at its own size, its empty border cut away.
    EXPECT_NEAR(back->width, scene.width, 4);
    EXPECT_LE(back->height, scene.height);
    // Trimming the border may cost up to 8 rows, but the result may never be taller than the
    // scene.
    EXPECT_GE(back->height, scene.height - 8);
}

TEST_F(CliMerge, FocusFramesThatOnlyDifferInBlurStayWhereTheyAre) {
    // Each frame sharp on one half, the other half blurred: what a focus bracket is.
    const merge_test::FocusHalves halves;
    write_png(dir_ / "left.png", halves.frame(0));
    write_png(dir_ / "right.png", halves.frame(1));
    // The same scene sharp on both halves, which serves as the reference for the merged result.
    write_png(dir_ / "sharp.png", halves.frame(0, true));
    auto r = merge({"focus", "out.png", "left.png", "right.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The blur moves no detail, so an aligner that reports any shift here has mistaken blur for
    // movement.
    EXPECT_NE(r.out.find(" \u00b7 aligned (max 0.0 px) \u00b7 "), std::string::npos) << r.out;
    auto out = codecs::open_picture(dir_ / "out.png"), truth = codecs::open_picture(dir_ / "sharp.png");
    auto left = codecs::open_picture(dir_ / "left.png"), right = codecs::open_picture(dir_ / "right.png");
    ASSERT_TRUE(out && truth && left && right);
    for (const bool left_half : {true, false}) {
        auto inside = [&](std::uint32_t x, std::uint32_t y) {
            // Leaves out a 4 pixel edge and the columns 50 to 69 around the middle, where sharp
            // meets blurred. What remains is 46 columns by 72 rows on either side.
            return y >= 4 && y < 76 && x >= 4 && x < 116 && (left_half ? x < 50 : x >= 70);
        };
        const double error = merge_test::mean_difference(*out, *truth, inside);
        // The frame that is blurred on this half sets the scale: if it differs from the reference
        // by 8 on average, the merged picture must stay below 2. Simply averaging the two frames
        // would leave too much blur to pass.
        const double blurred = merge_test::mean_difference(left_half ? *right : *left, *truth, inside);
        EXPECT_LT(error, 0.25 * blurred) << (left_half ? "left" : "right");
    }
}

}  // namespace
