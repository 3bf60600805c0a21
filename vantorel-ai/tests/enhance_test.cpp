/*
 * Tests the tiled model runs behind picture enhancement and the denoiser built on them. A picture
 * is cut into overlapping 384 px tiles, each goes through a TileModel as planar RGB, and the
 * clamped outputs are blended by weight. Small functions play the model, so most of this needs no
 * runtime, and tile_by_tile is a plain reference that run_tiles must match bit for bit.
 * run_tiles_on_picture is held in turn to the chain of rgb_from_picture, run_tiles and
 * picture_from_rgb. The later tests cover the half-size helpers and then restore::denoise, which
 * loads a model file from a ModelFolder.
 */
#include "vantorel/ai/enhance.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "photos.hpp"
#include "runtime_required.hpp"
#include "vantorel/ai/half.hpp"
#include "vantorel/ai/restore.hpp"
#include "vantorel/codecs/color/color.hpp"
#include "vantorel/testing/models.hpp"
#include "vantorel/testing/temp_dir.hpp"

using vantorel::ai::AiContext;
using vantorel::ai::AiError;
using vantorel::codecs::Picture;
using vantorel::testing::copy_stand_in;
using vantorel::testing::TempDir;
namespace enhance = vantorel::ai::enhance;
namespace half = vantorel::ai::half;
namespace restore = vantorel::ai::restore;

namespace {

// Interleaved RGB that runs from -0.1 to 1.1, because the remainder goes from 0 to 96 and 96 / 80
// - 0.1 = 1.1. Values on both sides of 0..1 let the tests see where clamping happens.
std::vector<float> texture(std::uint32_t w, std::uint32_t h) {
    std::vector<float> rgb(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t c = 0; c < 3; ++c)
                rgb[(std::size_t{y} * w + x) * 3 + c] = static_cast<float>((x * 7 + y * 13 + c * 5) % 97) / 80.0f - 0.1f;
    return rgb;
}

// A picture whose display values vary smoothly, grey.
Picture grey_texture(std::uint32_t w, std::uint32_t h) {
    // Filling with 255 first leaves alpha opaque, as the loop writes just the three colour bytes.
    std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4, 255);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // The product of sine and cosine stays within -1..1, so v stays within 68..188 and the
            // cast to a byte cannot overflow.
            const auto v = static_cast<std::uint8_t>(128 + 60 * std::sin(x * 0.05) * std::cos(y * 0.07));
            for (int c = 0; c < 3; ++c) bytes[(std::size_t{y} * w + x) * 4 + c] = v;
        }
    return *Picture::from_srgb8(w, h, bytes);
}

