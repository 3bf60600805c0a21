/*
 * Computes the canvas and picture size for a bordered export, paints the border, and draws a line
 * of watermark text onto RGBA float pixels. Text goes from UTF-8 to glyph outlines read by
 * FreeType, then to straight segments in mask pixels, then to a coverage mask, and last is blended
 * into the picture. The segments carry across the glyphs in one pen, whose origin moves right
 * after each glyph. border_layout decides sizes and touches no pixels; apply_border takes a canvas
 * size and centres the picture on it. The font is opened anew for each outline, so no FreeType
 * state is shared between calls.
 */
#include "vantorel/codecs/export/mark.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include "parallel.hpp"
#include "text_trim.hpp"

namespace vantorel::embedded::codecs_fonts {
std::string_view find(std::string_view relative_path);
}

namespace vantorel::codecs::mark {

namespace {

// f32 or f64 to u32, rounding halves away from zero; negative and NaN give 0, too large the maximum.
template <typename F>
std::uint32_t round_u32(F v) {
    const F r = std::round(v);
    // Written as a negated test so that NaN, which fails every comparison, returns 0 here too.
    if (!(r > 0)) return 0;
    // As a float the constant rounds up to 4294967296, so whatever passes this test is below 2^32
    // and the cast is defined.
    if (r >= F(4294967295.0)) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

// The watermark font's character map: the code points of the face as the product ships it.
constexpr std::array<std::pair<char32_t, char32_t>, 31> kCoverage = {{
    {0x20, 0x7E},     {0xA0, 0xFF},     {0x131, 0x131},   {0x152, 0x153},   {0x2BB, 0x2BC},   {0x2C6, 0x2C6},
    {0x2DA, 0x2DA},   {0x2DC, 0x2DC},   {0x300, 0x301},   {0x303, 0x304},   {0x308, 0x309},   {0x323, 0x323},
    {0x2002, 0x2002}, {0x2009, 0x2009}, {0x200B, 0x200B}, {0x2013, 0x2014}, {0x2018, 0x201A}, {0x201C, 0x201E},
    {0x2022, 0x2022}, {0x2026, 0x2026}, {0x2032, 0x2033}, {0x2039, 0x203A}, {0x2044, 0x2044}, {0x20AC, 0x20AC},
    {0x2122, 0x2122}, {0x2191, 0x2191}, {0x2193, 0x2193}, {0x2212, 0x2212}, {0x2215, 0x2215}, {0xFEFF, 0xFEFF},
    {0xFFFD, 0xFFFD},
}};

// Both ends of a range are included: 0x7E is found in the first one, while 0x7F falls between the
// first two and gives false.
bool in_font_map(char32_t c) {
    for (const auto& [first, last] : kCoverage) {
        if (c >= first && c <= last) return true;
    }
    return false;
}

// The direction matters: rasterise takes a segment with y0 < y1 as winding +1 and the reverse as
// -1, so swapping the ends changes what is filled.
struct Segment {
    float x0, y0, x1, y1;
};

// One line of text as outline segments in mask pixels (y down), with the mask's size.
struct TextOutline {
    std::vector<Segment> segments;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The outline sink handed to the font reader.
struct GlyphPen {
    std::vector<Segment> segments;
    float start_x = 0, start_y = 0, cur_x = 0, cur_y = 0;
    // Where the current glyph's own (0, 0) lands in the mask. outline_text moves origin_x on after
    // each glyph; baseline_y stays the same for the line.
    float origin_x = 0, baseline_y = 0;
    float scale = 1;  // font units to pixels

    float px(float x) const { return x * scale + origin_x; }
    // Font units grow upwards and mask rows downwards, hence the subtraction.
    float py(float y) const { return baseline_y - y * scale; }

    void move_to(float x, float y) {
        start_x = cur_x = px(x);
        start_y = cur_y = py(y);
    }
    void line_to(float x, float y) {
        const float X = px(x), Y = py(y);
        segments.push_back({cur_x, cur_y, X, Y});
        cur_x = X;
        cur_y = Y;
    }
    // Replaces the quadratic curve with 8 chords at equal steps of t. At t = 0.5 the start,
    // control and end points weigh 0.25, 0.5 and 0.25. The start is copied first because cur_x and
    // cur_y move with each chord.
    void quad_to(float cx, float cy, float ex, float ey) {
        const float x0 = cur_x, y0 = cur_y, CX = px(cx), CY = py(cy), EX = px(ex), EY = py(ey);
        for (int i = 1; i <= 8; ++i) {
            const float t = i / 8.0f, u = 1 - t;
            // The last chord takes the end point itself, not the formula's rounded value, so the
            // next segment joins without a gap and close() can compare exactly.
            const float X = i == 8 ? EX : u * u * x0 + 2 * t * u * CX + t * t * EX;
            const float Y = i == 8 ? EY : u * u * y0 + 2 * t * u * CY + t * t * EY;
            segments.push_back({cur_x, cur_y, X, Y});
            cur_x = X;
            cur_y = Y;
        }
    }
    // The same for a cubic curve, with 12 chords; at t = 0.5 the four points weigh 1/8, 3/8, 3/8
    // and 1/8.
    void curve_to(float c1x, float c1y, float c2x, float c2y, float ex, float ey) {
        const float x0 = cur_x, y0 = cur_y, AX = px(c1x), AY = py(c1y), BX = px(c2x), BY = py(c2y), EX = px(ex),
                    EY = py(ey);
        for (int i = 1; i <= 12; ++i) {
            const float t = i / 12.0f, u = 1 - t;
            const float X = i == 12 ? EX : u * u * u * x0 + 3 * u * u * t * AX + 3 * u * t * t * BX + t * t * t * EX;
            const float Y = i == 12 ? EY : u * u * u * y0 + 3 * u * u * t * AY + 3 * u * t * t * BY + t * t * t * EY;
            segments.push_back({cur_x, cur_y, X, Y});
            cur_x = X;
            cur_y = Y;
        }
    }
    // Joins the contour back to its start unless it is already there. With a side missing, a
    // sample row could cross the contour an odd number of times, and the winding sum would not
    // return to 0 at its right edge.
    void close() {
        if (cur_x != start_x || cur_y != start_y) segments.push_back({cur_x, cur_y, start_x, start_y});
        cur_x = start_x;
        cur_y = start_y;
    }
};

struct FontLibrary {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Any failure leaves face null, which outline_text checks; the constructor does not throw for
    // it.
    FontLibrary() {
        const std::string_view data = font_data(FontFace::Medium);
        if (data.empty() || FT_Init_FreeType(&library) != 0) return;
        // FreeType reads the font from these bytes without copying them, so they must outlive the
        // face.
        if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data.data()),
                               static_cast<FT_Long>(data.size()), 0, &face) != 0) {
            face = nullptr;
        }
    }
    // The face goes first: closing the library also frees the faces opened from it.
    ~FontLibrary() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;
};

// State passed through FreeType's user pointer. FreeType has no callback for the end of a contour,
// so `open` records that one was begun; the next move, or outline_text after the last contour,
// closes it.
struct Decompose {
    GlyphPen* pen;
    bool open = false;
};

int on_move(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decompose*>(user);
    if (d->open) d->pen->close();
    d->pen->move_to(static_cast<float>(to->x), static_cast<float>(to->y));
    d->open = true;
    // Zero tells FreeType to go on; another value would stop the decomposition.
    return 0;
}
int on_line(const FT_Vector* to, void* user) {
    static_cast<Decompose*>(user)->pen->line_to(static_cast<float>(to->x), static_cast<float>(to->y));
    return 0;
}
int on_conic(const FT_Vector* c, const FT_Vector* to, void* user) {
    static_cast<Decompose*>(user)->pen->quad_to(static_cast<float>(c->x), static_cast<float>(c->y),
                                                static_cast<float>(to->x), static_cast<float>(to->y));
    return 0;
}
int on_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    static_cast<Decompose*>(user)->pen->curve_to(static_cast<float>(c1->x), static_cast<float>(c1->y),
                                                 static_cast<float>(c2->x), static_cast<float>(c2->y),
                                                 static_cast<float>(to->x), static_cast<float>(to->y));
    return 0;
}

