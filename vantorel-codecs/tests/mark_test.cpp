/*
 * Checks how an export gets its border and its text watermark. The border tests compute a layout
 * from sizes alone, then place a small picture on a filled canvas. The watermark tests build up in
 * steps: the embedded fonts, a coverage mask rendered from text, the blending of a mask into
 * pixels, and finally draw_watermark, which joins these. Pictures are rows of four floats per
 * pixel, and Canvas starts black so that changed pixels show where the mark landed. Several tests
 * render the expected mask themselves and compare the drawn result with it.
 */
#include "vantorel/codecs/export/mark.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace vantorel::codecs::mark {
namespace {

ExportBorder border(float width, std::optional<std::array<std::uint32_t, 2>> aspect = std::nullopt,
                    std::array<std::uint8_t, 3> color = {255, 255, 255}) {
    return ExportBorder{width, color, aspect};
}

TEST(BorderLayout, Cases) {
    struct Case {
        std::uint32_t w, h;
        ExportBorder border;
        std::optional<std::uint32_t> max_edge;
        BorderLayout want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A 10 percent border on 4000 x 3000 is 300 pixels a side, taken from the 3000 edge, giving
    // 4600 x 3600. Aspect 4:5 then raises the height to 4600 * 5 / 4 = 5750. A longest edge of
    // 2000 scales 4600 x 3600 to 2000 x 1565, with 130 pixels a side around a picture of 1740 x
    // 1305, still 4:3.
    const Case cases[] = {
        {4000, 3000, border(10), {}, {4600, 3600, 4000, 3000}},
        {4000, 3000, border(10, {{4, 5}}), {}, {4600, 5750, 4000, 3000}},
        {4000, 3000, border(10), 2000, {2000, 1565, 1740, 1305}},
        {4000, 3000, border(10, {{4, 5}}), 2000, {1600, 2000, 1392, 1044}},
        {4000, 3000, border(10, {{0, 5}}), {}, {4600, 3600, 4000, 3000}},
        {4000, 3000, border(10), 0, {4600, 3600, 4000, 3000}},
        {4000, 3000, border(10), 4600, {4600, 3600, 4000, 3000}},
        {4000, 3000, border(-5), {}, {4000, 3000, 4000, 3000}},
        {4000, 3000, border(nan), {}, {4000, 3000, 4000, 3000}},
        {4000, 3000, border(inf), {}, {4000, 3000, 4000, 3000}},
        {4000, 3000, border(1e30f), {}, {10000, 9000, 4000, 3000}},
        {3000, 4000, border(0, {{16, 9}}), {}, {7111, 4000, 3000, 4000}},
    };
    // The odd inputs settle on plain results. An aspect with a zero and a longest edge of 0 count
    // as not set; a negative, NaN or infinite width gives no border; a huge finite width is held
    // at 100 percent, so 3000 pixels a side make 10000 x 9000.
    for (const auto& c : cases) {
        EXPECT_EQ(border_layout(c.w, c.h, c.border, c.max_edge), c.want)
            << c.w << "x" << c.h << " border " << c.border.width;
    }
}

TEST(BorderLayout, ExtremeAspectSaturatesInsteadOfWrapping) {
    // The wanted height is 100 * 4294967295, far beyond 32 bits. It must stop at the largest
    // 32-bit value, since a wrapped height could come out smaller than the picture.
    const auto layout = border_layout(100, 100, border(0, {{1, 4294967295u}}), std::nullopt);
    EXPECT_EQ(layout.canvas_width, 100u);
    EXPECT_EQ(layout.canvas_height, 4294967295u);
}

TEST(ApplyBorder, FillsTheCanvasAndCentresThePicture) {
    const std::vector<float> pic = {0.1f, 0.2f, 0.3f, 0.5f, 0.4f, 0.5f, 0.6f, 0.7f};  // 2 x 1
    // The offsets are (5 - 2) / 2 = 1 and (4 - 1) / 2 = 1 in whole numbers, so the odd spare pixel
    // goes to the right and to the bottom.
    const FramedPicture f = apply_border(2, 1, pic, border(0, {}, {255, 0, 51}), 5, 4);
    ASSERT_EQ(f.width, 5u);
    ASSERT_EQ(f.height, 4u);
    ASSERT_EQ(f.pixels.size(), 5u * 4 * 4);
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 5; ++x) {
            const float* px = f.pixels.data() + (y * 5 + x) * 4;
            if (y == 1 && (x == 1 || x == 2)) {
                // The picture's own alpha, 0.5 and 0.7 here, is copied unchanged; the border
                // around it is opaque.
                const float* src = pic.data() + (x - 1) * 4;
                for (int c = 0; c < 4; ++c) EXPECT_EQ(px[c], src[c]);
            } else {
                EXPECT_EQ(px[0], 1.0f);
                EXPECT_EQ(px[1], 0.0f);
                // Border bytes are divided by 255 and nothing more: 51 becomes 0.2, without a
                // transfer curve.
                EXPECT_EQ(px[2], 51 / 255.0f);
                EXPECT_EQ(px[3], 1.0f);
            }
        }
    }
    // A canvas smaller than the picture grows to hold it.
    const FramedPicture g = apply_border(2, 1, pic, border(0), 1, 1);
    EXPECT_EQ(g.width, 2u);
    EXPECT_EQ(g.height, 1u);
    EXPECT_EQ(g.pixels, pic);
}

