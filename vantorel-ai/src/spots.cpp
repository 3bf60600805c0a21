/*
 * Finds thin dark lines in the sky and small dark dust spots in a picture, and gives a mask and a
 * count for each kind. find_spots scales the picture down, asks for an optional sky plane and
 * hands both to detect_marks. That runs find_lines before find_dust, whose ring_test needs the
 * line mask to keep line pixels out of its background samples. Without a sky plane no lines are
 * searched and dust is judged by one set of limits. Planes are row-major with w * h values,
 * colours are interleaved RGB, and many limits scale with the longer side.
 */
#include "vantorel/ai/spots.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "vantorel/ai/refine.hpp"
#include "vantorel/ai/scene.hpp"
#include "regions8.hpp"

namespace vantorel::ai::spots {

namespace {

// Halves go up, below zero too: 2.5 gives 3 and -2.5 gives -2.
long rnd(double v) { return static_cast<long>(std::floor(v + 0.5)); }
// Negative values become 0 before the cast, which would otherwise wrap them to a huge radius.
unsigned urnd(double v) { return static_cast<unsigned>(std::max(rnd(v), 0L)); }

// 8-connected regions of the marked pixels with their inclusive boxes; each region's pixels
// start with its seed.
template <class F>
void regions(std::span<const std::uint8_t> marked, std::size_t w, std::size_t h, F&& visit) {
    for_each_region(w, h, [&](std::size_t p) { return marked[p] != 0; }, [&](std::span<const std::size_t> pixels) {
        // Starts inside out, so that the first pixel sets all four sides.
        Box box{w, h, 0, 0};
        for (std::size_t p : pixels) {
            box.x0 = std::min(box.x0, p % w), box.x1 = std::max(box.x1, p % w);
            box.y0 = std::min(box.y0, p / w), box.y1 = std::max(box.y1, p / w);
        }
        visit(box, pixels);
        return true;
    });
}

std::vector<float> luminance(std::span<const float> rgb, std::size_t n) {
    std::vector<float> l(n);
    for (std::size_t i = 0; i < n; ++i) l[i] = 0.3f * rgb[i * 3] + 0.59f * rgb[i * 3 + 1] + 0.11f * rgb[i * 3 + 2];
    return l;
}

// Sorts its own copy; v must not be empty. An even count yields the upper middle value: {1, 2, 3,
// 4} gives 3.
float median(std::vector<float> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
}

}  // namespace

// Sorts only every stride-th value, so a large plane gives an estimate: 4,000,000 values have
// stride 80 and leave 50,000 samples. The index is capped, so q = 1 gives the largest sample.
float percentile(std::span<const float> values, double q) {
    if (values.empty()) return 0;
    const std::size_t stride = std::max<std::size_t>(values.size() / 50000, 1);
    std::vector<float> s;
    for (std::size_t i = 0; i < values.size(); i += stride) s.push_back(values[i]);
    std::ranges::sort(s);
    return s[std::min(static_cast<std::size_t>(std::floor(q * static_cast<double>(s.size()))), s.size() - 1)];
}

// Dilates by blurring and keeping whatever a mark reached. The threshold ties this to small radii:
// one marked pixel adds 1/81 = 0.012 to a window of radius 4, which passes 0.01.
void grow_mask(std::vector<std::uint8_t>& mask, std::size_t w, std::size_t h, unsigned radius) {
    std::vector<float> f(w * h);
    for (std::size_t i = 0; i < w * h; ++i) f[i] = mask[i] / 255.0f;
    const std::vector<float> b = refine::box_blur(f, w, h, 1, radius);
    for (std::size_t i = 0; i < w * h; ++i) mask[i] = b[i] > 0.01f ? 255 : 0;
}

// Scores each pixel by how much it looks like a dark ridge, thresholds the scores inside the sky
// and keeps long, thin regions. The sky must hold at least w * h values.
std::pair<GrayMask, std::uint64_t> find_lines(std::span<const float> rgb, std::size_t w, std::size_t h,
                                              std::span<const float> sky, SpotTrace* trace) {
    GrayMask mask{std::vector<std::uint8_t>(w * h, 0), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    if (w < 3 || h < 3) return {mask, 0};
    const double longer = static_cast<double>(std::max(w, h));
    const std::vector<float> ls =
        refine::gaussian_blur(luminance(rgb, w * h), w, h, 1, static_cast<float>(std::max(longer / 1500, 1.0)));
    std::vector<float> r(w * h, 0);
    // The outermost pixels keep a score of 0, as the second differences need a neighbour on each
    // side.
    for (std::size_t y = 1; y + 1 < h; ++y)
        for (std::size_t x = 1; x + 1 < w; ++x) {
            const auto L = [&](std::size_t px, std::size_t py) { return ls[py * w + px]; };
            const float dxx = L(x - 1, y) + L(x + 1, y) - 2 * L(x, y);
            const float dyy = L(x, y - 1) + L(x, y + 1) - 2 * L(x, y);
            // The sign is the reverse of the usual mixed derivative, which does not matter: hypot
            // squares it.
            const float dxy = (L(x + 1, y - 1) + L(x - 1, y + 1) - L(x - 1, y - 1) - L(x + 1, y + 1)) / 4;
            const float m = (dxx + dyy) / 2, q = std::hypot((dxx - dyy) / 2, dxy);
            // m + q and m - q are the two principal curvatures. A dark line curves upwards across
            // itself and hardly along itself: dyy = a, dxx = 0 gives a and 0 and passes. A round
            // dot has a and a, and 0.35a > a fails.
            if (m + q > 0 && 0.35f * (m + q) > std::abs(m - q)) r[y * w + x] = m + q;
        }
    const std::vector<float> sk = refine::gaussian_blur(sky.first(w * h), w, h, 1, 3);
    // The floor keeps a plane with hardly any ridges, whose percentile is near 0, from marking
    // faint noise.
    const float t = std::max(0.35f * percentile(r, 0.995), 0.0025f);
    std::vector<std::uint8_t> marked(w * h);
    for (std::size_t i = 0; i < w * h; ++i) marked[i] = r[i] > t && sk[i] > 0.5f;
    std::uint64_t count = 0;
    const double thick = std::max(longer / 300, 4.0);
    regions(marked, w, h, [&](const Box& b, std::span<const std::size_t> px) {
        // The box diagonal stands for the length, and pixels divided by it for the mean thickness.
        // With a longer side of 2000 a region must span over 160 pixels and average under 6.67
        // thick: 1000 pixels over a diagonal of 200 make 5 and pass.
        const double d = std::hypot(static_cast<double>(b.x1 - b.x0 + 1), static_cast<double>(b.y1 - b.y0 + 1));
        if (d > 0.08 * longer && static_cast<double>(px.size()) / d < thick) {
            for (std::size_t p : px) mask.pixels[p] = 255;
            ++count;
        }
    });
    const unsigned growth = std::max(urnd(longer / 600), 2u);
    if (trace) trace->line_growth = growth;
    grow_mask(mask.pixels, w, h, growth);
    return {std::move(mask), count};
}

// Decides whether a dark region is an isolated spot on an even background. It takes the background
// level from a ring around the region, then rejects it if the surroundings hold similar dark
// detail, the sky plane speaks against it, something continues below it, or its depth does not
// stand out from the ring's spread.
bool ring_test(const RingPlanes& pl, const Box& box, std::span<const std::size_t> pixels) {
    const std::size_t w = pl.w, h = pl.h;
    const double cx = (static_cast<double>(box.x0) + static_cast<double>(box.x1)) / 2;
    const double cy = (static_cast<double>(box.y0) + static_cast<double>(box.y1)) / 2;
    // Half the longer side plus 1: a box from 10 to 18 has r = 5, so its ring lies between 8 and
    // 15 pixels from the centre.
    const double r = static_cast<double>(std::max(box.x1 - box.x0, box.y1 - box.y0)) / 2 + 1;
    const auto clamp_x = [&](double v) { return static_cast<std::size_t>(std::clamp(std::floor(v), 0.0, double(w - 1))); };
    const auto clamp_y = [&](double v) { return static_cast<std::size_t>(std::clamp(std::floor(v), 0.0, double(h - 1))); };
    const auto on_line = [&](std::size_t p) { return pl.lines[p] != 0; };
    const std::size_t bx0 = clamp_x(cx - 3 * r), bx1 = clamp_x(cx + 3 * r), by0 = clamp_y(cy - 3 * r),
                      by1 = clamp_y(cy + 3 * r);
    std::vector<float> ring;
    for (std::size_t y = by0; y <= by1; ++y)
        for (std::size_t x = bx0; x <= bx1; ++x) {
            const double d = std::hypot(static_cast<double>(x) - cx, static_cast<double>(y) - cy);
            if (d > 1.6 * r && d < 3 * r && !on_line(y * w + x)) ring.push_back(pl.l1[y * w + x]);
        }
    // Too few samples say nothing about the background; this also keeps median from getting an
    // empty vector.
    if (ring.size() < 8) return false;
    const float o = median(ring);
    std::vector<float> dev;
    for (float v : ring) dev.push_back(std::abs(v - o));
    // 1.48 times the median absolute deviation estimates a standard deviation while ignoring a few
    // outliers. The small addend keeps a perfectly flat ring from giving 0.
    const float spread = 1.48f * median(dev) + 0.0001f;
    float u = 1e30f;
    for (std::size_t p : pixels) u = std::min(u, pl.l1[p]);
    const float depth = o - u;
    const std::size_t centre = std::min<std::size_t>(static_cast<std::size_t>(rnd(cy)), h - 1) * w +
                               std::min<std::size_t>(static_cast<std::size_t>(rnd(cx)), w - 1);
    // With no sky plane the spot counts as in the sky and gets the lower depth limit at the end.
    const bool in_sky = !pl.sky || (*pl.sky)[centre] >= 0.5f;
    std::size_t dark = 0;
    for (float v : ring) dark += v < o - depth / 2;
    // At least 4% of the ring darker than half the spot's depth means that the spot is one dark
    // detail among others.
    if (!(static_cast<double>(dark) / static_cast<double>(ring.size()) < 0.04)) return false;
    if (pl.sky && !in_sky) {
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t y = by0; y <= by1; y += 2)
            for (std::size_t x = bx0; x <= bx1; x += 2) sum += (*pl.sky)[y * w + x], ++n;
        if (!(sum / static_cast<double>(n) < 0.6)) return false;
    }
    // A sky spot may have at most two clearly non-sky pixels within 2r, which turns down specks
    // beside a roof or branch. Line pixels are not counted.
    if (pl.sky && in_sky) {
        std::size_t low = 0;
        for (std::size_t y = clamp_y(cy - 2 * r); y <= clamp_y(cy + 2 * r); ++y)
            for (std::size_t x = clamp_x(cx - 2 * r); x <= clamp_x(cx + 2 * r); ++x)
                if (std::hypot(static_cast<double>(x) - cx, static_cast<double>(y) - cy) < 2 * r &&
                    (*pl.sky)[y * w + x] < 0.15f && !on_line(y * w + x))
                    ++low;
        if (low > 2) return false;
    }
    {
        // Looks at a strip r wide below the spot, from 1.3r to 4r under its centre. If over 18% of
        // it differs from the background by more than 0.3 of the depth, the spot is likely the top
        // of something. At the bottom edge the strip may be empty, and the test is then skipped.
        const long row0 = rnd(cy + 1.3 * r), row1 = std::min<long>(static_cast<long>(std::floor(cy + 4 * r)), long(h) - 1);
        const long col0 = rnd(std::max(cx - r / 2, 0.0)),
                   col1 = std::min<long>(static_cast<long>(std::floor(cx + r / 2)), long(w) - 1);
        std::size_t n = 0, off = 0;
        for (long y = row0; y <= row1; ++y)
            for (long x = col0; x <= col1; ++x) {
                const std::size_t p = static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x);
                if (on_line(p)) continue;
                ++n;
                off += std::abs(pl.l1[p] - o) > 0.3f * depth;
            }
        if (n > 0 && static_cast<double>(off) > 0.18 * static_cast<double>(n)) return false;
    }
    // At a y_scale of 1 the radius limit lets through boxes up to 43 pixels long: 42 / 2 + 1 = 22.
    return depth > spread * (in_sky ? 4.2f : 11.0f) && r <= 22 * pl.y_scale;
}