// The tiled blend over whole buffers, one tile at a time: weights ramp over 48 px towards
// neighbouring tiles (at least 0.001), each divided by its column's and row's sums of weights,
// and every pixel adds its tiles row of tiles by row of tiles, each left to right.
std::vector<float> tile_by_tile(const enhance::TileModel& model, const std::vector<float>& rgb, std::uint32_t w,
                                std::uint32_t h) {
    // The ramp equals the overlap of two regular tiles: 384 - 336 = 48.
    constexpr std::uint32_t tile = 384, ramp = 48;
    constexpr std::size_t plane = std::size_t{tile} * tile;
    // A tile side on the picture's edge keeps weight 1, since no neighbour shares those pixels.
    // For two regular tiles the ramps add up to 1: the first tile has 47.5 / 48 at t = 336, where
    // the second, starting there, has 0.5 / 48 at t = 0.
    const auto weight = [](std::uint32_t t, std::uint32_t size, std::uint32_t origin, std::uint32_t length) {
        float v = 1.0f;
        if (origin > 0 && t < ramp) v = std::min(1.0f, (static_cast<float>(t) + 0.5f) / ramp);
        if (t + ramp >= size && origin + size < length)
            v = std::min(v, std::max(static_cast<float>(size) - static_cast<float>(t) - 0.5f, 0.0f) / ramp);
        return std::max(v, 0.001f);
    };
    // The sums are needed because the last tile is pulled back to the edge and may overlap by more
    // than the ramp. At length 1000 the tiles start at 0, 336 and 616; pixel 664 is at t = 328 in
    // the second and t = 48 in the third, both of weight 1, so the sum is 2 and each counts half.
    const auto sums_of = [&](const std::vector<std::uint32_t>& origins, std::uint32_t length) {
        std::vector<float> sums(length, 0.0f);
        for (const std::uint32_t origin : origins) {
            const std::uint32_t size = std::min(length - origin, tile);
            for (std::uint32_t t = 0; t < size; ++t) sums[origin + t] += weight(t, size, origin, length);
        }
        for (float& v : sums) v = std::max(v, 0.001f);
        return sums;
    };
    const auto xs = enhance::tile_origins(w, tile, 336), ys = enhance::tile_origins(h, tile, 336);
    const std::vector<float> column_sums = sums_of(xs, w), row_sums = sums_of(ys, h);
    std::vector<float> sums(std::size_t{w} * h * 3, 0.0f);
    for (const std::uint32_t y0 : ys)
        for (const std::uint32_t x0 : xs) {
            // The covered size is smaller than the tile when the picture is; the rest of the tile
            // is padding.
            const std::uint32_t th = std::min(h - y0, tile), tw = std::min(w - x0, tile);
            std::vector<float> in(3 * plane);
            // Interleaved pixels become three planes. Past the covered area the indexes stick at
            // th - 1 and tw - 1, which repeats the last row and column.
            for (std::uint32_t ty = 0; ty < tile; ++ty)
                for (std::uint32_t tx = 0; tx < tile; ++tx)
                    for (std::size_t c = 0; c < 3; ++c)
                        in[c * plane + ty * tile + tx] =
                            rgb[((y0 + std::min(ty, th - 1)) * std::size_t{w} + x0 + std::min(tx, tw - 1)) * 3 + c];
            // The result is dereferenced unchecked, so this helper suits models that cannot fail
            // and that return a full tile.
            const std::vector<float> out = *model(std::move(in));
            // The loops stop at th and tw, so output for the padding is dropped.
            for (std::uint32_t ty = 0; ty < th; ++ty) {
                const float wy = weight(ty, th, y0, h) / row_sums[y0 + ty];
                for (std::uint32_t tx = 0; tx < tw; ++tx) {
                    const float wx = weight(tx, tw, x0, w) / column_sums[x0 + tx];
                    // The two weights are multiplied before they scale the value. Float rounding
                    // depends on that grouping and on the order of the additions, and the results
                    // are compared by their bits.
                    for (std::size_t c = 0; c < 3; ++c)
                        sums[((y0 + ty) * std::size_t{w} + x0 + tx) * 3 + c] +=
                            std::clamp(out[c * plane + ty * tile + tx], 0.0f, 1.0f) * (wx * wy);
                }
            }
        }
    return sums;
}

// The bits of the values, so that equal means byte-identical (0 and -0 differ).
std::vector<std::uint32_t> bits(const std::vector<float>& values) {
    std::vector<std::uint32_t> out(values.size());
    std::transform(values.begin(), values.end(), out.begin(), [](float v) { return std::bit_cast<std::uint32_t>(v); });
    return out;
}

// A model that changes every value by its channel and place in the tile, so that seams and rows
// carried between rows of tiles show.
std::expected<std::vector<float>, AiError> placed_model(std::vector<float> tile) {
    // The added offset reaches 1012 / 2000 = 0.506. A row is 384 values and a plane 147456,
    // neither a multiple of 1013, so neighbouring rows and channels get different offsets. Large
    // inputs end above 1 and so reach the clamp too.
    for (std::size_t i = 0; i < tile.size(); ++i) tile[i] = tile[i] * 0.8f + static_cast<float>(i % 1013) / 2000.0f;
    return tile;
}

// With the tile unchanged, differences can come just from blending, clamping and colour
// conversion.
std::expected<std::vector<float>, AiError> identity_model(std::vector<float> tile) { return tile; }

// A temporary folder with one test model, copied under the file name the code under test looks
// for. The default constructor leaves the folder empty, for the missing-model case. The context
// claims a ready runtime, so tests that really run a model call REQUIRE_RUNTIME first.
struct ModelFolder {
    TempDir dir;
    ModelFolder() = default;
    ModelFolder(const char* stand_in, const char* name) { copy_stand_in(stand_in, dir.path(), name); }
    AiContext context() const { return {dir.path(), true, {}}; }
};

}  // namespace