// Adds up the coverage as a measure of ink. Zero means that nothing was drawn, whatever the size
// of the mask.
float total(const CoverageMask& m) {
    float sum = 0;
    for (float v : m.coverage) sum += v;
    return sum;
}

TEST(RenderText, MetricsOfTheEmbeddedFace) {
    // P = ceil(10) = 10; A = 102.5; D = 27.5: height ceil(20 + 130) = 150.
    const CoverageMask none = render_text("\u65e5\u672c", 100);
    // With no drawable character the mask is just the two side margins of 10, yet it keeps its
    // full line height.
    EXPECT_EQ(none.width, 20u);
    EXPECT_EQ(none.height, 150u);
    EXPECT_EQ(total(none), 0.0f);
    // A space is in the face's map, so it widens the mask by its advance but leaves no ink.
    const CoverageMask space = render_text(" ", 100);
    EXPECT_GT(space.width, 20u);
    EXPECT_EQ(total(space), 0.0f);
    // Characters outside the face's map take no room, even where the font file has them.
    EXPECT_EQ(render_text("\u0416", 100).width, 20u);
}

TEST(FontData, EachEmbeddedFaceIsThePlexWeightItNames) {
    struct Case {
        FontFace face;
        const char* style;
    };
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    for (const Case& c : {Case{FontFace::Regular, "Regular"}, Case{FontFace::Medium, "Medium"},
                          Case{FontFace::SemiBold, "SemiBold"}}) {
        // FreeType reads from this memory instead of copying it, so the bytes must stay valid
        // until FT_Done_Face.
        const std::string_view data = font_data(c.face);
        ASSERT_GT(data.size(), 4u) << c.style;
        EXPECT_EQ(data.substr(0, 4), "wOFF") << c.style;
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data.data()),
                                     static_cast<FT_Long>(data.size()), 0, &face),
                  0)
            << c.style;
        EXPECT_STREQ(face->family_name, "IBM Plex Sans") << c.style;
        EXPECT_STREQ(face->style_name, c.style);
        EXPECT_EQ(face->units_per_EM, 1000);
        // The face belongs to the library object, so it is released before the library.
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    const auto coverage = font_coverage();
    ASSERT_FALSE(coverage.empty());
    // Ranges include both ends: the first runs from the space to the tilde, and the last holds one
    // code point.
    EXPECT_EQ(coverage.front(), (std::pair<char32_t, char32_t>{0x20, 0x7E}));
    EXPECT_EQ(coverage.back(), (std::pair<char32_t, char32_t>{0xFFFD, 0xFFFD}));
    // Each range starts after the one before it ends, so the list is sorted and no code point
    // appears twice.
    for (std::size_t i = 1; i < coverage.size(); ++i) EXPECT_GT(coverage[i].first, coverage[i - 1].second);
}

TEST(RenderText, DrawsGlyphsOnOneLine) {
    // The line break between A and B takes no room and starts no second line, so both masks must
    // match in size and in every value.
    const CoverageMask a = render_text("AB", 50);
    const CoverageMask b = render_text("A\nB", 50);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.coverage, b.coverage);
    EXPECT_GT(total(a), 100.0f);
    float most = 0;
    for (float v : a.coverage) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
        most = std::max(most, v);
    }
    EXPECT_EQ(most, 1.0f);
    // The inner margin stays empty.
    const std::uint32_t p = 5;
    for (std::uint32_t y = 0; y < a.height; ++y) {
        for (std::uint32_t x = 0; x < p; ++x) EXPECT_EQ(a.coverage[y * a.width + x], 0.0f);
    }
    // Twice the size: about four times the ink.
    const float ratio = total(render_text("AB", 100)) / total(a);
    EXPECT_NEAR(ratio, 4.0f, 0.2f);
}

