#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shaders.hpp"
#include "tools/creative.hpp"

namespace vantorel::engine {

namespace {

constexpr std::uint8_t kSkin = 4;

// The texel of a target in uv (p1.xy of the spot passes, which read their targets by pixel, so
// they may be drawn over rectangles).
Vec4 texel_of(const RenderTarget& t) {
    return {1.0f / static_cast<float>(t.width), 1.0f / static_cast<float>(t.height), 0, 0};
}

// One run of the spot search at scale y (picture pixels): the blurred picture's spots of radius
// 1.7 y with skin (the red of m) all around, dilated by 1.15 y and softened. The spot maps of one
// value a pixel are kept in one channel.
RenderTarget spot_search(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& e, const RenderTarget& m,
                         const PassUniforms& base, float y) {
    RenderTarget b = engine.blur_wide(encoder, e, 0.36f * y);
    PassUniforms u = base;
    u.p0 = {1.7f * y, 0, 0, 0};
    u.p1 = texel_of(b);
    RenderTarget spots = engine.target(b.width, b.height, gpu::TextureFormat::R16Float);
    engine.run_pass(encoder, "skin_spot", embedded::engine_shaders::find("portrait/skin_spot.glsl"), spots, b, &m, nullptr,
                    nullptr, u);
    engine.recycle(std::move(b));
    u.p0 = {1.15f * y, 0, 0, 0};
    RenderTarget wide = engine.target(spots.width, spots.height, gpu::TextureFormat::R16Float);
    engine.run_pass(encoder, "skin_widen", embedded::engine_shaders::find("portrait/skin_widen.glsl"), wide, spots, nullptr,
                    nullptr, nullptr, u);
    engine.recycle(std::move(spots));
    RenderTarget w = engine.blur_wide(encoder, wide, 0.2f * y);
    engine.recycle(std::move(wide));
    return w;
}

// The same pixels as the rectangles, as runs down each stretch of columns, stretches of equal runs
// joined: a pass that grows its rectangles up and down (the blur's first axis) then draws each
// pixel about once, not once for each row of blocks it reaches.
std::vector<PixelRect> by_columns(const std::vector<PixelRect>& rects) {
    std::vector<std::uint32_t> xs;
    for (const PixelRect& r : rects) {
        if (r.width == 0 || r.height == 0) continue;
        xs.push_back(r.x);
        xs.push_back(r.x + r.width);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    using Runs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    std::vector<PixelRect> out;
    Runs open, runs;
    std::uint32_t open_from = 0;
    const auto close = [&](std::uint32_t x) {
        for (const auto& [y0, y1] : open) out.push_back({open_from, y0, x - open_from, y1 - y0});
    };
    for (std::size_t k = 0; k < xs.size(); ++k) {
        runs.clear();
        if (k + 1 < xs.size()) {
            for (const PixelRect& r : rects)
                if (r.width > 0 && r.height > 0 && r.x <= xs[k] && r.x + r.width >= xs[k + 1])
                    runs.emplace_back(r.y, r.y + r.height);
            std::sort(runs.begin(), runs.end());
            Runs joined;
            for (const auto& run : runs)
                if (!joined.empty() && run.first <= joined.back().second)
                    joined.back().second = std::max(joined.back().second, run.second);
                else
                    joined.push_back(run);
            runs = std::move(joined);
        }
        if (runs == open) continue;
        close(xs[k]);
        open = runs;
        open_from = xs[k];
    }
    return out;
}

// The tiles of about 128 x 128 pixels of a w x h picture that meet the rectangles, their runs in
// each row of tiles, rows of equal runs joined (as the blocks of a plane of an eighth of its size).
std::vector<PixelRect> tiles_over(const std::vector<PixelRect>& rects, std::uint32_t w, std::uint32_t h) {
    Engine::RedBlocks tiles;
    tiles.width = std::max((w + 7) / 8, 1u);
    tiles.height = std::max((h + 7) / 8, 1u);
    tiles.cols = (tiles.width + 15) / 16;
    tiles.rows = (tiles.height + 15) / 16;
    tiles.max.assign(std::size_t{tiles.cols} * tiles.rows, 0.0f);
    const double bx = 16.0 * w / tiles.width, by = 16.0 * h / tiles.height;
    const auto tile = [](double v, double side, std::uint32_t n) {
        return std::min(static_cast<std::uint32_t>(std::floor(v / side)), n - 1);
    };
    for (const PixelRect& r : rects) {
        if (r.width == 0 || r.height == 0) continue;
        for (std::uint32_t y = tile(r.y, by, tiles.rows); y <= tile(r.y + r.height - 1.0, by, tiles.rows); ++y)
            for (std::uint32_t x = tile(r.x, bx, tiles.cols); x <= tile(r.x + r.width - 1.0, bx, tiles.cols); ++x)
                tiles.max[std::size_t{y} * tiles.cols + x] = 1.0f;
    }
    return tiles.rects(0.5f, w, h, 0, 0);
}

// The smallest rectangle holding all of them (none for none).
std::vector<PixelRect> bounds_of(const std::vector<PixelRect>& rects) {
    std::uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    for (const PixelRect& r : rects) {
        if (r.width == 0 || r.height == 0) continue;
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.width);
        y1 = std::max(y1, r.y + r.height);
    }
    if (x1 <= x0 || y1 <= y0) return {};
    return {PixelRect{x0, y0, x1 - x0, y1 - y0}};
}

std::uint32_t taps_of(float sigma) {
    return static_cast<std::uint32_t>(std::min(std::ceil(2.4f * std::max(sigma, 0.5f)), 24.0f));
}

}  // namespace

RenderTarget Engine::apply_skin(gpu::CommandEncoder& encoder, const RenderTarget& input, const json::Object& values,
                                const GpuAssetCache& assets) {
    if (auto retouched = retouch_skin(encoder, input, values, assets)) return std::move(*retouched);
    RenderTarget out = target(input.width, input.height, gpu::TextureFormat::Rgba16Float);
    run_pass(encoder, "copy", shaders::copy(), out, input, nullptr, nullptr, nullptr, develop::sized(input.width, input.height));
    return out;
}

std::optional<RenderTarget> Engine::retouch_skin(gpu::CommandEncoder& encoder, const RenderTarget& input,
                                                 const json::Object& values, const GpuAssetCache& assets) {
    const develop::Params p("skin", values);
    const float s = p.number("smooth") / 100.0f;
    const float x = p.number("texture") / 100.0f;
    const float g = p.number("shine") / 100.0f;
    const float b = p.number("blemish") / 100.0f;
    const float e = p.number("even") / 100.0f;
    const std::uint32_t w = input.width;
    const std::uint32_t h = input.height;
    const PassUniforms base = develop::sized(w, h);
    const auto pass = [&](std::string_view label, std::uint32_t pw, std::uint32_t ph, const RenderTarget& src,
                          const RenderTarget* a1, const RenderTarget* a2, const RenderTarget* a3, const PassUniforms& u) {
        return develop::portrait_pass(*this, encoder, label, pw, ph, src, a1, a2, a3, u);
    };
    // Texture alone changes nothing.
    if (s + g + b + e <= 0) return std::nullopt;
    const float P = 0.2f * static_cast<float>(std::max(w, h));

    const RenderTarget* skin_plane = develop::plane(assets, kSkin);
    PassUniforms u = base;
    u.flags[2] = skin_plane ? 1.0f : 0.0f;
    RenderTarget m = pass("skin_mask", w, h, input, skin_plane ? skin_plane : &input, nullptr, nullptr, u);
    if (!skin_plane) {
        // No skin-coloured pixel anywhere leaves the softened mask zero too: the picture stays.
        const std::optional<RedBlocks> raw = red_blocks(encoder, m);
        if (raw && std::none_of(raw->max.begin(), raw->max.end(), [](float v) { return v > 0.0f; })) {
            recycle(std::move(m));
            return std::nullopt;
        }
        RenderTarget soft = blur_wide(encoder, m, 0.008f * P);
        recycle(std::move(m));
        m = std::move(soft);
    }
    // Every pixel is mixed with its retouch by its skin weight: with none anywhere the picture
    // stays as it is.
    const std::optional<RedBlocks> blocks = red_blocks(encoder, m);
    if (blocks && std::none_of(blocks->max.begin(), blocks->max.end(), [](float v) { return v > 0.0f; })) {
        recycle(std::move(m));
        return std::nullopt;
    }
    // The skin weight with a map of its size in green (a texel for texel copy), so the two are not
    // held apart through the second search, which reads the weight from it.
    const auto hold_beside = [&](RenderTarget weight, RenderTarget map) {
        PassUniforms c = base;
        c.p0 = {1, 0, 0, 0};
        c.flags[3] = 1;
        RenderTarget held = pass("skin_pack", weight.width, weight.height, weight, &map, nullptr, nullptr, c);
        recycle(std::move(map));
        recycle(std::move(weight));
        return held;
    };

    // Each target goes back to the pool after its last pass, so later ones reuse it.
    std::optional<RenderTarget> spots;
    // The spot strength times blemish, of one channel, from the search around the skin.
    std::optional<RenderTarget> spot_map;
    const float y1 = 0.011f * P, y2 = 0.02f * P;
    const std::array<float, 2> ys{y1, y2};
    // Drawn around the skin, each blur is the full-size kernel over the rectangles it is read in,
    // or, from the sigma that blurs at reduced scale up to 10, the whole picture's at its size.
    const bool around = blocks && !skin_whole_picture_ && !full_size_blur();
    const auto keeps_size = [](float sigma) { return !(sigma > 10.0f); };
    // Past the full-size kernel the blur's levels are drawn over tiles covering the rectangles, as
    // few as the halvings' reads around them would draw twice.
    const auto near_blur = [&](const RenderTarget& src, float sigma, const std::vector<PixelRect>& r) {
        return blurs_over_rects(sigma) ? blur_over(encoder, src, sigma, r)
                                       : blur_wide_within(encoder, src, sigma, tiles_over(r, w, h));
    };
    const bool over_rects = around && m.width == w && m.height == h && std::all_of(ys.begin(), ys.end(), [&](float y) {
        return keeps_size(0.36f * y) && keeps_size(0.2f * y);
    });
    // Only around blocks of skin, where a spot can be, grown by how far each step reaches; the
    // joined map is zero elsewhere, as the full search finds it there.
    // Growths in blocks of the mask, each step's reach rounded up on its own, so every step's
    // rectangles hold what the next one reads; a block more for the mask's bilinear reads.
    struct Growth {
        std::int64_t x, y;
    };
    const double bx = 16.0 * w / std::max(m.width, 1u), by = 16.0 * h / std::max(m.height, 1u);
    const auto add = [&](Growth g, double px) {
        return Growth{g.x + static_cast<std::int64_t>(std::ceil(px / bx)), g.y + static_cast<std::int64_t>(std::ceil(px / by))};
    };
    const auto rects = [&](Growth g) { return by_columns(blocks->rects(0.5f, w, h, g.x, g.y)); };
    const auto draws = [](const std::vector<PixelRect>& r, const PassUniforms& u) {
        std::vector<RectDraw> d;
        for (const PixelRect& x : r) d.push_back({x, u});
        return d;
    };
    const auto reach = [](float x) { return std::ceil(x) + 2.0; };
    // A spot needs the mask above 0.5 at its pixel: the search draws from the blocks above it and
    // a block around them (the mask's bilinear reads).
    const Growth spotted{1, 1};
    const auto searched = [&](float y) { return rects(add(spotted, reach(1.7f * y))); };
    // The fine bands are mixed in only where the skin weight is above 0: drawn around the skin,
    // only over blocks of some skin and a block around them (the mask's bilinear reads).
    const bool bands_over_rects = around && keeps_size(0.0048f * P) && keeps_size(0.007f * P);
    const std::vector<PixelRect> skin_rects =
        bands_over_rects ? by_columns(blocks->rects(0.0f, w, h, 1, 1))
                         : std::vector<PixelRect>{};
    // Around the skin the encoded picture is read only by the blurs of the search and the fine
    // bands: it is drawn over the bounds of what they read.
    std::vector<PixelRect> enc_reads;
    if (bands_over_rects && (b <= 0 || over_rects)) {
        const auto reads = [&](float sigma, const std::vector<PixelRect>& r) {
            for (const PixelRect& x : blurs_over_rects(sigma) ? r : tiles_over(r, w, h))
                enc_reads.push_back(blur_wide_within_reads(input, sigma, x));
        };
        if (b > 0)
            for (const float y : ys) reads(0.36f * y, searched(y));
        reads(0.0048f * P, skin_rects);
        reads(0.007f * P, skin_rects);
        enc_reads = bounds_of(enc_reads);
    }
    RenderTarget enc;
    if (!enc_reads.empty()) {
        enc = target(w, h, gpu::TextureFormat::Rgba16Float);
        run_pass_rects(encoder, "skin_enc", embedded::engine_shaders::find("portrait/skin_enc.glsl"), enc, input, nullptr,
                       std::vector<RectDraw>{{enc_reads[0], base}}, nullptr, 0, nullptr, nullptr, true);
    } else {
        enc = pass("skin_enc", w, h, input, nullptr, nullptr, nullptr, base);
    }
    if (b > 0 && over_rects) {
        const Growth joined = add({1, 1}, reach(1.15f * y2) + taps_of(0.2f * y2));
        const std::vector<PixelRect> out_rects = rects(joined);
        // The search's maps are zero beyond what it draws. Both searches draw into the same two maps,
        // the second over what the first drew and more.
        const std::vector<PixelRect> on_skin = rects(spotted);
        const auto zero_map = [&] {
            RenderTarget t = target(w, h, gpu::TextureFormat::R16Float);
            run_pass(encoder, "skin_zero", embedded::engine_shaders::find("portrait/skin_zero.glsl"), t, enc, nullptr,
                     nullptr, nullptr, base);
            return t;
        };
        RenderTarget spot = zero_map();
        RenderTarget wide = zero_map();
        std::optional<RenderTarget> second;
        for (std::size_t i = 0; i < 2; ++i) {
            const float y = ys[i];
            RenderTarget blurred = near_blur(enc, 0.36f * y, searched(y));
            u = base;
            u.p0 = {1.7f * y, 0, 0, 0};
            u.p1 = texel_of(blurred);
            run_pass_rects(encoder, "skin_spot", embedded::engine_shaders::find("portrait/skin_spot.glsl"), spot, blurred,
                           &m, draws(on_skin, u));
            recycle(std::move(blurred));
            u.p0 = {1.15f * y, 0, 0, 0};
            run_pass_rects(encoder, "skin_widen", embedded::engine_shaders::find("portrait/skin_widen.glsl"), wide, spot,
                           nullptr, draws(rects(add(spotted, reach(1.15f * y))), u));
            RenderTarget found = near_blur(wide, 0.2f * y, out_rects);
            if (i == 1) {
                second = std::move(found);
                continue;
            }
            m = hold_beside(std::move(m), std::move(found));
        }
        // The widened map is zero outside the rectangles of the join: they hold all it drew. So is
        // the spot map, which then takes the joined map times blemish over them.
        u = base;
        u.p1 = texel_of(*second);
        u.flags[3] = 1;
        run_pass_rects(encoder, "skin_join", embedded::engine_shaders::find("portrait/skin_join.glsl"), wide, m,
                       &*second, draws(out_rects, u));
        recycle(std::move(*second));
        u = base;
        u.p0 = {b, 0, 0, 0};
        u.flags[1] = 1;
        u.flags[2] = 1;
        run_pass_rects(encoder, "skin_pack", embedded::engine_shaders::find("portrait/skin_pack.glsl"), spot, m, &wide,
                       draws(out_rects, u), nullptr, 0, nullptr, nullptr, true);
        recycle(std::move(wide));
        spot_map = std::move(spot);
    }
    if (b > 0 && !spot_map) {
        RenderTarget first = spot_search(*this, encoder, enc, m, base, y1);
        if (m.width == w && m.height == h && first.width == w && first.height == h) {
            m = hold_beside(std::move(m), std::move(first));
            RenderTarget second = spot_search(*this, encoder, enc, m, base, y2);
            u = base;
            u.p1 = texel_of(second);
            u.flags[3] = 1;
            spots = pass("skin_join", second.width, second.height, m, &second, nullptr, nullptr, u);
            recycle(std::move(second));
        } else {
            // A mask the wide blur left reduced, or a first map its search left smaller than the
            // mask, is not held beside it texel for texel: the joined map is read through its filter.
            RenderTarget second = spot_search(*this, encoder, enc, m, base, y2);
            u = base;
            u.p1 = texel_of(first);
            spots = pass("skin_join", first.width, first.height, first, &second, nullptr, nullptr, u);
            recycle(std::move(first));
            recycle(std::move(second));
        }
    }
    // The skin weight and the spot strength times blemish are kept in a map of one channel each.
    const auto one_channel = [&](std::uint32_t pw, std::uint32_t ph, const RenderTarget& src, const RenderTarget& a1,
                                 const PassUniforms& pu) {
        RenderTarget out = target(pw, ph, gpu::TextureFormat::R16Float);
        run_pass(encoder, "skin_pack", embedded::engine_shaders::find("portrait/skin_pack.glsl"), out, src, &a1, nullptr,
                 nullptr, pu);
        return out;
    };
    u = base;
    u.p0 = {b, 0, 0, 0};
    u.flags[1] = 1;
    u.flags[2] = spots ? 1.0f : 0.0f;
    RenderTarget spot = spot_map ? std::move(*spot_map)
                        : spots  ? one_channel(m.width, m.height, m, *spots, u)
                                 : one_channel(1, 1, m, m, u);
    if (spots) recycle(std::move(*spots));
    u.flags = base.flags;
    RenderTarget weight = one_channel(m.width, m.height, m, m, u);
    recycle(std::move(m));
    // Each band is made just before its last reader and given back after it, so few frame-sized
    // targets are held at once: the core and its wide blurs, then the two fine blurs (the encoded
    // picture goes with them), the fine bands, the low bands and the final mix.
    // Around the skin the wide blurs hold the whole picture's floats where the low bands read them
    // (the skin's bounds), each step drawn only over what the next one reads: the core over what
    // its two blurs read, the weighted colour over what the core's blur reads.
    const std::vector<PixelRect> skin_bounds = bounds_of(skin_rects);
    const bool wide_around = bands_over_rects && !skin_bounds.empty();
    std::vector<PixelRect> core_rect;
    RenderTarget take;
    if (wide_around) {
        core_rect = bounds_of({blur_wide_within_reads(input, 0.036f * P, skin_bounds[0]),
                               blur_wide_within_reads(input, 0.11f * P, skin_bounds[0])});
        take = target(w, h, gpu::TextureFormat::Rgba16Float);
        run_pass_rects(encoder, "skin_take", embedded::engine_shaders::find("portrait/skin_take.glsl"), take, input,
                       &weight, std::vector<RectDraw>{{blur_wide_within_reads(input, 0.05f * P, core_rect[0]), base}},
                       nullptr, 0, nullptr, nullptr, true);
    } else {
        take = pass("skin_take", w, h, input, &weight, nullptr, nullptr, base);
    }
    RenderTarget t = wide_around ? blur_wide_within(encoder, take, 0.05f * P, core_rect) : blur_wide(encoder, take, 0.05f * P);
    recycle(std::move(take));
    RenderTarget core;
    if (wide_around) {
        core = target(w, h, gpu::TextureFormat::Rgba16Float);
        run_pass_rects(encoder, "skin_core", embedded::engine_shaders::find("portrait/skin_core.glsl"), core, input, &t,
                       std::vector<RectDraw>{{core_rect[0], base}}, nullptr, 0, &weight, &spot, true);
    } else {
        core = pass("skin_core", w, h, input, &t, &weight, &spot, base);
    }
    recycle(std::move(t));
    RenderTarget c1 = wide_around ? blur_wide_within(encoder, core, 0.036f * P, skin_bounds) : blur_wide(encoder, core, 0.036f * P);
    RenderTarget c2 = wide_around ? blur_wide_within(encoder, core, 0.11f * P, skin_bounds) : blur_wide(encoder, core, 0.11f * P);
    recycle(std::move(core));
    RenderTarget f1 = bands_over_rects ? near_blur(enc, 0.0048f * P, skin_rects) : blur_wide(encoder, enc, 0.0048f * P);
    RenderTarget f2 = bands_over_rects ? near_blur(enc, 0.007f * P, skin_rects) : blur_wide(encoder, enc, 0.007f * P);
    recycle(std::move(enc));
    u = base;
    u.p0 = {s, x, g, e};
    // A band pass into a new target of w x h, over the skin's rectangles or the whole frame.
    const auto band = [&](std::string_view label, std::uint32_t bw, std::uint32_t bh, const RenderTarget& src,
                          const RenderTarget& a1, const RenderTarget& a2, const RenderTarget& a3) {
        RenderTarget out = target(bw, bh, gpu::TextureFormat::Rgba16Float);
        const auto source = embedded::engine_shaders::find(std::string("portrait/").append(label).append(".glsl"));
        u.p1 = texel_of(out);
        if (bands_over_rects) {
            std::vector<RectDraw> draws;
            for (const PixelRect& r : skin_rects) draws.push_back({r, u});
            run_pass_rects(encoder, label, source, out, src, &a1, draws, nullptr, 0, &a2, &a3);
        } else {
            run_pass(encoder, label, source, out, src, &a1, &a2, &a3, u);
        }
        return out;
    };
    RenderTarget high = band("skin_high", w, h, input, f1, f2, spot);
    recycle(std::move(f1));
    RenderTarget low = band("skin_low", f2.width, f2.height, f2, c1, c2, spot);
    recycle(std::move(c1));
    recycle(std::move(c2));
    recycle(std::move(f2));
    recycle(std::move(spot));
    RenderTarget out = pass("skin_final", w, h, input, &low, &high, &weight, base);
    for (RenderTarget* done : {&weight, &low, &high}) recycle(std::move(*done));
    return out;
}

namespace develop {

std::optional<RenderTarget> skin(Engine& engine, gpu::CommandEncoder& encoder, const RenderTarget& input,
                                 const Params& p, const GpuAssetCache& assets, const CreativeFrame&) {
    return engine.apply_skin(encoder, input, p.values(), assets);
}

}  // namespace develop

}  // namespace vantorel::engine
