/*
 * Checks the helpers that fill an erased hole: grouping marks into regions, telling thin holes
 * from fat ones, interpolating across a hole, evening out colour and sampling grain. Colours are
 * row-major floats with three interleaved values per pixel, and hard masks hold one float per
 * pixel, with the hole above 0.5. The first tests use small inputs whose answers can be worked out
 * by hand. The later ones draw seeded random masks and colours and compare the library with plain
 * reference versions kept here. The thin-hole test and line fill must match exactly, the grain
 * within 1e-6.
 */
#include "vantorel/ai/inpaint_fill.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

#include "vantorel/ai/refine.hpp"

namespace ai = vantorel::ai;
namespace fill = vantorel::ai::inpaint_fill;

namespace {

ai::GrayMask blank(std::uint32_t w, std::uint32_t h) { return {std::vector<std::uint8_t>(std::size_t{w} * h, 0), w, h}; }

// A hard mask of w x h with the columns x0..x1-1 of every row in the hole.
std::vector<float> band(std::size_t w, std::size_t h, std::size_t x0, std::size_t x1) {
    // With x0 equal to x1 the inner loop never runs and the mask stays empty, which the "no hole"
    // case relies on. x1 must not exceed w, or the marks would spill into the next row.
    std::vector<float> m(w * h, 0);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = x0; x < x1; ++x) m[y * w + x] = 1;
    return m;
}

}  // namespace

TEST(InpaintFill, RegionsAreCellAlignedBoxesOfEightConnectedCellsSmallestFirst) {
    // n = 8: cells of 4 px. Two pixels in diagonally touching cells join; a lone 13 elsewhere
    // starts its own region; 12 is not a mark.
    ai::GrayMask m = blank(30, 21);
    // A pixel's cell is its position divided by 4, rounded down. Pixel (3, 1) is in cell (0, 0)
    // and pixel (4, 5) in cell (1, 1), so the two cells touch only at a corner.
    m.pixels[1 * 30 + 3] = 255;   // cell (0, 0)
    m.pixels[5 * 30 + 4] = 200;   // cell (1, 1)
    m.pixels[2 * 30 + 20] = 12;   // not marked
    m.pixels[20 * 30 + 29] = 13;  // cell (7, 5): the last, partial cell
    m.pixels[18 * 30 + 1] = 255;  // cell (0, 4), and a run into cell (1, 4)
    m.pixels[18 * 30 + 5] = 255;
    const auto regions = fill::mask_regions(m, 8);
    ASSERT_EQ(regions.size(), 3u);
    // Pixel (29, 20) lies in the cell starting at (28, 20). The mask is 30 x 21, so only 2 x 1 px
    // of that cell remain, and an area of 2 puts it ahead of areas 32 and 64.
    EXPECT_EQ(regions[0], (ai::MaskRegion{28, 20, 2, 1})) << "clipped to the mask";
    EXPECT_EQ(regions[1], (ai::MaskRegion{0, 16, 8, 4}));
    // The region is the bounding box of its cells, so the two diagonal cells give 8 x 8 px
    // although the other two cells in the box hold no mark.
    EXPECT_EQ(regions[2], (ai::MaskRegion{0, 0, 8, 8}));
    // Equal areas keep their scan order; n = 1 gives cells of 1 px.
    ai::GrayMask two = blank(10, 10);
    two.pixels[5 * 10 + 8] = 255;
    two.pixels[9 * 10 + 1] = 255;
    EXPECT_EQ(fill::mask_regions(two, 1), (std::vector<ai::MaskRegion>{{8, 5, 1, 1}, {1, 9, 1, 1}}));
    EXPECT_TRUE(fill::mask_regions(blank(10, 10), 8).empty());
}