TEST(TileOrigins, TheLastTileEndsAtTheEdge) {
    struct Case {
        std::uint32_t length, tile, step;
        std::vector<std::uint32_t> origins;
    };
    // At 1000 the third regular origin would be 672, ending at 1056, so it is pulled back to 1000
    // - 384 = 616. One pixel over a tile (385) adds a second tile at 1. A length below the tile
    // still gives origin 0, and 360 with tile 192 fits exactly, as 168 + 192 = 360.
    const Case cases[] = {
        {1000, 384, 336, {0, 336, 616}}, {384, 384, 336, {0}},  {385, 384, 336, {0, 1}},
        {100, 384, 336, {0}},            {1, 384, 336, {0}},    {1000, 192, 168, {0, 168, 336, 504, 672, 808}},
        {192, 192, 168, {0}},            {193, 192, 168, {0, 1}}, {360, 192, 168, {0, 168}},
    };
    for (const Case& c : cases) EXPECT_EQ(enhance::tile_origins(c.length, c.tile, c.step), c.origins) << c.length;
}

TEST(RunTiles, AnIdentityModelGivesTheClampedInputBackAcrossTileSeams) {
    const std::uint32_t w = 1000, h = 400;
    const std::vector<float> rgb = texture(w, h);
    int runs = 0;
    const enhance::TileModel identity = [&](std::vector<float> tile) -> std::expected<std::vector<float>, AiError> {
        ++runs;
        return tile;
    };
    auto out = enhance::run_tiles(identity, rgb, w, h);
    ASSERT_TRUE(out) << out.error().message();
    // Width 1000 gives three origins and height 400 gives two (0 and 16), hence 3 x 2 runs.
    EXPECT_EQ(runs, 6);
    ASSERT_EQ(out->size(), rgb.size());
    // The tolerance covers rounding in the normalised weights, which need not add up to exactly 1.
    // The assertion stops at the first bad value instead of printing up to 1.2 million.
    for (std::size_t i = 0; i < rgb.size(); ++i) ASSERT_NEAR((*out)[i], std::clamp(rgb[i], 0.0f, 1.0f), 2e-6f) << i;
}

TEST(RunTiles, ASmallPictureIsOneTileThatRepeatsItsLastRowAndColumn) {
    const std::uint32_t w = 5, h = 3;
    const std::vector<float> rgb = texture(w, h);
    std::vector<float> seen;
    const enhance::TileModel model = [&](std::vector<float> tile) -> std::expected<std::vector<float>, AiError> {
        // The tile is copied before it is changed, so the padding can be inspected after the run.
        seen = tile;
        for (float& v : tile) v = v * 0.5f + 0.7f;  // beyond 1 in places: clamped
        return tile;
    };
    auto out = enhance::run_tiles(model, rgb, w, h);
    ASSERT_TRUE(out);
    constexpr std::size_t plane = 384 * 384;
    ASSERT_EQ(seen.size(), 3 * plane);
    for (std::size_t c = 0; c < 3; ++c) {
        // In the 5 x 3 picture the tile's last corner must repeat pixel (4, 2). The next two
        // checks take one direction each: column 200 of row 0 repeats column 4, and row 300 of
        // column 1 repeats row 2.
        EXPECT_EQ(seen[c * plane + 383 * 384 + 383], rgb[(2 * w + 4) * 3 + c]);
        EXPECT_EQ(seen[c * plane + 0 * 384 + 200], rgb[(0 * w + 4) * 3 + c]);
        EXPECT_EQ(seen[c * plane + 300 * 384 + 1], rgb[(2 * w + 1) * 3 + c]);
    }
    // An upper bound is enough: the lowest input, -0.1, becomes 0.65, so nothing falls below 0. A
    // single tile has no ramps, so the values come back unblended.
    for (std::size_t i = 0; i < rgb.size(); ++i) EXPECT_FLOAT_EQ((*out)[i], std::min(rgb[i] * 0.5f + 0.7f, 1.0f));
}

TEST(RunTiles, AShortOutputIsARuntimeError) {
    const enhance::TileModel model = [](std::vector<float>) -> std::expected<std::vector<float>, AiError> {
        // One value less than the 3 x 384 x 384 = 442368 of a full tile.
        return std::vector<float>(442367);
    };
    auto out = enhance::run_tiles(model, texture(10, 10), 10, 10);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), AiError::runtime("model gave 442367 values, expected 442368"));
}

