#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "shaders.hpp"
#include "tools/creative.hpp"

namespace vantorel::engine::develop {

namespace {

constexpr std::size_t kMaxRecords = 256;
// The rim table gives a heal spot 40 texels, one a direction (its differences), in a 64-texel span
// of a row, 16 spans a row: the spots of a run spread over tiles the rasterizer shades side by side.
constexpr std::uint32_t kRimDirections = 40;
constexpr std::uint32_t kSpanTexels = 64;
constexpr std::uint32_t kSpansAcross = 16;
constexpr std::uint32_t kRimWidth = kSpanTexels * kSpansAcross;
constexpr std::uint32_t kRimRows = kMaxRecords / kSpansAcross;
// A spot's span of the table in the uniform buffer the spot pass reads, 16 bytes a texel: the copy's
// rows laid end to end, each span at a multiple of the uniform offsets' alignment.
constexpr std::uint64_t kRowBytes = kSpanTexels * 16;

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

// A box in pixels, edges included.
struct Box {
    float x0, y0, x1, y1;
    bool meets(const Box& o) const { return x0 <= o.x1 && o.x0 <= x1 && y0 <= o.y1 && o.y0 <= y1; }
};

Box around(std::array<float, 2> c, float r) { return {c[0] - r, c[1] - r, c[0] + r, c[1] + r}; }

// Where one record draws and what it reads, in pixels of a w x h frame.
struct Placed {
    PassUniforms u;
    PixelRect rect;   // the pixels whose centres can lie inside the disc
    Box writes;
    Box reads[2];     // around the target and around the source
    std::uint64_t row = 0;  // a heal spot's in the run's rim table
    bool heal = false;
};

Placed place(const Spot& s, const CreativeFrame& f) {
    Placed p;
    p.u = f.u;
    const float R = std::max(s.size * f.m * 0.5f, 1.0f);
    p.u.p0 = {s.to[0], s.to[1], s.from[0], s.from[1]};
    p.u.p1 = {R, s.softness, s.opacity, s.heal ? 1.0f : 0.0f};
    p.heal = s.heal;
    // As t_clone places them: the source moved from the target by whole pixels.
    const std::array<float, 2> tp{s.to[0] * static_cast<float>(f.w), s.to[1] * static_cast<float>(f.h)};
    const std::array<float, 2> sp{tp[0] + std::round(s.from[0] * static_cast<float>(f.w) - tp[0]),
                                  tp[1] + std::round(s.from[1] * static_cast<float>(f.h) - tp[1])};
    const auto clamp_to = [](double v, std::uint32_t side) {
        return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(side)));
    };
    const std::uint32_t x0 = clamp_to(std::floor(tp[0] - R - 1.0), f.w);
    const std::uint32_t y0 = clamp_to(std::floor(tp[1] - R - 1.0), f.h);
    const std::uint32_t x1 = clamp_to(std::ceil(tp[0] + R + 1.0), f.w);
    const std::uint32_t y1 = clamp_to(std::ceil(tp[1] + R + 1.0), f.h);
    p.rect = {x0, y0, x1 - x0, y1 - y0};
    p.writes = {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1)};
    // The heal's rim reaches 1.16 R, read through the bilinear filter; a clone reads the discs.
    const float reach = s.heal ? 1.16f * R + 2.0f : R + 2.0f;
    p.reads[0] = around(tp, reach);
    p.reads[1] = around(sp, reach);
    return p;
}

std::string_view spot_source(std::string_view file) {
    static const std::string rim = "#define CLONE_RIM\n" + pass_source("retouch/clone.glsl", {});
    static const std::string spot = pass_source("retouch/clone.glsl", {});
    return file == "rim" ? std::string_view(rim) : std::string_view(spot);
}