// Searches for dark spots at four growing scales. Each scale thresholds a difference of two blurs,
// cleans up the candidates and tests every region's shape, colour and ring; accepted regions are
// masked out for the later, coarser scales.
std::pair<GrayMask, std::uint64_t> find_dust(std::span<const float> rgb, std::size_t w, std::size_t h,
                                             std::optional<std::span<const float>> sky, const GrayMask& lines,
                                             SpotTrace* trace) {
    const std::size_t n = w * h;
    GrayMask mask{std::vector<std::uint8_t>(n, 0), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    if (w == 0 || h == 0) return {mask, 0};
    const double longer = static_cast<double>(std::max(w, h));
    const float Y = static_cast<float>(std::min(longer / 2000, 1.0));
    const std::vector<float> L = luminance(rgb, n);
    const std::vector<float> b1 = refine::gaussian_blur(L, w, h, 1, 1);
    std::vector<float> tex(n);
    for (std::size_t i = 0; i < n; ++i) tex[i] = (L[i] - b1[i]) * (L[i] - b1[i]);
    const std::vector<float> tb = refine::box_blur(tex, w, h, 1, std::max(urnd(longer / 100), 6u));
    // The texture limit follows the calmest tenth of the picture, with a floor for pictures that
    // have no noise at all.
    const float bn = std::max(4 * percentile(tb, 0.1), 0.000015f);
    const std::vector<float> g24 = refine::gaussian_blur(L, w, h, 1, 24 * Y);
    const std::vector<float> c1 = refine::gaussian_blur(rgb.first(n * 3), w, h, 3, 1.2f * Y);
    const std::vector<float> c24 = refine::gaussian_blur(rgb.first(n * 3), w, h, 3, 24 * Y);
    const std::vector<float> l1 = refine::gaussian_blur(L, w, h, 1, 1.2f * Y);
    // At Y = 1 a region needs 7 to 1520 pixels; for small pictures the lower limit stops at 5.
    const double amin = std::max<double>(static_cast<double>(rnd(7.0 * Y * Y)), 5.0);
    const double amax = std::numbers::pi * (22.0 * Y) * (22.0 * Y);
    const RingPlanes planes{l1, sky, lines.pixels, w, h, Y};
    if (trace) trace->smallest_region = amin;
    std::vector<std::uint8_t> found(n, 0);
    for (const float s : {1.2f * Y, 2.4f * Y, 4.8f * Y, 9.0f * Y}) {
        const std::vector<float> fine = refine::gaussian_blur(L, w, h, 1, s);
        const std::vector<float> coarse = refine::gaussian_blur(L, w, h, 1, 4 * s);
        std::vector<float> d(n), e(n);
        for (std::size_t i = 0; i < n; ++i) d[i] = fine[i] - coarse[i], e[i] = d[i] * d[i];
        // The root of the median square is the median absolute difference. Clipping at three times
        // that keeps strong marks and edges from inflating the noise estimate they are measured
        // against.
        const float clip = std::pow(3 * (std::sqrt(percentile(e, 0.5)) + 0.00001f), 2.0f);
        for (float& v : e) v = std::min(v, clip);
        const std::vector<float> eb = refine::box_blur(e, w, h, 1, std::max(urnd(8.0 * s), 8u));
        const float nz = std::sqrt(percentile(eb, 0.2)) + 0.00001f;
        std::vector<float> cand(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            if (found[i]) continue;
            float k = 4, limit = bn;
            if (sky) {
                const bool in = (*sky)[i] >= 0.5f;
                // In the sky a weaker contrast will do and far more texture is allowed; elsewhere
                // real detail looks like dust, so both limits are tighter.
                k = in ? 3.0f : 4.0f;
                limit = in ? 200 * bn : bn / 3;
            }
            if (d[i] < -std::max(k * nz, 0.0028f) && std::sqrt(eb[i]) < 4 * nz && tb[i] < limit) cand[i] = 1;
        }
        // A morphological opening by blurs: above 0.999 only pixels whose whole window is set
        // survive, and above 0.001 they grow back. rho comes out as 1 at the first scale and 2
        // after it, so parts that cannot hold a 3x3 or 5x5 square disappear.
        const unsigned rho = s <= 1.6f * Y ? std::max(urnd(Y), 1u) : std::max(urnd(2.0 * Y), 2u);
        std::vector<float> core = refine::box_blur(cand, w, h, 1, rho);
        for (float& v : core) v = v > 0.999f ? 1.0f : 0.0f;
        const std::vector<float> opened = refine::box_blur(core, w, h, 1, rho);
        std::vector<std::uint8_t> kept(n);
        for (std::size_t i = 0; i < n; ++i) kept[i] = opened[i] > 0.001f && cand[i] > 0;
        std::vector<float> scale_mask(n, 0);
        std::uint64_t accepted = 0;
        regions(kept, w, h, [&](const Box& b, std::span<const std::size_t> px) {
            // Adding 3 on the right instead of subtracting it from w avoids unsigned wrap-around
            // in tiny pictures.
            if (b.x0 < 3 || b.y0 < 3 || b.x1 + 3 >= w || b.y1 + 3 >= h) return;
            const double count = static_cast<double>(px.size());
            if (count < amin || count > amax) return;
            const double bw = static_cast<double>(b.x1 - b.x0 + 1), bh = static_cast<double>(b.y1 - b.y0 + 1);
            if (!(std::max(bw, bh) / std::min(bw, bh) < 2.2)) return;
            // A disc fills about 0.79 of its box, a thin diagonal streak far less.
            if (!(count / (bw * bh) > 0.45)) return;
            if (!(g24[px[0]] > 0.3f)) return;
            double mean[3] = {0, 0, 0};
            for (std::size_t p : px)
                for (int c = 0; c < 3; ++c) mean[c] += c1[p * 3 + c] / std::max(c24[p * 3 + c], 0.001f);
            for (double& m : mean) m /= count;
            const double m = (mean[0] + mean[1] + mean[2]) / 3;
            if (!(m < 0.995)) return;
            // Dust dims all channels about equally. At a mean ratio of 0.9 the channels may differ
            // by less than 0.6 * 0.1 + 0.01 = 0.07; a larger gap means a coloured object.
            if (!(std::max({mean[0], mean[1], mean[2]}) - std::min({mean[0], mean[1], mean[2]}) < 0.6 * (1 - m) + 0.01))
                return;
            if (!ring_test(planes, b, px)) return;
            for (std::size_t p : px) scale_mask[p] = 1;
            ++accepted;
        });
        if (trace) trace->scales.push_back(s), trace->accepted.push_back(accepted);
        // Widens the accepted regions so that the next scales do not find their rims again. The
        // largest radius is 14, where a single pixel still gives 1/841 = 0.0012, above the
        // threshold.
        const std::vector<float> spread = refine::box_blur(scale_mask, w, h, 1, std::max(urnd(1.5 * s), 1u));
        for (std::size_t i = 0; i < n; ++i)
            if (spread[i] > 0.001f) found[i] = 1;
    }
    std::uint64_t count = 0;
    // Counted on the merged scales but before growth: touching finds count once, while spots that
    // only growth joins stay separate.
    regions(found, w, h, [&](const Box&, std::span<const std::size_t>) { ++count; });
    for (std::size_t i = 0; i < n; ++i) mask.pixels[i] = found[i] ? 255 : 0;
    const unsigned growth = std::max(urnd(4.0 * Y), 2u);
    if (trace) trace->dust_growth = growth;
    grow_mask(mask.pixels, w, h, growth);
    return {std::move(mask), count};
}

SpotFinding detect_marks(std::span<const float> rgb, std::size_t w, std::size_t h,
                         std::optional<std::span<const float>> sky, SpotTrace* trace) {
    SpotFinding out;
    if (trace) trace->sky_plane = sky.has_value();
    if (sky) {
        auto [lines, count] = find_lines(rgb, w, h, *sky, trace);
        out.lines = std::move(lines);
        out.line_count = count;
    } else {
        // ring_test indexes the line mask for every pixel it samples, so it needs full size even
        // when no lines were searched.
        out.lines = {std::vector<std::uint8_t>(w * h, 0), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    }
    auto [spots, count] = find_dust(rgb, w, h, sky, out.lines, trace);
    out.spots = std::move(spots);
    out.spot_count = count;
    return out;
}

// The masks have the size of the reduced copy, not of the picture.
SpotFinding find_spots(const AiContext& context, const codecs::Picture& picture, SpotTrace* trace) {
    const codecs::Picture copy = picture.fit_within(2000);
    const std::size_t w = copy.width, h = copy.height;
    const std::vector<std::uint8_t> rgba = copy.to_rgba8();
    std::vector<float> rgb(w * h * 3);
    // Should the RGBA buffer be short, the remaining pixels stay black instead of being read past
    // its end.
    for (std::size_t i = 0; i < w * h && (i + 1) * 4 <= rgba.size(); ++i)
        for (std::size_t c = 0; c < 3; ++c) rgb[i * 3 + c] = rgba[i * 4 + c] / 255.0f;
    std::optional<std::vector<float>> sky;
    if (auto planes = scene::scene_masks(context, copy)) {
        if (auto it = planes->find(AiTarget::Sky); it != planes->end() && it->second.width && it->second.height) {
            std::vector<float> f(it->second.pixels.size());
            for (std::size_t i = 0; i < f.size(); ++i) f[i] = it->second.pixels[i] / 255.0f;
            sky = refine::resize_plane(f, it->second.width, it->second.height, 1, w, h);
        }
    }
    return detect_marks(rgb, w, h, sky ? std::optional<std::span<const float>>(*sky) : std::nullopt, trace);
}

}  // namespace vantorel::ai::spots
