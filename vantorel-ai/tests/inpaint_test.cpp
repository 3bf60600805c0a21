#include "vantorel/ai/inpaint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <tuple>
#include <vector>

#include "runtime_required.hpp"
#include "vantorel/ai/erase.hpp"
#include "vantorel/codecs/patch.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"

using vantorel::Stroke;
using vantorel::ai::AiContext;
using vantorel::ai::AiError;
using vantorel::ai::GrayMask;
using vantorel::codecs::Picture;
using vantorel::testing::copy_stand_in;
using vantorel::testing::file_bytes;
using vantorel::testing::TempDir;
namespace ai = vantorel::ai;
namespace erase = vantorel::ai::erase;
namespace inpaint = vantorel::ai::inpaint;
namespace patch = vantorel::codecs::patch;
namespace json = vantorel::json;
namespace fs = std::filesystem;

namespace {

// A linear picture with soft horizontal and vertical waves, so fills have something to match.
Picture textured(std::uint32_t w, std::uint32_t h, bool hdr = false) {
    Picture p;
    p.width = p.source_width = w;
    p.height = p.source_height = h;
    p.hdr = hdr;
    p.pixels.resize(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // v stays between 0.13 and 0.23. With the HDR factors red reaches about 1.38 and green
            // 1.15, so such a picture really holds values above 1.
            const float v = 0.18f + 0.05f * std::sin(x * 0.21f) * std::cos(y * 0.17f);
            float* px = &p.pixels[(std::size_t{y} * w + x) * 4];
            px[0] = v * (hdr ? 6.0f : 1.1f), px[1] = v * (hdr ? 5.0f : 1.0f), px[2] = v * (hdr ? 4.0f : 0.9f);
            px[3] = 1;
        }
    return p;
}

GrayMask blank(std::uint32_t w, std::uint32_t h) { return {std::vector<std::uint8_t>(std::size_t{w} * h, 0), w, h}; }

GrayMask disc(std::uint32_t w, std::uint32_t h, float cx, float cy, float r) {
    GrayMask m = blank(w, h);
    // Distances are taken from pixel centres, hence the added 0.5.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            if (std::hypot(x + 0.5f - cx, y + 0.5f - cy) <= r) m.pixels[std::size_t{y} * w + x] = 255;
    return m;
}

// Draws a horizontal bar that leaves a tenth of the width free on each side: columns 60 to 539 at
// 600 px. The rows from y0 to y0 + thickness must fit in the mask.
GrayMask line(std::uint32_t w, std::uint32_t h, std::uint32_t y0, std::uint32_t thickness) {
    GrayMask m = blank(w, h);
    for (std::uint32_t y = y0; y < y0 + thickness; ++y)
        for (std::uint32_t x = w / 10; x < w - w / 10; ++x) m.pixels[std::size_t{y} * w + x] = 255;
    return m;
}

// A models folder holding the grey-hole stand-in as "lama.onnx" (or nothing).
struct Models {
    TempDir dir;
    explicit Models(const char* stand_in = "lama_grey.onnx") {
        // A null name leaves the folder empty, which lets a test show that a route works without
        // the model file.
        if (stand_in) copy_stand_in(stand_in, dir.path(), "lama.onnx");
    }
    AiContext context() const { return AiContext{dir.path(), true, {}}; }
};

json::Object strokes(const char* text) {
    // The parse result is dereferenced unchecked, so the text must be valid JSON.
    return json::Object::from_members({{"strokes", *json::parse(text)}});
}


}  // namespace

