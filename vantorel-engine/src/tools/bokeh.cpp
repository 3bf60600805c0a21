#include <cmath>
#include <array>
#include <optional>
#include <string>

#include "shaders.hpp"
#include "tools/portrait.hpp"

namespace vantorel::engine::portrait {

namespace {

float shape_value(std::string_view shape) {
    if (shape == "hexagon") return 1;
    if (shape == "octagon") return 2;
    if (shape == "ring") return 3;
    return 0;
}

constexpr std::string_view kTaps = "prelude/bokeh_shape.glsl+portrait/p_gather_taps.glsl";
constexpr std::array<std::string_view, 2> kInner{kTaps, "portrait/p_gather.glsl"};
constexpr std::uint32_t kTapCount = 160;
constexpr std::uint32_t kTapBytes = kTapCount * 16;
// Widest window of the gather's least-coc map, in coc texels either side: plates reduced up to
// three times (the coc map's texels up to 0.75 of the plate's).
constexpr std::uint32_t kLeastReach = 15;
// Widest window of the subject cover the gather leaves out.
constexpr std::uint32_t kCoverReach = 8;

std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) { return (a + b - 1) / b; }

// t texel for texel in a target of its size and the given format (R16Float: its red alone).
RenderTarget texel_copy(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& t, gpu::TextureFormat format) {
    RenderTarget out = engine.target(t.width, t.height, format);
    engine.run_pass(encoder, "copy_at", shaders::copy_at(), out, t, nullptr, nullptr, nullptr, {});
    return out;
}

// The least red of coc within k texels of each texel, both axes, in an R16Float target of its size.
RenderTarget least_within(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& coc, std::uint32_t k) {
    const std::string_view source = embedded::engine_shaders::find("portrait/p_coc_min.glsl");
    PassUniforms u = develop::sized(coc.width, coc.height);
    u.p0 = {static_cast<float>(k), 1, 0, 0};
    RenderTarget across = engine.target(coc.width, coc.height, gpu::TextureFormat::R16Float);
    engine.run_pass(encoder, "p_coc_min", source, across, coc, nullptr, nullptr, nullptr, u);
    u.p0 = {static_cast<float>(k), 0, 1, 0};
    RenderTarget out = engine.target(coc.width, coc.height, gpu::TextureFormat::R16Float);
    engine.run_pass(encoder, "p_coc_min", source, out, across, nullptr, nullptr, nullptr, u);
    engine.recycle(std::move(across));
    return out;
}

// The least subject cover s within reach of each of its texels, or none where that window is
// wide: the composite reads a gather texel only through the cleaning pass (taps out to 0.1275 of
// the radius, and their bilinear neighbours) and its own bilinear read of that, 2 + 0.1275 radius
// plate pixels in all, and where every cover texel it reads is 1 it shows the photo alone.
std::optional<RenderTarget> whole_cover(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& s,
                                        const RenderTarget& plate, float radius) {
    const float scale = std::max(static_cast<float>(s.width) / static_cast<float>(plate.width),
                                 static_cast<float>(s.height) / static_cast<float>(plate.height));
    // A texel's centre lies within half a texel of where the gather reads the map, the cover's
    // own bilinear neighbours one more; one for the floats.
    const auto k = static_cast<std::uint32_t>(std::ceil((2.0f + 0.1275f * radius) * scale + 1.5f)) + 1;
    if (k > kCoverReach) return std::nullopt;
    return least_within(engine, encoder, s, k);
}

}  // namespace

RenderTarget gather_taps(Engine& engine, gpu::CommandEncoder& encoder, float shape) {
    static const std::string source = develop::pass_source(kTaps, {});
    PassUniforms u = develop::sized(kTapCount, 1);
    u.p0 = {0, engine.reference_lens_gather() ? 0.0f : 1.0f, shape, 0};
    RenderTarget taps = engine.target(kTapCount, 1, gpu::TextureFormat::Rgba32Float);
    engine.run_pass(encoder, "p_gather_taps", source, taps, engine.default_texture(), nullptr, nullptr, nullptr, u);
    return taps;
}

