#include "vantorel/ai/inpaint_fill.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include <tbb/parallel_for.h>

#include "regions8.hpp"
#include "sparse_blur.hpp"
#include "vantorel/ai/refine.hpp"

namespace vantorel::ai::inpaint_fill {

std::vector<MaskRegion> mask_regions(const GrayMask& mask, std::uint32_t n) {
    const std::size_t mw = mask.width, mh = mask.height;
    std::vector<MaskRegion> regions;
    if (mw == 0 || mh == 0 || mask.pixels.size() < mw * mh) return regions;
    const std::size_t c = std::max<std::size_t>(static_cast<std::size_t>(std::round(n * 0.5)), 1);
    const std::size_t gw = (mw + c - 1) / c, gh = (mh + c - 1) / c;
    // Rows of cells in parallel; eight bytes at a time skip the unmarked stretches.
    std::vector<std::uint8_t> marked(gw * gh, 0);
    tbb::parallel_for(std::size_t{0}, gh, [&](std::size_t cy) {
        std::uint8_t* cells = marked.data() + cy * gw;
        for (std::size_t y = cy * c; y < std::min((cy + 1) * c, mh); ++y) {
            const std::uint8_t* row = mask.pixels.data() + y * mw;
            std::size_t x = 0;
            while (x < mw) {
                if (x + 8 <= mw) {
                    std::uint64_t word;
                    std::memcpy(&word, row + x, 8);
                    if (word == 0) {
                        x += 8;
                        continue;
                    }
                }
                if (row[x] > 12) cells[x / c] = 1;
                ++x;
            }
        }
    });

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

namespace {

template <class F>
void for_rows(std::size_t rows, F&& body) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows, 8), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t y = r.begin(); y < r.end(); ++y) body(y);
    });
}

// The hole pixels (above 0.5) of a crop as runs [x0, x1) along its rows: row y's runs are
// runs[first[y]] up to runs[first[y + 1]], and hole pixel number base[i] + (x - x0) is the run's
// pixel x, counted in row-major order.
struct Run {
    std::uint32_t x0, x1;
};

struct HoleRows {
    std::vector<std::size_t> first;
    std::vector<Run> runs;
    std::vector<std::size_t> base;
    std::size_t pixels = 0;
};

HoleRows hole_rows(std::span<const float> hard, std::size_t w, std::size_t h) {
    std::vector<std::vector<Run>> per_row(h);
    for_rows(h, [&](std::size_t y) {
        const float* row = hard.data() + y * w;
        for (std::size_t x = 0; x < w;) {
            if (row[x] <= 0.5f) {
                ++x;
                continue;
            }
            const std::size_t x0 = x;
            while (x < w && row[x] > 0.5f) ++x;
            per_row[y].push_back({static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(x)});
        }
    });
    HoleRows out;
    out.first.reserve(h + 1);
    for (const std::vector<Run>& row : per_row) {
        out.first.push_back(out.runs.size());
        for (const Run& r : row) {
            out.runs.push_back(r);
            out.base.push_back(out.pixels);
            out.pixels += r.x1 - r.x0;
        }
    }
    out.first.push_back(out.runs.size());
    return out;
}

}  // namespace