// The band runs from the top row to the bottom, so only sideways distance counts. At limit 3 a
// band of 6 columns has its middle ones 3 steps from a clear pixel and passes, while 7 columns put
// the centre 4 steps away and fail.
TEST(InpaintFill, ThinHolesReachNoFurtherThanTheLimitFromTheirEdge) {
    for (int limit : {1, 3, 14}) {
        const std::size_t w = 2 * limit + 9, h = 12;
        EXPECT_TRUE(fill::is_thin_hole(band(w, h, 3, 3 + 2 * limit), w, h, limit)) << limit;
        EXPECT_FALSE(fill::is_thin_hole(band(w, h, 3, 4 + 2 * limit), w, h, limit)) << limit;
        EXPECT_TRUE(fill::is_thin_hole(band(w, h, 3, 4), w, h, limit)) << "a one-pixel line, limit " << limit;
    }
    // Without a clear pixel there is no edge to measure from, so the hole is not thin even though
    // the limit of 100 is far larger than the crop.
    EXPECT_FALSE(fill::is_thin_hole(band(10, 10, 0, 10), 10, 10, 100)) << "a hole filling the crop";
    EXPECT_FALSE(fill::is_thin_hole(band(10, 10, 0, 0), 10, 10, 5)) << "no hole";
}

TEST(InpaintFill, LineFillInterpolatesAcrossTheHole) {
    // A horizontal ramp with a tall block missing, away from the crop's edges: straight-line
    // interpolation restores it.
    const std::size_t w = 40, h = 60;
    std::vector<float> ramp;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) ramp.insert(ramp.end(), {x / 40.0f, 0.5f, 1 - x / 40.0f});
    std::vector<float> holed = ramp;
    auto hard = band(w, h, 15, 21);
    // Clears the first and last ten rows through mirrored indexes, leaving a hole 6 px wide in
    // rows 10 to 49. A diagonal ray leaves its columns within 6 steps, so it finds both ends
    // inside the crop. If one end were cut off, the fill would be one-sided and miss the ramp.
    for (std::size_t i = 0; i < w * 10; ++i) hard[i] = hard[w * h - 1 - i] = 0;
    // Blackens the hole so that any use of its old colours would show up as an error.
    for (std::size_t i = 0; i < w * h; ++i)
        if (hard[i] > 0.5f) holed[i * 3] = holed[i * 3 + 1] = holed[i * 3 + 2] = 0;
    const auto out = fill::line_fill(holed, hard, w, h, 3);
    ASSERT_EQ(out.size(), ramp.size());
    // Smoothing does not disturb the result, because on a ramp the mean of the four neighbours is
    // the pixel's own value.
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], ramp[i], 1e-5) << i;

    // A hole pixel that reaches no unmarked pixel keeps its colour; on a 2 x 2 crop nothing is
    // smoothed either.
    const std::vector<float> tiny{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 0.0f, 0.5f};
    EXPECT_EQ(fill::line_fill(tiny, std::vector<float>(4, 1), 2, 2, 1), tiny);
    // Beyond the ray length (2 x 1 + 8 = 10 px) the far side is not found: one-sided fill.
    const auto wide = band(30, 3, 1, 29);
    std::vector<float> two_sides(30 * 3 * 3, 0);
    for (std::size_t y = 0; y < 3; ++y) {
        // Makes column 29 white while column 0 stays black. These are the only clear columns, so a
        // filled value shows which side it came from.
        for (int c = 0; c < 3; ++c) two_sides[(y * 30 + 29) * 3 + c] = 1;
    }
    const auto one_sided = fill::line_fill(two_sides, wide, 30, 3, 1);
    // From x = 5 the left side is 5 steps away and the right side 24, past the reach of 10.
    // Vertical and diagonal rays leave the three-row crop before they find a clear pixel. Row 0 is
    // a border row, which smoothing skips, so the value is exactly 0.
    EXPECT_EQ(one_sided[(0 * 30 + 5) * 3], 0) << "only the left side (black) is within reach of x = 5";
}

