#include "vantorel/ui/views/edit/crop_math.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "vantorel/engine/geometry.hpp"

namespace vantorel::ui::views::crop_math {

namespace {

namespace eg = engine::geometry;

bool fits(const Geometry& g, std::uint32_t w, std::uint32_t h, const Rect& crop) {
    return eg::crop_fits(g, w, h, crop);
}

Rect lerp(const Rect& from, const Rect& to, float t) {
    Rect out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = from[i] + (to[i] - from[i]) * t;
    return out;
}

Rect centred(float w, float h) { return {(1 - w) / 2, (1 - h) / 2, w, h}; }

// The oriented picture's width over its height, as floats.
std::array<float, 2> oriented_f(const Geometry& g, std::uint32_t width, std::uint32_t height) {
    const auto [w, h] = oriented(g, width, height);
    return {static_cast<float>(w), static_cast<float>(std::max(h, 1u))};
}

// Where an axis keeps its place: the far edge for a negative handle, the near one for a positive
// handle, the centre for none.
float anchor(int direction) { return direction < 0 ? 1.0f : direction > 0 ? 0.0f : 0.5f; }

}  // namespace

std::array<std::uint32_t, 2> oriented(const Geometry& geometry, std::uint32_t width, std::uint32_t height) {
    if (geometry.quarter % 2 == 1) return {height, width};
    return {width, height};
}

std::optional<float> ratio_part(std::string_view text) {
    float v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v, std::chars_format::general);
    if (ec != std::errc() || ptr != end || !std::isfinite(v) || !(v > 0)) return std::nullopt;
    return v;
}

std::optional<float> aspect_ratio(std::string_view aspect, const Geometry& geometry, std::uint32_t width,
                                  std::uint32_t height) {
    if (aspect == "original") {
        const auto [w, h] = oriented_f(geometry, width, height);
        return w / h;
    }
    const std::size_t colon = aspect.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto a = ratio_part(aspect.substr(0, colon));
    const auto b = ratio_part(aspect.substr(colon + 1));
    if (!a || !b) return std::nullopt;
    const float r = *a / *b;
    if (!std::isfinite(r) || !(r > 0)) return std::nullopt;
    return r;
}

std::optional<std::string> swapped_aspect(std::string_view aspect) {
    const std::size_t colon = aspect.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return fmt::format("{}:{}", aspect.substr(colon + 1), aspect.substr(0, colon));
}

Geometry set_aspect(const Geometry& geometry, std::uint32_t width, std::uint32_t height, std::string_view aspect) {
    Geometry g = geometry;
    g.aspect = std::string(aspect);
    const auto r = aspect_ratio(aspect, g, width, height);
    if (!r) return g;
    const auto [w, h] = oriented_f(g, width, height);
    const float p = w / h;
    g.crop = *r > p ? centred(1, p / *r) : centred(*r / p, 1);
    g.crop = eg::fit_crop(g, width, height, g.crop);
    return g;
}

Geometry swap_sides(const Geometry& geometry, std::uint32_t width, std::uint32_t height, std::uint32_t photo_width,
                    std::uint32_t photo_height) {
    if (auto swapped = swapped_aspect(geometry.aspect)) return set_aspect(geometry, width, height, *swapped);
    if (geometry.aspect == "original") {
        const auto [pw, ph] = oriented(geometry, photo_width, photo_height);
        return set_aspect(geometry, width, height, fmt::format("{}:{}", ph, pw));
    }
    Geometry g = geometry;
    const auto [w, h] = oriented_f(g, width, height);
    const float ww = std::max(w, 1.0f);
    const float nw = g.crop[3] * h / ww;
    const float nh = g.crop[2] * ww / h;
    const float s = std::min({1.0f, 1.0f / nw, 1.0f / nh});
    g.crop = centred(nw * s, nh * s);
    g.crop = eg::fit_crop(g, width, height, g.crop);
    return g;
}