TEST(RunTilesOnPicture, EqualsTheRunOverTheWholeBuffers) {
    // A model that changes every value by its channel and place in the tile, so seams and rows
    // carried between rows of tiles show.
    const enhance::TileModel model = [](std::vector<float> tile) -> std::expected<std::vector<float>, AiError> {
        for (std::size_t i = 0; i < tile.size(); ++i) tile[i] = tile[i] * 0.8f + static_cast<float>(i % 1013) / 2000.0f;
        return tile;
    };
    struct Case {
        std::uint32_t w, h;
        bool hdr;
    };
    const Case cases[] = {{1000, 400, false}, {5, 3, false}, {384, 1100, true}, {700, 385, false}, {1, 2000, false}};
    for (const Case& c : cases) {
        Picture p = grey_texture(c.w, c.h);
        // Alpha is skipped. The SDR factors are 0.6, 0.7 and 0.8 for the three channels, which
        // turns grey into colour so that swapped channels show. The HDR factors run from 1 to 9
        // and push values beyond 1.
        for (std::size_t i = 0; i < p.pixels.size(); ++i)
            if (i % 4 != 3) p.pixels[i] *= c.hdr ? 1.0f + static_cast<float>(i % 9) : 0.6f + 0.1f * static_cast<float>(i % 4);
        p.hdr = c.hdr;
        // The three separate steps give the reference; the picture p supplies what
        // picture_from_rgb does not get from the values.
        const std::vector<float> rgb = enhance::rgb_from_picture(p);
        auto whole = enhance::run_tiles(model, rgb, c.w, c.h);
        auto fused = enhance::run_tiles_on_picture(model, p);
        ASSERT_TRUE(whole && fused) << c.w << " x " << c.h;
        const Picture want = enhance::picture_from_rgb(*whole, p);
        EXPECT_EQ(fused->width, c.w);
        EXPECT_EQ(fused->height, c.h);
        // The result is not HDR even where the input was, as the blend is clamped to 0..1.
        EXPECT_FALSE(fused->hdr);
        EXPECT_EQ(fused->pixels, want.pixels) << c.w << " x " << c.h;
    }
    const enhance::TileModel short_output = [](std::vector<float>) -> std::expected<std::vector<float>, AiError> {
        return std::vector<float>(10);
    };
    auto failed = enhance::run_tiles_on_picture(short_output, grey_texture(10, 10));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AiError::runtime("model gave 10 values, expected 442368"));
    // An empty picture is a success with no pixels, not an error.
    auto empty = enhance::run_tiles_on_picture(model, Picture{});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->pixels.empty());
}

TEST(RunTiles, IsByteIdenticalToTheBlendOneTileAtATime) {
    // Sizes with one tile, a pulled-back last tile a few rows below the one before (rows shared by
    // three rows of tiles), and several tiles each way.
    struct Case {
        std::uint32_t w, h;
    };
    // At height 1100 the rows of tiles start at 0, 336, 672 and 716. The one from 336 ends at row
    // 719, so rows 716 to 719 belong to three rows of tiles. Height 730 (0, 336, 346) shares rows
    // 346 to 383 in the same way, and height 1068 shares rows 684 to 719.
    const Case cases[] = {{5, 3}, {1000, 400}, {700, 385}, {384, 1100}, {800, 730}, {1, 2000}, {1500, 1068}};
    for (const Case& c : cases) {
        const std::vector<float> rgb = texture(c.w, c.h);
        auto tiled = enhance::run_tiles(placed_model, rgb, c.w, c.h);
        ASSERT_TRUE(tiled) << c.w << " x " << c.h;
        EXPECT_EQ(bits(*tiled), bits(tile_by_tile(placed_model, rgb, c.w, c.h))) << c.w << " x " << c.h;
    }
}

