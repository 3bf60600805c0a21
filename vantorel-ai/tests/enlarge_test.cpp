/*
 * Tests the enlarger, which runs a 4x model over 192 px tiles, blends the 768 px outputs and
 * brings the result to 2, 4 or 6 times the source size. Nearest plays the model for enlarge_tiled,
 * so sizes, run counts, seams and refusals can be checked without a runtime. The resize and grid
 * helpers are tested alone with hand-worked numbers. ai_enlarge is the outer entry that finds
 * upscale.onnx in the context's folder, and its tests also pin the order of its checks.
 */
#include "vantorel/ai/enlarge.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <new>

#include <fmt/format.h>
#include <vector>

#include "runtime_required.hpp"
#include "vantorel/ai/enlarge_fix.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"

using vantorel::ai::AiContext;
using vantorel::ai::AiError;
using vantorel::testing::copy_stand_in;
using vantorel::testing::TempDir;
namespace enlarge = vantorel::ai::enlarge;
namespace enlarge_fix = vantorel::ai::enlarge_fix;

namespace {

// One channel of an input tile; a tile holds three such planes in a row.
constexpr std::size_t kPlane = 192 * 192;

// A x4 model that repeats every value in a 4 x 4 block, counting its runs.
struct Nearest {
    int runs = 0;
    // The runner captures this object by pointer, so the Nearest must outlive it and must not be
    // moved meanwhile.
    enlarge::TileRunner runner() {
        return [this](std::span<const float> tile, std::uint32_t) -> std::expected<std::vector<float>, AiError> {
            ++runs;
            std::vector<float> out(3 * 768 * 768);
            // Dividing by 4 in whole numbers makes the blocks: output row 5, column 9 reads input
            // row 1, column 2.
            for (std::size_t c = 0; c < 3; ++c)
                for (std::size_t y = 0; y < 768; ++y)
                    for (std::size_t x = 0; x < 768; ++x)
                        out[c * 768 * 768 + y * 768 + x] = tile[c * kPlane + (y / 4) * 192 + x / 4];
            return out;
        };
    }
};

// Alpha is 0.5 on purpose, so that a test can tell a copied alpha from one set to 1.
std::vector<float> rgba(std::uint32_t w, std::uint32_t h, float r, float g, float b) {
    std::vector<float> px;
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) px.insert(px.end(), {r, g, b, 0.5f});
    return px;
}

// Squares of 4 px.
std::vector<float> checkerboard(std::uint32_t w, std::uint32_t h) {
    std::vector<float> px;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // Bright squares are (0.8, 0.4, 0.2) and dark ones (0.2, 0.1, 0.8), so the channels
            // differ and blue changes the opposite way.
            const float v = (x / 4 + y / 4) % 2 ? 0.8f : 0.2f;
            px.insert(px.end(), {v, v * 0.5f, 1.0f - v, 1.0f});
        }
    return px;
}

}  // namespace

TEST(EnlargeTiled, SizesAndTileCounts) {
    struct Case {
        std::uint32_t w, h;
        std::uint8_t factor;
        int runs;
    };
    // Runs depend on the source size, not on the factor: 100 x 80 takes one tile at 2, 4 and 6.
    // With a step of 168, width 193 needs two tiles, 360 fits two exactly (168 + 192), and 1000
    // needs six.
    const Case cases[] = {{100, 80, 4, 1}, {100, 80, 6, 1}, {100, 80, 2, 1}, {193, 100, 4, 2}, {360, 192, 2, 2},
                          {1000, 10, 2, 6}};
    for (const Case& c : cases) {
        Nearest model;
        auto out = enlarge::enlarge_tiled(model.runner(), rgba(c.w, c.h, 0.3f, 0.5f, 0.7f), c.w, c.h, c.factor);
        ASSERT_TRUE(out) << out.error().message();
        EXPECT_EQ(out->width, c.w * c.factor);
        EXPECT_EQ(out->height, c.h * c.factor);
        EXPECT_EQ(out->pixels.size(), std::size_t{out->width} * out->height * 4);
        EXPECT_EQ(model.runs, c.runs) << c.w << " x " << c.h;
    }
}

TEST(EnlargeTiled, AFlatPictureStaysFlatAlphaOne) {
    Nearest model;
    // Tiles start at 0, 168 and 208 across and at 0 and 38 down, so this size has seams both ways.
    // Weights that did not add up to 1 would show there as lighter or darker bands.
    const std::uint32_t w = 400, h = 230;
    auto out = enlarge::enlarge_tiled(model.runner(), rgba(w, h, 0.3f, 0.5f, 0.7f), w, h, 4);
    ASSERT_TRUE(out);
    for (std::size_t i = 0; i < out->pixels.size(); i += 4) {
        ASSERT_NEAR(out->pixels[i], 0.3f, 1e-4f) << i;
        ASSERT_NEAR(out->pixels[i + 1], 0.5f, 1e-4f) << i;
        ASSERT_NEAR(out->pixels[i + 2], 0.7f, 1e-4f) << i;
        ASSERT_EQ(out->pixels[i + 3], 1.0f) << i;
    }
}

