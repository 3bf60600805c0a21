/*
 * Turns an edit's curve points and zone sliders into a sampled four-channel table and gives it to
 * the curves pass as a texture. Each sample goes through a key's point curve and then its zone
 * curve, both evaluated by eval_points. The rgb result feeds the r, g and b curves, while luma is
 * sampled from the plain input into the fourth channel. Engine::curve_table uploads a table only
 * when no kept one has equal values, so repeated edits share a texture.
 */
#include "vantorel/engine/curves.hpp"

#include <algorithm>
#include <cmath>

#include "tools/tool.hpp"

namespace vantorel::engine::curves {

namespace {

constexpr std::array<std::string_view, 5> kKeys{"rgb", "r", "g", "b", "luma"};

const json::Number* number(const json::Value& v) { return v.as_number(); }
float f32(const json::Number& n) { return json::nearest_f32(n.to_f64()); }

std::vector<Point> identity() { return {Point{0, 0}, Point{1, 1}}; }

// Fritsch-Carlson tangents of the kept points.
std::vector<float> tangents(std::span<const Point> p) {
    // Needs two or more points with strictly rising x, which eval_points ensures; with a single
    // point d would be empty and d[0] out of range.
    const std::size_t n = p.size();
    std::vector<float> d(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) d[k] = (p[k + 1][1] - p[k][1]) / (p[k + 1][0] - p[k][0]);
    std::vector<float> m(n);
    m[0] = d[0];
    m[n - 1] = d[n - 2];
    // Where the slope changes sign or is flat on one side the tangent is zero, so the curve does
    // not overshoot a peak or dip.
    for (std::size_t k = 1; k + 1 < n; ++k) m[k] = d[k - 1] * d[k] <= 0 ? 0.0f : (d[k - 1] + d[k]) / 2.0f;
    for (std::size_t k = 0; k + 1 < n; ++k) {
        // A flat segment needs zero tangents at both ends to stay flat, and skipping it avoids
        // dividing by zero below.
        if (d[k] == 0) {
            m[k] = m[k + 1] = 0;
            continue;
        }
        const float alpha = m[k] / d[k];
        const float beta = m[k + 1] / d[k];
        const float r2 = alpha * alpha + beta * beta;
        // Scales both tangents back to a circle of radius 3, which keeps the segment monotone:
        // alpha 4 and beta 3 give r2 = 25 and tau = 0.6, so they become 2.4 and 1.8.
        if (r2 > 9) {
            const float tau = 3.0f / std::sqrt(r2);
            m[k] = tau * alpha * d[k];
            m[k + 1] = tau * beta * d[k];
        }
    }
    return m;
}

}  // namespace

// Malformed pairs are dropped, and fewer than two usable ones give the identity. Order, range and
// spacing are left to eval_points.
std::vector<Point> points_param(const json::Object& params, std::string_view key) {
    const json::Value* value = params.find(key);
    const json::Array* array = value ? value->as_array() : nullptr;
    if (!array) return identity();
    std::vector<Point> points;
    for (const json::Value& element : *array) {
        const json::Array* pair = element.as_array();
        if (!pair || pair->size() < 2) continue;
        const json::Number* x = number((*pair)[0]);
        const json::Number* y = number((*pair)[1]);
        if (x && y) points.push_back({f32(*x), f32(*y)});
    }
    return points.size() < 2 ? identity() : points;
}

// Unlike the points, a bad entry keeps its place as 0, so the later zones do not shift.
Zones zones_param(const json::Object& params, std::string_view key) {
    Zones z{};
    const json::Value* zones = params.find("zones");
    const json::Object* object = zones ? zones->as_object() : nullptr;
    const json::Value* value = object ? object->find(key) : nullptr;
    const json::Array* array = value ? value->as_array() : nullptr;
    if (!array) return z;
    for (std::size_t i = 0; i < 4 && i < array->size(); ++i)
        if (const json::Number* n = number((*array)[i])) z[i] = f32(*n);
    return z;
}

// Zones run from bright to dark: z[0] moves the point at 0.875, z[3] the one at 0.125. A value of
// 100 shifts a point by 0.12.
std::vector<Point> zone_curve(const Zones& z) {
    if (z[0] == 0 && z[1] == 0 && z[2] == 0 && z[3] == 0) return identity();
    const auto at = [](float centre, float zone) { return std::clamp(centre + 0.0012f * zone, 0.0f, 1.0f); };
    const float y1 = at(0.125f, z[3]);
    // The minimum step keeps y rising under extreme values: z[3] = 200 and z[2] = -100 give y1 =
    // 0.365 and a raw 0.255, raised to 0.37. A y lifted past 1 is clamped in eval_points.
    const float y2 = std::max(at(0.375f, z[2]), y1 + 0.005f);
    const float y3 = std::max(at(0.625f, z[1]), y2 + 0.005f);
    const float y4 = std::max(at(0.875f, z[0]), y3 + 0.005f);
    return {Point{0, 0}, Point{0.125f, y1}, Point{0.375f, y2}, Point{0.625f, y3}, Point{0.875f, y4}, Point{1, 1}};
}

float eval_points(std::span<const Point> points, float x) {
    std::vector<Point> finite;
    finite.reserve(points.size());
    for (const Point& p : points)
        if (std::isfinite(p[0]) && std::isfinite(p[1])) finite.push_back(p);
    if (finite.empty()) return x;
    // Stable, so of points sharing an x the first given is the one kept below.
    std::stable_sort(finite.begin(), finite.end(), [](const Point& a, const Point& b) { return a[0] < b[0]; });
    std::vector<Point> kept;
    kept.reserve(finite.size());
    // Spacing is measured from the last kept point, which bounds the divisions by x differences:
    // of 0.5, 0.5004 and 0.502 the middle one is dropped.
    for (const Point& p : finite)
        if (kept.empty() || p[0] >= kept.back()[0] + 0.001f) kept.push_back({p[0], std::clamp(p[1], 0.0f, 1.0f)});
    if (kept.size() == 1) return kept[0][1];
    if (x <= kept.front()[0]) return kept.front()[1];
    if (x >= kept.back()[0]) return kept.back()[1];

    const std::vector<float> m = tangents(kept);
    // Stops at the last segment at the latest, so k + 1 stays a valid index.
    std::size_t k = 0;
    while (k + 2 < kept.size() && !(x <= kept[k + 1][0])) ++k;
    const float h = kept[k + 1][0] - kept[k][0];
    const float t = (x - kept[k][0]) / h;
    const float t2 = t * t;
    const float t3 = t2 * t;
    // Cubic Hermite between the two points; the tangents are slopes in x, so h converts them to
    // the 0 to 1 range of t.
    const float y = (2 * t3 - 3 * t2 + 1) * kept[k][1] + (t3 - 2 * t2 + t) * h * m[k] + (-2 * t3 + 3 * t2) * kept[k + 1][1] +
                    (t3 - t2) * h * m[k + 1];
    return std::clamp(y, 0.0f, 1.0f);
}

CurveTable curve_table(const json::Object& params) {
    std::array<std::vector<Point>, kKeys.size()> point_curves;
    std::array<std::vector<Point>, kKeys.size()> zone_curves;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        point_curves[i] = points_param(params, kKeys[i]);
        zone_curves[i] = zone_curve(zones_param(params, kKeys[i]));
    }
    const auto curve = [&](std::size_t i, float x) { return eval_points(zone_curves[i], eval_points(point_curves[i], x)); };
    CurveTable table;
    table.values.resize(kTableSize * 4);
    for (std::size_t i = 0; i < kTableSize; ++i) {
        const float x = static_cast<float>(i) / static_cast<float>(kTableSize - 1);
        const float e = curve(0, x);
        const float luma = curve(4, x);
        table.values[i * 4 + 0] = curve(1, e);
        table.values[i * 4 + 1] = curve(2, e);
        table.values[i * 4 + 2] = curve(3, e);
        table.values[i * 4 + 3] = luma;
        // The tolerance keeps rounding in an identity luma curve from switching the flag on.
        if (std::fabs(luma - x) > 0.0001f) table.luma_active = true;
    }
    return table;
}

}  // namespace vantorel::engine::curves

