/*
 * Deals with the ragged border of a panorama in two independent ways. One resamples each row or
 * column so that its covered stretch reaches towards the outermost covered positions of the whole
 * canvas; the other paints empty pixels with colours spread from covered ones through a pyramid of
 * smaller copies. Both change the canvas in place and go by its coverage. Stretching has to come
 * before filling, because filling leaves the coverage as it was.
 */
#include "vantorel/merge/pano_edges.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantorel::merge::pano_edges {

// An `amount` of 1 stretches each line fully and smaller values go part of the way; zero, negative
// or NaN leaves the canvas alone.
void boundary_warp(Canvas& canvas, float amount, Lines lines) {
    if (!(amount > 0)) return;
    const std::size_t W = canvas.width, H = canvas.height;
    const bool columns = lines == Lines::Columns;
    const std::size_t count = columns ? W : H;  // lines
    const std::size_t n = columns ? H : W;      // positions along a line
    auto index = [&](std::size_t line, std::size_t l) { return columns ? l * W + line : line * W + l; };

    struct Span {
        bool any = false;
        std::size_t first = 0, last = 0;
    };
    std::vector<Span> spans(count);
    // `c` becomes the smallest first and `g` the largest last covered position over all lines; the
    // start values make the first covered line set both.
    std::size_t c = std::numeric_limits<std::size_t>::max(), g = 0;
    bool any = false;
    for (std::size_t line = 0; line < count; ++line) {
        Span& s = spans[line];
        for (std::size_t l = 0; l < n; ++l)
            if (canvas.coverage[index(line, l)] != 0) {
                if (!s.any) s.first = l;
                s.any = true;
                s.last = l;
            }
        if (s.any) c = std::min(c, s.first), g = std::max(g, s.last), any = true;
    }
    // With one covered position at most, the division by `fg - fc` below would be by zero.
    if (!any || g <= c) return;

    // Results go to copies, since each pixel is read from other positions of the old canvas.
    std::vector<float> color = canvas.color;
    std::vector<std::uint8_t> coverage = canvas.coverage;
    const float fc = static_cast<float>(c), fg = static_cast<float>(g), top = static_cast<float>(n - 1);
    for (std::size_t line = 0; line < count; ++line) {
        const Span& s = spans[line];
        if (!s.any) continue;
        const float m = static_cast<float>(s.first), o = static_cast<float>(s.last);
        for (std::size_t l = 0; l < n; ++l) {
            const float fl = static_cast<float>(l);
            // With c = 0, g = 100 and a line covered from 20 to 80, full strength reads position 0
            // from 20, 50 from 50 and 100 from 80. At `amount` 0.5, position 0 reads from 10.
            const float e = ((fl - fc) / (fg - fc) * (o - m) + m - fl) * amount + fl;
            const std::size_t at = index(line, l);
            if (!(e >= 0 && e <= top)) {
                coverage[at] = 0;
                continue;
            }
            const auto x0 = static_cast<std::size_t>(e);
            const std::size_t x1 = std::min(x0 + 1, n - 1);
            const float t = e - static_cast<float>(x0);
            const std::size_t i0 = index(line, x0), i1 = index(line, x1);
            // Coverage follows the nearer source pixel and is not interpolated.
            coverage[at] = canvas.coverage[t < 0.5f ? i0 : i1];
            // Mixing needs both source pixels covered; otherwise the colour of an empty pixel
            // would bleed into the border.
            if (canvas.coverage[i0] != 0 && canvas.coverage[i1] != 0) {
                for (std::size_t k = 0; k < 4; ++k)
                    color[at * 4 + k] = (1 - t) * canvas.color[i0 * 4 + k] + t * canvas.color[i1 * 4 + k];
            } else {
                std::copy_n(&canvas.color[(t < 0.5f ? i0 : i1) * 4], 4, &color[at * 4]);
            }
        }
    }
    canvas.color = std::move(color);
    canvas.coverage = std::move(coverage);
}

namespace {

struct Level {
    std::size_t w = 0, h = 0;
    std::vector<float> rgb;     // 3 per pixel
    std::vector<float> weight;  // 0..1
};

}  // namespace