// Sizes round up so that a part-covered last pixel keeps its column or row: 12.1 gives 13.
std::uint32_t ceil_u32(float v) { return round_u32(std::ceil(v)); }

// Glyph outlines are loaded unscaled (font units) and scaled by the pen, so the size is exact.
TextOutline outline_text(std::string_view text, float size) {
    TextOutline out;
    FontLibrary font;
    // Without a font or a usable size the outline stays 0 by 0 with no segments, and rasterise
    // makes an empty mask of it.
    if (!font.face || !(size > 0) || !std::isfinite(size)) return out;
    FT_Face face = font.face;
    // With 1000 units to the em and a size of 50, one font unit is 0.05 pixels.
    const float scale = size / static_cast<float>(face->units_per_EM);
    const float ascent = std::fabs(static_cast<float>(face->ascender)) * scale;
    // FreeType gives the descender as a negative number below the baseline; the absolute value
    // makes it a distance.
    const float descent = std::fabs(static_cast<float>(face->descender)) * scale;
    // Room on each side for strokes that reach past their advance or line height; a size of 25
    // gives 3 pixels.
    const float margin = std::ceil(0.1f * size);
    GlyphPen pen;
    pen.scale = scale;
    pen.origin_x = margin;
    pen.baseline_y = margin + ascent;
    // The two zeros are FreeType's shift and delta, so the callbacks get the font units unchanged.
    const FT_Outline_Funcs funcs = {on_move, on_line, on_conic, on_cubic, 0, 0};
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, n] = text::decode_at(text, i);
        // Advancing before the checks lets each `continue` below move on to the next character.
        i += n;
        // Characters outside the table, and those without a glyph, are dropped without taking up
        // width.
        if (!in_font_map(c)) continue;
        const FT_UInt glyph = FT_Get_Char_Index(face, c);
        if (glyph == 0) continue;
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
            // A glyph that exists but fails to load leaves a gap of half the size instead.
            pen.origin_x += 0.5f * size;
            continue;
        }
        // A space has no contours, so it adds no segments but still moves the origin below.
        if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_contours > 0) {
            Decompose d{&pen};
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &d);
            if (d.open) pen.close();
        }
        // FT_LOAD_NO_SCALE leaves the advance in font units too, so it needs the same scale as the
        // points.
        pen.origin_x += static_cast<float>(face->glyph->metrics.horiAdvance) * scale;
    }
    out.segments = std::move(pen.segments);
    // origin_x began at the left margin, so adding one margin completes the width. Text whose
    // characters were all dropped still gets the two margins as its width.
    out.width = ceil_u32(pen.origin_x + margin);
    out.height = ceil_u32(2 * margin + ascent + descent);
    return out;
}