TEST(InpaintFill, ChromaSmoothingKeepsLumaAndEvensOutColour) {
    const std::size_t w = 16, h = 16;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> blotch(-0.1f, 0.1f);
    std::vector<float> colour;
    for (std::size_t i = 0; i < w * h; ++i) {
        const float d = blotch(random);
        // Red and blue move against green by the same d, so red minus green is 2d and its size
        // measures how blotchy the colour is. Luma shifts with d too, so each pixel has its own
        // value to keep.
        colour.insert(colour.end(), {0.5f + d, 0.5f - d, 0.45f + d});
    }
    const auto hard = band(w, h, 4, 12);
    std::vector<float> out = colour;
    fill::smooth_hole_chroma(out, hard, w, h, 6);
    double spread_before = 0, spread_after = 0;
    for (std::size_t i = 0; i < w * h; ++i) {
        const float* a = &colour[i * 3];
        const float* b = &out[i * 3];
        // Pixels outside the hole must come back unchanged, hence the exact comparison.
        if (hard[i] <= 0.5f) {
            EXPECT_EQ(a[0], b[0]);
            EXPECT_EQ(a[2], b[2]);
            continue;
        }
        EXPECT_NEAR(0.299f * a[0] + 0.587f * a[1] + 0.114f * a[2], 0.299f * b[0] + 0.587f * b[1] + 0.114f * b[2], 1e-5);
        spread_before += std::abs(a[0] - a[1]);
        spread_after += std::abs(b[0] - b[1]);
    }
    EXPECT_LT(spread_after, spread_before / 3);
}

TEST(InpaintFill, GrainComesFromTheFlattestClearWindow) {
    const std::size_t w = 96, h = 48;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> fine(-0.01f, 0.01f), coarse(-0.2f, 0.2f);
    std::vector<float> colour;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            // Columns 0 to 47 vary by at most 0.01 around 0.5 and the rest by up to 0.2, so the
            // window at the left edge is clearly the flattest.
            const float v = 0.5f + (x < 48 ? fine(random) : coarse(random));
            colour.insert(colour.end(), {v, v, v});
        }
    const std::vector<float> clear(w * h, 0);
    const auto grain = fill::grain_sample(colour, clear, w, h, -7, 1);
    ASSERT_TRUE(grain);
    EXPECT_EQ(grain->seed, -7);
    ASSERT_EQ(grain->grain.size(), 48u * 48 * 3);
    float largest = 0;
    for (float g : grain->grain) largest = std::max(largest, std::abs(g));
    EXPECT_GT(largest, 0.0f);
    EXPECT_LT(largest, 0.03f) << "the fine-noise window on the left";

    // The coarse side alone: every value within the clamp.
    std::vector<float> hole_left(w * h, 0);
    // Marks the whole fine half as hole, so just the window starting at x = 48 is clear. Its noise
    // goes well past 0.08, which puts the clamp to work.
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < 48; ++x) hole_left[y * w + x] = 1;
    const auto coarse_grain = fill::grain_sample(colour, hole_left, w, h, 1, 1);
    ASSERT_TRUE(coarse_grain);
    for (float g : coarse_grain->grain) ASSERT_LE(std::abs(g), 0.08f);

    // One pixel short in width, then in height: a 48 x 48 window no longer fits, so there is no
    // sample.
    EXPECT_FALSE(fill::grain_sample(std::vector<float>(47 * 48 * 3, 0.5f), std::vector<float>(47 * 48, 0), 47, 48, 1, 1));
    EXPECT_FALSE(fill::grain_sample(std::vector<float>(48 * 47 * 3, 0.5f), std::vector<float>(48 * 47, 0), 48, 47, 1, 1));
    EXPECT_FALSE(fill::grain_sample(colour, std::vector<float>(w * h, 1), w, h, 1, 1)) << "no window clear of the hole";
}

namespace {

// The thin-hole test and the line fill as the plain per-pixel walks they are defined by: the
// fast forms must give the same values bit for bit.
std::int64_t chamfer_largest(const std::vector<float>& hard, std::size_t w, std::size_t h, std::int64_t limit) {
    // Finds how many horizontal or vertical steps the deepest hole pixel is from a clear one. Hole
    // pixels start at limit + 2, which stands for "too far", so a mask without a clear pixel
    // returns more than the limit. A mask without a hole returns 0. The crop's border does not
    // count as clear.
    std::vector<std::int64_t> d(w * h);
    for (std::size_t i = 0; i < w * h; ++i) d[i] = hard[i] > 0.5f ? limit + 2 : 0;
    // The first pass carries distances from the left and above, the second from the right and
    // below. A run of 4 hole pixels in a single row becomes 1, 2, 3, 4 and then 1, 2, 2, 1, so the
    // largest is 2.
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            if (x > 0) d[y * w + x] = std::min(d[y * w + x], d[y * w + x - 1] + 1);
            if (y > 0) d[y * w + x] = std::min(d[y * w + x], d[(y - 1) * w + x] + 1);
        }
    std::int64_t largest = 0;
    for (std::size_t y = h; y-- > 0;)
        for (std::size_t x = w; x-- > 0;) {
            if (x + 1 < w) d[y * w + x] = std::min(d[y * w + x], d[y * w + x + 1] + 1);
            if (y + 1 < h) d[y * w + x] = std::min(d[y * w + x], d[(y + 1) * w + x] + 1);
            // Read only after both backward updates, when the pixel's distance is final.
            if (hard[y * w + x] > 0.5f) largest = std::max(largest, d[y * w + x]);
        }
    return largest;
}