RenderTarget gather(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& plate, const RenderTarget& coc,
                    const RenderTarget& taps, const PassUniforms& u, gpu::TextureFormat format,
                    const RenderTarget* cover) {
    // The table's own floats, copied on the device, as a uniform block: a tap's angle and radius
    // cost no texture fetch.
    gpu::Buffer rows = engine.device().create_buffer(
        {"vantorel-gather-taps", kTapBytes, gpu::buffer_usage::uniform | gpu::buffer_usage::copy_dst});
    encoder.copy_texture_to_buffer({taps.texture, 0, {}}, {rows, {0, kTapBytes, 1}}, {kTapCount, 1, 1});
    // The coc texels a pixel's taps can read, bilinear neighbours included, lie within k texels of
    // its own. The least of them is worth finding where that window is small; else none is.
    const float reach = u.p0[0] * std::max(static_cast<float>(coc.width) / static_cast<float>(plate.width),
                                           static_cast<float>(coc.height) / static_cast<float>(plate.height));
    const auto k = static_cast<std::uint32_t>(std::ceil(reach)) + 2;
    std::optional<RenderTarget> least;
    if (k <= kLeastReach) least = least_within(engine, encoder, coc, k);
    RenderTarget out = engine.target(plate.width, plate.height, format);
    RectDraw whole{{0, 0, plate.width, plate.height}, u};
    whole.uniforms.p0[3] = least ? 1.0f : 0.0f;
    whole.uniforms.p1[0] = cover ? 1.0f : 0.0f;
    // The ring alone weighs its taps; the other shapes' pipeline reads three floats a tap, not four.
    // The scaled table's pipelines unless the reference is asked for.
    static const auto defined = [](std::string_view defines) {
        return std::string(defines).append(embedded::engine_shaders::find(kInner[1]));
    };
    static const std::array<std::string, 4> sources{defined(""), defined("#define GATHER_RING\n"),
                                                    defined("#define GATHER_SCALED\n"),
                                                    defined("#define GATHER_SCALED\n#define GATHER_RING\n")};
    static constexpr std::array<std::string_view, 4> labels{"p_gather", "p_gather_ring", "p_gather_scaled",
                                                            "p_gather_ring_scaled"};
    const bool weighed = std::floor(u.p0[2] + 0.5f) == 3.0f;
    const std::size_t route = (weighed ? 1 : 0) + (engine.reference_lens_gather() ? 0 : 2);
    engine.run_pass_rects(encoder, labels[route], sources[route], out, plate, &coc, std::span(&whole, 1), &rows,
                          kTapBytes, least ? &*least : nullptr, cover);
    if (least) engine.recycle(std::move(*least));
    return out;
}

BokehSizes bokeh_sizes(std::uint32_t w, std::uint32_t h, float amount) {
    BokehSizes z;
    const float l = static_cast<float>(std::max(w, h));
    z.r = 0.024f * l * amount / 100.0f;
    // About 17 plate pixels for the largest radius.
    z.d = static_cast<std::uint32_t>(std::ceil(std::min(8.0f, std::max(1.0f, z.r / 17.0f))));
    z.sw = ceil_div(w, z.d);
    z.sh = ceil_div(h, z.d);
    z.qw = ceil_div(w, 4);
    z.qh = ceil_div(h, 4);
    return z;
}

