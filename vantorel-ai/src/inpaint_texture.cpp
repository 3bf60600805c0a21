/*
 * Fills the masked pixels of an image with texture borrowed from its unmasked part. synthesize
 * builds a guide image, blurs it and gives each masked pixel (a target) a random unmasked source
 * pixel; sweeps in alternating directions then take over a neighbour's or a random candidate when
 * patch_distance rates it cheaper. The result joins the blurred colour at the target with the fine
 * detail at its source. The Synthesis arrays must be complete before the first patch_distance
 * call, and the same seed repeats the same draws.
 */
#include "vantorel/ai/inpaint_texture.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vantorel/ai/refine.hpp"

namespace vantorel::ai::inpaint_texture {

namespace {

constexpr std::size_t kMinSources = 64;
constexpr std::size_t kMaxTargets = 2'000'000;
constexpr std::size_t kFewTargets = 400'000;
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// A zero state would stay zero through the shifts, so the state must start nonzero; synthesize
// turns seed 0 into 1.
struct XorShift {
    std::uint32_t s;
    std::uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    // Lies in [0, 1): even the largest draw, 4294967295, gives slightly less than 1.
    double fraction() { return next() * 0x1p-32; }
};

}  // namespace

// Sums gradient, position and 5x5 colour differences. Once the sum reaches `best` it returns early
// with a partial cost, which is enough for a caller that only tests for a smaller one.
float patch_distance(const Synthesis& d, std::size_t target, std::size_t source, float best) {
    const std::size_t w = d.w, h = d.h;
    const auto tx = static_cast<std::int64_t>(target % w), ty = static_cast<std::int64_t>(target / w);
    const auto sx = static_cast<std::int64_t>(source % w), sy = static_cast<std::int64_t>(source / w);
    const float dgy = d.gy[target] - d.gy[source], dgx = d.gx[target] - d.gx[source];
    const float py = static_cast<float>(ty - sy) / static_cast<float>(h);
    const float px = static_cast<float>(tx - sx) / static_cast<float>(w);
    // Offsets are fractions of the image size, and vertical ones weigh more: a source half the
    // height away adds 0.85 * 0.25 = 0.2125, one half the width away only 0.05.
    float cost = 4 * (dgy * dgy + dgx * dgx) + 0.85f * py * py + 0.2f * px * px;
    if (best <= cost) return cost;
    const auto W = static_cast<std::int64_t>(w), H = static_cast<std::int64_t>(h);
    for (std::int64_t dy = -2; dy <= 2; ++dy) {
        const std::int64_t row = std::clamp(ty + dy, std::int64_t{0}, H - 1);
        for (std::int64_t dx = -2; dx <= 2; ++dx) {
            const std::int64_t col = std::clamp(tx + dx, std::int64_t{0}, W - 1);
            const float* a = &d.blurred[static_cast<std::size_t>(row * W + col) * 3];
            // Only the target's patch is clamped to the image. The source must lie at least two
            // pixels inside every edge, which synthesize ensures through `valid`.
            const float* b = &d.blurred[static_cast<std::size_t>((sy + dy) * W + sx + dx) * 3];
            for (int c = 0; c < 3; ++c) cost += (a[c] - b[c]) * (a[c] - b[c]);
        }
        if (best <= cost) return cost;
    }
    return cost;
}

std::optional<std::vector<float>> synthesize(std::span<const float> colour, std::span<const float> fill,
                                             std::span<const float> hard, std::size_t w, std::size_t h, float scale,
                                             std::uint32_t seed) {
    const std::size_t n = w * h;
    if (w < 5 || h < 5 || colour.size() < n * 3 || fill.size() < n * 3 || hard.size() < n) return std::nullopt;
    Synthesis d{w, h, std::vector<float>(n * 3), {}, std::vector<float>(n, 0), std::vector<float>(n, 0)};
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < 3; ++c) d.guide[i * 3 + c] = hard[i] > 0.5f ? fill[i * 3 + c] : colour[i * 3 + c];
    // The blur widens with the scale but not below 1.8: scale 1 gives 1.8, scale 2 gives 2.5.
    const float sg = std::max(1.25f * scale, 1.8f);
    d.blurred = refine::gaussian_blur(d.guide, w, h, 3, sg);
    // Central differences of the second channel; the outermost pixels keep a gradient of 0.
    for (std::size_t y = 1; y + 1 < h; ++y)
        for (std::size_t x = 1; x + 1 < w; ++x) {
            d.gx[y * w + x] = d.blurred[(y * w + x + 1) * 3 + 1] - d.blurred[(y * w + x - 1) * 3 + 1];
            d.gy[y * w + x] = d.blurred[((y + 1) * w + x) * 3 + 1] - d.blurred[((y - 1) * w + x) * 3 + 1];
        }
    const std::vector<float> mb =
        refine::gaussian_blur(hard.first(n), w, h, 1, std::ceil(2.5f * sg + 2) * 0.5f);
    std::vector<std::uint8_t> valid(n, 0);
    std::vector<std::size_t> sources, targets;
    for (std::size_t y = 2; y + 2 < h; ++y)
        for (std::size_t x = 2; x + 2 < w; ++x) {
            const std::size_t p = y * w + x;
            // The blurred mask keeps sources some way off the masked area, since blurred colours
            // close to it already mix in the fill.
            if (mb[p] < 0.002f && hard[p] <= 0.5f) {
                valid[p] = 1;
                sources.push_back(p);
            }
        }
    if (sources.size() < kMinSources) return std::nullopt;
    for (std::size_t p = 0; p < n; ++p)
        if (hard[p] > 0.5f) targets.push_back(p);
    if (targets.empty() || targets.size() > kMaxTargets) return std::nullopt;
    const int sweeps = targets.size() <= kFewTargets ? 5 : 3;

