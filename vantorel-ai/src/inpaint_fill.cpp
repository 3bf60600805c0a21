#include "vantorel/ai/inpaint_fill.hpp"

#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>

#include "regions8.hpp"
#include "vantorel/ai/refine.hpp"

namespace vantorel::ai::inpaint_fill {

std::vector<MaskRegion> mask_regions(const GrayMask& mask, std::uint32_t n) {
    const std::size_t mw = mask.width, mh = mask.height;
    std::vector<MaskRegion> regions;
    if (mw == 0 || mh == 0 || mask.pixels.size() < mw * mh) return regions;
    const std::size_t c = std::max<std::size_t>(static_cast<std::size_t>(std::round(n * 0.5)), 1);
    const std::size_t gw = (mw + c - 1) / c, gh = (mh + c - 1) / c;
    std::vector<std::uint8_t> marked(gw * gh, 0);
    for (std::size_t y = 0; y < mh; ++y)
        for (std::size_t x = 0; x < mw; ++x)
            if (mask.pixels[y * mw + x] > 12) marked[(y / c) * gw + x / c] = 1;

    for_each_region(gw, gh, [&](std::size_t c) { return marked[c] != 0; }, [&](std::span<const std::size_t> cells) {
        std::size_t lo_x = gw, lo_y = gh, hi_x = 0, hi_y = 0;
        for (std::size_t cell : cells) {
            lo_x = std::min(lo_x, cell % gw), hi_x = std::max(hi_x, cell % gw);
            lo_y = std::min(lo_y, cell / gw), hi_y = std::max(hi_y, cell / gw);
        }
        const std::size_t x = c * lo_x, y = c * lo_y;
        regions.push_back({static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                           static_cast<std::uint32_t>(std::min((hi_x + 1) * c, mw) - x),
                           static_cast<std::uint32_t>(std::min((hi_y + 1) * c, mh) - y)});
        return true;
    });
    std::ranges::stable_sort(regions, {}, [](const MaskRegion& r) { return std::uint64_t{r.width} * r.height; });
    return regions;
}

bool is_thin_hole(std::span<const float> hard, std::size_t w, std::size_t h, std::int32_t limit) {
    if (w == 0 || h == 0 || hard.size() < w * h || limit < 0) return false;
    const std::int64_t start = std::int64_t{limit} + 2;
    std::vector<std::int64_t> d(w * h);
    for (std::size_t i = 0; i < w * h; ++i) d[i] = hard[i] > 0.5f ? start : 0;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            std::int64_t& v = d[y * w + x];
            if (v == 0) continue;
            if (x > 0) v = std::min(v, d[y * w + x - 1] + 1);
            if (y > 0) v = std::min(v, d[(y - 1) * w + x] + 1);
        }
    std::int64_t largest = 0;
    for (std::size_t y = h; y-- > 0;)
        for (std::size_t x = w; x-- > 0;) {
            std::int64_t& v = d[y * w + x];
            if (v == 0) continue;
            if (x + 1 < w) v = std::min(v, d[y * w + x + 1] + 1);
            if (y + 1 < h) v = std::min(v, d[(y + 1) * w + x] + 1);
            largest = std::max(largest, v);
        }
    return largest >= 1 && largest <= limit;
}