// The two-pass city-block chamfer with start values limit + 2 gives min(limit + 2, the city-block
// distance to the nearest non-hole pixel of the crop); that distance is separable (along the
// rows, then down and up the columns), so rows and column blocks run in parallel. Only whether
// some hole pixel lies beyond the limit matters, so values are kept capped at limit + 1.
bool is_thin_hole(std::span<const float> hard, std::size_t w, std::size_t h, std::int32_t limit) {
    if (w == 0 || h == 0 || hard.size() < w * h || limit < 0) return false;
    const HoleRows holes = hole_rows(hard, w, h);
    if (holes.pixels == 0) return false;
    const std::uint32_t far = static_cast<std::uint32_t>(limit) + 1;
    // The hole's rows and columns grown by one, clipped to the crop: nearer non-hole pixels lie
    // inside that box whenever any lies outside it.
    std::size_t y0 = h, y1 = 0, x0 = w, x1 = 0;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t i = holes.first[y]; i < holes.first[y + 1]; ++i) {
            y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
            x0 = std::min<std::size_t>(x0, holes.runs[i].x0), x1 = std::max<std::size_t>(x1, holes.runs[i].x1);
        }
    y0 = y0 > 0 ? y0 - 1 : 0, x0 = x0 > 0 ? x0 - 1 : 0, y1 = std::min(y1 + 1, h), x1 = std::min(x1 + 1, w);
    const std::size_t bw = x1 - x0, bh = y1 - y0;
    const auto d = std::make_unique_for_overwrite<std::uint32_t[]>(bw * bh);  // every row is written in full
    for_rows(bh, [&](std::size_t i) {
        const std::size_t y = y0 + i;
        std::uint32_t* row = d.get() + i * bw;
        std::fill(row, row + bw, 0u);
        for (std::size_t r = holes.first[y]; r < holes.first[y + 1]; ++r) {
            const Run run = holes.runs[r];
            // Steps to the non-hole pixels beside the run; a run at the crop's edge has none there.
            for (std::size_t x = run.x0; x < run.x1; ++x) {
                std::uint64_t best = far;
                if (run.x0 > 0) best = std::min<std::uint64_t>(best, x - run.x0 + 1);
                if (run.x1 < w) best = std::min<std::uint64_t>(best, run.x1 - x);
                row[x - x0] = static_cast<std::uint32_t>(best);
            }
        }
    });
    constexpr std::size_t kBlock = 64;
    std::atomic<bool> deep{false};
    tbb::parallel_for(std::size_t{0}, (bw + kBlock - 1) / kBlock, [&](std::size_t block) {
        const std::size_t c0 = block * kBlock, c1 = std::min(bw, c0 + kBlock);
        for (std::size_t i = 1; i < bh; ++i)
            for (std::size_t c = c0; c < c1; ++c)
                d[i * bw + c] = std::min(d[i * bw + c], d[(i - 1) * bw + c] + 1);
        bool beyond = false;
        for (std::size_t i = bh; i-- > 0;)
            for (std::size_t c = c0; c < c1; ++c) {
                std::uint32_t& v = d[i * bw + c];
                if (i + 1 < bh) v = std::min(v, d[(i + 1) * bw + c] + 1);
                beyond |= v >= far;
            }
        if (beyond) deep = true;
    });
    return !deep;
}

// Along each direction every hole pixel lies in one run of hole pixels; the run's ends give its
// steps to the nearest non-hole pixel both ways, so each run is walked once.
std::vector<float> line_fill(std::span<const float> colour, std::span<const float> hard, std::size_t w,
                             std::size_t h, std::int32_t limit) {
    std::vector<float> out(colour.begin(), colour.end());
    line_fill_in_place(out, hard, w, h, limit);
    return out;
}

