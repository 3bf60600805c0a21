#include "vantorel/ui/app/strokes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "vantorel/engine/geometry.hpp"

namespace vantorel::ui {

namespace {

// Rounded half away from zero, saturated to the unsigned 32-bit range (NaN gives 0).
std::uint32_t round_u32(double v) {
    if (!(v > 0)) return 0;
    const double r = std::round(v);
    return r >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(r);
}

}  // namespace

Stroke stroke_to_image_space(const Stroke& stroke, const Geometry& geometry, std::uint32_t w, std::uint32_t h,
                             const ScreenRect& screen) {
    Stroke out = stroke;
    for (std::vector<float>& point : out.points) {
        if (point.size() < 2) continue;
        const engine::geometry::Point source = engine::geometry::out_to_source(geometry, w, h, {point[0], point[1]});
        point[0] = source[0];
        point[1] = source[1];
    }
    // The displayed picture's width in pixels, then the source's long side on screen.
    const std::uint32_t turned_width = (geometry.quarter % 2 == 1) ? h : w;
    const double shown = std::max<std::uint32_t>(round_u32(double(turned_width) * geometry.crop[2]), 1);
    const double d = screen.width, e = screen.height;
    const double source_long = double(std::max(w, h)) * d / shown;
    const double screen_long = std::isnan(e) ? d : std::max(d, e);
    out.size = static_cast<float>(stroke.size * screen_long / std::max(source_long, 0.000001));
    return out;
}

std::vector<StrokeLine> stroke_points_to_image(const std::vector<Stroke>& strokes, const Geometry& geometry,
                                               std::uint32_t w, std::uint32_t h, const ScreenRect& screen,
                                               float view_scale) {
    std::vector<StrokeLine> lines;
    lines.reserve(strokes.size());
    for (const Stroke& stroke : strokes) {
        StrokeLine line;
        const float width = stroke.size * view_scale;
        line.width = width >= 2.0f ? width : 2.0f;  // NaN too
        line.erase = stroke.erase.value_or(false);
        for (const std::vector<float>& point : stroke.points) {
            if (point.size() < 2) continue;
            const engine::geometry::Point out = engine::geometry::to_output(geometry, w, h, {point[0], point[1]});
            line.points.push_back({screen.x + out[0] * screen.width, screen.y + out[1] * screen.height});
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

namespace {

constexpr std::uint8_t kCovered = 128;

// Covered bytes among p[0], p[step], ... p[(n - 1) step] for a step of 2 or 4: the high bits of
// those bytes in 8-byte words (little-endian lanes) summed lane by lane, the rest one by one.
// Reads nothing past the last sample.
std::uint64_t covered_every(const std::uint8_t* p, std::size_t n, std::size_t step) {
    if (n == 0) return 0;
    std::uint64_t count = 0;
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // One lane per sample of a word: 16 bits wide for a step of 2, 32 for a step of 4.
        const std::uint64_t lanes = step == 2 ? 0x0001000100010001ull : 0x0000000100000001ull;
        const std::size_t per_word = 8 / step;
        // The four 16-bit lanes' sum must fit in one lane.
        const std::size_t words = std::min<std::size_t>(((n - 1) * step + 1) / 8, step == 2 ? 16383 : 0xffffffffu);
        std::uint64_t sums = 0;
        for (std::size_t k = 0; k < words; ++k) {
            std::uint64_t word;
            std::memcpy(&word, p + k * 8, 8);
            sums += (word >> 7) & lanes;
        }
        i = words * per_word;
        count = step == 2 ? (sums * lanes) >> 48 : (sums & 0xffffffffu) + (sums >> 32);
    }
    for (; i < n; ++i) count += p[i * step] >= kCovered;
    return count;
}

// The automatic cell size of an object's strokes.
std::uint32_t object_cell(std::span<const std::uint8_t> plane) {
    const std::uint64_t n = covered_every(plane.data(), (plane.size() + 3) / 4, 4);
    const double cell = std::clamp(std::sqrt(4.0 * double(n)) / 15.0, 10.0, 48.0);
    return static_cast<std::uint32_t>(std::round(cell));
}

// The samples of the cell `index` along an axis of `size` px: centre ± half in steps of 2 lands on
// whole pixels, so they run from the cell's start every 2 px while inside the cell and the plane.
struct Samples {
    std::uint64_t first = 0, count = 0;
};
Samples cell_samples(std::uint64_t index, std::uint32_t cell, std::uint64_t size) {
    const std::uint64_t first = index * cell;
    const std::uint64_t in_plane = first < size ? (size - first + 1) / 2 : 0;
    return {first, std::min<std::uint64_t>((cell + 1) / 2, in_plane)};
}

}  // namespace

std::vector<Stroke> mask_to_brush_strokes(const ai::GrayMask& mask, std::uint32_t cell, bool take_out) {
    std::vector<Stroke> strokes;
    const std::uint64_t w = mask.width, h = mask.height;
    if (mask.pixels.size() != w * h || w == 0 || h == 0) return strokes;
    if (cell == 0) cell = object_cell(mask.pixels);
    const double step = cell, half = step / 2;
    // Cells whose centre lies inside the plane.
    const auto cells = [&](std::uint64_t size) { return static_cast<std::uint64_t>(std::max(std::ceil(double(size) / step - 0.5), 0.0)); };
    const std::uint64_t across = cells(w), down = cells(h);
    const float size = static_cast<float>(1.5 * step / double(std::max(w, h)));
    std::vector<std::uint64_t> covered(across);
    for (std::uint64_t cy = 0; cy < down; ++cy) {
        const Samples rows = cell_samples(cy, cell, h);
        std::fill(covered.begin(), covered.end(), 0);
        for (std::uint64_t r = 0; r < rows.count; ++r) {
            const std::uint8_t* row = mask.pixels.data() + (rows.first + 2 * r) * w;
            for (std::uint64_t cx = 0; cx < across; ++cx) {
                const Samples cols = cell_samples(cx, cell, w);
                covered[cx] += covered_every(row + cols.first, cols.count, 2);
            }
        }
        for (std::uint64_t cx = 0; cx < across; ++cx) {
            const std::uint64_t count = rows.count * cell_samples(cx, cell, w).count;
            if (count == 0 || double(covered[cx]) / double(count) <= 0.3) continue;
            Stroke s;
            s.points.push_back({static_cast<float>((half + double(cx) * step) / double(w)),
                                static_cast<float>((half + double(cy) * step) / double(h))});
            s.size = size;
            s.softness = 0.3f;
            s.flow = 1.0f;
            if (take_out) s.erase = true;
            strokes.push_back(std::move(s));
        }
    }
    return strokes;
}

}  // namespace vantorel::ui