std::vector<float> line_fill(std::span<const float> colour, std::span<const float> hard, std::size_t w,
                             std::size_t h, std::int32_t limit) {
    std::vector<float> out(colour.begin(), colour.end());
    if (w == 0 || h == 0 || hard.size() < w * h || colour.size() < w * h * 3) return out;
    const std::int64_t reach = 2 * std::int64_t{std::max(limit, 0)} + 8;
    const std::int64_t W = static_cast<std::int64_t>(w), H = static_cast<std::int64_t>(h);
    const auto hole = [&](std::int64_t x, std::int64_t y) { return hard[static_cast<std::size_t>(y * W + x)] > 0.5f; };
    // Steps (1..reach) from each pixel along (dx, dy) to the first non-hole pixel, 0 when the
    // ray leaves the crop or gets no further: one pass per direction, each pixel from the one a
    // step ahead of it, so long holes cost no more than short ones.
    std::vector<std::int32_t> ahead(w * h);
    const auto steps = [&](std::int64_t dx, std::int64_t dy) {
        for (std::int64_t i = 0; i < H; ++i) {
            const std::int64_t y = dy > 0 ? H - 1 - i : i;  // the pixel a step ahead comes first
            for (std::int64_t k = 0; k < W; ++k) {
                const std::int64_t x = dx > 0 ? W - 1 - k : k;
                const std::int64_t qx = x + dx, qy = y + dy;
                std::int32_t d = 0;
                if (qx >= 0 && qy >= 0 && qx < W && qy < H) {
                    if (!hole(qx, qy)) d = 1;
                    else if (const std::int32_t next = ahead[static_cast<std::size_t>(qy * W + qx)];
                             next > 0 && next + 1 <= reach)
                        d = next + 1;
                }
                ahead[static_cast<std::size_t>(y * W + x)] = d;
            }
        }
    };
    std::vector<double> sums(w * h * 3, 0.0), weights(w * h, 0.0);
    std::vector<std::int32_t> forward(w * h);
    constexpr std::int64_t kDirs[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (const auto& dir : kDirs) {
        steps(dir[0], dir[1]);
        forward.swap(ahead);
        steps(-dir[0], -dir[1]);
        const std::vector<std::int32_t>& backward = ahead;
        tbb::parallel_for(tbb::blocked_range<std::int64_t>(0, H, 8), [&](const tbb::blocked_range<std::int64_t>& rows) {
            for (std::int64_t y = rows.begin(); y < rows.end(); ++y)
                for (std::int64_t x = 0; x < W; ++x) {
                    const auto p = static_cast<std::size_t>(y * W + x);
                    if (!hole(x, y)) continue;
                    const std::int64_t j = forward[p], k = backward[p];
                    const float* fwd =
                        j ? &colour[static_cast<std::size_t>((y + j * dir[1]) * W + x + j * dir[0]) * 3] : nullptr;
                    const float* bwd =
                        k ? &colour[static_cast<std::size_t>((y - k * dir[1]) * W + x - k * dir[0]) * 3] : nullptr;
                    if (fwd && bwd) {
                        const double jk = static_cast<double>(j + k), wgt = 1.0 / (jk * jk);
                        for (int c = 0; c < 3; ++c)
                            sums[p * 3 + c] +=
                                wgt * (static_cast<double>(j) / jk * bwd[c] + static_cast<double>(k) / jk * fwd[c]);
                        weights[p] += wgt;
                    } else if (fwd || bwd) {
                        const double dist = static_cast<double>(fwd ? j : k), wgt = 0.25 / (dist * dist);
                        const float* end = fwd ? fwd : bwd;
                        for (int c = 0; c < 3; ++c) sums[p * 3 + c] += wgt * end[c];
                        weights[p] += wgt;
                    }
                }
        });
    }
    for (std::size_t p = 0; p < w * h; ++p)
        if (hard[p] > 0.5f && weights[p] > 0)
            for (std::size_t c = 0; c < 3; ++c) out[p * 3 + c] = static_cast<float>(sums[p * 3 + c] / weights[p]);
    // In place in row-major order, so later pixels of a pass see earlier results: sequential.
    for (int pass = 0; pass < 6; ++pass)
        for (std::size_t y = 1; y + 1 < h; ++y)
            for (std::size_t x = 1; x + 1 < w; ++x) {
                if (hard[y * w + x] <= 0.5f) continue;
                float* p = &out[(y * w + x) * 3];
                for (int c = 0; c < 3; ++c)
                    p[c] = (p[c - 3] + p[c + 3] + p[c - static_cast<std::ptrdiff_t>(w * 3)] + p[c + w * 3]) / 4;
            }
    return out;
}

void smooth_hole_chroma(std::vector<float>& fill, std::span<const float> hard, std::size_t w, std::size_t h,
                        float sigma) {
    if (hard.size() < w * h || fill.size() < w * h * 3) return;
    std::vector<float> chroma(w * h * 2);
    for (std::size_t i = 0; i < w * h; ++i) {
        const float* p = &fill[i * 3];
        const float y = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        chroma[i * 2] = p[2] - y;
        chroma[i * 2 + 1] = p[0] - y;
    }
    const std::vector<float> blurred = refine::gaussian_blur(chroma, w, h, 2, sigma);
    for (std::size_t i = 0; i < w * h; ++i) {
        if (hard[i] <= 0.5f) continue;
        float* p = &fill[i * 3];
        const float y = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
        const float r = y + blurred[i * 2 + 1], b = y + blurred[i * 2];
        const float g = (y - 0.299f * r - 0.114f * b) / 0.587f;
        p[0] = std::clamp(r, 0.0f, 1.0f);
        p[1] = std::clamp(g, 0.0f, 1.0f);
        p[2] = std::clamp(b, 0.0f, 1.0f);
    }
}

std::optional<GrainSample> grain_sample(std::span<const float> colour, std::span<const float> hard, std::size_t w,
                                        std::size_t h, std::int32_t seed, float scale) {
    constexpr std::size_t side = kGrainSide, step = 24;
    if (w < side || h < side || hard.size() < w * h || colour.size() < w * h * 3) return std::nullopt;
    const std::vector<float> blurred =
        refine::gaussian_blur(colour.first(w * h * 3), w, h, 3, std::max(0.8f * scale, 1.2f));
    std::optional<std::pair<std::size_t, std::size_t>> best;
    double best_score = 0;
    for (std::size_t y = 0; y + side <= h; y += step)
        for (std::size_t x = 0; x + side <= w; x += step) {
            bool clear = true;
            double m = 0, q = 0;
            for (std::size_t j = 0; j < 16 && clear; ++j)
                for (std::size_t i = 0; i < 16; ++i) {
                    const std::size_t p = (y + 3 * j) * w + x + 3 * i;
                    if (hard[p] > 0.02f) {
                        clear = false;
                        break;
                    }
                    const double g = blurred[p * 3 + 1];
                    m += g;
                    q += g * g;
                }
            if (!clear) continue;
            m /= 256;
            q /= 256;
            const double score = (q - m * m) + (m < 0.03 || m > 0.97 ? 1.0 : 0.0);
            if (!best || score < best_score) {
                best = {x, y};
                best_score = score;
            }
        }
    if (!best) return std::nullopt;
    GrainSample out{std::vector<float>(side * side * 3), seed};
    for (std::size_t i = 0; i < side; ++i)
        for (std::size_t j = 0; j < side; ++j)
            for (std::size_t c = 0; c < 3; ++c) {
                const std::size_t p = ((best->second + i) * w + best->first + j) * 3 + c;
                out.grain[(i * side + j) * 3 + c] = std::clamp(colour[p] - blurred[p], -0.08f, 0.08f);
            }
    return out;
}

}  // namespace vantorel::ai::inpaint_fill
