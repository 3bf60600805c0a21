#include "vantorel/ui/views/masks/stroke_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "vantorel/engine/geometry.hpp"
#include "vantorel/ui/app/strokes.hpp"
#include "vantorel/ui/views/edit/canvas_tools.hpp"

namespace vantorel::ui::views::stroke_overlay {

namespace {

// The source's longer side in screen points: the displayed width over the output's pixel width.
float view_scale(const ScreenRect& screen, const Geometry& geometry, std::uint32_t w, std::uint32_t h) {
    const std::uint32_t turned_width = geometry.quarter % 2 == 1 ? h : w;
    const double n = std::max(std::round(double(turned_width) * geometry.crop[2]), 1.0);
    return static_cast<float>(double(std::max(w, h)) * double(screen.width) / n);
}

// The recipe reader's rules for a stroke list, checked on the value itself: a number whose nearest
// 32-bit float is finite, points as arrays of such numbers, a stroke as an object (its four numbers
// required, "erase" a boolean or null, other keys ignored) or as an array of four or five.
std::optional<float> f32_of(const json::Value& v) {
    const json::Number* n = v.as_number();
    if (!n) return std::nullopt;
    const double d = n->kind() == json::Number::Kind::Float    ? n->as_f64()
                     : n->kind() == json::Number::Kind::PosInt ? static_cast<double>(n->as_u64())
                                                               : static_cast<double>(n->as_i64());
    // Within the float range the cast is the nearest float; beyond it the reader's own rule.
    const float f = std::abs(d) <= std::numeric_limits<float>::max() ? static_cast<float>(d) : json::nearest_f32(d);
    return std::isfinite(f) ? std::optional(f) : std::nullopt;
}

bool reads_erase(const json::Value* v) { return !v || v->is_null() || v->as_bool(); }

// The output map of a source point, then onto the screen. Without perspective the engine's map
// is affine, so it is sampled at three points once and applied per point as such.
class ScreenMap {
public:
    ScreenMap(const Geometry& g, std::uint32_t w, std::uint32_t h, const ScreenRect& screen)
        : g_(g), w_(w), h_(h), screen_(screen), affine_(g.vertical == 0 && g.horizontal == 0) {
        if (!affine_) return;
        const ImVec2 o = exact(0, 0), x = exact(1, 0), y = exact(0, 1);
        origin_ = o;
        dx_ = ImVec2(x.x - o.x, x.y - o.y);
        dy_ = ImVec2(y.x - o.x, y.y - o.y);
    }

    ImVec2 operator()(float x, float y) const {
        if (!affine_) return exact(x, y);
        return ImVec2(origin_.x + x * dx_.x + y * dy_.x, origin_.y + x * dx_.y + y * dy_.y);
    }

private:
    ImVec2 exact(float x, float y) const {
        const engine::geometry::Point out = engine::geometry::to_output(g_, w_, h_, {x, y});
        return ImVec2(screen_.x + out[0] * screen_.width, screen_.y + out[1] * screen_.height);
    }

    const Geometry& g_;
    std::uint32_t w_, h_;
    ScreenRect screen_;
    bool affine_;
    ImVec2 origin_, dx_, dy_;
};

struct Shape {
    std::size_t first = 0, count = 0;
    float width = 2;
    bool erase = false;
};

// The stroke's usable points mapped onto `points`, its shape onto `shapes` when it has any; false
// when it does not read.
bool map_stroke(const json::Value& stroke, const ScreenMap& map, float k, std::vector<ImVec2>& points,
                std::vector<Shape>& shapes) {
    const json::Value *pts = nullptr, *size = nullptr, *softness = nullptr, *flow = nullptr, *erase = nullptr;
    if (const json::Object* o = stroke.as_object()) {
        pts = o->find("points"), size = o->find("size"), softness = o->find("softness"), flow = o->find("flow");
        erase = o->find("erase");
        if (!pts || !size || !softness || !flow) return false;
    } else if (const json::Array* a = stroke.as_array(); a && a->size() >= 4 && a->size() <= 5) {
        pts = &(*a)[0], size = &(*a)[1], softness = &(*a)[2], flow = &(*a)[3];
        if (a->size() == 5) erase = &(*a)[4];
    } else {
        return false;
    }
    const std::optional<float> diameter = f32_of(*size);
    if (!diameter || !f32_of(*softness) || !f32_of(*flow) || !reads_erase(erase)) return false;
    const json::Array* list = pts->as_array();
    if (!list) return false;
    const std::size_t first = points.size();
    for (const json::Value& p : *list) {
        const json::Array* numbers = p.as_array();
        if (!numbers) return false;
        float xy[2] = {0, 0};
        for (std::size_t i = 0; i < numbers->size(); ++i) {
            const std::optional<float> f = f32_of((*numbers)[i]);
            if (!f) return false;
            if (i < 2) xy[i] = *f;
        }
        if (numbers->size() >= 2) points.push_back(map(xy[0], xy[1]));
    }
    if (points.size() == first) return true;
    const float width = *diameter * k;
    shapes.push_back({first, points.size() - first, width >= 2.0f ? width : 2.0f,
                      erase && erase->as_bool() && *erase->as_bool()});
    return true;
}

}  // namespace

bool each_shape(const json::Value& strokes, ImVec2 min, ImVec2 max, const Geometry& geometry, std::uint32_t w,
                std::uint32_t h, const std::function<void(std::span<const ImVec2>, float, bool)>& each) {
    const json::Array* list = strokes.as_array();
    if (!list) return false;
    const ScreenRect screen{min.x, min.y, max.x - min.x, max.y - min.y};
    const ScreenMap map(geometry, w, h, screen);
    const float k = view_scale(screen, geometry, w, h);
    // Mapped whole before any is handed on: a stroke that does not read anywhere voids the list.
    std::vector<ImVec2> points;
    std::vector<Shape> shapes;
    shapes.reserve(list->size());
    for (const json::Value& stroke : *list)
        if (!map_stroke(stroke, map, k, points, shapes)) return false;
    for (const Shape& s : shapes) each(std::span(points).subspan(s.first, s.count), s.width, s.erase);
    return true;
}

std::vector<OverlayStroke> shapes(const std::vector<Stroke>& strokes, ImVec2 min, ImVec2 max, const Geometry& geometry,
                                  std::uint32_t w, std::uint32_t h) {
    const ScreenRect screen{min.x, min.y, max.x - min.x, max.y - min.y};
    const float k = view_scale(screen, geometry, w, h);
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
    const bool loaded = app.source_texture && app.source_photo && app.source_photo == app.open_photo_id;
    const ImU32 mark = gui::to_toolkit(stroke_colour(false, p)), unmark = gui::to_toolkit(stroke_colour(true, p));
    // Straight from the recipe's value every frame, with no Strokes built.
    const auto paint = [&](std::span<const ImVec2> points, float width, bool erase) {
        const ImU32 colour = erase ? unmark : mark;
        const float radius = width / 2;
        if (points.size() == 1) {
            painter->AddCircleFilled(points[0], radius, colour);
            return;
        }
        painter->AddPolyline(points.data(), static_cast<int>(points.size()), colour, ImDrawFlags_None, width);
        painter->AddCircleFilled(points.front(), radius, colour);
        painter->AddCircleFilled(points.back(), radius, colour);
    };
    if (loaded)
        each_shape(*value, min, max, app.recipe.geometry, app.source_texture->width, app.source_texture->height, paint);
    else
        each_shape(*value, min, max, Geometry{}, 1, 1, paint);
}

}  // namespace vantorel::ui::views::stroke_overlay