std::vector<float> walked_line_fill(const std::vector<float>& colour, const std::vector<float>& hard, std::size_t w,
                                    std::size_t h, std::int64_t limit) {
    // Rays read from colour and write to out, so a filled pixel never feeds another one at this
    // stage.
    std::vector<float> out = colour;
    const std::int64_t reach = 2 * limit + 8, W = static_cast<std::int64_t>(w), H = static_cast<std::int64_t>(h);
    const auto hole = [&](std::int64_t x, std::int64_t y) { return hard[static_cast<std::size_t>(y * W + x)] > 0.5f; };
    // Steps to the first non-hole pixel along (dx, dy), 0 when the crop or the reach ends first.
    const auto walk = [&](std::int64_t x, std::int64_t y, std::int64_t dx, std::int64_t dy) -> std::int64_t {
        // Steps count from 1, which leaves 0 free to mean that nothing was found.
        for (std::int64_t j = 1; j <= reach; ++j) {
            const std::int64_t qx = x + j * dx, qy = y + j * dy;
            if (qx < 0 || qy < 0 || qx >= W || qy >= H) return 0;
            if (!hole(qx, qy)) return j;
        }
        return 0;
    };
    const auto at = [&](std::int64_t x, std::int64_t y) { return &colour[static_cast<std::size_t>(y * W + x) * 3]; };
    for (std::int64_t y = 0; y < H; ++y)
        for (std::int64_t x = 0; x < W; ++x) {
            if (!hole(x, y)) continue;
            double sums[3] = {0, 0, 0}, weight = 0;
            // Four axes, each walked both ways: horizontal, vertical and the two diagonals.
            for (const auto& [dx, dy] : {std::pair<std::int64_t, std::int64_t>{1, 0}, {0, 1}, {1, 1}, {1, -1}}) {
                const std::int64_t j = walk(x, y, dx, dy), k = walk(x, y, -dx, -dy);
                if (j && k) {
                    // The nearer end gets the larger share and short spans weigh more. With j = 1
                    // and k = 3 the end at j supplies 3/4 of the colour, the end at k supplies
                    // 1/4, and the axis weighs 1/16.
                    const double jk = static_cast<double>(j + k), wgt = 1.0 / (jk * jk);
                    for (int c = 0; c < 3; ++c)
                        sums[c] += wgt * (static_cast<double>(j) / jk * at(x - k * dx, y - k * dy)[c] +
                                          static_cast<double>(k) / jk * at(x + j * dx, y + j * dy)[c]);
                    weight += wgt;
                } else if (j || k) {
                    // A single end at distance d weighs as much as a two-sided span of 2d: at 3 px
                    // both give 1/36.
                    const double dist = static_cast<double>(j ? j : k), wgt = 0.25 / (dist * dist);
                    const float* end = j ? at(x + j * dx, y + j * dy) : at(x - k * dx, y - k * dy);
                    for (int c = 0; c < 3; ++c) sums[c] += wgt * end[c];
                    weight += wgt;
                }
            }
            // When no ray finds a clear pixel the weight is 0, so the pixel keeps its colour and
            // the division is avoided.
            if (weight > 0)
                for (int c = 0; c < 3; ++c)
                    out[static_cast<std::size_t>(y * W + x) * 3 + c] = static_cast<float>(sums[c] / weight);
        }
    // Smooths in place, so the left and upper neighbours already hold this pass's values. The scan
    // order is therefore part of the result and cannot change without breaking the exact match.
    // Border pixels are skipped because they lack a neighbour.
    for (int pass = 0; pass < 6; ++pass)
        for (std::size_t y = 1; y + 1 < h; ++y)
            for (std::size_t x = 1; x + 1 < w; ++x) {
                if (hard[y * w + x] <= 0.5f) continue;
                // The cast keeps the offset to the row above signed. Unsigned arithmetic would
                // wrap instead of going negative.
                float* p = &out[(y * w + x) * 3];
                for (int c = 0; c < 3; ++c)
                    p[c] = (p[c - 3] + p[c + 3] + p[c - static_cast<std::ptrdiff_t>(w * 3)] + p[c + w * 3]) / 4;
            }
    return out;
}