// Lens blur: the background, cut free of the subject and its hole filled, gathered on a plate
// reduced so the largest radius stays near 17 pixels, by a circle of confusion from depth around
// the focus; the subject composited back with its edge cleaned.
RenderTarget bokeh(Engine& engine, gpu::CommandEncoder& encoder, const Inputs& in, const develop::Params& p) {
    const BokehSizes z = bokeh_sizes(in.w, in.h, p.number("amount"));
    const float e = std::pow(p.number("edge") / 100.0f, 2.0f) * 0.004f * in.l;
    const float df = static_cast<float>(z.d);
    Held held(engine);
    const auto keep = [&](RenderTarget t) -> const RenderTarget& { return held.keep(std::move(t)); };

    const RenderTarget* s1 = nullptr;
    const RenderTarget* plate = nullptr;
    if (in.p) {
        s1 = e > 0.5f ? &keep(engine.blur_wide(encoder, *in.p, scaled(e, *in.p, in.w)))
                      : &keep(copy_of(engine, encoder, *in.p, in.p->width, in.p->height));
        const RenderTarget& s2 = keep(engine.blur_wide(encoder, *s1, scaled(0.0016f * in.l + e, *s1, in.w)));
        const RenderTarget& bg = keep(premul(engine, encoder, in.w, in.h, in.s, *s1, &s2, 2));
        // The fill reads its source only at the plate's texel centres, so a plate-size copy of
        // the pre-filtered cut-out reads the same, and the fill's wide blur starts from that
        // copy instead of the full-size picture. With d = 1 the cut-out itself serves.
        const RenderTarget* cut = &bg;
        if (z.d > 1) {
            const RenderTarget& bgd = keep(engine.blur(encoder, bg, 0.5f * df));
            held.drop(bg);
            cut = &keep(copy_of(engine, encoder, bgd, z.sw, z.sh));
            held.drop(bgd);
        }
        plate = &keep(engine.fill_pass(encoder, *cut, z.sw, z.sh, scaled(0.05f * in.l, *cut, in.w)));
        held.drop(*cut);
    } else {
        const RenderTarget& wb = keep(engine.blur(encoder, in.s, 0.5f * df));
        plate = &keep(copy_of(engine, encoder, wb, z.sw, z.sh));
        held.drop(wb);
    }
    // The gather reads the plate some 160 times a pixel, and llvmpipe reads 32-bit floats faster
    // than half floats: the same values, widened.
    if (!engine.reference_lens_gather()) {
        const RenderTarget& wide = keep(texel_copy(engine, encoder, *plate, gpu::TextureFormat::Rgba32Float));
        held.drop(*plate);
        plate = &wide;
    }

    const RenderTarget* source = nullptr;
    const RenderTarget* zt = nullptr;
    if (in.d && in.p) {
        zt = &keep(subject_depth(engine, encoder, *in.d, *s1));
        const RenderTarget& s3 = keep(engine.blur_wide(encoder, *s1, scaled(0.005f * in.l, *s1, in.w)));
        const RenderTarget& db = keep(premul(engine, encoder, z.qw, z.qh, *in.d, *s1, &s3, 2));
        source = &keep(engine.fill_pass(encoder, db, z.qw, z.qh, 0.0125f * in.l));
        held.drop(db);
        held.drop(s3);
    } else if (in.d) {
        source = in.d;
    }

    PassUniforms u = develop::sized(z.qw, z.qh);
    u.p0 = {p.number("focus") / 100.0f, in.d ? 1.0f : 0.0f, zt ? 1.0f : 0.0f, 0};
    const RenderTarget& cc = keep(pass(engine, encoder, "p_coc", z.qw, z.qh, source ? *source : *plate, zt, nullptr,
                                       nullptr, u));
    const RenderTarget& ccr = keep(engine.blur(encoder, cc, std::max(0.5f, 0.03f * z.r)));
    // Back early: plate, depth and gather targets can share one size.
    held.drop(cc);
    // Its one value a texel, for the gather's many reads of it.
    const RenderTarget& ccb = keep(texel_copy(engine, encoder, ccr, gpu::TextureFormat::R16Float));
    held.drop(ccr);
    if (source && source != in.d) held.drop(*source);

    u = develop::sized(z.sw, z.sh);
    u.p0 = {z.r / df, p.number("brightness") / 100.0f, shape_value(p.text("shape")), 0};
    const RenderTarget& taps = keep(gather_taps(engine, encoder, u.p0[2]));
    std::optional<RenderTarget> cover;
    if (s1 && !engine.whole_frame_lens_blur()) cover = whole_cover(engine, encoder, *s1, *plate, u.p0[0]);
    const RenderTarget& gt =
        keep(gather(engine, encoder, *plate, ccb, taps, u, gpu::TextureFormat::Rgba16Float, cover ? &*cover : nullptr));
    if (cover) engine.recycle(std::move(*cover));
    held.drop(taps);
    const RenderTarget& c = keep(pass(engine, encoder, "p_clean", z.sw, z.sh, gt, &ccb, nullptr, nullptr, u));
    held.drop(gt);

    u = develop::sized(in.w, in.h);
    u.p0 = {z.r, df, 0, 0};
    u.flags[2] = in.p ? 1.0f : 0.0f;
    RenderTarget out = pass(engine, encoder, "p_bokeh_back", in.w, in.h, in.s, &c, plate, s1, u);
    return out;
}

}  // namespace vantorel::engine::portrait

namespace vantorel::engine::develop {

// The default case of the tool uniforms; its chain runs through `Engine::apply_portrait`.
const Tool kBokeh{"bokeh", "copy", "", {}, nullptr, nullptr, nullptr, nullptr, portrait::kInner};

}  // namespace vantorel::engine::develop