    XorShift random{seed == 0 ? 1u : seed};
    std::vector<std::size_t> nnf(n, kNone);
    std::vector<float> cost(n, std::numeric_limits<float>::infinity());
    const double count = static_cast<double>(sources.size());
    for (std::size_t p : targets) {
        const auto k = std::min(static_cast<std::size_t>(std::floor(count * random.fraction())), sources.size() - 1);
        nnf[p] = sources[k];
        cost[p] = patch_distance(d, p, nnf[p], std::numeric_limits<float>::infinity());
    }
    const auto W = static_cast<std::int64_t>(w), H = static_cast<std::int64_t>(h), N = static_cast<std::int64_t>(n);
    // Takes candidate q for target p only if it is a valid source and strictly cheaper, so a
    // target's cost never rises.
    const auto attempt = [&](std::size_t p, std::int64_t q) {
        if (q < 0 || q >= N || !valid[static_cast<std::size_t>(q)]) return;
        const float c = patch_distance(d, p, static_cast<std::size_t>(q), cost[p]);
        if (c < cost[p]) {
            cost[p] = c;
            nnf[p] = static_cast<std::size_t>(q);
        }
    };
    for (int m = 0; m < sweeps; ++m) {
        // Even sweeps run forward and look left and up, odd ones run backward and look right and
        // down, so good matches spread both ways.
        const std::int64_t dir = m % 2 == 0 ? 1 : -1;
        for (std::size_t t = 0; t < targets.size(); ++t) {
            const std::size_t p = dir > 0 ? targets[t] : targets[targets.size() - 1 - t];
            const auto pi = static_cast<std::int64_t>(p);
            const std::int64_t x = pi % W;
            // The column test stops a step from wrapping into the next row. A neighbour's source
            // is shifted by the same step, which continues the copied texture.
            if (x - dir >= 0 && x - dir < W && nnf[static_cast<std::size_t>(pi - dir)] != kNone)
                attempt(p, static_cast<std::int64_t>(nnf[static_cast<std::size_t>(pi - dir)]) + dir);
            const std::int64_t up = pi - dir * W;
            if (up >= 0 && up < N && nnf[static_cast<std::size_t>(up)] != kNone)
                attempt(p, static_cast<std::int64_t>(nnf[static_cast<std::size_t>(up)]) + dir * W);
            // The radius halves each time (100, 50, 25, 12, 6, 3, 1) around the best source so
            // far, which is read anew for each try.
            for (std::int64_t r = std::max(W, H); r > 0; r /= 2) {
                const double f1 = random.fraction(), f2 = random.fraction();
                const auto at = static_cast<std::int64_t>(nnf[p]);
                const auto cx = static_cast<std::int64_t>(std::round((2 * f1 - 1) * static_cast<double>(r) +
                                                                     static_cast<double>(at % W)));
                const auto cy = static_cast<std::int64_t>(std::round((2 * f2 - 1) * static_cast<double>(r) +
                                                                     static_cast<double>(at / W)));
                if (cx >= 0 && cx < W && cy >= 0 && cy < H) attempt(p, cy * W + cx);
            }
        }
    }
    // Pixels outside the mask keep the fill's values, not those of `colour`.
    std::vector<float> out(fill.begin(), fill.begin() + static_cast<std::ptrdiff_t>(n * 3));
    for (std::size_t p : targets) {
        const std::size_t q = nnf[p];
        for (std::size_t c = 0; c < 3; ++c)
            out[p * 3 + c] = std::clamp(d.blurred[p * 3 + c] + d.guide[q * 3 + c] - d.blurred[q * 3 + c], 0.0f, 1.0f);
    }
    return out;
}

}  // namespace vantorel::ai::inpaint_texture