struct Crossing {
    float x;
    int winding;
};

// Both branches are stable: crossings at the same x keep the order of their segments. The short
// lists go through an insertion sort, which moves an entry past strictly greater ones.
void sort_crossings(std::vector<Crossing>& c) {
    const auto less = [](const Crossing& a, const Crossing& b) { return a.x < b.x; };
    if (c.size() <= 20) {
        for (std::size_t i = 1; i < c.size(); ++i) {
            const Crossing v = c[i];
            std::size_t j = i;
            while (j > 0 && less(v, c[j - 1])) {
                c[j] = c[j - 1];
                --j;
            }
            c[j] = v;
        }
    } else {
        std::stable_sort(c.begin(), c.end(), less);
    }
}

// Coverage of the window [x0, x0 + w) × [y0, y0 + h) of the text's mask (non-zero winding, four
// sub-rows a pixel, exact horizontally).
CoverageMask rasterise(const TextOutline& outline, std::uint32_t x0, std::uint32_t y0, std::uint32_t w,
                       std::uint32_t h) {
    CoverageMask mask{w, h, std::vector<float>(std::size_t{w} * h, 0.0f)};
    const float left = static_cast<float>(x0);
    // The sum is made in 64 bits because x0 + w may pass the 32-bit range. Nothing is filled
    // beyond the outline's own width.
    const float right = std::min(static_cast<float>(std::uint64_t{x0} + w), static_cast<float>(outline.width));
    parallel_rows(h, std::max<std::uint64_t>(outline.segments.size(), 1), [&](std::uint64_t row) {
        std::vector<Crossing> crossings;
        // Each row writes its own slice of the mask, so rows can run at the same time without a
        // lock.
        float* cover = mask.coverage.data() + row * w;
        const double q = static_cast<double>(y0) + static_cast<double>(row);
        for (int k = 0; k < 4; ++k) {
            // The four samples of row 0 lie at y = 0.125, 0.375, 0.625 and 0.875.
            const float y = static_cast<float>(q + (k + 0.5) * 0.25);
            crossings.clear();
            for (const Segment& s : outline.segments) {
                // Skips segments with both ends on the same side of y. An end exactly at y counts
                // as above the sample, so a vertex shared by two segments is counted once: at y =
                // 2, the segment from 0 to 2 is skipped and the one from 2 to 4 is kept.
                // Horizontal segments drop out as well, which keeps the division below from
                // dividing by zero.
                if ((y >= s.y1) == (y >= s.y0)) continue;
                crossings.push_back({s.x0 + (s.x1 - s.x0) * (y - s.y0) / (s.y1 - s.y0), s.y0 < s.y1 ? 1 : -1});
            }
            sort_crossings(crossings);
            int sum = 0;
            // Each pair of neighbouring crossings bounds a span, filled when the windings so far
            // do not cancel. Crossings left of the window still count towards the sum, so a window
            // that begins inside a letter starts out filled.
            for (std::size_t j = 0; j + 1 < crossings.size(); ++j) {
                sum += crossings[j].winding;
                if (sum == 0) continue;
                float X = std::max(crossings[j].x, left);
                const float E = std::min(crossings[j + 1].x, right);
                // Shares the span out over the pixels it touches. From 2.25 to 4.5 it adds 0.75, 1
                // and 0.5 of a quarter to pixels 2, 3 and 4.
                while (X < E) {
                    const float cell = std::floor(X);
                    const float next = std::min(cell + 1, E);
                    cover[static_cast<std::size_t>(cell - left)] += (next - X) * 0.25f;
                    X = next;
                }
            }
        }
        // Rounding in the sums can push a full pixel slightly over 1.
        for (std::uint32_t i = 0; i < w; ++i) cover[i] = std::min(cover[i], 1.0f);
    });
    return mask;
}

}  // namespace