// Averages covered pixels into ever smaller levels, then walks back up and fills each gap from the
// next smaller level. Small gaps therefore take colours from close by and large ones from further
// away.
void fill_edges(Canvas& canvas) {
    if (std::ranges::none_of(canvas.coverage, [](std::uint8_t v) { return v != 0; })) return;
    std::vector<Level> levels(1);
    // This reference points into `levels` and must not be used after the first push_back, which
    // may move the elements.
    Level& base = levels[0];
    base.w = canvas.width;
    base.h = canvas.height;
    base.rgb.resize(base.w * base.h * 3);
    base.weight.resize(base.w * base.h);
    for (std::size_t i = 0; i < base.w * base.h; ++i) {
        std::copy_n(&canvas.color[i * 4], 3, &base.rgb[i * 3]);
        base.weight[i] = canvas.coverage[i] != 0 ? 1.0f : 0.0f;
    }
    // Push: weighted means of 2 × 2 blocks, odd sizes rounding up.
    while (levels.back().w >= 2 || levels.back().h >= 2) {
        const Level& fine = levels.back();
        Level coarse;
        // A width of 5 becomes 3 and a width of 1 stays 1, so the last odd column gets a cell of
        // its own.
        coarse.w = fine.w - fine.w / 2;
        coarse.h = fine.h - fine.h / 2;
        coarse.rgb.assign(coarse.w * coarse.h * 3, 0.0f);
        coarse.weight.assign(coarse.w * coarse.h, 0.0f);
        for (std::size_t y = 0; y < fine.h; ++y)
            for (std::size_t x = 0; x < fine.w; ++x) {
                const std::size_t f = y * fine.w + x, c = (y / 2) * coarse.w + x / 2;
                const float wt = fine.weight[f];
                for (std::size_t k = 0; k < 3; ++k) coarse.rgb[c * 3 + k] += fine.rgb[f * 3 + k] * wt;
                coarse.weight[c] += wt;
            }
        for (std::size_t c = 0; c < coarse.w * coarse.h; ++c)
            if (coarse.weight[c] > 0) {
                for (std::size_t k = 0; k < 3; ++k) coarse.rgb[c * 3 + k] /= coarse.weight[c];
                // Capping at 1 means that a block with one covered pixel out of four already
                // counts as fully known, with that pixel's colour.
                coarse.weight[c] = std::min(coarse.weight[c], 1.0f);
            }
        levels.push_back(std::move(coarse));
    }
    // Pull: pixels short of full weight take the rest from the coarser level, bilinearly.
    for (std::size_t li = levels.size() - 1; li-- > 0;) {
        Level& fine = levels[li];
        const Level& coarse = levels[li + 1];
        for (std::size_t y = 0; y < fine.h; ++y)
            for (std::size_t x = 0; x < fine.w; ++x) {
                const std::size_t f = y * fine.w + x;
                const float wt = fine.weight[f];
                if (!(wt < 1)) continue;
                // Maps pixel centres: fine position 3 falls at 1.25 in the coarser level, a
                // quarter of the way from cell 1 to 2. The clamp keeps border pixels inside.
                const float sx = std::clamp((static_cast<float>(x) + 0.5f) * 0.5f - 0.5f, 0.0f, static_cast<float>(coarse.w - 1));
                const float sy = std::clamp((static_cast<float>(y) + 0.5f) * 0.5f - 0.5f, 0.0f, static_cast<float>(coarse.h - 1));
                const auto x0 = static_cast<std::size_t>(sx), y0 = static_cast<std::size_t>(sy);
                const std::size_t x1 = std::min(x0 + 1, coarse.w - 1), y1 = std::min(y0 + 1, coarse.h - 1);
                const float fx = sx - static_cast<float>(x0), fy = sy - static_cast<float>(y0);
                for (std::size_t k = 0; k < 3; ++k) {
                    auto at = [&](std::size_t cx, std::size_t cy) { return coarse.rgb[(cy * coarse.w + cx) * 3 + k]; };
                    const float sampled = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) +
                                          fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1));
                    fine.rgb[f * 3 + k] = wt * fine.rgb[f * 3 + k] + (1 - wt) * sampled;
                }
                fine.weight[f] = 1;
            }
    }
    // Covered pixels keep their exact colour. Coverage is not updated, so it still tells
    // photographed from painted pixels.
    for (std::size_t i = 0; i < canvas.coverage.size(); ++i)
        if (canvas.coverage[i] == 0) {
            std::copy_n(&levels[0].rgb[i * 3], 3, &canvas.color[i * 4]);
            canvas.color[i * 4 + 3] = 1;
        }
}

}  // namespace vantorel::merge::pano_edges