namespace vantorel::engine {

namespace {

// Tables kept: a recipe's curves, a mask's and a few recent steps of a dragged point.
constexpr std::size_t kKeptTables = 4;

}  // namespace

// The kept tables are ordered from least to most recently used, so the front one is dropped when
// the list is full.
RenderTarget Engine::curve_table(std::span<const float> values) {
    auto it = std::find_if(curve_tables_.begin(), curve_tables_.end(), [&](const auto& kept) {
        return std::equal(kept.first.begin(), kept.first.end(), values.begin(), values.end());
    });
    if (it == curve_tables_.end()) {
        if (curve_tables_.size() >= kKeptTables) curve_tables_.erase(curve_tables_.begin());
        curve_tables_.emplace_back(std::vector<float>(values.begin(), values.end()),
                                   upload_rgba16f(*device_, *queue_, curves::kTableSize, 1, values));
    } else {
        // Moves the hit to the back, where the line after the branches expects the wanted table in
        // either case.
        std::rotate(it, it + 1, curve_tables_.end());
    }
    const RenderTarget& t = curve_tables_.back().second;
    // The result refers to the same texture as the kept entry, so callers must not draw into it.
    return {t.texture, t.view, t.width, t.height, t.format};
}

}  // namespace vantorel::engine

namespace vantorel::engine::develop {

namespace {

constexpr Slot kLumaActive{"LUMA_ACTIVE", 0, 0};
constexpr std::array kSlots{kLumaActive};

// The curve table of the edit's params uploaded as its texture.
CurveTexture curve_texture(Engine& engine, const json::Object& params) {
    const curves::CurveTable table = curves::curve_table(params);
    return {engine.curve_table(table.values), table.luma_active};
}

// The curve table (t_aux1, released after the pass) and its luma flag.
void curves_prepare(Engine& engine, gpu::CommandEncoder&, const RenderTarget&, const Params& p, const GpuAssetCache&,
                    const RenderFrame&, PassUniforms& u, AuxTextures& aux) {
    CurveTexture curve = curve_texture(engine, p.values());
    at(u, kLumaActive) = curve.luma_active ? 1.0f : 0.0f;
    aux.slots[0] = std::move(curve.texture);
    // The engine's kept list still holds this texture; pooling it could let another pass overwrite
    // a table that a later lookup would return.
    aux.pooled[0] = false;
}

}  // namespace

const Tool kCurves{"curves", "t_curves", "tools/curves.glsl", kSlots, nullptr, curves_prepare};

}  // namespace vantorel::engine::develop