TEST(Erase, NothingPaintedIsRefusedExactly) {
    const Picture p = textured(120, 80);
    const AiContext context{fs::temp_directory_path(), true, {}};
    // Each case ends with nothing painted for a different reason: no strokes at all, text in place
    // of a list, a missing value, a stroke removed by an identical erasing one, and a point with
    // one coordinate.
    const json::Object cases[] = {
        {},
        strokes(R"("a text")"),
        strokes(R"([{"points": [[0.5, 0.5]], "size": 0.1, "softness": 0.5}])"),  // no "flow"
        strokes(R"([{"points": [[0.2, 0.5], [0.8, 0.5]], "size": 0.1, "softness": 0, "flow": 1},
                   {"points": [[0.2, 0.5], [0.8, 0.5]], "size": 0.1, "softness": 0, "flow": 1, "erase": true}])"),
        strokes(R"([{"points": [[0.5]], "size": 0.1, "softness": 0, "flow": 1}])"),
    };
    TempDir dir;
    for (const json::Object& params : cases) {
        auto out = erase::run_ai_tool(context, "erase", params, p, dir / "patch.bin", false);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error(), AiError::user_message("Paint over what to erase first."));
        EXPECT_EQ(out.error().message(), "Paint over what to erase first.");
        // A refusal must not leave an output file behind.
        EXPECT_FALSE(fs::exists(dir / "patch.bin"));
    }
    // An empty mask passed directly gives the same message as unusable strokes.
    EXPECT_EQ(inpaint::erase(context, p, blank(120, 80)).error().message(), "Paint over what to erase first.");
}

TEST(Erase, OneBlobOverAlmostAllOfTheMaskIsRefusedTwoAreNot) {
    REQUIRE_RUNTIME();
    Models models;
    const Picture p = textured(300, 200);
    // Cells of 2 px (n = 4). One blob: everything but a corner.
    GrayMask one = blank(300, 200);
    // Marks everything except a 4 x 4 px corner, that is 59984 of 60000 pixels, all joined into
    // one region.
    std::fill(one.pixels.begin(), one.pixels.end(), 255);
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) one.pixels[y * 300 + x] = 0;
    auto refused = inpaint::erase(models.context(), p, one);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              AiError::user_message("Too much is marked. Leave some of the photo around the part to erase."));
    // The same coverage less a band of two cells (x = 148 .. 151): two blobs, accepted.
    GrayMask two = one;
    // Still marks 59184 of 60000 pixels, so total coverage is not what causes the refusal. The gap
    // is two cells wide, so the halves do not touch even diagonally and count as two regions.
    for (std::uint32_t y = 0; y < 200; ++y)
        for (std::uint32_t x = 148; x < 152; ++x) two.pixels[y * 300 + x] = 0;
    inpaint::EraseTrace trace;
    auto accepted = inpaint::erase(models.context(), p, two, &trace);
    ASSERT_TRUE(accepted) << accepted.error().message();
    EXPECT_EQ(trace.crops.size(), 2u);
}

TEST(Erase, ThinLinesTakeTheLineRouteWithoutTheModel) {
    Models none(nullptr);  // no "lama.onnx"
    const Picture p = textured(600, 400);
    inpaint::EraseTrace trace;
    auto out = inpaint::erase(none.context(), p, line(600, 400, 200, 3), &trace);
    ASSERT_TRUE(out) << out.error().message();
    // Success with an empty models folder, together with zero model runs below, shows that the
    // line route does not depend on the model.
    ASSERT_EQ(trace.line_route, std::vector<bool>{true});
    EXPECT_EQ(trace.model_runs, 0u);
    // The patch covers the crop; the line's pixels are replaced, pixels far from it untouched.
    const auto& crop = trace.crops[0];
    EXPECT_EQ(out->left, crop.x);
    EXPECT_EQ(out->top, crop.y);
    EXPECT_EQ(out->width, crop.width);
    EXPECT_EQ(out->height, crop.height);
    EXPECT_EQ(out->frame_width, 600u);
    EXPECT_EQ(out->frame_height, 400u);
    const auto alpha = [&](std::uint32_t x, std::uint32_t y) {
        // Turns photo coordinates into an index into the patch, which begins at left, top. The
        // point must lie inside the crop, as the unsigned arithmetic cannot express a position
        // before it.
        return out->pixels[((std::size_t{y} - out->top) * out->width + x - out->left) * 4 + 3];
    };
    // The line covers rows 200 to 202, so row 201 is its middle and must be fully replaced. Row
    // 170 is still inside the crop but 30 px above the line, so it stays transparent.
    EXPECT_EQ(alpha(300, 201), 1.0f);
    EXPECT_EQ(alpha(300, 200 - 30), 0.0f);

    // Through the runner: a painted wire (array form) becomes a patch file that reads back.
    TempDir dir;
    const json::Object wire = strokes(R"([[[[0.1, 0.5], [0.9, 0.5]], 0.004, 0.5, 1]])");
    auto ran = erase::run_ai_tool(none.context(), "erase", wire, p, dir / "erase.png", false);
    ASSERT_TRUE(ran) << ran.error().message();
    auto read = patch::read_patch(dir / "erase.png");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->frame_width, 600u);
    // The wire runs from 0.1 to 0.9 of 600 px, a length of 480 px. The patch must be wider because
    // it also takes in some surroundings.
    EXPECT_GT(read->width, 480u);

    // A fat blob needs the model: without it the erase fails and names the file.
    auto missing = inpaint::erase(none.context(), p, disc(600, 400, 300, 200, 60));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "missing model file: lama.onnx");
}