// Negative, NaN and infinite widths mean no border; the rest are capped at kMaxBorderPercent.
float border_percent(const ExportBorder& border) {
    const float w = border.width;
    if (!(w > 0) || !std::isfinite(w)) return 0;
    return std::min(w, kMaxBorderPercent);
}

// Returns the canvas size, then the picture size inside it. The border is a percentage of the
// shorter edge: 3000 by 2000 at 5 % gets 100 pixels a side and a canvas of 3200 by 2200. A
// max_edge of 1600 makes that 1600 by 1100, with a border of 50 and a picture of 1500 by 1000.
BorderLayout border_layout(std::uint32_t width, std::uint32_t height, const ExportBorder& border,
                           std::optional<std::uint32_t> max_edge) {
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    const float s = std::min(W, H);
    const float w = border_percent(border);
    const float b = std::round(s * w / 100.0f);
    float cw = W + 2 * b, ch = H + 2 * b;
    // An aspect with a zero term counts as none, which avoids dividing by it.
    const auto aspect = border.aspect && (*border.aspect)[0] != 0 && (*border.aspect)[1] != 0 ? border.aspect : std::nullopt;
    if (aspect) {
        const float r = static_cast<float>((*aspect)[0]) / static_cast<float>((*aspect)[1]);
        // The canvas grows in one direction and is not cut: 3200 by 2200 at 1:1 becomes 3200 by
        // 3200.
        if (r > cw / ch) cw = ch * r;
        else ch = cw / r;
    }
    const std::uint32_t CW = round_u32(cw), CH = round_u32(ch);
    const std::uint32_t L = std::max(CW, CH);
    if (!max_edge || *max_edge == 0 || L <= *max_edge) return {CW, CH, width, height};

    const double M = *max_edge;
    std::uint32_t fw, fh;
    // The reduced size comes from the aspect itself, not from the rounded canvas: 4:5 with a limit
    // of 1000 gives 800 by 1000.
    if (aspect) {
        const double aw = (*aspect)[0], ah = (*aspect)[1];
        if (aw < ah) fw = round_u32(aw * M / ah), fh = *max_edge;
        else fw = *max_edge, fh = round_u32(ah * M / aw);
    } else if (CW < CH) {
        fw = round_u32(double(CW) * M / CH), fh = *max_edge;
    } else {
        fw = *max_edge, fh = round_u32(double(CH) * M / CW);
    }
    // A very thin canvas could round to 0 on its short edge.
    fw = std::max<std::uint32_t>(fw, 1);
    fh = std::max<std::uint32_t>(fh, 1);
    // The border is worked out afresh at the reduced scale and rounded to whole pixels; the
    // picture then fills what is left, and the floor of 1 keeps the factor positive when the
    // borders leave nothing.
    const double bb = std::round(double(w) * (double(s) * M / L) / 100.0);
    const double k = std::min(std::max(fw - 2 * bb, 1.0) / width, std::max(fh - 2 * bb, 1.0) / height);
    const std::uint32_t pw = std::clamp<std::uint32_t>(round_u32(width * k), 1, fw);
    const std::uint32_t ph = std::clamp<std::uint32_t>(round_u32(height * k), 1, fh);
    return {fw, fh, pw, ph};
}

