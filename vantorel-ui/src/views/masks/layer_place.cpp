/*
 * Works out where a picture layer lies over the photo on screen and turns drags into changes of
 * its position, scale and rotation. Position is a fraction of the photo's rectangle and rotation
 * is in degrees; pointer points are in the rectangle's own coordinates. hit_test uses the same
 * geometry as placement, and the handle it returns tells apply_drag what to change. Each drag step
 * adds to the layer's present values, so successive steps must follow on from each other.
 */
#include "vantorel/ui/views/masks/layer_place.hpp"

#include <algorithm>
#include <cmath>

namespace vantorel::ui::views::layer_place {

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kDegreesPerRadian = 57.29578f;

float distance(ImVec2 p, ImVec2 q) { return std::hypot(p.x - q.x, p.y - q.y); }

ImVec2 centre_of(const Layer& layer, const canvas_tools::PhotoRect& rect) {
    return {rect.min.x + (rect.max.x - rect.min.x) * layer.x, rect.min.y + (rect.max.y - rect.min.y) * layer.y};
}

}  // namespace

Placement placement(const Layer& layer, ImVec2 picture, const canvas_tools::PhotoRect& rect) {
    Placement out;
    const float w = std::max(picture.x, 1.0f), h = std::max(picture.y, 1.0f);
    const float width = rect.max.x - rect.min.x, height = rect.max.y - rect.min.y;
    // Scale 1 fits the whole picture inside the photo. A 400 x 200 picture over a 1000 x 800
    // rectangle has a fit of 2.5, so the half sides a and b are 500 and 250.
    const float fit = std::min(width / w, height / h);
    const float s = std::max(layer.scale, 0.001f);
    out.centre = centre_of(layer, rect);
    out.a = w * fit * s / 2;
    out.b = h * fit * s / 2;
    out.theta = layer.rotate * kRadiansPerDegree;
    const float cos_t = std::cos(out.theta), sin_t = std::sin(out.theta);
    const auto at = [&](float px, float py) {
        return ImVec2(out.centre.x + px * cos_t - py * sin_t, out.centre.y + px * sin_t + py * cos_t);
    };
    out.corners = {at(-out.a, -out.b), at(out.a, -out.b), at(out.a, out.b), at(-out.a, out.b)};
    out.top_middle = at(0, -out.b);
    out.knob = at(0, -(kKnobGap + out.b));
    return out;
}

PlaceHandle hit_test(const Layer& layer, ImVec2 picture, const canvas_tools::PhotoRect& rect, ImVec2 point) {
    const Placement p = placement(layer, picture, rect);
    // The knob and corners go before the body, as the corner areas overlap it and would otherwise
    // start a move.
    if (distance(point, p.knob) <= kGrab) return PlaceHandle::Rotate;
    for (const ImVec2& corner : p.corners)
        if (distance(point, corner) <= kGrab) return PlaceHandle::Corner;
    const float dx = point.x - p.centre.x, dy = point.y - p.centre.y;
    // Turns the point back by the layer's angle, so that it can be tested against an upright
    // rectangle.
    const float cos_t = std::cos(-p.theta), sin_t = std::sin(-p.theta);
    const float u = dx * cos_t - dy * sin_t, v = dx * sin_t + dy * cos_t;
    if (std::fabs(u) <= p.a && std::fabs(v) <= p.b) return PlaceHandle::Move;
    return PlaceHandle::None;
}

void apply_drag(Layer& layer, PlaceHandle handle, const canvas_tools::PhotoRect& rect, ImVec2 from, ImVec2 to) {
    const ImVec2 size = rect.size();
    const ImVec2 c = centre_of(layer, rect);
    switch (handle) {
        case PlaceHandle::Move:
            // Lets the centre go half a photo beyond each edge. The rectangle must have sides
            // above zero.
            layer.x = std::clamp(layer.x + (to.x - from.x) / size.x, -0.5f, 1.5f);
            layer.y = std::clamp(layer.y + (to.y - from.y) / size.y, -0.5f, 1.5f);
            break;
        case PlaceHandle::Corner: {
            const float d0 = distance(from, c), d1 = distance(to, c);
            // Scales by the ratio of distances from the centre: dragging from 100 to 150 takes 0.5
            // to 0.75. Starting within 1 of the centre is ignored, as the ratio would jump.
            if (d0 > 1) layer.scale = std::clamp(layer.scale * d1 / d0, 0.02f, 4.0f);
            break;
        }
        case PlaceHandle::Rotate: {
            if (distance(from, c) <= 1 || distance(to, c) <= 1) break;
            const float r = layer.rotate + (std::atan2(to.y - c.y, to.x - c.x) - std::atan2(from.y - c.y, from.x - c.x)) *
                                               kDegreesPerRadian;
            // Wraps the angle to half a turn either way: 190 becomes -170. An exact 180 would come
            // out as -180, so the last line keeps its sign.
            float m = std::fmod(r + 180, 360.0f);
            if (m < 0) m += 360;
            m -= 180;
            layer.rotate = m == -180 && r > 0 ? 180 : m;
            break;
        }
        case PlaceHandle::None: break;
    }
}

}  // namespace vantorel::ui::views::layer_place