TEST(Erase, RoundBlobsTakeTheModelRoute) {
    REQUIRE_RUNTIME();
    Models models;
    const Picture p = textured(600, 400);
    const GrayMask mask = disc(600, 400, 300, 200, 70);
    inpaint::EraseTrace trace;
    auto out = inpaint::erase(models.context(), p, mask, &trace);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(trace.line_route, std::vector<bool>{false});
    EXPECT_EQ(trace.model_runs, 1u);
    // Inside the blob the patch covers the photo fully with something near the stand-in's grey
    // (0.5 display is 0.214 linear), textured from the surroundings.
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        return &out->pixels[((std::size_t{y} - out->top) * out->width + x - out->left) * 4];
    };
    EXPECT_EQ(at(300, 200)[3], 1.0f);
    EXPECT_GT(at(300, 200)[1], 0.1f);
    EXPECT_LT(at(300, 200)[1], 0.35f);

    // Deterministic: the same photo, mask and model give the same patch bytes; it reads back.
    TempDir dir;
    auto written = patch::write_patch(dir / "a.png", *out);
    ASSERT_TRUE(written) << written.error().message();
    auto again = inpaint::erase(models.context(), p, mask);
    ASSERT_TRUE(again);
    ASSERT_TRUE(patch::write_patch(dir / "b.png", *again));
    // Comparing whole files would reveal any randomness that differs between runs, for instance in
    // the grain.
    EXPECT_EQ(file_bytes(dir / "a.png"), file_bytes(dir / "b.png"));
    auto read = patch::read_patch(dir / "a.png");
    ASSERT_TRUE(read);
    EXPECT_EQ(std::tuple(read->frame_width, read->frame_height, read->left, read->top, read->width, read->height),
              std::tuple(out->frame_width, out->frame_height, out->left, out->top, out->width, out->height));
    ASSERT_EQ(read->pixels.size(), out->pixels.size());
    // Checks every 97th value to save time. 97 is odd, so the samples still go through all four
    // channels: indexes 0, 97, 194 and 291 are red, green, blue and alpha. Alpha must return
    // within one 16-bit step, colours within 64.
    for (std::size_t i = 0; i < out->pixels.size(); i += 97)
        ASSERT_NEAR(read->pixels[i], out->pixels[i], i % 4 == 3 ? 1.0 / 65535 : 64.0 / 65535) << i;

    // A model whose output is short is a runtime error.
    Models short_model("lama_short.onnx");
    auto short_run = inpaint::erase(short_model.context(), p, mask);
    ASSERT_FALSE(short_run);
    EXPECT_EQ(short_run.error(), AiError::runtime("model gave 1536 values, expected 786432"));
}

TEST(Erase, HdrPicturesKeepTheirUnmarkedPixels) {
    REQUIRE_RUNTIME();
    Models models;
    const Picture p = textured(600, 400, true);
    auto out = inpaint::erase(models.context(), p, disc(600, 400, 300, 200, 70));
    ASSERT_TRUE(out) << out.error().message();
    std::size_t covered = 0;
    for (std::uint32_t y = out->top; y < out->top + out->height; ++y)
        for (std::uint32_t x = out->left; x < out->left + out->width; ++x) {
            const float* px = &out->pixels[((std::size_t{y} - out->top) * out->width + x - out->left) * 4];
            const float* photo = &p.pixels[(std::size_t{y} * 600 + x) * 4];
            // Beyond the blob's radius of 70 plus a margin of 20 the patch must be fully
            // transparent and carry the photo's exact red. Clipping at 1 or a lossy conversion
            // there would fail the exact comparison.
            if (std::hypot(x + 0.5f - 300, y + 0.5f - 200) > 70 + 20) {
                ASSERT_EQ(px[3], 0.0f) << x << ", " << y;
                ASSERT_EQ(px[0], photo[0]);
            } else if (px[3] > 0) {
                ++covered;
            }
        }
    // The disc alone covers about 15400 pixels, so this low bound merely makes sure the patch is
    // not nearly empty.
    EXPECT_GT(covered, 5000u);
}