FramedPicture apply_border(std::uint32_t width, std::uint32_t height, std::span<const float> pixels,
                           const ExportBorder& border, std::uint32_t canvas_width, std::uint32_t canvas_height) {
    FramedPicture out;
    // The canvas is at least the picture's size, so the unsigned subtractions for left and top
    // cannot wrap.
    out.width = std::max(canvas_width, width);
    out.height = std::max(canvas_height, height);
    out.pixels.resize(std::size_t{out.width} * out.height * 4);
    const std::array<float, 4> fill = {border.color[0] / 255.0f, border.color[1] / 255.0f, border.color[2] / 255.0f,
                                       1.0f};
    // An odd remainder goes to the right and bottom: a picture 8 wide on a canvas of 11 has 1
    // column before it and 2 after.
    const std::uint32_t left = (out.width - width) / 2, top = (out.height - height) / 2;
    parallel_rows(out.height, out.width, [&](std::uint64_t y) {
        float* row = out.pixels.data() + y * out.width * 4;
        for (std::uint32_t x = 0; x < out.width; ++x) std::copy(fill.begin(), fill.end(), row + std::size_t{x} * 4);
        if (y >= top && y < std::uint64_t{top} + height) {
            const float* src = pixels.data() + (y - top) * width * 4;
            std::copy(src, src + std::size_t{width} * 4, row + std::size_t{left} * 4);
        }
    });
    return out;
}

std::string_view watermark_text(const ExportOptions& options) {
    if (!options.watermark) return {};
    const std::string_view t = text::trim(options.watermark_text);
    // The limit counts decoded characters, not bytes, so the cut falls between characters.
    std::size_t end = 0;
    for (std::size_t chars = 0; end < t.size() && chars < kMaxWatermarkChars; ++chars) end += text::decode_at(t, end).second;
    return t.substr(0, end);
}

CoverageMask render_text(std::string_view text, float size) {
    const TextOutline outline = outline_text(text, size);
    return rasterise(outline, 0, 0, outline.width, outline.height);
}

