#include <algorithm>
#include <array>
#include <vector>

#include "shaders.hpp"
#include "tools/creative.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::size_t kMaxRecords = 256;

struct Spot {
    std::array<float, 2> from;
    std::array<float, 2> to;
    float size;
    float softness;
    float opacity;
    bool heal;
};

// An array whose first two elements are numbers.
std::optional<std::array<float, 2>> point_of(const json::Value* v) {
    const json::Array* array = v ? v->as_array() : nullptr;
    if (!array || array->size() < 2) return std::nullopt;
    const json::Number* x = (*array)[0].as_number();
    const json::Number* y = (*array)[1].as_number();
    if (!x || !y) return std::nullopt;
    return std::array<float, 2>{json::nearest_f32(x->to_f64()), json::nearest_f32(y->to_f64())};
}

// The spots as records in order, a brushed path giving one per point; at most kMaxRecords.
std::vector<Spot> records(const json::Object& params) {
    std::vector<Spot> out;
    const json::Value* spots = params.find("spots");
    const json::Array* list = spots ? spots->as_array() : nullptr;
    if (!list) return out;
    for (const json::Value& element : *list) {
        const json::Object* spot = element.as_object();
        if (!spot) continue;
        const auto from = point_of(spot->find("from"));
        const auto to = point_of(spot->find("to"));
        const float size = param_f32(*spot, "size", 0.0f);
        const float opacity = param_f32(*spot, "opacity", 100.0f);
        if (!from || !to || !(size > 0.0f) || !(opacity > 0.0f)) continue;
        const Spot base{*from, *to, size, param_f32(*spot, "softness", 0.0f) / 100.0f, opacity / 100.0f,
                        param_str(*spot, "mode", "heal") != "clone"};
        std::vector<std::array<float, 2>> path;
        if (const json::Value* points = spot->find("points"); points && points->as_array())
            for (const json::Value& point : *points->as_array())
                if (const auto q = point_of(&point)) path.push_back(*q);
        if (path.size() < 2) {
            out.push_back(base);
        } else {
            for (const auto& q : path) {
                Spot s = base;
                s.from = {q[0] + base.from[0], q[1] + base.from[1]};
                s.to = {q[0] + base.to[0], q[1] + base.to[1]};
                out.push_back(s);
            }
        }
        if (out.size() >= kMaxRecords) break;
    }
    if (out.size() > kMaxRecords) out.resize(kMaxRecords);
    return out;
}

}  // namespace

// One pass a spot record, each reading the one before, so a later spot sees an earlier one.
std::optional<RenderTarget> clone(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                                  const Params& p, const GpuAssetCache&, const CreativeFrame& f) {
    const std::vector<Spot> spots = records(p.values());
    if (spots.empty()) return std::nullopt;
    const std::string_view source = embedded::engine_shaders::find("retouch/clone.glsl");
    std::optional<RenderTarget> cur;
    for (const Spot& s : spots) {
        const RenderTarget& src = cur ? *cur : input;
        PassUniforms u = f.u;
        u.p0 = {s.to[0], s.to[1], s.from[0], s.from[1]};
        u.p1 = {std::max(s.size * f.m * 0.5f, 1.0f), s.softness, s.opacity, s.heal ? 1.0f : 0.0f};
        RenderTarget next = engine.target(src.width, src.height, gpu::TextureFormat::Rgba16Float);
        engine.run_pass(encoder, "t_clone", source, next, src, nullptr, nullptr, nullptr, u);
        if (cur) engine.recycle(std::move(*cur));
        cur = std::move(next);
    }
    return cur;
}

}  // namespace vantorel::engine::develop
