#include "vantorel/engine/assets_gpu.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <mutex>

#include "siphash.hpp"
#include "vantorel/engine/engine.hpp"

namespace vantorel::engine {

std::vector<Stroke> strokes_param(const json::Object& params, std::string_view key) {
    const json::Value* value = params.find(key);
    if (value == nullptr) return {};
    auto strokes = Stroke::list_from_value(*value);
    if (!strokes) return {};
    std::erase_if(*strokes, [](const Stroke& s) { return s.points.empty(); });
    return std::move(*strokes);
}

namespace assets_gpu {

namespace {

constexpr double kPlaneMaxSide = 2048.0;
constexpr std::uint32_t kPlaneMinSide = 32;
// More dabs than this on one segment only come from points far outside the picture.
constexpr double kMaxDabs = 4294967296.0;

struct Plane {
    std::vector<std::uint8_t> bytes;
    std::uint32_t width;
    std::uint32_t height;
};

struct Strengths {
    std::uint64_t key;
    std::shared_ptr<const std::vector<float>> q;
};
constexpr std::size_t kKeptStrengths = 3;

struct PlaneCache {
    struct Entry {
        std::uint64_t key;
        std::shared_ptr<const Plane> plane;
    };
    std::mutex lock;
    std::vector<Entry> entries;  // in the order they were made
    // The strengths of the latest planes made without their last stroke, by the key of those
    // strokes (a plane size each, as the preview and its small renders take turns), oldest first:
    // a stroke growing point by point restamps only itself over them.
    std::vector<Strengths> before_last;
    std::atomic<std::uint64_t> rasterized{0};
};

PlaneCache& plane_cache() {
    static PlaneCache cache;
    return cache;
}

float finite_or(float x, float fallback) { return std::isfinite(x) ? x : fallback; }

// Paints (or erases) one dab of radius r at (cx, cy) into q. Strength a = f inside 1 - s of the
// radius, else f u^2 (3 - 2u) with u = clamp((1 - d) / s, 0, 1); the clamp makes one formula of both.
template <bool Erase>
void stamp(std::vector<float>& q, std::uint32_t w, std::uint32_t h, double cx, double cy, double r, float softness,
           float flow) {
    const double x_lo = std::max(std::floor(cx - r), 0.0);
    const double x_hi = std::min(std::ceil(cx + r), static_cast<double>(w) - 1.0);
    const double y_lo = std::max(std::floor(cy - r), 0.0);
    const double y_hi = std::min(std::ceil(cy + r), static_cast<double>(h) - 1.0);
    if (!(x_lo <= x_hi) || !(y_lo <= y_hi)) return;
    const auto x0 = static_cast<std::int64_t>(x_lo);
    const auto x1 = static_cast<std::int64_t>(x_hi);
    const auto y1 = static_cast<std::int64_t>(y_hi);
    const double r2 = r * r;
    const float inv_r = static_cast<float>(1.0 / r);
    const float inv_s = 1.0f / softness;
    for (auto y = static_cast<std::int64_t>(y_lo); y <= y1; ++y) {
        const double dy = static_cast<double>(y) - cy;
        const double dy2 = dy * dy;
        if (dy2 >= r2) continue;
        // Only the columns of the disc on this row (with a pixel to spare; the test below keeps
        // the exact edge).
        const double half = std::sqrt(r2 - dy2) + 1.0;
        const auto from = std::max(x0, static_cast<std::int64_t>(std::max(std::floor(cx - half), 0.0)));
        const auto to = std::min(x1, static_cast<std::int64_t>(std::max(std::ceil(cx + half), 0.0)));
        float* row = q.data() + static_cast<std::size_t>(y) * w;
        // Distances from the row's first column, in floats and without a branch.
        const auto start = static_cast<float>(static_cast<double>(from) - cx);
        const auto fdy2 = static_cast<float>(dy2);
        const auto fr2 = static_cast<float>(r2);
        const auto n = static_cast<std::int32_t>(to - from + 1);
        float* px = row + from;
        for (std::int32_t i = 0; i < n; ++i) {
            const float dx = start + static_cast<float>(i);
            const float e2 = dx * dx + fdy2;
            const float d = std::sqrt(e2) * inv_r;
            const float t = std::clamp((1.0f - d) * inv_s, 0.0f, 1.0f);
            // d >= 1 leaves the pixel alone.
            const float a = e2 < fr2 ? flow * t * t * (3.0f - 2.0f * t) : 0.0f;
            const float v = px[i];
            px[i] = Erase ? std::clamp(v * (1.0f - a), 0.0f, 1.0f) : std::clamp(v + a * (1.0f - v), 0.0f, 1.0f);
        }
    }
}

// The part [t0, t1] of the segment p + t d (t in [0, 1]) inside the box [lo, hi] on one axis.
bool clip_axis(double p, double d, double lo, double hi, double& t0, double& t1) {
    if (d == 0.0) return p >= lo && p <= hi;
    double a = (lo - p) / d;
    double b = (hi - p) / d;
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    return t0 <= t1;
}

struct Box {
    double x_lo, x_hi, y_lo, y_hi;
};

// Moves the end p of the segment p-q onto the box along the segment; false when the segment
// misses the box. Each end is placed on the bound it crosses exactly, so far-away ends keep the
// precision of the part that matters.
bool pull_in(double& px, double& py, double qx, double qy, const Box& box) {
    const auto along_x = [&](double bound) {
        py += (qy - py) * ((bound - px) / (qx - px));
        px = bound;
    };
    const auto along_y = [&](double bound) {
        px += (qx - px) * ((bound - py) / (qy - py));
        py = bound;
    };
    if (px < box.x_lo) {
        if (qx < box.x_lo) return false;
        along_x(box.x_lo);
    } else if (px > box.x_hi) {
        if (qx > box.x_hi) return false;
        along_x(box.x_hi);
    }
    if (py < box.y_lo) {
        if (qy < box.y_lo) return false;
        along_y(box.y_lo);
    } else if (py > box.y_hi) {
        if (qy > box.y_hi) return false;
        along_y(box.y_hi);
    }
    return px >= box.x_lo - 1.0 && px <= box.x_hi + 1.0 && py >= box.y_lo - 1.0 && py <= box.y_hi + 1.0;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> plane_size(std::uint32_t width, std::uint32_t height) {
    const double k = std::min(kPlaneMaxSide / static_cast<double>(std::max({width, height, 1u})), 1.0);
    const auto side = [k](std::uint32_t s) {
        return std::max(static_cast<std::uint32_t>(std::round(static_cast<double>(s) * k)), kPlaneMinSide);
    };
    return {side(width), side(height)};
}

namespace {

// The strokes painted (and erased) in order over q, the plane's width x height strengths.
void stamp_strokes(std::span<const Stroke> strokes, std::uint32_t width, std::uint32_t height, std::vector<float>& q) {
    const std::size_t count = q.size();
    const double w = width;
    const double h = height;
    for (const Stroke& stroke : strokes) {
        const std::size_t n = stroke.points.size();
        if (n == 0 || count == 0) continue;
        const double r = std::max(static_cast<double>(finite_or(stroke.size, 0.0f)) * 0.5 * std::max(w, h), 1.5);
        const double step = std::max(r * 0.25, 1.0);
        const float softness = std::clamp(finite_or(stroke.softness, 0.0f), 0.05f, 1.0f);
        const float flow = std::clamp(finite_or(stroke.flow, 0.0f), 0.05f, 1.0f);
        const bool erase = stroke.erase.value_or(false);
        for (std::size_t i = 0; i < n; ++i) {
            const auto& a = stroke.points[i];
            const auto& b = stroke.points[i + 1 < n ? i + 1 : i];
            if (a.size() < 2 || b.size() < 2) continue;
            double ax = static_cast<double>(a[0]) * w;
            double ay = static_cast<double>(a[1]) * h;
            double dx = static_cast<double>(b[0]) * w - ax;
            double dy = static_cast<double>(b[1]) * h - ay;
            if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(dx) || !std::isfinite(dy)) continue;
            double length = std::hypot(dx, dy);
            double m = std::ceil(std::max(length, 0.001) / step);
            // Only the dabs whose disc can reach the plane are stamped.
            double t0 = 0.0;
            double t1 = 1.0;
            const double margin = r + 2.0;
            if (!clip_axis(ax, dx, -margin, w + margin, t0, t1) || !clip_axis(ay, dy, -margin, h + margin, t0, t1))
                continue;
            if (m > kMaxDabs) {
                // A segment between points far outside the picture: only its part over the plane
                // is dabbed, at the usual step.
                double bx = ax + dx;
                double by = ay + dy;
                const Box box{-margin, w + margin, -margin, h + margin};
                if (!pull_in(ax, ay, bx, by, box) || !pull_in(bx, by, ax, ay, box)) continue;
                dx = bx - ax;
                dy = by - ay;
                t0 = 0.0;
                t1 = 1.0;
                length = std::hypot(dx, dy);
                m = std::min(std::ceil(std::max(length, 0.001) / step), kMaxDabs);
            }
            const auto j0 = static_cast<std::int64_t>(std::max(std::floor(t0 * m), 0.0));
            const auto j1 = static_cast<std::int64_t>(std::min(std::ceil(t1 * m), m));
            for (std::int64_t j = j0; j <= j1; ++j) {
                const double t = static_cast<double>(j) / m;
                if (erase) {
                    stamp<true>(q, width, height, ax + dx * t, ay + dy * t, r, softness, flow);
                } else {
                    stamp<false>(q, width, height, ax + dx * t, ay + dy * t, r, softness, flow);
                }
            }
        }
    }
}

std::vector<std::uint8_t> plane_bytes(const std::vector<float>& q) {
    std::vector<std::uint8_t> bytes(q.size());
    for (std::size_t i = 0; i < q.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(std::min(std::trunc(std::clamp(q[i], 0.0f, 1.0f) * 255.0f + 0.5f), 255.0f));
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> rasterize_strokes(std::span<const Stroke> strokes, std::uint32_t width, std::uint32_t height) {
    std::vector<float> q(std::size_t{width} * height, 0.0f);
    stamp_strokes(strokes, width, height, q);
    return plane_bytes(q);
}

std::vector<std::uint8_t> rasterize_growing(std::span<const Stroke> strokes, std::uint32_t width, std::uint32_t height) {
    if (strokes.empty()) return rasterize_strokes(strokes, width, height);
    const std::span<const Stroke> before = strokes.first(strokes.size() - 1);
    const std::uint64_t key = plane_key(before, width, height);
    PlaneCache& cache = plane_cache();
    std::vector<float> q;
    {
        std::lock_guard guard(cache.lock);
        const auto it = std::ranges::find(cache.before_last, key, &Strengths::key);
        if (it != cache.before_last.end()) q = *it->q;
    }
    if (q.empty()) {
        q.assign(std::size_t{width} * height, 0.0f);
        stamp_strokes(before, width, height, q);
        auto kept = std::make_shared<const std::vector<float>>(q);
        std::lock_guard guard(cache.lock);
        if (cache.before_last.size() >= kKeptStrengths) cache.before_last.erase(cache.before_last.begin());
        cache.before_last.push_back({key, std::move(kept)});
    }
    stamp_strokes(strokes.last(1), width, height, q);
    return plane_bytes(q);
}

std::uint64_t plane_key(std::span<const Stroke> strokes, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes;
    const auto put = [&bytes](auto value) {
        for (std::size_t i = 0; i < sizeof(value); ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const auto put_f32 = [&](float f) { put(std::bit_cast<std::uint32_t>(f)); };
    put(width);
    put(height);
    put(static_cast<std::uint64_t>(strokes.size()));
    for (const Stroke& s : strokes) {
        put_f32(s.size);
        put_f32(s.softness);
        put_f32(s.flow);
        if (s.erase) {
            put(std::uint64_t{1});
            put(static_cast<std::uint8_t>(*s.erase ? 1 : 0));
        } else {
            put(std::uint64_t{0});
        }
        put(static_cast<std::uint64_t>(s.points.size()));
        // Each point's count as well, so [[x, y], [z]] and [[x], [y, z]] do not share a key.
        for (const auto& point : s.points) {
            put(static_cast<std::uint64_t>(point.size()));
            for (float v : point) put_f32(v);
        }
    }
    return siphash<1, 3>(0, 0, bytes);
}

std::vector<std::uint64_t> plane_cache_keys() {
    PlaneCache& cache = plane_cache();
    std::lock_guard guard(cache.lock);
    std::vector<std::uint64_t> keys;
    for (const auto& e : cache.entries) keys.push_back(e.key);
    return keys;
}

std::uint64_t planes_rasterized() { return plane_cache().rasterized.load(); }

}  // namespace assets_gpu

RenderTarget Engine::plane_texture(std::span<const Stroke> strokes, std::uint32_t width, std::uint32_t height) {
    using namespace assets_gpu;
    const auto [pw, ph] = plane_size(width, height);
    const std::uint64_t key = plane_key(strokes, pw, ph);
    // A plane this engine uploaded lately is handed out again, its texture shared.
    const auto shared = [](const RenderTarget& t) { return RenderTarget(t.texture, t.view, t.width, t.height, t.format); };
    if (const auto kept = std::find_if(plane_uploads_.begin(), plane_uploads_.end(),
                                       [key](const auto& e) { return e.first == key; });
        kept != plane_uploads_.end()) {
        std::rotate(kept, kept + 1, plane_uploads_.end());
        return shared(plane_uploads_.back().second);
    }
    PlaneCache& cache = plane_cache();
    std::shared_ptr<const Plane> plane;
    {
        std::lock_guard guard(cache.lock);
        const auto it = std::find_if(cache.entries.begin(), cache.entries.end(), [key](const auto& e) { return e.key == key; });
        if (it != cache.entries.end()) plane = it->plane;
    }
    if (!plane) {
        plane = std::make_shared<const Plane>(Plane{rasterize_growing(strokes, pw, ph), pw, ph});
        cache.rasterized.fetch_add(1);
        std::lock_guard guard(cache.lock);
        if (cache.entries.size() >= kPlaneCacheSize) cache.entries.erase(cache.entries.begin());
        cache.entries.push_back({key, plane});
    }
    if (plane_uploads_.size() >= kPlaneUploadsKept) plane_uploads_.erase(plane_uploads_.begin());
    plane_uploads_.emplace_back(key, upload_gray8(plane->width, plane->height, plane->bytes));
    return shared(plane_uploads_.back().second);
}

}  // namespace vantorel::engine