// Pixels of the mask that fall outside the picture are skipped, so x and y may be negative. A
// channel of 0.2 with level 1, coverage 0.5 and opacity 0.5 becomes 0.4; alpha is left as it was.
void blend_mask(std::span<float> pixels, std::uint32_t width, std::uint32_t height, const CoverageMask& mask,
                std::int64_t x, std::int64_t y, float level, float opacity) {
    for (std::uint32_t i = 0; i < mask.height; ++i) {
        const std::int64_t ty = y + i;
        if (ty < 0 || ty >= height) continue;
        for (std::uint32_t j = 0; j < mask.width; ++j) {
            const std::int64_t tx = x + j;
            if (tx < 0 || tx >= width) continue;
            const float a = mask.coverage[std::size_t{i} * mask.width + j] * opacity;
            if (!(a > 0)) continue;
            float* px = pixels.data() + (static_cast<std::size_t>(ty) * width + static_cast<std::size_t>(tx)) * 4;
            for (int c = 0; c < 3; ++c) px[c] = px[c] + (level - px[c]) * a;
        }
    }
}

void draw_watermark(std::span<float> pixels, std::uint32_t width, std::uint32_t height, const ExportOptions& options) {
    const std::string_view t = watermark_text(options);
    if (t.empty() || width == 0 || height == 0) return;
    // Measures the text at size 100 to find the size that makes it the wanted share of the
    // picture's width. For a width of 2000, 20 % and a measured 500, the size is 80 and the text
    // about 400 wide. The size does not go below 6, even if the text then takes a larger share.
    const float m = static_cast<float>(std::max<std::uint32_t>(outline_text(t, 100.0f).width, 1));
    const float p = static_cast<float>(std::clamp<int>(options.watermark_size, 3, 100));
    const float size = std::max(((p * (static_cast<float>(width) * 100.0f)) / 100.0f) / m, 6.0f);
    const TextOutline outline = outline_text(t, size);
    const std::int64_t mw = outline.width, mh = outline.height, W = width, H = height;
    const std::int64_t margin = static_cast<std::int64_t>(std::min(width, height) * 0.03);
    // Positions run row by row over a 3 by 3 grid: 0 is top left, 5 is middle right, 8 bottom
    // right.
    const int code = std::min<int>(options.watermark_pos, 8);
    const int column = code % 3, row = code / 3;
    const std::int64_t x = column == 0 ? margin : column == 1 ? (W - mw) / 2 : W - mw - margin;
    const std::int64_t y = row == 0 ? margin : row == 1 ? (H - mh) / 2 : H - mh - margin;
    const float opacity = static_cast<float>(std::clamp<int>(options.watermark_opacity, 5, 100)) / 100.0f;

    // Only the part of the mask that lands on the picture is rasterised.
    const std::int64_t x0 = std::max<std::int64_t>(0, -x), y0 = std::max<std::int64_t>(0, -y);
    // In mask pixels: a mask 500 wide placed at x = -30 on a picture 400 wide keeps columns 30 to
    // 430.
    const std::int64_t x1 = std::min(mw, W - x), y1 = std::min(mh, H - y);
    // Must come before the casts below, where a negative extent would turn into a huge unsigned
    // one.
    if (x1 <= x0 || y1 <= y0) return;
    const CoverageMask window = rasterise(outline, static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                                          static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0));
    // The window's first column is mask column x0, so it belongs at x + x0 in the picture.
    blend_mask(pixels, width, height, window, x + x0, y + y0, 1.0f, opacity);
}

std::string_view font_data(FontFace face) {
    switch (face) {
        case FontFace::Regular: return embedded::codecs_fonts::find("woff/IBMPlexSans-Regular.woff");
        case FontFace::Medium: return embedded::codecs_fonts::find("woff/IBMPlexSans-Medium.woff");
        case FontFace::SemiBold: return embedded::codecs_fonts::find("woff/IBMPlexSans-SemiBold.woff");
    }
    // Reached for a value that is no enumerator; the empty view makes FontLibrary give up without
    // a face.
    return {};
}

// A view of the same table outline_text filters by, valid for the whole run of the program.
std::span<const std::pair<char32_t, char32_t>> font_coverage() { return kCoverage; }

}  // namespace vantorel::codecs::mark
