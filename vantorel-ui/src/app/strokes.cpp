#include "vantorel/ui/app/strokes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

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

}  // namespace vantorel::ui
