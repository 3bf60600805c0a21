/*
 * Turns a mask of marks into brush strokes: a round dab for a compact mark and, in lines mode, a
 * chain of points along a long one. Pixels are first pooled into coarse cells, connected cells
 * form one mark, and the principal axis of its cell centres gives length, width and point order.
 * Point coordinates are fractions of the width and height, sizes fractions of the longer side.
 */
#include "vantorel/ai/spots_marks.hpp"

#include "regions8.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vantorel::ai::spots_marks {

namespace {

// Pooling also bridges small gaps: pixels at x = 0 and 7 fall into adjacent cells and join, those
// at 3 and 8 do not.
constexpr std::size_t kCell = 4;
constexpr std::size_t kMaxStrokes = 600;
constexpr double kMinLineLength = 24;  // shorter blobs get a round dab even in lines mode
constexpr double kBin = 20;            // spacing of a line stroke's points

Stroke make_stroke(std::vector<std::vector<float>> points, double size) {
    return Stroke{std::move(points), static_cast<float>(size), 0.5f, 1.0f, std::nullopt};
}

}  // namespace

std::vector<Stroke> marks_to_strokes(const GrayMask& mask, bool lines) {
    const std::size_t w = mask.width, h = mask.height;
    std::vector<Stroke> out;
    if (w == 0 || h == 0 || mask.pixels.size() < w * h) return out;
    const std::size_t gw = (w + kCell - 1) / kCell, gh = (h + kCell - 1) / kCell;
    std::vector<std::uint8_t> marked(gw * gh, 0);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            if (mask.pixels[y * w + x] >= 128) marked[(y / kCell) * gw + x / kCell] = 1;

    const double P = static_cast<double>(std::max(w, h));
    std::vector<std::pair<double, double>> centres;
    for_each_region(gw, gh, [&](std::size_t c) { return marked[c] != 0; }, [&](std::span<const std::size_t> cells) {
        centres.clear();
        for (std::size_t c : cells)
            centres.emplace_back((static_cast<double>(c % gw) + 0.5) * kCell, (static_cast<double>(c / gw) + 0.5) * kCell);
        // Principal axis of the cell centres.
        double mx = 0, my = 0;
        for (const auto& [x, y] : centres) {
            mx += x;
            my += y;
        }
        const double count = static_cast<double>(centres.size());
        mx /= count;
        my /= count;
        double sxx = 0, syy = 0, sxy = 0;
        for (const auto& [x, y] : centres) {
            sxx += (x - mx) * (x - mx);
            syy += (y - my) * (y - my);
            sxy += (x - mx) * (y - my);
        }
        // Half the angle of the doubled covariance gives the direction of greatest spread.
        const double theta = centres.size() == 1 ? 0.0 : std::atan2(2 * sxy, sxx - syy) / 2;
        const double cs = std::cos(theta), sn = std::sin(theta);
        double lo = std::numeric_limits<double>::infinity(), hi = -lo, half_width = 0;
        std::vector<double> along(centres.size());
        for (std::size_t i = 0; i < centres.size(); ++i) {
            const auto [x, y] = centres[i];
            along[i] = (x - mx) * cs + (y - my) * sn;
            lo = std::min(lo, along[i]);
            hi = std::max(hi, along[i]);
            half_width = std::max(half_width, std::abs((y - my) * cs - (x - mx) * sn));
        }
        // Measured between cell centres, so a single cell has length 0.
        const double length = hi - lo;
        const double fw = static_cast<double>(w), fh = static_cast<double>(h);

        if (!lines || length < kMinLineLength) {
            // A single cell gets the minimum, (4 + 3) * 2 = 14 pixels across.
            const double size = (std::max({length / 2, half_width, 4.0}) + 3) * 2 / P;
            out.push_back(make_stroke({{static_cast<float>(mx / fw), static_cast<float>(my / fh)}}, size));
            return out.size() < kMaxStrokes;
        }
        // Bins are centred on multiples of kBin from the low end, hence the extra one: a length of
        // 50 gives 4 bins, and its far end falls into floor(2.5 + 0.5) = 3.
        const std::size_t bins = static_cast<std::size_t>(std::ceil(length / kBin)) + 1;
        std::vector<double> sx(bins, 0), sy(bins, 0);
        std::vector<std::size_t> n(bins, 0);
        for (std::size_t i = 0; i < centres.size(); ++i) {
            const auto b = std::min(static_cast<std::size_t>(std::floor((along[i] - lo) / kBin + 0.5)), bins - 1);
            sx[b] += centres[i].first;
            sy[b] += centres[i].second;
            ++n[b];
        }
        std::vector<std::vector<float>> points;
        // Empty bins are skipped, which also avoids dividing by 0: a length of 45 has 4 bins but
        // reaches only index 2. Going through the bins in order keeps the points in sequence along
        // the line.
        for (std::size_t b = 0; b < bins; ++b)
            if (n[b] > 0) {
                const double k = static_cast<double>(n[b]);
                points.push_back({static_cast<float>(sx[b] / k / fw), static_cast<float>(sy[b] / k / fh)});
            }
        // A bent line strays far from its straight axis, so half_width can exceed its real
        // thickness; the cap limits the stroke to 30 pixels.
        out.push_back(make_stroke(std::move(points), (std::min(half_width, 12.0) * 2 + 6) / P));
        return out.size() < kMaxStrokes;
    });
    return out;
}

}  // namespace vantorel::ai::spots_marks
