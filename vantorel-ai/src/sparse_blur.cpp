#include "sparse_blur.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>


namespace vantorel::ai {

namespace {

constexpr std::size_t kBlock = 64;  // columns of a vertical pass task

// Columns [first, end) of a row that may hold non-zero values; end <= first for none.
struct Extent {
    std::size_t first = 0, end = 0;
};

// The first index in [i, end) whose value is not 0 (or end), skipping four zeros at a time.
std::size_t next_nonzero(const float* in, std::size_t i, std::size_t end) {
    while (i + 4 <= end) {
        std::uint64_t pair[2];
        std::memcpy(pair, in + i, sizeof pair);
        if ((pair[0] | pair[1]) != 0) break;  // a -0.0 too: the loop below steps over it
        i += 4;
    }
    while (i < end && in[i] == 0.0f) ++i;
    return i;
}

// The mean over [x - r, x + r] cut to the row, as refine's horizontal pass sums it: in double,
// adding the value entering and then dropping the one leaving, divided by the count. Non-zero
// values more than 2r apart never share a window: each cluster is summed on its own.
void horizontal(const float* in, float* out, std::size_t w, std::size_t r, Extent hint, Extent& written) {
    std::size_t a = hint.first, b = std::min(hint.end, w);
    while (a < b && in[a] == 0.0f) ++a;
    while (b > a && in[b - 1] == 0.0f) --b;
    written = {0, 0};
    if (a >= b) return;
    written.first = a > r ? a - r : 0;
    std::size_t first = a;
    while (first < b) {
        std::size_t last = first, next = first + 1;
        for (;; ++next) {
            next = next_nonzero(in, next, b);
            if (next >= b || next > last + 2 * r + 1) break;
            last = next;
        }
        std::size_t x = first > r ? first - r : 0;
        double sum = 0;
        if (x == 0)
            for (std::size_t i = 0; i < std::min(w, r); ++i) sum += in[i];
        const std::size_t end = std::min(w, last + r + 1);
        for (; x < end; ++x) {
            if (x + r < w) sum += in[x + r];
            if (x > r) sum -= in[x - r - 1];
            const std::size_t count = std::min(w - 1, x + r) - (x > r ? x - r : 0) + 1;
            out[x] = static_cast<float>(sum / static_cast<double>(count));
        }
        written.end = end;
        first = next;
    }
}

// The same down the columns [c0, c1) over rows that may hold non-zero values, as refine's
// vertical pass sums it (multiplied by the reciprocal of the count). Returns the rows written.
// N > 0 fixes the block's width at compile time, which lets the row loops be vectorised.
template <std::size_t N>
Extent vertical_block(const float* __restrict in, float* __restrict out, std::size_t w, std::size_t h, std::size_t r,
                      std::size_t c0, std::size_t c1, std::size_t y_first, std::size_t y_last) {
    const std::size_t n = N ? N : c1 - c0;
    std::array<double, kBlock> sums{};
    std::size_t y = y_first > r ? y_first - r : 0;
    if (y == 0)
        for (std::size_t i = 0; i < std::min(h, r); ++i) {
            const float* row = in + i * w + c0;
            for (std::size_t c = 0; c < n; ++c) sums[c] += row[c];
        }
    const std::size_t begin = y;
    for (; y < h; ++y) {
        if (y + r < h) {
            const float* row = in + (y + r) * w + c0;
            for (std::size_t c = 0; c < n; ++c) sums[c] += row[c];
        }
        if (y > r) {
            const float* row = in + (y - r - 1) * w + c0;
            for (std::size_t c = 0; c < n; ++c) sums[c] -= row[c];
        }
        if (y > y_last + r) break;
        const std::size_t count = std::min(h - 1, y + r) - (y > r ? y - r : 0) + 1;
        const double scale = 1.0 / static_cast<double>(count);
        float* target = out + y * w + c0;
        for (std::size_t c = 0; c < n; ++c) target[c] = static_cast<float>(sums[c] * scale);
    }
    return {begin, y};
}

Extent vertical(const float* in, float* out, std::size_t w, std::size_t h, std::size_t r, std::size_t c0,
                std::size_t c1, std::size_t y_first, std::size_t y_last) {
    return c1 - c0 == kBlock ? vertical_block<kBlock>(in, out, w, h, r, c0, c1, y_first, y_last)
                             : vertical_block<0>(in, out, w, h, r, c0, c1, y_first, y_last);
}

// refine's horizontal pass over N rows at once: N running sums, which overlap their chains of
// dependent additions.
template <std::size_t N>
void dense_rows(const float* in, float* out, std::size_t w, std::size_t r) {
    std::array<double, N> sums{};
    const std::size_t first = std::min(w, r);
    for (std::size_t i = 0; i < first; ++i)
        for (std::size_t n = 0; n < N; ++n) sums[n] += in[n * w + i];
    std::size_t count = first;
    for (std::size_t x = 0; x < w; ++x) {
        if (x + r < w) {
            for (std::size_t n = 0; n < N; ++n) sums[n] += in[n * w + x + r];
            ++count;
        }
        if (x > r) {
            for (std::size_t n = 0; n < N; ++n) sums[n] -= in[n * w + x - r - 1];
            --count;
        }
        const auto samples = static_cast<double>(count);
        for (std::size_t n = 0; n < N; ++n) out[n * w + x] = static_cast<float>(sums[n] / samples);
    }
}

std::size_t box_radius(float sigma) {
    const float rounded = std::round((std::sqrt(4.0f * sigma * sigma + 1.0f) - 1.0f) * 0.5f);
    return static_cast<std::size_t>(std::clamp(rounded, 1.0f, 1e9f));
}

// What both blurs share: the size check, the result and the rows pass's planes, a copy where sigma
// is too small to blur, and the box radius; `passes(result, across, r, blocks)` runs the box passes.
template <class Passes>
ScratchPlane box_blur(std::span<const float> plane, std::size_t w, std::size_t h, float sigma, Passes passes) {
    if (w == 0 || h == 0 || plane.size() != w * h) return {};
    ScratchPlane result(w * h), across(w * h);
    if (!(sigma >= 0.3f)) {
        std::copy(plane.begin(), plane.end(), result.data());
        return result;
    }
    passes(result, across, box_radius(sigma), (w + kBlock - 1) / kBlock);
    return result;
}

}  // namespace

ScratchPlane dense_gaussian_blur(std::span<const float> plane, std::size_t w, std::size_t h, float sigma) {
    return box_blur(plane, w, h, sigma, [&](ScratchPlane& result, ScratchPlane& across, std::size_t r, std::size_t blocks) {
        const float* in = plane.data();
        for (int pass = 0; pass < 3; ++pass) {
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, (h + 3) / 4, 2), [&](const tbb::blocked_range<std::size_t>& range) {
                for (std::size_t q = range.begin(); q < range.end(); ++q) {
                    const std::size_t y = 4 * q;
                    if (y + 4 <= h) dense_rows<4>(in + y * w, across.data() + y * w, w, r);
                    else
                        for (std::size_t row = y; row < h; ++row) dense_rows<1>(in + row * w, across.data() + row * w, w, r);
                }
            });
            tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t block) {
                const std::size_t c0 = block * kBlock, c1 = std::min(w, c0 + kBlock);
                vertical(across.data(), result.data(), w, h, r, c0, c1, 0, h - 1);
            });
            in = result.data();
        }
    });
}