// Random hard masks: scattered discs and strokes of random widths, some touching the crop's edges.
std::vector<float> random_holes(std::size_t w, std::size_t h, std::mt19937& random) {
    std::vector<float> hard(w * h, 0);
    std::uniform_real_distribution<float> u(0, 1);
    const int discs = 1 + static_cast<int>(u(random) * 6);
    for (int i = 0; i < discs; ++i) {
        const float cx = u(random) * w, cy = u(random) * h, r = 0.5f + u(random) * 9;
        const float ex = u(random) * w, ey = u(random) * h;  // a stroke to here
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const float px = x + 0.5f - cx, py = y + 0.5f - cy, vx = ex - cx, vy = ey - cy;
                // Finds the nearest point on the stroke's centre line. Clamping t to 0..1 rounds
                // off the ends, and the floor of 1e-6 avoids dividing by zero when both ends
                // coincide.
                const float t = std::clamp((px * vx + py * vy) / std::max(vx * vx + vy * vy, 1e-6f), 0.0f, 1.0f);
                if (std::hypot(px - t * vx, py - t * vy) <= r) hard[y * w + x] = 1;
            }
    }
    return hard;
}

}  // namespace

TEST(InpaintFill, FastThinTestAndLineFillEqualThePlainWalks) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> u(0, 1);
    struct Size {
        std::size_t w, h;
    };
    // Sizes one pixel wide or high have no interior to smooth and offer rays along one axis only,
    // while 2 x 2 has no interior either.
    for (const Size size : {Size{64, 48}, Size{1, 30}, Size{30, 1}, Size{2, 2}, Size{97, 13}, Size{13, 97}})
        for (int round = 0; round < 12; ++round) {
            const std::size_t w = size.w, h = size.h;
            const std::vector<float> hard = random_holes(w, h, random);
            std::vector<float> colour(w * h * 3);
            for (float& v : colour) v = u(random);
            // The cap of 1000 is beyond any distance in these sizes, so this is the true depth
            // unless the mask has no clear pixel, which gives 1002.
            const std::int64_t largest = chamfer_largest(hard, w, h, 1000);
            const bool any = std::ranges::any_of(hard, [](float v) { return v > 0.5f; });
            // Limits one below, at and one above the true depth test both sides of the boundary.
            for (const std::int64_t limit : {largest - 1, largest, largest + 1, std::int64_t{0}, std::int64_t{3}}) {
                if (limit < 0) continue;
                const auto l = static_cast<std::int32_t>(limit);
                // The any check is needed because an empty mask has depth 0 and would pass every
                // limit, whereas is_thin_hole rejects it.
                EXPECT_EQ(fill::is_thin_hole(hard, w, h, l), any && chamfer_largest(hard, w, h, limit) <= limit)
                    << w << " x " << h << " round " << round << " limit " << limit;
                ASSERT_EQ(fill::line_fill(colour, hard, w, h, l), walked_line_fill(colour, hard, w, h, limit))
                    << w << " x " << h << " round " << round << " limit " << limit;
            }
        }
}