TEST(Erase, LargeBlobsOnLargePhotosRunTheTiledPass) {
    REQUIRE_RUNTIME();
    Models models;
    const Picture p = textured(6000, 4000);
    const auto [mw, mh] = erase::mark_mask_size(6000, 4000);
    // The mask is smaller than the photo: its long side is 4096, and 4000 x 4096 / 6000 rounds to
    // 2731. Marks therefore have to be scaled by about 0.683 before they are drawn.
    ASSERT_EQ(mw, 4096u);
    ASSERT_EQ(mh, 2731u);
    // 400 px across in photo pixels.
    const float scale = 4096.0f / 6000.0f;
    inpaint::EraseTrace trace;
    auto out = inpaint::erase(models.context(), p, disc(mw, mh, 2000 * scale, 1500 * scale, 200 * scale), &trace);
    ASSERT_TRUE(out) << out.error().message();
    ASSERT_EQ(trace.crops.size(), 1u);
    const ai::RegionCrop& crop = trace.crops[0];
    EXPECT_FALSE(crop.small);
    EXPECT_EQ(crop.width, crop.height);
    // The crop is 1.6 times the span: 430 x 1.6 is 688. The tolerances allow for the box growing
    // to whole mask cells.
    EXPECT_NEAR(crop.width, 690, 25);
    EXPECT_NEAR(crop.span_width, 430, 15);  // s = 7: the cell-aligned box plus 4 x 7
    EXPECT_EQ(trace.line_route, std::vector<bool>{false});
    EXPECT_EQ(trace.model_runs, 1u + 2 * 2) << "the first pass and 2 x 2 tiles";
}

TEST(Erase, RegionCropsSizeAndPlaceTheWorkingRectangle) {
    // s = 3; a 20 x 10 box at (100, 150) on a 1000 x 800 photo with the mask at photo size.
    const ai::RegionCrop small = inpaint::region_crop({100, 150, 20, 10}, 1, 1, 1, 3, 1000, 800);
    // The span is the box plus 4 x 3 on each axis, so 20 x 10 becomes 32 x 22. The 112 px square
    // is centred on the box's centre (110, 155), which puts its corner at (54, 99).
    EXPECT_EQ(small, (ai::RegionCrop{54, 99, 112, 112, 32, 22, 110, 155, true}));
    // Against the border: clamped inside the photo.
    const ai::RegionCrop corner = inpaint::region_crop({0, 0, 20, 10}, 1, 1, 1, 3, 1000, 800);
    // The box's centre is (10, 5), so a centred square would start at -46 and -51. The position is
    // moved to 0 on both axes.
    EXPECT_EQ(corner.x, 0u);
    EXPECT_EQ(corner.y, 0u);
    // A big, dense box: a square 1.6 x the span, at least 512, cut to the photo's height.
    const ai::RegionCrop big = inpaint::region_crop({300, 300, 400, 300}, 1, 1, 1, 3, 1000, 600);
    EXPECT_FALSE(big.small);
    EXPECT_EQ(big.width, 659u);  // round(412 x 1.6)
    // The square would be 659 px high, but the photo has only 600 rows, so the crop takes them all
    // and starts at y = 0.
    EXPECT_EQ(big.height, 600u);
    EXPECT_EQ(big.y, 0u);
    // Sparse and elongated: small mode even when large.
    const ai::RegionCrop wire = inpaint::region_crop({0, 100, 900, 20}, 1, 1, 0.1f, 3, 1000, 800);
    EXPECT_TRUE(wire.small);
    // The span is 900 + 12 = 912 px, and 976 is 64 more. The height comes out at 112 as in the
    // first case, although the span is now 32 px high instead of 22.
    EXPECT_EQ(wire.width, 976u);
    EXPECT_EQ(wire.height, 112u);
}