TEST(EnlargeTiled, BlocksAverageBackToTheSource) {
    const std::uint32_t w = 250, h = 200;
    const std::vector<float> source = checkerboard(w, h);
    for (const std::uint8_t factor : {2, 4, 6}) {
        // The source pixel at (x, y) becomes a block of factor x factor pixels, whose mean must
        // give the source value back. The largest error over all pixels is kept.
        Nearest model;
        auto out = enlarge::enlarge_tiled(model.runner(), source, w, h, factor);
        ASSERT_TRUE(out);
        double worst = 0.0;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                for (std::size_t c = 0; c < 3; ++c) {
                    double s = 0.0;
                    for (std::uint32_t by = 0; by < factor; ++by)
                        for (std::uint32_t bx = 0; bx < factor; ++bx)
                            s += out->pixels[((std::size_t{y} * factor + by) * out->width + x * factor + bx) * 4 + c];
                    worst = std::max(worst, std::fabs(s / (factor * factor) - source[(std::size_t{y} * w + x) * 4 + c]));
                }
        // 2x and 4x blocks come straight from the model; 6x resamples 4x, and back-projection mends
        // all but a trace at the squares' edges.
        EXPECT_LT(worst, factor == 6 ? 0.03 : 0.002) << int{factor};
    }
}

TEST(EnlargeTiled, RefusesOtherFactorsAndMoreThanAHundredMegapixels) {
    struct Case {
        std::uint32_t w, h;
        std::uint8_t factor;
        const char* text;
    };
    // 5000 x 5001 at 2 gives 100.02 megapixels, and as 2 is already the smallest factor the text
    // does not offer 2x. 4000 x 3000 gives 192 at 4 but 48 at 2, and 2000 x 1500 gives 108 at 6,
    // so there 2x is a real way out.
    const Case cases[] = {
        {100, 80, 3, "AI enlarge makes photos 2, 4 or 6 times larger."},
        {100, 80, 5, "AI enlarge makes photos 2, 4 or 6 times larger."},
        {100, 80, 8, "AI enlarge makes photos 2, 4 or 6 times larger."},
        {5000, 5001, 2, "The enlarged photo would be larger than 100 megapixels. Choose a smaller size first."},
        {4000, 3000, 4, "The enlarged photo would be larger than 100 megapixels. Choose 2x or a smaller size first."},
        {2000, 1500, 6, "The enlarged photo would be larger than 100 megapixels. Choose 2x or a smaller size first."},
    };
    for (const Case& c : cases) {
        Nearest model;
        // The checks come before any pixel is read: no pixels are needed.
        auto out = enlarge::enlarge_tiled(model.runner(), {}, c.w, c.h, c.factor);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error(), AiError::user_message(c.text));
        // No run may have started, since a refusal must not cost model time.
        EXPECT_EQ(model.runs, 0);
    }
}

TEST(EnlargeTiled, AHundredMegapixelsExactlyIsAccepted) {
    // 5000 x 5000 at 2: the only run is made to fail, past the size check.
    const enlarge::TileRunner failing = [](std::span<const float>, std::uint32_t)
        -> std::expected<std::vector<float>, AiError> { return std::unexpected(AiError::runtime("stop")); };
    // The result would have 10000 x 10000 pixels, exactly the limit, so the limit itself is
    // allowed. Getting the runner's own error back proves that the size check was passed, without
    // building the large result.
    auto out = enlarge::enlarge_tiled(failing, std::vector<float>(5000 * 5000 * 4, 0.5f), 5000, 5000, 2);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), AiError::runtime("stop"));
}

TEST(EnlargeTiled, AShortModelOutputIsARuntimeError) {
    // One value less than the 3 x 768 x 768 = 1769472 of a full output tile.
    const enlarge::TileRunner short_output = [](std::span<const float>, std::uint32_t)
        -> std::expected<std::vector<float>, AiError> { return std::vector<float>(1769471); };
    auto out = enlarge::enlarge_tiled(short_output, rgba(10, 10, 0.5f, 0.5f, 0.5f), 10, 10, 4);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "onnx runtime error: model gave 1769471 values, expected 1769472");
}