ScratchPlane sparse_gaussian_blur(std::span<const float> plane, std::size_t w, std::size_t h, float sigma) {
    return box_blur(plane, w, h, sigma, [&](ScratchPlane& result, ScratchPlane& across, std::size_t r, std::size_t blocks) {
        // Both buffers are cleared once, in parallel (rows and column blocks), then only where a pass
        // wrote.
        std::vector<Extent> rows(h, Extent{0, w});  // columns of the pass's input that may be non-zero
        std::vector<Extent> across_rows(h, Extent{0, w});     // columns each row of `across` may hold values in
        std::vector<Extent> result_blocks(blocks, Extent{0, h});  // rows each column block of `result` may hold values in
        const float* in = plane.data();
        for (int pass = 0; pass < 3; ++pass) {
            // Rows: clear what the previous pass left in the buffer, then sum.
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, h, 8), [&](const tbb::blocked_range<std::size_t>& range) {
                for (std::size_t y = range.begin(); y < range.end(); ++y) {
                    float* row = across.data() + y * w;
                    if (across_rows[y].end > across_rows[y].first)
                        std::fill(row + across_rows[y].first, row + across_rows[y].end, 0.0f);
                    horizontal(in + y * w, row, w, r, rows[y], across_rows[y]);
                }
            });
            // Columns, in blocks, over the rows whose written columns reach the block.
            tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t block) {
                const std::size_t c0 = block * kBlock, c1 = std::min(w, c0 + kBlock);
                Extent& done = result_blocks[block];
                for (std::size_t y = done.first; y < done.end; ++y) std::fill_n(result.data() + y * w + c0, c1 - c0, 0.0f);
                // The first and last rows holding a non-zero value in the block's columns.
                const auto holds = [&](std::size_t y) {
                    const Extent e = across_rows[y];
                    if (!(e.first < c1 && e.end > c0 && e.end > e.first)) return false;
                    const float* row = across.data() + y * w;
                    return std::any_of(row + std::max(c0, e.first), row + std::min(c1, e.end), [](float v) { return v != 0.0f; });
                };
                std::size_t y_first = 0, y_last = h;
                while (y_first < h && !holds(y_first)) ++y_first;
                while (y_last > y_first && !holds(y_last - 1)) --y_last;
                done = y_first < h ? vertical(across.data(), result.data(), w, h, r, c0, c1, y_first, y_last - 1) : Extent{0, 0};
            });
            // The next pass reads the result: per row, the blocks that wrote it.
            for (std::size_t y = 0; y < h; ++y) {
                rows[y] = {w, 0};
                for (std::size_t block = 0; block < blocks; ++block)
                    if (result_blocks[block].first <= y && y < result_blocks[block].end)
                        rows[y].first = std::min(rows[y].first, block * kBlock),
                        rows[y].end = std::max(rows[y].end, std::min(w, (block + 1) * kBlock));
            }
            // The next rows pass reads this result before the next columns pass overwrites it.
            in = result.data();
        }
    });
}

}  // namespace vantorel::ai
