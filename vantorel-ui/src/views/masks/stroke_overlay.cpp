#include "vantorel/ui/views/masks/stroke_overlay.hpp"

#include <algorithm>
#include <cmath>

#include "vantorel/ui/app/strokes.hpp"
#include "vantorel/ui/views/edit/canvas_tools.hpp"

namespace vantorel::ui::views::stroke_overlay {

std::vector<OverlayStroke> shapes(const std::vector<Stroke>& strokes, ImVec2 min, ImVec2 max, const Geometry& geometry,
                                  std::uint32_t w, std::uint32_t h) {
    const ScreenRect screen{min.x, min.y, max.x - min.x, max.y - min.y};
    // The source's longer side in screen points: the displayed width over the output's pixel width.
    const std::uint32_t turned_width = geometry.quarter % 2 == 1 ? h : w;
    const double n = std::max(std::round(double(turned_width) * geometry.crop[2]), 1.0);
    const float k = static_cast<float>(double(std::max(w, h)) * double(screen.width) / n);
    std::vector<OverlayStroke> out;
    out.reserve(strokes.size());
    for (const StrokeLine& line : stroke_points_to_image(strokes, geometry, w, h, screen, k)) {
        if (line.points.empty()) continue;
        OverlayStroke s;
        s.points.resize(line.points.size());
        std::ranges::transform(line.points, s.points.begin(), [](const auto& q) { return ImVec2(q[0], q[1]); });
        s.width = line.width;
        s.erase = line.erase;
        out.push_back(std::move(s));
    }
    return out;
}

gui::Rgba stroke_colour(bool erase, const theme::Palette& p) {
    return erase ? canvas_tools::scaled(p.canvas, 0.6f) : canvas_tools::scaled(p.red, 0.5f);
}

void draw(ImDrawList* painter, const App& app, ImVec2 min, ImVec2 max, const theme::Palette& p) {
    const bool show = app.open_tool_sections.contains("erase") ||
                      (app.brush_active && app.edit.brush_target && app.edit.brush_target->tool == "erase");
    if (!show) return;
    const auto edit = std::ranges::find(app.recipe.edits, "erase", &Edit::tool);
    if (edit == app.recipe.edits.end()) return;
    if (const json::Value* result = edit->params.find("result");
        result && result->as_string() && !result->as_string()->empty())
        return;
    const json::Value* value = edit->params.find("strokes");
    if (!value) return;
    auto strokes = Stroke::list_from_value(*value);
    if (!strokes) return;
    const bool loaded = app.source_texture && app.source_photo && app.source_photo == app.open_photo_id;
    const std::vector<OverlayStroke> lines =
        loaded ? shapes(*strokes, min, max, app.recipe.geometry, app.source_texture->width, app.source_texture->height)
               : shapes(*strokes, min, max, Geometry{}, 1, 1);
    for (const OverlayStroke& s : lines) {
        const ImU32 colour = gui::to_toolkit(stroke_colour(s.erase, p));
        const float radius = s.width / 2;
        if (s.points.size() == 1) {
            painter->AddCircleFilled(s.points[0], radius, colour);
            continue;
        }
        painter->AddPolyline(s.points.data(), static_cast<int>(s.points.size()), colour, ImDrawFlags_None, s.width);
        painter->AddCircleFilled(s.points.front(), radius, colour);
        painter->AddCircleFilled(s.points.back(), radius, colour);
    }
}

}  // namespace vantorel::ui::views::stroke_overlay