TEST(RunTilesOnPicture, OverItsOwnPixelsIsByteIdenticalToTheRunIntoANewPicture) {
    // Dark pictures reach the decoding curve's linear toe.
    struct Case {
        std::uint32_t w, h;
        bool hdr, dark;
    };
    const Case cases[] = {{1000, 400, false, false}, {5, 3, false, true},    {800, 730, true, false},
                          {703, 385, false, true},   {1500, 1068, false, false}};
    for (const Case& c : cases) {
        Picture p = grey_texture(c.w, c.h);
        // Dark factors go from 0 to 0.008, so some values become exactly 0 and the others stay
        // tiny.
        for (std::size_t i = 0; i < p.pixels.size(); ++i)
            if (i % 4 != 3)
                p.pixels[i] *= c.hdr    ? 1.0f + static_cast<float>(i % 9)
                               : c.dark ? 0.002f * static_cast<float>(i % 5)
                                        : 0.6f + 0.1f * static_cast<float>(i % 4);
        p.hdr = c.hdr;
        // These fields are no pixels; they are set so that the comparison of whole pictures also
        // covers what is carried along.
        p.camera = "c";
        p.as_shot_kelvin = 5000.0f;
        for (const enhance::TileModel& model : {enhance::TileModel(placed_model), enhance::TileModel(identity_model)}) {
            auto fresh = enhance::run_tiles_on_picture(model, p);
            // The run in place uses up its picture, so it gets a copy and p stays intact for the
            // next model and for the reference below. Passing p itself asks for a new picture, and
            // moving the copy asks for the run over its own pixels.
            Picture copy = p;
            auto in_place = enhance::run_tiles_on_picture(model, std::move(copy));
            ASSERT_TRUE(fresh && in_place) << c.w << " x " << c.h;
            // Bits are compared as well as the pictures, because == on floats takes 0 and -0 as
            // equal.
            EXPECT_EQ(bits(in_place->pixels), bits(fresh->pixels)) << c.w << " x " << c.h;
            EXPECT_EQ(*in_place, *fresh);
            // The composition over whole buffers, bit for bit.
            const Picture want =
                enhance::picture_from_rgb(*enhance::run_tiles(model, enhance::rgb_from_picture(p), c.w, c.h), p);
            EXPECT_EQ(bits(fresh->pixels), bits(want.pixels)) << c.w << " x " << c.h;
        }
    }
    const enhance::TileModel short_output = [](std::vector<float>) -> std::expected<std::vector<float>, AiError> {
        return std::vector<float>(10);
    };
    // The run into a new picture fails and keeps nothing alike.
    const Picture small = grey_texture(10, 10), none;
    auto failed = enhance::run_tiles_on_picture(short_output, small);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), AiError::runtime("model gave 10 values, expected 442368"));
    auto empty = enhance::run_tiles_on_picture(placed_model, none);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->pixels.empty());
}

TEST(PictureFromRgb, IsTheDisplayDecodeWithoutTheFilmicCurve) {
    Picture pattern = flat_photo(2, 1, 0, 0, 0);
    pattern.hdr = true;
    pattern.camera = "c";
    // The values include 1.5 and -0.2, outside the display range, and 0.04, just below the point
    // 0.04045 where the sRGB curve leaves its linear part.
    const std::vector<float> rgb = {0.5f, 1.5f, -0.2f, 0.04f, 0.3f, 0.9f};
    const Picture out = enhance::picture_from_rgb(rgb, pattern);
    EXPECT_FALSE(out.hdr);
    EXPECT_EQ(out.camera, "c");
    for (int p = 0; p < 2; ++p) {
        const auto want = vantorel::codecs::color::display_to_linear({rgb[p * 3], rgb[p * 3 + 1], rgb[p * 3 + 2]}, false);
        // The curve by tables: within 1e-6 of it.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.pixels[p * 4 + c], want[c], 2e-6f);
        EXPECT_EQ(out.pixels[p * 4 + 3], 1.0f);
    }
    // 51 / 255 = 0.2 and 102 / 255 = 0.4: going to linear and back must return exactly these
    // floats.
    const std::vector<float> back = enhance::rgb_from_picture(flat_photo(1, 1, 51, 102, 255));
    EXPECT_EQ(back, (std::vector<float>{0.2f, 0.4f, 1.0f}));
}

TEST(HalfBoxDownscale, AveragesBlocks) {
    // 3 x 1 to 2 x 1: blocks [0, 1) and [1, 3).
    const std::vector<float> rgb = {0, 0, 0, 3, 3, 3, 6, 6, 6};
    // The second block averages 3 and 6 to 4.5. The call after it keeps the size, so each block is
    // one pixel and the values return unchanged.
    EXPECT_EQ(half::box_downscale(rgb, 3, 1, 2, 1), (std::vector<float>{0, 0, 0, 4.5f, 4.5f, 4.5f}));
    EXPECT_EQ(half::box_downscale(std::vector<float>{0.25f, 0.5f, 1.0f}, 1, 1, 1, 1),
              (std::vector<float>{0.25f, 0.5f, 1.0f}));
}

TEST(HalfBoxBlur, RepeatsEdgeSamples) {
    const std::vector<float> plane = {0, 3, 6, 9};
    // Radius 1 along a row of four: windows (0, 0, 3), (0, 3, 6), (3, 6, 9), (6, 9, 9).
    const std::vector<float> out = half::box_blur(plane, 4, 1, 1);
    // The means of the windows, for example (0 + 0 + 3) / 3 = 1 and (6 + 9 + 9) / 3 = 8.
    const float want[4] = {1, 3, 6, 8};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], want[i]);
    // Down a column the same.
    const std::vector<float> down = half::box_blur(plane, 1, 4, 1);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(down[i], want[i]);
}