TEST(ResizeBilinear, CentresAlignedEdgesClamped) {
    // 2 x 1 to 4 x 1: positions -0.25, 0.25, 0.75, 1.25 clamped to 0 .. 1.
    const std::vector<float> px = {0, 0, 0, 0, 1, 1, 1, 1};
    // Output pixel x lies at (x + 0.5) * 2 / 4 - 0.5 in the source, so x = 1 is at 0.25 and mixes
    // a quarter of the second pixel in. Alpha is interpolated like the colours.
    const std::vector<float> out = enlarge::resize_bilinear(px, 2, 1, 4, 1);
    const float want[4] = {0.0f, 0.25f, 0.75f, 1.0f};
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(out[x * 4 + c], want[x]);
    // A single source pixel has no neighbour to mix with, so it fills the whole result.
    const std::vector<float> one = enlarge::resize_bilinear(std::vector<float>{0.5f, 0.25f, 1, 1}, 1, 1, 3, 2);
    for (std::size_t i = 0; i < one.size(); i += 4) EXPECT_EQ(one[i], 0.5f);
}

TEST(EnlargeFix, GridSizes) {
    // 1000 x 800 gets an eighth each way. At 4000 x 3000 that would be 500 x 375, but the grid
    // stays at 320 x 240. 20 x 10 gets more than an eighth, and 3 x 2 has one cell per pixel.
    EXPECT_EQ(enlarge_fix::grid_size(4000, 3000), std::make_pair(320u, 240u));
    EXPECT_EQ(enlarge_fix::grid_size(1000, 800), std::make_pair(125u, 100u));
    EXPECT_EQ(enlarge_fix::grid_size(20, 10), std::make_pair(6u, 3u));
    EXPECT_EQ(enlarge_fix::grid_size(3, 2), std::make_pair(3u, 2u));
}

TEST(EnlargeFix, LinearGridAveragesCellsThenNeighbours) {
    // 4 x 1 pixels into 2 x 1 cells: display 0 and 1 become linear 0 and 1.
    const std::vector<float> px = {0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // The cells first average to 0 and 1, then each takes the mean with its one neighbour: (0 + 1)
    // / 2 = 0.5. Repeating the edge cell would give 1/3 and 2/3 instead. Alpha is dropped, so two
    // cells hold six values.
    const std::vector<float> grid = enlarge_fix::linear_grid(px, 4, 1, 2, 1);
    ASSERT_EQ(grid.size(), 6u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(grid[c], 0.5f);
        EXPECT_FLOAT_EQ(grid[3 + c], 0.5f);
    }
}

TEST(AiEnlarge, RunsTheUpscaleModel) {
    REQUIRE_RUNTIME();
    TempDir dir;
    copy_stand_in("upscale_nearest.onnx", dir.path(), "upscale.onnx");
    const std::vector<float> source = checkerboard(100, 80);
    auto out = enlarge::ai_enlarge(AiContext{dir.path(), true, {}}, source, 100, 80, 4);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->width, 400u);
    EXPECT_EQ(out->height, 320u);
    EXPECT_NEAR(out->pixels[0], source[0], 0.02f);

    // Runtime and model are both usable here, so the refusal comes from the factor alone.
    auto refused = enlarge::ai_enlarge(AiContext{dir.path(), true, {}}, source, 100, 80, 3);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "AI enlarge makes photos 2, 4 or 6 times larger.");

    TempDir short_dir;
    copy_stand_in("upscale_short.onnx", short_dir.path(), "upscale.onnx");
    auto short_output = enlarge::ai_enlarge(AiContext{short_dir.path(), true, {}}, source, 100, 80, 2);
    ASSERT_FALSE(short_output);
    // The expected count is always that of a full 768 x 768 output; this model falls short by 768
    // values in each channel.
    EXPECT_EQ(short_output.error().message(), fmt::format("onnx runtime error: model gave {} values, expected 1769472", 3 * 767 * 768));
}

TEST(AiEnlarge, AMissingModelComesBeforeTheChecks) {
    TempDir empty;
    // Factor 3 would be refused as well, so this message shows that the model file is looked up
    // first.
    auto out = enlarge::ai_enlarge(AiContext{empty.path(), true, {}}, {}, 100, 80, 3);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "missing model file: upscale.onnx");
}

TEST(EnlargeTiled, RunningOutOfMemoryIsAMessage) {
    // The exception stands for an allocation failing midway. It has to come back as an error value
    // with a text for the user and must not leave enlarge_tiled.
    const enlarge::TileRunner exhausted = [](std::span<const float>, std::uint32_t)
        -> std::expected<std::vector<float>, AiError> { throw std::bad_alloc(); };
    auto out = enlarge::enlarge_tiled(exhausted, rgba(10, 10, 0.5f, 0.5f, 0.5f), 10, 10, 2);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), AiError::user_message("There is not enough memory to enlarge this photo."));
}
