/*
 * Maps points between the cropped output and the source picture, and shrinks crops that would show
 * area outside the source. Both directions and the shader uniforms start from the same derived
 * numbers, so a change to one mapping has to be made in the other and in the shader too. Crops are
 * fractions of the turned source frame, while source points are fractions of the picture before
 * its quarter turns.
 */
#include "vantorel/engine/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace vantorel::engine {

namespace {

constexpr float kDegrees = 0.017453292f;
// Lets a crop that touches the edge pass despite rounding.
constexpr float kSlack = 0.0001f;

// The geometry's numbers as the geometry pass's uniforms hold them.
struct Derived {
    float c, s;     // cosine and sine of the straightening angle
    float aspect;   // of the turned source
    int quarter;    // 0..3
    float v, h;     // perspective
    float x_scale;  // horizontal scale
    float fx, fy;   // flip signs
};

// Sliders become small factors: a vertical value of 100 gives 0.25 and a scaleX of 100 gives 1.2.
// Odd quarter turns swap the sides of the aspect, and an empty source counts as 1 by 1 so the
// division stays defined.
Derived derive(const Geometry& g, std::uint32_t sw, std::uint32_t sh) {
    Derived d;
    const float a = g.angle * kDegrees;
    d.c = std::cos(a);
    d.s = std::sin(a);
    d.quarter = g.quarter % 4;
    const float w = static_cast<float>(std::max(sw, 1u));
    const float h = static_cast<float>(std::max(sh, 1u));
    d.aspect = d.quarter % 2 == 0 ? w / h : h / w;
    d.v = g.vertical / 100.0f * 0.25f;
    d.h = g.horizontal / 100.0f * 0.25f;
    d.x_scale = 1.0f + g.scaleX / 100.0f * 0.2f;
    d.fx = g.flipX ? -1.0f : 1.0f;
    d.fy = g.flipY ? -1.0f : 1.0f;
    return d;
}

// Perspective, horizontal scale, flips, straightening and quarter turns of a point relative to
// the crop's frame centre.
geometry::Point from_centred(const Derived& d, float px, float py) {
    // The floor keeps the divisor away from zero. With v at 0.25, a point at the bottom edge (py
    // 0.5) is divided by 1.125.
    const float den = std::max(1.0f + py * d.v + px * d.h, 0.2f);
    float qx = px / den;
    float qy = py / den;
    qx = qx / std::max(d.x_scale, 0.2f);
    qx *= d.fx;
    qy *= d.fy;
    // Rotation needs equal units on both axes, so x is multiplied by the aspect first and divided
    // by it afterwards.
    const float a = d.aspect * qx;
    const float b = qy;
    const float u = (a * d.c - b * d.s) / d.aspect + 0.5f;
    const float v = a * d.s + b * d.c + 0.5f;
    switch (d.quarter) {
        case 1: return {v, 1.0f - u};
        case 2: return {1.0f - u, 1.0f - v};
        case 3: return {1.0f - v, u};
        default: return {u, v};
    }
}

bool inside(geometry::Point p) {
    return p[0] >= -kSlack && p[0] <= 1.0f + kSlack && p[1] >= -kSlack && p[1] <= 1.0f + kSlack;
}

}  // namespace