TEST(BlendMask, BlendsTowardTheLevelAndClips) {
    std::vector<float> pic(3 * 2 * 4, 0.2f);
    CoverageMask m{2, 2, {1.0f, 0.5f, 0.0f, 0.25f}};
    // Mask column 0 falls at x = -1 and mask row 1 at y = 2, both outside. What remains is the
    // coverage 0.5, which times the opacity 0.5 gives 0.25, so 0.2 becomes 0.2 + 0.8 * 0.25 = 0.4.
    // Pixel 3 is x 0, y 1 in a picture 3 wide.
    blend_mask(pic, 3, 2, m, -1, 1, 1.0f, 0.5f);
    // Only mask column 1 of row 0 lands: target (0, 1), a = 0.25.
    for (std::uint32_t i = 0; i < 6; ++i) {
        const float* px = pic.data() + i * 4;
        const float want = i == 3 ? 0.2f + 0.8f * 0.25f : 0.2f;
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(px[c], want) << i;
        // Alpha is left alone, also in the blended pixel.
        EXPECT_EQ(px[3], 0.2f);
    }
}

struct Canvas {
    std::uint32_t w, h;
    std::vector<float> px;
    // The width is widened before multiplying, so the value count is not formed in 32 bits.
    Canvas(std::uint32_t w_, std::uint32_t h_) : w(w_), h(h_), px(std::size_t{w_} * h_ * 4, 0.0f) {
        for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 1.0f;
    }
    // The bounding box of changed pixels: x0, y0, x1, y1 (exclusive); empty when none changed.
    std::array<std::int64_t, 4> changed() const {
        // The box starts inside out, so the first changed pixel sets all four sides. If none
        // changed, the right edge stays 0, which the tests use as the sign of an untouched
        // picture.
        std::array<std::int64_t, 4> box = {w, h, 0, 0};
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                if (px[(std::size_t{y} * w + x) * 4] != 0.0f) {
                    box[0] = std::min<std::int64_t>(box[0], x);
                    box[1] = std::min<std::int64_t>(box[1], y);
                    box[2] = std::max<std::int64_t>(box[2], x + 1);
                    box[3] = std::max<std::int64_t>(box[3], y + 1);
                }
        return box;
    }
};

// The watermark size is left at its default, which the placement test expects to be 24 percent of
// the width. Position 8 is the bottom right corner.
ExportOptions watermark_options(std::string text, std::uint8_t pos = 8) {
    ExportOptions o;
    o.watermark = true;
    o.watermark_text = std::move(text);
    o.watermark_pos = pos;
    o.watermark_opacity = 100;
    return o;
}

TEST(Watermark, OffOrBlankLeavesThePicture) {
    Canvas c(200, 100);
    // Blank text is trimmed to nothing, so there is nothing to draw even with the watermark turned
    // on.
    ExportOptions o = watermark_options("   ");
    draw_watermark(c.px, c.w, c.h, o);
    EXPECT_EQ(c.changed()[2], 0);
    o = watermark_options("Vantorel");
    o.watermark = false;
    draw_watermark(c.px, c.w, c.h, o);
    EXPECT_EQ(c.changed()[2], 0);
}

// The layout: the mask at the size that makes it watermark_size percent of the width, placed by the grid.
TEST(Watermark, LandsWhereTheLayoutSays) {
    const std::uint32_t W = 400, H = 300;
    const float m = static_cast<float>(render_text("Vantorel", 100).width);
    // Text width grows in step with the font size. If size 100 gives a mask m wide, the 96 pixels
    // wanted here (24 percent of 400) need size 100 * 96 / m, and never less than 6.
    const float size = std::max((24.0f * (W * 100.0f) / 100.0f) / m, 6.0f);
    const CoverageMask mask = render_text("Vantorel", size);
    EXPECT_NEAR(static_cast<float>(mask.width), 0.24f * W, 2.0f);
    const std::int64_t mw = mask.width, mh = mask.height, margin = 9;
    struct Case {
        std::uint8_t pos;
        std::int64_t x, y;
    };
    // Positions count a three by three grid by rows: 0 is top left, 4 the centre, 6 bottom left
    // and 8 bottom right. A number outside the grid, such as 200, falls back to 8.
    const Case cases[] = {{0, margin, margin},
                          {4, (W - mw) / 2, (H - mh) / 2},
                          {8, W - mw - margin, H - mh - margin},
                          {200, W - mw - margin, H - mh - margin},
                          {6, margin, H - mh - margin}};
    for (const auto& c : cases) {
        Canvas canvas(W, H);
        // The added spaces and line break must be trimmed, or the drawn mark would differ from the
        // mask rendered above.
        draw_watermark(canvas.px, W, H, watermark_options("  Vantorel\n", c.pos));
        const auto box = canvas.changed();
        EXPECT_GE(box[0], c.x) << int(c.pos);
        EXPECT_GE(box[1], c.y) << int(c.pos);
        EXPECT_LE(box[2], c.x + mw) << int(c.pos);
        EXPECT_LE(box[3], c.y + mh) << int(c.pos);
        // The mask has empty margins, so the ink does not touch its edges. It must begin in the
        // left quarter and end in the right quarter, which catches a mark that is shifted yet
        // still inside the box.
        EXPECT_LT(box[0], c.x + mw / 4) << int(c.pos);
        EXPECT_GT(box[2], c.x + 3 * mw / 4) << int(c.pos);
        // At full opacity the blended pixels are the mask itself.
        for (std::int64_t y = 0; y < mh; ++y)
            for (std::int64_t x = 0; x < mw; ++x)
                ASSERT_FLOAT_EQ(canvas.px[((c.y + y) * W + c.x + x) * 4], mask.coverage[y * mw + x]) << x << "," << y;
    }
}