namespace {

// The grain as defined: the flattest clear window by the colour's full blur, and its colour minus
// that blur.
std::optional<ai::GrainSample> plain_grain(const std::vector<float>& colour, const std::vector<float>& hard,
                                           std::size_t w, std::size_t h, float scale) {
    // The blur grows with the scale but never drops below 1.2: scale 1 gives 1.2, 2.5 gives 2 and
    // 6 gives 4.8.
    const std::vector<float> blurred = vantorel::ai::refine::gaussian_blur(colour, w, h, 3, std::max(0.8f * scale, 1.2f));
    std::optional<std::pair<std::size_t, std::size_t>> best;
    double best_score = 0;
    // Windows of 48 px advance by 24, so neighbours overlap by half. Adding 48 to y, instead of
    // subtracting it from h, keeps the unsigned test right on small crops, where the loop simply
    // does not run.
    for (std::size_t y = 0; y + 48 <= h; y += 24)
        for (std::size_t x = 0; x + 48 <= w; x += 24) {
            bool clear = true;
            double m = 0, q = 0;
            // Samples every third pixel, at offsets 0 to 45, which makes the 256 values the sums
            // are divided by.
            for (std::size_t j = 0; j < 16; ++j)
                for (std::size_t i = 0; i < 16; ++i) {
                    const std::size_t p = (y + 3 * j) * w + x + 3 * i;
                    clear = clear && hard[p] <= 0.02f;
                    m += blurred[p * 3 + 1];
                    q += static_cast<double>(blurred[p * 3 + 1]) * blurred[p * 3 + 1];
                }
            m /= 256, q /= 256;
            // The score is the variance of the blurred green. Variance of values in 0..1 is at
            // most 0.25, so the added 1 ranks a nearly black or white window behind all others.
            const double score = (q - m * m) + (m < 0.03 || m > 0.97 ? 1.0 : 0.0);
            // The strict comparison keeps the earlier window on a tie, so scan order decides
            // between equal scores.
            if (clear && (!best || score < best_score)) best = {x, y}, best_score = score;
        }
    if (!best) return std::nullopt;
    ai::GrainSample out{std::vector<float>(48 * 48 * 3), 0};
    for (std::size_t i = 0; i < 48; ++i)
        for (std::size_t j = 0; j < 48 * 3; ++j) {
            const std::size_t p = (best->second + i) * w * 3 + best->first * 3 + j;
            out.grain[i * 48 * 3 + j] = std::clamp(colour[p] - blurred[p], -0.08f, 0.08f);
        }
    return out;
}

}  // namespace

// The grain is scored on the green channel's blur and blurred only around the chosen window:
// the same window, its values within 1e-6 of the full blur's.
TEST(InpaintFill, GrainFromTheWindowsBlurEqualsTheFullBlurs) {
    std::mt19937 random(17);
    std::uniform_real_distribution<float> u(0, 1);
    int with_grain = 0;
    for (const auto& [w, h, scale] : {std::tuple<std::size_t, std::size_t, float>{200, 120, 1.0f}, {48, 48, 1.0f},
                                      {161, 97, 2.5f}, {97, 300, 6.0f}})
        for (int round = 0; round < 4; ++round) {
            std::vector<float> colour(w * h * 3);
            // Colours stay within 0.16 of 0.5, so the penalty for dark or bright windows never
            // comes into play. The noise fades towards the top left corner in odd rounds and the
            // bottom left in even ones, which moves the flattest window.
            const float amplitude = 0.02f + 0.3f * u(random);
            for (std::size_t y = 0; y < h; ++y)
                for (std::size_t x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c)  // flatter towards some corner
                        colour[(y * w + x) * 3 + c] =
                            0.5f + amplitude * (u(random) - 0.5f) * (x + (round % 2 ? y : h - y)) / (w + h);
            const std::vector<float> hard = random_holes(w, h, random);
            const auto fast = fill::grain_sample(colour, hard, w, h, 3, scale);
            const auto plain = plain_grain(colour, hard, w, h, scale);
            // A random hole can leave no clear window, and then both versions must agree that
            // there is no grain.
            ASSERT_EQ(fast.has_value(), plain.has_value()) << w << " x " << h << " round " << round;
            if (!fast) continue;
            ++with_grain;
            for (std::size_t i = 0; i < fast->grain.size(); ++i)
                ASSERT_NEAR(fast->grain[i], plain->grain[i], 1e-6) << w << " x " << h << " round " << round << " at " << i;
        }
    // Rounds without grain compare nothing, so at least 8 of the 16 must have produced some.
    EXPECT_GE(with_grain, 8);
}
