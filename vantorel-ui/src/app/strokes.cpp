#include "vantorel/ui/app/strokes.hpp"

#include <algorithm>
#include <cmath>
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

// The automatic cell size of an object's strokes.
std::uint32_t object_cell(std::span<const std::uint8_t> plane) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < plane.size(); i += 4) n += plane[i] >= kCovered;
    const double cell = std::clamp(std::sqrt(4.0 * double(n)) / 15.0, 10.0, 48.0);
    return static_cast<std::uint32_t>(std::round(cell));
}

// The sample positions of the cell centred on `centre`: every 2 px from -half while below half,
// rounded, those inside 0..size.
void cell_samples(double centre, double half, std::uint32_t size, std::vector<std::uint32_t>& out) {
    out.clear();
    for (double d = -half; d < half; d += 2) {
        const double at = std::round(centre + d);
        if (at >= 0 && at < double(size)) out.push_back(static_cast<std::uint32_t>(at));
    }
}

}  // namespace

std::vector<Stroke> mask_to_brush_strokes(const ai::GrayMask& mask, std::uint32_t cell, bool take_out) {
    std::vector<Stroke> strokes;
    const std::uint64_t w = mask.width, h = mask.height;
    if (mask.pixels.size() != w * h) return strokes;
    if (cell == 0) cell = object_cell(mask.pixels);
    const double step = cell, half = step / 2;
    const double longer = std::max<std::uint64_t>(std::max(w, h), 1);
    const float size = static_cast<float>(1.5 * step / longer);
    std::vector<std::uint32_t> rows, cols;
    for (double cy = half; cy < double(h); cy += step) {
        cell_samples(cy, half, mask.height, rows);
        for (double cx = half; cx < double(w); cx += step) {
            cell_samples(cx, half, mask.width, cols);
            const std::size_t count = rows.size() * cols.size();
            if (count == 0) continue;
            std::size_t covered = 0;
            for (const std::uint32_t y : rows) {
                const std::uint8_t* row = mask.pixels.data() + std::size_t(y) * w;
                for (const std::uint32_t x : cols) covered += row[x] >= kCovered;
            }
            if (double(covered) / double(count) <= 0.3) continue;
            Stroke s;
            s.points.push_back({static_cast<float>(cx / double(w)), static_cast<float>(cy / double(h))});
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