TEST(Watermark, OpacityAndSizeAreClamped) {
    const std::uint32_t W = 300, H = 200;
    Canvas low(W, H), five(W, H);
    ExportOptions o = watermark_options("Mark");
    o.watermark_opacity = 0;
    draw_watermark(low.px, W, H, o);
    // Opacity 0 is raised to 5, so both canvases must be equal. Full coverage over black then
    // gives 0.05, the brightest value expected below.
    o.watermark_opacity = 5;
    draw_watermark(five.px, W, H, o);
    EXPECT_EQ(low.px, five.px);
    float most = 0;
    for (std::size_t i = 0; i < low.px.size(); i += 4) most = std::max(most, low.px[i]);
    EXPECT_NEAR(most, 0.05f, 1e-6f);

    Canvas tiny(W, H), three(W, H);
    o = watermark_options("Mark");
    o.watermark_size = 0;
    draw_watermark(tiny.px, W, H, o);
    // Size has limits at both ends: 0 draws like 3, and 255 like 100.
    o.watermark_size = 3;
    draw_watermark(three.px, W, H, o);
    EXPECT_EQ(tiny.px, three.px);
    Canvas big(W, H), hundred(W, H);
    o.watermark_size = 255;
    draw_watermark(big.px, W, H, o);
    o.watermark_size = 100;
    draw_watermark(hundred.px, W, H, o);
    EXPECT_EQ(big.px, hundred.px);
}

TEST(Watermark, TextIsCutToItsLongestLength) {
    std::string first;
    // Every second character takes two bytes, so a limit counted in bytes would cut the text too
    // early or through the middle of a character.
    for (std::size_t i = 0; i < kMaxWatermarkChars; ++i) first += i % 2 ? "\u00e9" : "a";
    // The leading space must be trimmed before counting, or it would take the place of the last
    // wanted character.
    const ExportOptions longer = watermark_options(" " + first + std::string(100000, 'x'));
    EXPECT_EQ(watermark_text(longer), first);
    Canvas a(300, 100), b(300, 100);
    draw_watermark(a.px, a.w, a.h, longer);
    draw_watermark(b.px, b.w, b.h, watermark_options(first));
    EXPECT_EQ(a.px, b.px);
}

TEST(Watermark, NarrowCanvasClipsAtBothEdges) {
    Canvas c(12, 400);
    // The smallest font size keeps this text far wider than 12 pixels. Centred, it starts left of
    // the canvas and ends right of it, so both edges must clip.
    draw_watermark(c.px, c.w, c.h, watermark_options("Wide watermark text", 4));
    const auto box = c.changed();
    EXPECT_EQ(box[0], 0);
    EXPECT_EQ(box[2], 12);
}

TEST(Watermark, HugeCanvasRendersOnlyTheVisiblePart) {
    // A 1-pixel-high strip 200,000 wide: the full mask would be about 200,000 x 80,000 pixels.
    Canvas c(200000, 1);
    // At 24 percent the mark is about 48,000 wide and, centred, runs from about 76,000 to 124,000,
    // inside the bounds below. The upright strokes of the letters cross the one visible row, so
    // there is ink to find.
    draw_watermark(c.px, c.w, c.h, watermark_options("IIII", 4));
    const auto box = c.changed();
    EXPECT_GT(box[2] - box[0], 1000);
    EXPECT_GT(box[0], 50000);
    EXPECT_LT(box[2], 150000);
}

}  // namespace
}  // namespace vantorel::codecs::mark