// The records in order as one pass each would draw them into `cur`, each reading the picture the
// ones before left. Records go into runs drawn together, each only over its own disc's box: a
// record into the run after the last one holding an earlier record that draws where it reads or
// draws, and no earlier than a run holding an earlier record that reads where it draws (a run
// reads the picture before it draws). A run reads the picture once: a heal spot's rim into a row
// of the rim table, weighed as each disc is drawn into a scratch target, which the run puts back.
void draw_spots(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& cur, const std::vector<Spot>& spots,
                const CreativeFrame& f) {
    RenderTarget scratch = engine.target(cur.width, cur.height, gpu::TextureFormat::Rgba16Float);
    constexpr auto k32 = gpu::TextureFormat::Rgba32Float;
    RenderTarget rims = engine.target(kRimWidth, kRimRows, k32);
    const gpu::Buffer rows = engine.device().create_buffer(
        {"vantorel-rim-rows", kRowBytes * kMaxRecords, gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst});
    std::vector<Placed> run;
    // The run's heal spots' p0 and p1, a spot to a row of the rim table, drawn in one go.
    std::vector<Vec4> rim_spots;
    const auto draw_run = [&] {
        if (run.empty()) return;
        std::vector<RectDraw> discs;
        std::vector<PixelRect> back;
        for (const Placed& s : run) {
            discs.push_back({s.rect, s.u, s.row * kRowBytes});
            back.push_back(s.rect);
        }
        const auto heals = static_cast<std::uint32_t>(rim_spots.size() / 2);
        if (heals > 0) {
            rim_spots.resize(2 * kMaxRecords);
            const gpu::Buffer table = engine.device().create_buffer_init(
                {"vantorel-rim-spots", std::as_bytes(std::span(rim_spots)), gpu::buffer_usage::uniform});
            // The whole rows of spans, then the spans of the last row.
            const std::uint32_t whole = heals / kSpansAcross;
            const std::uint32_t rest = heals % kSpansAcross;
            const std::array<RectDraw, 2> spans{RectDraw{{0, 0, kRimWidth, whole}, f.u},
                                                RectDraw{{0, whole, rest * kSpanTexels, 1}, f.u}};
            engine.run_pass_rects(encoder, "t_clone_rim", spot_source("rim"), rims, cur, nullptr, spans, &table,
                                  rim_spots.size() * sizeof(Vec4));
            const std::uint32_t rows_used = whole + (rest > 0 ? 1 : 0);
            encoder.copy_texture_to_buffer({rims.texture, 0, {0, 0, 0}},
                                           {rows, {0, kRimWidth * 16, rows_used}}, {kRimWidth, rows_used, 1});
        }
        engine.run_pass_rects(encoder, "t_clone", spot_source("spot"), scratch, cur, nullptr, discs, &rows,
                              kRimDirections * 16, nullptr, nullptr, false, shaders::vertex_of("retouch/clone.glsl"));
        engine.copy_rects(encoder, cur, scratch, back);
        run.clear();
        rim_spots.clear();
    };
    std::vector<Placed> placed;
    std::vector<std::size_t> level;
    std::size_t levels = 0;
    for (const Spot& spot : spots) {
        const Placed s = place(spot, f);
        std::size_t at = 0;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const Placed& o = placed[i];
            if (o.writes.meets(s.reads[0]) || o.writes.meets(s.reads[1]) || o.writes.meets(s.writes))
                at = std::max(at, level[i] + 1);
            else if (s.writes.meets(o.reads[0]) || s.writes.meets(o.reads[1]))
                at = std::max(at, level[i]);
        }
        placed.push_back(s);
        level.push_back(at);
        levels = std::max(levels, at + 1);
    }
    for (std::size_t l = 0; l < levels; ++l) {
        for (std::size_t i = 0; i < placed.size(); ++i) {
            if (level[i] != l) continue;
            Placed s = placed[i];
            if (s.heal) {
                s.row = rim_spots.size() / 2;
                rim_spots.push_back(s.u.p0);
                rim_spots.push_back(s.u.p1);
            }
            run.push_back(s);
        }
        draw_run();
    }
    engine.recycle(std::move(scratch));
    engine.recycle(std::move(rims));
}

}  // namespace

std::optional<RenderTarget> clone(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                                  const Params& p, const GpuAssetCache&, const CreativeFrame& f) {
    const std::vector<Spot> spots = records(p.values());
    if (spots.empty()) return std::nullopt;
    RenderTarget cur = engine.target(input.width, input.height, gpu::TextureFormat::Rgba16Float);
    engine.run_pass(encoder, "copy", shaders::copy(), cur, input, nullptr, nullptr, nullptr, {});
    draw_spots(engine, encoder, cur, spots, f);
    return cur;
}

bool clone_in_place(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& picture, const Params& p) {
    const std::vector<Spot> spots = records(p.values());
    if (spots.empty()) return false;
    CreativeFrame f;
    f.w = picture.width;
    f.h = picture.height;
    f.m = static_cast<float>(std::max(picture.width, picture.height));
    f.u = sized(picture.width, picture.height);
    draw_spots(engine, encoder, picture, spots, f);
    return true;
}

}  // namespace vantorel::engine::develop