namespace geometry {

Point out_to_source(const Geometry& g, std::uint32_t sw, std::uint32_t sh, Point out) {
    const Derived d = derive(g, sw, sh);
    const float u = g.crop[0] + out[0] * g.crop[2];
    const float v = g.crop[1] + out[1] * g.crop[3];
    return from_centred(d, u - 0.5f, v - 0.5f);
}

// Undoes out_to_source step by step in reverse order, and is exact only while none of the floors
// takes effect. Source points outside the crop give results outside 0 to 1.
Point to_output(const Geometry& g, std::uint32_t sw, std::uint32_t sh, Point source) {
    const Derived d = derive(g, sw, sh);
    const float x = source[0];
    const float y = source[1];
    float u = x, v = y;
    switch (d.quarter) {
        case 1: u = 1.0f - y, v = x; break;
        case 2: u = 1.0f - x, v = 1.0f - y; break;
        case 3: u = y, v = 1.0f - x; break;
        default: break;
    }
    const float a = (u - 0.5f) * d.aspect;
    const float b = v - 0.5f;
    float qx = (a * d.c + b * d.s) / d.aspect;
    float qy = b * d.c - a * d.s;
    qx *= d.fx;
    qy *= d.fy;
    qx *= std::max(d.x_scale, 0.2f);
    // Recovers the forward divisor from the divided point: 0.5 / 1.125 is 0.444, and 1 / (1 -
    // 0.444 * 0.25) is 1.125 again.
    const float k = 1.0f / std::max(1.0f - qy * d.v - qx * d.h, 0.001f);
    const float pu = qx * k + 0.5f;
    const float pv = qy * k + 0.5f;
    return {(pu - g.crop[0]) / std::max(g.crop[2], 1e-6f), (pv - g.crop[1]) / std::max(g.crop[3], 1e-6f)};
}

// Testing the corners is enough because the mapping keeps straight lines straight, as long as the
// perspective floor is not reached.
bool crop_fits(const Geometry& g, std::uint32_t sw, std::uint32_t sh, Rect r) {
    const auto [x, y, w, h] = r;
    if (x < -kSlack || y < -kSlack || x + w > 1.0f + kSlack || y + h > 1.0f + kSlack) return false;
    const Derived d = derive(g, sw, sh);
    const Point corners[] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
    return std::all_of(std::begin(corners), std::end(corners),
                       [&](Point c) { return inside(from_centred(d, c[0] - 0.5f, c[1] - 0.5f)); });
}

// A crop that fits comes back unchanged; otherwise both sides shrink by one factor, which keeps
// its proportions.
Rect fit_crop(const Geometry& g, std::uint32_t sw, std::uint32_t sh, Rect r) {
    if (crop_fits(g, sw, sh, r)) return r;
    const auto [x, y, w, h] = r;
    // Clamped into the frame; a side beyond 1 leaves no range, so the origin then stays at 0.
    const auto about_own_centre = [&](float m) -> Rect {
        const float cw = w * m;
        const float ch = h * m;
        const float cx = std::max(std::min(std::max(x + w / 2 - cw / 2, 0.0f), 1.0f - cw), 0.0f);
        const float cy = std::max(std::min(std::max(y + h / 2 - ch / 2, 0.0f), 1.0f - ch), 0.0f);
        return {cx, cy, cw, ch};
    };
    const auto about_frame_centre = [&](float m) -> Rect {
        return {(1.0f - w * m) / 2, (1.0f - h * m) / 2, w * m, h * m};
    };
    // Halves the interval 28 times. lo moves only to sizes that fit, so the result fits, or is 0
    // when no tried size did. For a limit of 0.6 it tries 0.5, 0.75, 0.625 and 0.5625, keeping the
    // first and last.
    const auto largest = [&](const auto& candidate) {
        float lo = 0.0f, hi = 1.0f;
        for (int step = 0; step < 28; ++step) {
            const float m = (lo + hi) / 2;
            if (crop_fits(g, sw, sh, candidate(m))) lo = m;
            else hi = m;
        }
        return lo;
    };
    const float own = largest(about_own_centre);
    // Below 2 percent of its size the crop's own centre is of little use, so the search starts
    // again around the middle of the frame.
    if (own >= 0.02f) return about_own_centre(own);
    return about_frame_centre(largest(about_frame_centre));
}

// Works on a copy. The crop can shrink but does not grow back when the value returns to 0, so the
// earlier crop has to be kept by whoever wants it back.
Geometry with_perspective_value(const Geometry& geometry, Perspective which, float value, std::uint32_t sw,
                                std::uint32_t sh) {
    Geometry g = geometry;
    switch (which) {
        case Perspective::Vertical: g.vertical = value; break;
        case Perspective::Horizontal: g.horizontal = value; break;
        case Perspective::Stretch: g.scaleX = value; break;
    }
    g.crop = fit_crop(g, sw, sh, g.crop);
    return g;
}

}  // namespace geometry

namespace uniforms {

// The size is that of the target being drawn, while the aspect comes from the source.
PassUniforms pack_geometry(const Geometry& g, std::uint32_t sw, std::uint32_t sh, std::uint32_t width,
                           std::uint32_t height) {
    const Derived d = derive(g, sw, sh);
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    PassUniforms u;
    u.size = {w, h, 1.0f / std::max(w, 1.0f), 1.0f / std::max(h, 1.0f)};
    u.p0 = g.crop;
    u.p1 = {d.c, d.s, static_cast<float>(g.quarter), d.aspect};
    u.p2 = {d.fx, d.fy, d.v, d.h};
    u.p3 = {d.x_scale, 0, 0, 0};
    return u;
}

}  // namespace uniforms

}  // namespace vantorel::engine