Geometry turn(const Geometry& geometry, int direction) {
    Geometry g = geometry;
    if (auto swapped = swapped_aspect(g.aspect)) g.aspect = std::move(*swapped);
    const auto [x, y, w, h] = geometry.crop;
    const bool right = direction > 0;
    g.crop = right ? Rect{1 - y - h, x, h, w} : Rect{y, 1 - x - w, h, w};
    g.quarter = static_cast<std::uint8_t>((geometry.quarter % 4 + (right ? 1 : 3)) % 4);
    g.vertical = right ? geometry.horizontal : -geometry.horizontal;
    g.horizontal = right ? -geometry.vertical : geometry.vertical;
    g.scaleX = -geometry.scaleX;
    g.flipX = geometry.flipY;
    g.flipY = geometry.flipX;
    return g;
}

Geometry flip_horizontal(const Geometry& geometry) {
    Geometry g = geometry;
    g.flipX = !g.flipX;
    g.crop[0] = 1 - g.crop[0] - g.crop[2];
    g.horizontal = -g.horizontal;
    return g;
}

Geometry flip_vertical(const Geometry& geometry) {
    Geometry g = geometry;
    g.flipY = !g.flipY;
    g.crop[1] = 1 - g.crop[1] - g.crop[3];
    g.vertical = -g.vertical;
    return g;
}

Geometry set_crop_angle(const Geometry& geometry, std::uint32_t width, std::uint32_t height, float angle) {
    Geometry g = geometry;
    g.angle = std::round(std::clamp(angle, -45.0f, 45.0f) * 100.0f) / 100.0f;
    g.crop = eg::fit_crop(g, width, height, g.crop);
    return g;
}

Geometry set_perspective_vertical(const Geometry& geometry, std::uint32_t width, std::uint32_t height, float value) {
    return eg::with_perspective_value(geometry, eg::Perspective::Vertical, value, width, height);
}

Geometry set_perspective_horizontal(const Geometry& geometry, std::uint32_t width, std::uint32_t height, float value) {
    return eg::with_perspective_value(geometry, eg::Perspective::Horizontal, value, width, height);
}

Geometry set_stretch(const Geometry& geometry, std::uint32_t width, std::uint32_t height, float value) {
    return eg::with_perspective_value(geometry, eg::Perspective::Stretch, value, width, height);
}

Rect shrink_towards(const Geometry& geometry, std::uint32_t width, std::uint32_t height, Rect fallback, Rect proposed) {
    if (fits(geometry, width, height, proposed)) return proposed;
    float lo = 0, hi = 1;
    for (int step = 0; step < kFitSteps; ++step) {
        const float mid = (lo + hi) / 2;
        if (fits(geometry, width, height, lerp(fallback, proposed, mid))) lo = mid;
        else hi = mid;
    }
    return lerp(fallback, proposed, lo);
}

Rect move_crop(const Geometry& geometry, std::uint32_t width, std::uint32_t height, Rect start, Vec delta) {
    const auto [x, y, w, h] = start;
    const float nx = std::clamp(x + delta[0], 0.0f, std::max(0.0f, 1 - w));
    const Rect a = shrink_towards(geometry, width, height, start, {nx, y, w, h});
    const float ny = std::clamp(y + delta[1], 0.0f, std::max(0.0f, 1 - h));
    return shrink_towards(geometry, width, height, a, {a[0], ny, w, h});
}

Rect resize_crop(const Geometry& geometry, std::uint32_t width, std::uint32_t height, Rect start, Direction direction,
                 Vec delta) {
    const auto [x, y, w, h] = start;
    const auto [dirx, diry] = direction;
    float nw = std::max(w + delta[0] * static_cast<float>(dirx), kMinSide);
    float nh = std::max(h + delta[1] * static_cast<float>(diry), kMinSide);
    if (const auto r = aspect_ratio(geometry.aspect, geometry, width, height)) {
        const auto [ow, oh] = oriented_f(geometry, width, height);
        const float k = *r * oh / std::max(ow, 1.0f);
        if (dirx == 0) nw = k * nh;
        else if (diry == 0) nh = nw / k;
        else if (std::fabs(nw / w - 1) > std::fabs(nh / h - 1)) nh = nw / k;
        else nw = k * nh;
    }
    const float fx = anchor(dirx), fy = anchor(diry);
    const Rect proposed{x + w * fx - nw * fx, y + h * fy - nh * fy, nw, nh};
    return shrink_towards(geometry, width, height, start, proposed);
}

}  // namespace vantorel::ui::views::crop_math