TEST(HalfGuidedUpsample, BandsGiveTheDetailOfTheFullPictureBackWhenNothingIsNoise) {
    // The small picture "denoised" unchanged: no noise, so the residual detail all comes back.
    const std::uint32_t w = 300, h = 200;
    const Picture p = grey_texture(w, h);
    const std::vector<float> full = enhance::rgb_from_picture(p);
    const auto [sw, sh] = restore::reduced_size(w, h);
    const std::vector<float> small = half::box_downscale(full, w, h, sw, sh);
    // The small picture is passed both as the original and as the denoised one, so their
    // difference, which would count as noise, is zero.
    const std::vector<float> out = half::guided_upsample(full, w, h, small, small, sw, sh, half::GuidedSettings{});
    ASSERT_EQ(out.size(), full.size());
    float worst = 0.0f;
    for (std::size_t i = 0; i < full.size(); ++i) worst = std::max(worst, std::fabs(out[i] - full[i]));
    EXPECT_LT(worst, 0.01f);
}

TEST(DenoiseReducedSize, HalfOrAboutFourAndAHalfMegapixels) {
    struct Case {
        std::uint32_t w, h, sw, sh;
    };
    // 6000 x 3000 halves to exactly 4.5 megapixels. Half of 6001 x 3000 would be slightly more,
    // and the width comes out as 3000. 12000 x 6000 is quartered, as half would still be 18
    // megapixels. Small sizes round up, so 3 gives 2 and 1 never becomes 0.
    const Case cases[] = {{6000, 3000, 3000, 1500}, {6001, 3000, 3000, 1500}, {1, 1, 1, 1},
                          {3, 3, 2, 2},             {12000, 6000, 3000, 1500}};
    for (const Case& c : cases)
        EXPECT_EQ(restore::reduced_size(c.w, c.h), std::make_pair(c.sw, c.sh)) << c.w << " x " << c.h;
}

TEST(Denoise, BothRoutesKeepTheSizeWithAnIdentityModel) {
    REQUIRE_RUNTIME();
    // The file name is the one denoise looks for; the content is a small test model.
    ModelFolder folder("tiles_image.onnx", "scunet_color_real_psnr.onnx");
    const Picture p = grey_texture(500, 400);
    for (const bool full : {true, false}) {
        auto out = restore::denoise(folder.context(), p, full);
        ASSERT_TRUE(out) << out.error().message();
        EXPECT_EQ(out->width, 500u);
        EXPECT_EQ(out->height, 400u);
        EXPECT_FALSE(out->hdr);
        const std::vector<float> before = enhance::rgb_from_picture(p), after = enhance::rgb_from_picture(*out);
        // Counts the channel values that moved by more than three 8-bit steps; each comparison
        // adds 0 or 1.
        int off = 0;
        for (std::size_t i = 0; i < before.size(); ++i) off += std::fabs(before[i] - after[i]) > 3.0f / 255.0f;
        EXPECT_EQ(off, 0) << (full ? "full size" : "reduced");
    }
    // The reduced route at its smallest: one pixel stays one pixel, with nothing to shrink.
    auto one = restore::denoise(folder.context(), flat_photo(1, 1, 90, 90, 90), false);
    ASSERT_TRUE(one) << one.error().message();
    EXPECT_EQ(one->width, 1u);
    EXPECT_EQ(one->height, 1u);
}

TEST(Denoise, ModelProblemsAreReported) {
    ModelFolder empty;
    const Picture p = flat_photo(20, 20, 100, 100, 100);
    auto missing = restore::denoise(empty.context(), p, true);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "missing model file: scunet_color_real_psnr.onnx");
    // The model is missing here too, yet the Runtime kind is reported, so the runtime check comes
    // before the file lookup.
    auto not_ready = restore::denoise(AiContext{empty.dir.path(), false, "no library"}, p, true);
    ASSERT_FALSE(not_ready);
    EXPECT_EQ(not_ready.error().kind(), AiError::Kind::Runtime);

    // The checks above need no runtime; from here a model is really loaded, so the requirement
    // stands here and not at the top.
    REQUIRE_RUNTIME();
    ModelFolder short_model("tiles_image_short.onnx", "scunet_color_real_psnr.onnx");
    auto short_output = restore::denoise(short_model.context(), p, true);
    ASSERT_FALSE(short_output);
    EXPECT_EQ(short_output.error().message(), "onnx runtime error: model gave 300 values, expected 442368");
}