// Ray ends are never hole pixels, so they read the same from the buffer being filled.
void line_fill_in_place(std::span<float> out, std::span<const float> hard, std::size_t w, std::size_t h,
                        std::int32_t limit) {
    if (w == 0 || h == 0 || hard.size() < w * h || out.size() < w * h * 3) return;
    const std::int64_t reach = 2 * std::int64_t{std::max(limit, 0)} + 8;
    const std::int64_t W = static_cast<std::int64_t>(w), H = static_cast<std::int64_t>(h);
    const HoleRows holes = hole_rows(hard, w, h);
    if (holes.pixels == 0) return;
    // Hole number of each crop pixel, -1 outside the hole.
    const auto number = std::make_unique_for_overwrite<std::int64_t[]>(w * h);  // every row is written in full
    for_rows(h, [&](std::size_t y) {
        std::int64_t* row = number.get() + y * w;
        std::fill(row, row + w, -1);
        for (std::size_t r = holes.first[y]; r < holes.first[y + 1]; ++r)
            for (std::uint32_t x = holes.runs[r].x0; x < holes.runs[r].x1; ++x)
                row[x] = static_cast<std::int64_t>(holes.base[r] + (x - holes.runs[r].x0));
    });
    constexpr std::int64_t kDirs[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    // Per hole pixel and direction: steps forward (j) and backward (k), 0 when not found.
    // Every entry is written by the run walk below.
    const auto steps = std::make_unique_for_overwrite<std::array<std::int32_t, 8>[]>(holes.pixels);
    const auto inside = [&](std::int64_t x, std::int64_t y) { return x >= 0 && y >= 0 && x < W && y < H; };
    const auto number_at = [&](std::int64_t x, std::int64_t y) { return number[static_cast<std::size_t>(y * W + x)]; };
    for_rows(h, [&](std::size_t row) {
        const auto y = static_cast<std::int64_t>(row);
        for (std::size_t r = holes.first[row]; r < holes.first[row + 1]; ++r)
            for (std::int64_t x = holes.runs[r].x0; x < holes.runs[r].x1; ++x)
                for (std::size_t d = 0; d < 4; ++d) {
                    const std::int64_t dx = kDirs[d][0], dy = kDirs[d][1];
                    const bool before = inside(x - dx, y - dy);
                    if (before && number_at(x - dx, y - dy) >= 0) continue;  // not the run's first pixel
                    std::int64_t length = 0;
                    while (inside(x + length * dx, y + length * dy) && number_at(x + length * dx, y + length * dy) >= 0)
                        ++length;
                    const bool after = inside(x + length * dx, y + length * dy);
                    for (std::int64_t i = 0; i < length; ++i) {
                        auto& s = steps[static_cast<std::size_t>(number_at(x + i * dx, y + i * dy))];
                        const std::int64_t j = length - i, k = i + 1;
                        s[2 * d] = after && j <= reach ? static_cast<std::int32_t>(j) : 0;
                        s[2 * d + 1] = before && k <= reach ? static_cast<std::int32_t>(k) : 0;
                    }
                }
    });
    const auto at = [&](std::int64_t x, std::int64_t y) { return &out[static_cast<std::size_t>(y * W + x) * 3]; };
    for_rows(h, [&](std::size_t row) {
        const auto y = static_cast<std::int64_t>(row);
        for (std::size_t r = holes.first[row]; r < holes.first[row + 1]; ++r)
            for (std::int64_t x = holes.runs[r].x0; x < holes.runs[r].x1; ++x) {
                const auto& s = steps[holes.base[r] + static_cast<std::size_t>(x - holes.runs[r].x0)];
                double sums[3] = {0, 0, 0}, weight = 0;
                for (std::size_t d = 0; d < 4; ++d) {
                    const std::int64_t dx = kDirs[d][0], dy = kDirs[d][1], j = s[2 * d], k = s[2 * d + 1];
                    const float* fwd = j ? at(x + j * dx, y + j * dy) : nullptr;
                    const float* bwd = k ? at(x - k * dx, y - k * dy) : nullptr;
                    if (fwd && bwd) {
                        const double jk = static_cast<double>(j + k), wgt = 1.0 / (jk * jk);
                        for (int c = 0; c < 3; ++c)
                            sums[c] += wgt * (static_cast<double>(j) / jk * bwd[c] + static_cast<double>(k) / jk * fwd[c]);
                        weight += wgt;
                    } else if (fwd || bwd) {
                        const double dist = static_cast<double>(fwd ? j : k), wgt = 0.25 / (dist * dist);
                        const float* end = fwd ? fwd : bwd;
                        for (int c = 0; c < 3; ++c) sums[c] += wgt * end[c];
                        weight += wgt;
                    }
                }
                if (weight > 0)
                    for (int c = 0; c < 3; ++c) out[static_cast<std::size_t>(y * W + x) * 3 + c] = static_cast<float>(sums[c] / weight);
            }
    });
    // Six in-place passes in row-major order: a pixel sees the left and upper neighbours of its
    // own pass and the right and lower ones of the pass before. So pass t of row y depends only on
    // pass t of row y - 1 and pass t - 1 of row y + 1, and the rows y = k - 2t of step k (one per
    // pass) neither read nor write each other: they are run side by side, pixel by pixel, which
    // overlaps their chains of dependent additions. The sums are the same as in the plain order.
    if (h < 3 || w < 3) return;
    std::vector<std::vector<std::uint32_t>> inner(h);  // the hole's columns of each row, not at the crop's edge
    for_rows(h - 2, [&](std::size_t i) {
        const std::size_t y = i + 1;
        for (std::size_t r = holes.first[y]; r < holes.first[y + 1]; ++r)
            for (std::size_t x = std::max<std::size_t>(holes.runs[r].x0, 1); x < std::min<std::size_t>(holes.runs[r].x1, w - 1); ++x)
                inner[y].push_back(static_cast<std::uint32_t>(x));
    });
    constexpr std::size_t kPasses = 6;
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(w * 3);
    struct Lane {
        float* row;
        const std::uint32_t* xs;
        std::size_t count;
    };
    for (std::size_t k = 0; k < (h - 2) + 2 * (kPasses - 1); ++k) {
        std::array<Lane, kPasses> lanes;
        std::size_t n = 0, longest = 0;
        for (std::size_t t = 0; t < kPasses && 2 * t <= k; ++t) {
            const std::size_t y = 1 + k - 2 * t;
            if (y + 1 >= h || inner[y].empty()) continue;
            lanes[n++] = {out.data() + y * w * 3, inner[y].data(), inner[y].size()};
            longest = std::max(longest, inner[y].size());
        }
        for (std::size_t i = 0; i < longest; ++i)
            for (std::size_t l = 0; l < n; ++l) {
                if (i >= lanes[l].count) continue;
                float* p = lanes[l].row + std::size_t{lanes[l].xs[i]} * 3;
                for (int c = 0; c < 3; ++c) p[c] = (p[c - 3] + p[c + 3] + p[c - stride] + p[c + stride]) / 4;
            }
    }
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

namespace {

float grain_sigma(float scale) { return std::max(0.8f * scale, 1.2f); }

}  // namespace

std::optional<GrainSample> grain_sample(std::span<const float> colour, std::span<const float> hard, std::size_t w,
                                        std::size_t h, std::int32_t seed, float scale) {
    if (w < kGrainSide || h < kGrainSide || hard.size() < w * h || colour.size() < w * h * 3) return std::nullopt;
    std::vector<float> green(w * h);
    for_rows(h, [&](std::size_t y) {
        for (std::size_t i = y * w; i < (y + 1) * w; ++i) green[i] = colour[i * 3 + 1];
    });
    const std::optional<GrainWindow> window = grain_window(green, hard, w, h, scale);
    if (!window) return std::nullopt;
    return grain_of_window(colour, w, *window, seed, scale);
}

// The windows are scored on the blurred green channel alone: the blur treats channels apart, so
// it is the green of the colour's blur, value for value.
std::optional<GrainWindow> grain_window(std::span<const float> green, std::span<const float> hard, std::size_t w,
                                        std::size_t h, float scale) {
    constexpr std::size_t side = kGrainSide, step = 24;
    if (w < side || h < side || hard.size() < w * h || green.size() < w * h) return std::nullopt;
    const float sigma = grain_sigma(scale);
    const ScratchPlane blurred_green = dense_gaussian_blur(green.first(w * h), w, h, sigma);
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
                    const double g = blurred_green[p];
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
    // The reach of the three box passes of the colour's blur.
    const float r = std::round((std::sqrt(4.0f * sigma * sigma + 1.0f) - 1.0f) * 0.5f);
    const std::size_t margin = 3 * (static_cast<std::size_t>(std::clamp(r, 1.0f, 1e6f)) + 1);
    GrainWindow g;
    g.x = best->first, g.y = best->second;
    g.x0 = g.x > margin ? g.x - margin : 0, g.x1 = std::min(w, g.x + side + margin);
    g.y0 = g.y > margin ? g.y - margin : 0, g.y1 = std::min(h, g.y + side + margin);
    return g;
}

// The colour's blur over the window's part of the crop only: cut to the window grown by the
// blur's reach, it has the crop's blur inside the window (to rounding).
GrainSample grain_of_window(std::span<const float> colour, std::size_t w, const GrainWindow& g, std::int32_t seed,
                            float scale) {
    constexpr std::size_t side = kGrainSide;
    const std::size_t ww = g.x1 - g.x0;
    std::vector<float> part((g.y1 - g.y0) * ww * 3);
    for (std::size_t y = g.y0; y < g.y1; ++y)
        std::copy_n(&colour[(y * w + g.x0) * 3], ww * 3, &part[(y - g.y0) * ww * 3]);
    const std::vector<float> blurred = refine::gaussian_blur(part, ww, g.y1 - g.y0, 3, grain_sigma(scale));
    GrainSample out{std::vector<float>(side * side * 3), seed};
    for (std::size_t i = 0; i < side; ++i)
        for (std::size_t j = 0; j < side; ++j)
            for (std::size_t c = 0; c < 3; ++c) {
                const std::size_t p = ((g.y + i) * w + g.x + j) * 3 + c;
                const std::size_t q = ((g.y + i - g.y0) * ww + g.x + j - g.x0) * 3 + c;
                out.grain[(i * side + j) * 3 + c] = std::clamp(colour[p] - blurred[q], -0.08f, 0.08f);
            }
    return out;
}

}  // namespace vantorel::ai::inpaint_fill
