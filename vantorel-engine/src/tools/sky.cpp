#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "shaders.hpp"
#include "tools/landscape.hpp"

namespace vantorel::engine {
namespace develop {

namespace {

constexpr std::array kSlots{percent_slot("AMOUNT", 0, 0, "amount"),
                            percent_slot("WARMTH", 0, 1, "warmth"),
                            percent_slot("BRIGHTNESS", 0, 2, "brightness"),
                            percent_slot("RELIGHT", 0, 3, "relight"),
                            percent_slot("HAZE", 1, 0, "haze"),
                            percent_slot("DEFOCUS", 1, 1, "defocus"),
                            percent_slot("OFFSET", 1, 2, "offsetX"),
                            Slot{"FLIP", 1, 3},
                            percent_slot("CLOSE", 2, 0, "close"),
                            percent_slot("REFLECTION", 2, 1, "reflection"),
                            Slot{"HORIZON_SHIFT", 2, 2},  // frame fractions
                            Slot{"PICTURE", 3, 0, 2}};    // the sky picture's size in pixels
constexpr std::array<std::string_view, 12> kInner{
    "sky/take.glsl",      "sky/norm.glsl", "sky/seen.glsl",  "sky/pack.glsl",
    "sky/matte.glsl",     "sky/thin.glsl", "sky/matte_fin.glsl", "sky/calm.glsl",
    "sky/decon.glsl",     "prelude/edge_row.glsl+sky/stats.glsl",
    "prelude/sky_st.glsl+sky/place.glsl", "prelude/sky_st.glsl+sky/light.glsl"};
constexpr std::string_view kStats = kInner[9];
constexpr std::string_view kPlace = kInner[10];
constexpr std::string_view kLight = kInner[11];

void sky_uniforms(const Params& p, PassUniforms& u) { fill(p, u, std::span(kSlots).first(4)); }

bool sky_idle(const Params& p) { return p.number("amount") <= 0.0f; }

using landscape::joined;

// The placement pass: its taps decoded by the polynomial, or by the pow of `set_pow_sky_decode`.
struct PlacePass {
    std::string_view label, source;
};
PlacePass place_pass(const Engine& engine) {
    if (!engine.pow_sky_decode()) return {"sky_place", joined("sky_place", kPlace, kSlots)};
    static const std::string pow = std::string("#define SKY_DECODE(c) dec3(c)\n").append(joined("sky_place", kPlace, kSlots));
    return {"sky_place#pow", pow};
}

// A pass of the chain into a new target of the input's size.
RenderTarget step(Engine& engine, gpu::CommandEncoder& encoder, std::string_view label, std::string_view files,
                  const RenderTarget& size_of, const RenderTarget& src, const RenderTarget* aux1,
                  const RenderTarget* aux2, const RenderTarget* aux3, const PassUniforms& u) {
    return landscape::pass(engine, encoder, label, joined(label, files, kSlots), size_of.width, size_of.height, src,
                           aux1, aux2, aux3, u);
}

// Where the light pass reads the mirrored sky (`read`), and where its blur reads the placed mirror
// (`placed`, `blur` pixels further): the water plane's blocks above 0 grown by the reach of its
// refinement (two windows of `window` pixels and a plane texel), the ripple's shift (at most
// 0.12 x 0.12 of the height, 0.15 of that across) and a texel of the read. Both empty where that
// is most of the frame.
struct MirrorRects {
    std::vector<PixelRect> placed, read;
};
MirrorRects mirror_rects(const Engine::RedBlocks& water, const RenderTarget& input, double window, double blur) {
    const double w = input.width, h = input.height;
    const double windows = 2.0 * window + 2.0;
    const double bx = 16.0 * w / std::max(water.width, 1u), by = 16.0 * h / std::max(water.height, 1u);
    const double ripple = 0.12 * 0.12 * h;
    const double rx = windows + bx / 16 + 0.15 * ripple + 1, ry = windows + by / 16 + ripple + 1;
    // One block more for a reach that starts inside a block; blocks grown by k more cover what lies
    // within k blocks of them.
    const auto blocks = [](double pixels, double block) { return static_cast<std::int64_t>(std::ceil(pixels / block)); };
    const std::int64_t gx = blocks(rx, bx) + 1, gy = blocks(ry, by) + 1;
    MirrorRects out{water.rects(0.0f, input.width, input.height, gx + blocks(blur, bx), gy + blocks(blur, by)),
                    water.rects(0.0f, input.width, input.height, gx, gy)};
    std::uint64_t area = 0;
    for (const PixelRect& r : out.placed) area += std::uint64_t{r.width} * r.height;
    if (static_cast<double>(area) > 0.7 * w * h) out = {};
    return out;
}

// The blocks of `b` grown by gx and gy blocks, or (`others`) the blocks beyond them, as 1 in a
// mask of 0 and 1.
Engine::RedBlocks grown_blocks(const Engine::RedBlocks& b, std::int64_t gx, std::int64_t gy, bool others) {
    Engine::RedBlocks out = b;
    const auto cols = static_cast<std::int64_t>(b.cols), rows = static_cast<std::int64_t>(b.rows);
    std::fill(out.max.begin(), out.max.end(), others ? 1.0f : 0.0f);
    for (std::int64_t y = 0; y < rows; ++y)
        for (std::int64_t x = 0; x < cols; ++x) {
            if (!(b.max[static_cast<std::size_t>(y * cols + x)] > 0.0f)) continue;
            for (std::int64_t j = std::max<std::int64_t>(y - gy, 0); j <= std::min(y + gy, rows - 1); ++j)
                for (std::int64_t i = std::max<std::int64_t>(x - gx, 0); i <= std::min(x + gx, cols - 1); ++i)
                    out.max[static_cast<std::size_t>(j * cols + i)] = others ? 0.0f : 1.0f;
        }
    return out;
}

// The seen picture blurred by `sigma` for the thin-structure pass's fine term, which the matte's
// last pass reads only where the plane's blur by `wide` (blur_wide of the plane copied to the
// frame) is at least 0.5: there, that is within the wide blur's reach of the plane's blocks above
// 0, as over the whole frame, and 0 well beyond it (a finite value the matte multiplies by 0).
// Over the whole frame when that is most of it, or under a reference route.
RenderTarget fine_blur(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& seen, float sigma,
                       const Engine::RedBlocks& sky, float wide) {
    const std::uint32_t w = seen.width, h = seen.height;
    if (engine.full_size_blur() || engine.whole_frame_soft_parts()) return engine.blur(encoder, seen, sigma);
    const PixelRect probe{w / 2, h / 2, 1, 1};
    const PixelRect reads = engine.blur_wide_within_reads(seen, wide, probe);
    const double reach = std::max({probe.x - reads.x, reads.x + reads.width - probe.x, probe.y - reads.y,
                                   reads.y + reads.height - probe.y});
    // The copy's resampling moves the reach by up to its reduction a side, and the plane's
    // bilinear copy spreads it by a plane texel; one block more for a reach that starts inside one,
    // and one for the pixel the rectangles of the blocks beyond may reach into those drawn.
    const double bx = 16.0 * w / std::max(sky.width, 1u), by = 16.0 * h / std::max(sky.height, 1u);
    const double margin = reach + 2.0 * std::ceil(wide / 8.0) + 2.0 + static_cast<double>(w) / std::max(sky.width, 1u) +
                          static_cast<double>(h) / std::max(sky.height, 1u);
    const std::int64_t gx = static_cast<std::int64_t>(std::ceil(margin / bx)) + 2;
    const std::int64_t gy = static_cast<std::int64_t>(std::ceil(margin / by)) + 2;
    const std::vector<PixelRect> rects = grown_blocks(sky, gx, gy, false).rects(0.0f, w, h, 0, 0);
    std::uint64_t area = 0;
    for (const PixelRect& r : rects) area += std::uint64_t{r.width} * r.height;
    if (static_cast<double>(area) > 0.7 * w * h) return engine.blur(encoder, seen, sigma);
    RenderTarget out = engine.blur_within(encoder, seen, sigma, rects);
    std::vector<RectDraw> zero;
    for (const PixelRect& r : grown_blocks(sky, gx, gy, true).rects(0.0f, w, h, 0, 0)) zero.push_back({r, {}});
    engine.run_pass_rects(encoder, "sky_zero", "vec4 fs_main(VsOut v) { return vec4(0.0); }", out, seen, nullptr, zero);
    return out;
}

// The matte of the old sky (sky share, ripple, water, depth) with the clear-sky and foreground
// colours around each pixel; then the new sky placed, calmed and mirrored, the foreground unmixed,
// relit and hazed, and the blend by the matte.
bool sky_chain(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input, const Params& p,
               const GpuAssetCache& assets, const RenderFrame&, const PassUniforms& u, const RenderTarget& out,
               Scratch& scratch) {
    using namespace landscape;
    const RenderTarget* picture = assets.picture(asset_kind::sky, p.text("asset"));
    const RenderTarget* sky = plane(assets, AiTarget::Sky);
    if (!picture || !sky) return false;
    PassUniforms u2 = u;
    u2.sky_placement(p.values(), picture->width, picture->height);
    if (!(u2.p0[0] > 0.0f)) return false;
    // No sky anywhere in the plane: nothing to replace, the picture stays. A water plane without
    // water refines to 0, which the chain reads as no water.
    const auto none = [](const std::optional<Engine::RedBlocks>& blocks) {
        return blocks && std::none_of(blocks->max.begin(), blocks->max.end(), [](float v) { return v > 0.0f; });
    };
    const std::optional<Engine::RedBlocks> sky_blocks = engine.red_blocks(encoder, *sky);
    if (none(sky_blocks)) return false;
    const RenderTarget* depth = plane(assets, AiTarget::Depth);
    const RenderTarget* water = plane(assets, AiTarget::Water);
    const std::optional<Engine::RedBlocks> water_blocks =
        water ? engine.red_blocks(encoder, *water) : std::optional<Engine::RedBlocks>{};
    if (water && none(water_blocks)) water = nullptr;
    const float l = long_side(input);
    const auto on = [](const void* t) { return t ? 1.0f : 0.0f; };

    // Each target goes back to the pool once its last pass is recorded, so the chain holds at most
    // about eight of the frame's size at once.
    const auto back = [&](RenderTarget& t) { engine.recycle(std::move(t)); };
    std::optional<RenderTarget> wr;
    const float water_radius = 0.006f * l;
    // The refined water only weighs smooth blends (the mirror's tint, the far haze, the gaps' cut):
    // its windows may be taken at every second column.
    if (water) wr = engine.guided_refine(encoder, *water, input, water_radius, 0.001f, true, true);
    const bool mirror = wr && u2.p2[1] > 0.0f;
    u2.flags = {0, 0, on(depth), on(water)};
    RenderTarget pl = engine.target(input.width, input.height, kF16);
    engine.run_pass(encoder, "copy", shaders::copy(), pl, *sky, nullptr, nullptr, nullptr, u2);
    // pb: the reach fine_blur allows for.
    auto [pb, pb8] = engine.blur_wide_pair(encoder, pl, 0.009f * l, 0.08f * l);
    RenderTarget k1 = engine.sky_fill(encoder, input, pb, input, 0, 0, 0.012f * l, u2);
    RenderTarget k2 = engine.sky_fill(encoder, input, pb, k1, 0, 1, 0.012f * l, u2);
    back(k1);
    RenderTarget k3 = engine.sky_fill(encoder, input, pb, k2, 1, 0, 0.0045f * l, u2);
    RenderTarget k = step(engine, encoder, "sky_pack", kInner[3], input, pl, &pb, &pb8, wr ? &*wr : nullptr, u2);
    back(pb8);
    if (wr) back(*wr);
    PassUniforms uc = u2;
    uc.p4 = {u2.p2[0], 0, 0, 0};  // close
    RenderTarget st = landscape::pass(engine, encoder, "sky_stats", joined("sky_stats", kStats, kSlots), 4, 1, input,
                                      &pl, picture, water, uc);
    back(pl);
    RenderTarget s = step(engine, encoder, "sky_seen", kInner[2], input, input, depth, nullptr, nullptr, u2);
    RenderTarget m = step(engine, encoder, "sky_matte", kInner[4], input, s, &k2, &k3, &k, uc);
    back(k);
    RenderTarget sb6 = engine.blur_wide(encoder, s, 0.006f * l);
    RenderTarget sb15 = sky_blocks ? fine_blur(engine, encoder, s, 0.0015f * l, *sky_blocks, 0.009f * l)
                                   : engine.blur(encoder, s, 0.0015f * l);
    RenderTarget t = step(engine, encoder, "sky_thin", kInner[5], input, s, &k2, &sb6, &sb15, uc);
    back(sb6);
    back(sb15);
    back(s);
    RenderTarget a = step(engine, encoder, "sky_matte_fin", kInner[6], input, m, &t, nullptr, nullptr, uc);
    back(m);
    back(t);
    PassUniforms ud = u2;
    ud.flags[1] = mirror ? 1.0f : 0.0f;
    RenderTarget decon = step(engine, encoder, "sky_decon", kInner[8], input, input, &a, &k2, &k3, ud);
    back(k2);
    back(k3);

    const PlacePass place = place_pass(engine);
    RenderTarget placed =
        landscape::pass(engine, encoder, place.label, place.source, input.width, input.height, input, picture, &st, nullptr, u2);
    if (const float defocus = u2.p1[1]; defocus > 0.0f) {
        RenderTarget soft = engine.blur_wide(encoder, placed, defocus * 0.012f * l);
        engine.recycle(std::move(placed));
        placed = std::move(soft);
    }
    RenderTarget plb = engine.blur_wide(encoder, placed, 0.025f * l);
    RenderTarget calm = step(engine, encoder, "sky_calm", kInner[7], input, placed, &plb, &pb, nullptr, u2);
    back(placed);
    back(plb);
    back(pb);
    std::optional<RenderTarget> mirb;
    if (mirror) {
        PassUniforms um = u2;
        um.p4 = {1, 0, 0, 0};
        mirb = engine.sky_mirror(encoder, input, *picture, st, um, 0.0015f * l, water_blocks ? &*water_blocks : nullptr,
                                 water_radius);
    }
    RenderTarget lit = step(engine, encoder, "sky_light", kLight, input, decon, &a, &st, mirb ? &*mirb : nullptr, ud);
    back(decon);
    back(st);
    if (mirb) back(*mirb);
    engine.run_pass(encoder, "t_sky", joined("t_sky", "sky/sky.glsl", kSlots), out, input, &lit, &calm, &a, ud);
    for (RenderTarget* r : {&lit, &calm, &a}) scratch.push_back(std::move(*r));
    return true;
}

}  // namespace

const Tool kSky{"sky", "t_sky", "sky/sky.glsl", kSlots, sky_uniforms, nullptr, sky_idle, sky_chain, kInner};

}  // namespace develop

void PassUniforms::sky_placement(const json::Object& params, std::uint32_t pw, std::uint32_t ph) {
    using namespace develop;
    const Params p(kSky.spec, params);
    fill(p, *this, kSlots);
    at(*this, kSlots[7]) = p.toggle("flip") ? 1.0f : 0.0f;
    at(*this, kSlots[10]) = p.number("horizon") / 100.0f * 0.35f;
    at(*this, kSlots[11], 0) = static_cast<float>(std::max(pw, 1u));
    at(*this, kSlots[11], 1) = static_cast<float>(std::max(ph, 1u));
}

RenderTarget Engine::sky_mirror(gpu::CommandEncoder& encoder, const RenderTarget& input, const RenderTarget& picture,
                                const RenderTarget& stats, const PassUniforms& u, float sigma, const RedBlocks* water,
                                float radius) {
    using namespace develop;
    // The reference routes of `set_full_size_blur` and `set_whole_frame_soft_parts` cover the whole frame.
    const MirrorRects rects = water && !full_size_blur() && !whole_frame_soft_parts()
                                  ? mirror_rects(*water, input, blur_within_reach(std::max(0.5f * radius, 0.5f)),
                                                 blur_within_reach(sigma))
                                  : MirrorRects{};
    const auto [label, source] = place_pass(*this);
    RenderTarget mir;
    if (rects.placed.empty()) {
        mir = landscape::pass(*this, encoder, label, source, input.width, input.height, input, &picture, &stats,
                              nullptr, u);
    } else {
        std::vector<RectDraw> draws;
        for (const PixelRect& r : rects.placed) draws.push_back({r, u});
        mir = target(input.width, input.height, landscape::kF16);
        run_pass_rects(encoder, label, source, mir, input, &picture, draws, nullptr, 0, &stats);
    }
    RenderTarget out = rects.placed.empty() ? blur(encoder, mir, sigma) : blur_within(encoder, mir, sigma, rects.read);
    recycle(std::move(mir));
    return out;
}

RenderTarget Engine::sky_fill(gpu::CommandEncoder& encoder, const RenderTarget& picture, const RenderTarget& m,
                              const RenderTarget& b, float x, float y, float radius, const PassUniforms& u) {
    using namespace develop;
    PassUniforms own = u;
    own.p4 = {x, y, 0, 0};
    RenderTarget weighted = step(*this, encoder, "sky_take", kInner[0], picture, picture, &m, &b, nullptr, own);
    auto [nn, nf] = blur_wide_pair(encoder, weighted, radius, 0.1f * long_side(picture));
    RenderTarget r = step(*this, encoder, "sky_norm", kInner[1], picture, nn, &nf, nullptr, nullptr, own);
    recycle(std::move(weighted));
    recycle(std::move(nn));
    recycle(std::move(nf));
    return r;
}

}  // namespace vantorel::engine
