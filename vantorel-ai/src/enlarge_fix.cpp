/*
 * Corrects an enlarged picture in place against the small one it came from. fix_enlarged first
 * measures how far each source pixel is from its block's mean, then a single sweep adds that
 * difference, turns the rows to linear light and averages them on a coarse grid. The ratio of the
 * source's grid to that one is spread over the picture as a gain, and the last pass returns to
 * sRGB. The order matters because the same buffer holds sRGB before the sweep and linear light
 * after it.
 */
#include "vantorel/ai/enlarge_fix.hpp"

#include <algorithm>
#include <cmath>

#include <tbb/parallel_for.h>

#include "vantorel/ai/half.hpp"
#include "vantorel/ai/results.hpp"
#include "scratch_plane.hpp"
#include "srgb_tables.hpp"

namespace vantorel::ai::enlarge_fix {

namespace {

// A difference of this size is halved, 0.006 to 0.003, while one of 0.06 keeps about 0.055.
constexpr float kShrink = 0.006f;
// Keeps the ratio finite in black cells: 0 against 0 gives exactly 1.
constexpr float kRatioEpsilon = 0.0004f;

constexpr std::size_t kRgb = 3;

// The sRGB curves (sign kept) sampled at 65,537 points of [0, 1] and interpolated linearly, within
// 1e-6 of the curves (a tenth of a 16-bit step); magnitudes above 1 take the curves themselves.
class Curve {
public:
    // The extra sample repeats the last one, since an input of exactly 1 lands on index 65,536 and
    // the interpolation also reads the one after it.
    explicit Curve(float (*exact)(float)) : exact_(exact), samples_(kSteps + 2) {
        for (std::size_t i = 0; i <= kSteps; ++i) samples_[i] = exact(static_cast<float>(i) / kSteps);
        samples_[kSteps + 1] = samples_[kSteps];
    }
    float operator()(float v) const {
        const float a = std::fabs(v);
        // Written as a negation so that NaN also goes to the exact curve and is never cast to an
        // index.
        if (!(a <= 1.0f)) return exact_(v);
        const float x = a * kSteps;
        const auto i = static_cast<std::size_t>(x);
        const float f = x - static_cast<float>(i);
        return std::copysign(samples_[i] + (samples_[i + 1] - samples_[i]) * f, v);
    }

private:
    static constexpr std::size_t kSteps = 65536;
    float (*exact_)(float);
    std::vector<float> samples_;
};

const Curve& decode() {
    static const Curve curve(results::srgb_decode_signed);
    return curve;
}

}  // namespace

// Asks for an eighth of the longer side, held to 6..320, and never scales up. 4000 x 3000 asks for
// 500, is held to 320 and gives 320 x 240; 4 x 4 stays 4 x 4. A zero side still gives one cell.
std::pair<std::uint32_t, std::uint32_t> grid_size(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t longest = std::max({width, height, 1u});
    const float t = std::clamp(std::round(0.125f * static_cast<float>(longest)), 6.0f, 320.0f);
    const float scale = std::min(t / static_cast<float>(longest), 1.0f);
    const auto side = [&](std::uint32_t s) {
        return std::max<std::uint32_t>(static_cast<std::uint32_t>(std::round(static_cast<float>(s) * scale)), 1);
    };
    return {side(width), side(height)};
}

namespace {

// linear_grid, with finish_row(y) called on each picture row just before it is read (on the
// thread that reads it), so that a pass making the rows can run inside the same sweep.
template <typename ToLinear, typename FinishRow>
std::vector<float> linear_grid_after(std::span<const float> pixels, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t grid_width, std::uint32_t grid_height, const ToLinear& to_linear,
                                     const FinishRow& finish_row) {
    const std::size_t cells = std::size_t{grid_width} * grid_height;
    std::vector<float> mean(cells * 3, 0.0f);
    if (width == 0 || height == 0 || cells == 0) return mean;
    // Grid rows in parallel: each takes the picture rows that fall in it.
    tbb::parallel_for(std::uint32_t{0}, grid_height, [&](std::uint32_t gy) {
        std::vector<double> sum(std::size_t{grid_width} * 3, 0.0);
        std::vector<std::uint64_t> count(grid_width, 0);
        // Rounds up to the first row belonging to gy. With 10 rows and 4 grid rows, gy = 1 takes
        // rows 3 and 4, as 5 * 4 / 10 is already 2. Each picture row falls to exactly one task, so
        // finish_row can write its row without a lock.
        const std::uint64_t first = (std::uint64_t{gy} * height + grid_height - 1) / grid_height;
        double* sums = sum.data();
        for (std::uint64_t y = first; y < height && y * grid_height / height == gy; ++y) {
            finish_row(static_cast<std::uint32_t>(y));
            const float* row = pixels.data() + y * width * 4;
            for (std::uint64_t x = 0; x < width; ++x) {
                const std::uint64_t gx = x * grid_width / width;
                for (std::size_t c = 0; c < 3; ++c) sums[gx * 3 + c] += to_linear(row[x * 4 + c]);
                ++count[gx];
            }
        }
        for (std::uint32_t gx = 0; gx < grid_width; ++gx)
            for (std::size_t c = 0; c < 3; ++c)
                mean[(std::size_t{gy} * grid_width + gx) * 3 + c] =
                    static_cast<float>(sum[gx * 3 + c] / static_cast<double>(std::max<std::uint64_t>(count[gx], 1)));
    });
    // The 3 x 3 average goes to a second buffer so that no cell reads a neighbour already
    // averaged. Border cells divide by the neighbours they have, such as 4 in a corner.
    std::vector<float> out(cells * 3);
    for (std::int64_t gy = 0; gy < grid_height; ++gy)
        for (std::int64_t gx = 0; gx < grid_width; ++gx) {
            float s[3] = {0, 0, 0};
            int n = 0;
            for (std::int64_t ny = std::max<std::int64_t>(gy - 1, 0); ny <= std::min<std::int64_t>(gy + 1, grid_height - 1); ++ny)
                for (std::int64_t nx = std::max<std::int64_t>(gx - 1, 0); nx <= std::min<std::int64_t>(gx + 1, grid_width - 1); ++nx) {
                    for (std::size_t c = 0; c < 3; ++c) s[c] += mean[static_cast<std::size_t>(ny * grid_width + nx) * 3 + c];
                    ++n;
                }
            for (std::size_t c = 0; c < 3; ++c)
                out[static_cast<std::size_t>(gy * grid_width + gx) * 3 + c] = s[c] / static_cast<float>(n);
        }
    return out;
}

}  // namespace

std::vector<float> linear_grid(std::span<const float> pixels, std::uint32_t width, std::uint32_t height,
                               std::uint32_t grid_width, std::uint32_t grid_height) {
    return linear_grid_after(pixels, width, height, grid_width, grid_height, decode(), [](std::uint32_t) {});
}

// Both pictures hold four floats per pixel; the fourth is left as it was.
void fix_enlarged(std::span<const float> source, std::uint32_t width, std::uint32_t height, std::span<float> enlarged,
                  std::uint32_t enlarged_width, std::uint32_t enlarged_height) {
    const std::uint32_t w = width, h = height, big_w = enlarged_width, big_h = enlarged_height;
    if (w == 0 || h == 0 || big_w == 0 || big_h == 0) return;

    // Back-projection: the shrunk difference of each source pixel from its block's mean.
    ScratchPlane residual(std::size_t{w} * h * 3);
    float* big = enlarged.data();
    const float* small = source.data();
    float* shrunk = residual.data();
    tbb::parallel_for(std::uint32_t{0}, h, [&](std::uint32_t y) {
        const auto [y0, y1] = half::block_span(y, big_h, h);
        for (std::uint32_t x = 0; x < w; ++x) {
            const auto [x0, x1] = half::block_span(x, big_w, w);
            double s[3] = {0, 0, 0};
            for (std::uint64_t by = y0; by < y1; ++by)
                for (std::uint64_t bx = x0; bx < x1; ++bx)
                    for (std::size_t c = 0; c < 3; ++c) s[c] += big[(by * big_w + bx) * 4 + c];
            const double n = static_cast<double>((y1 - y0) * (x1 - x0));
            for (std::size_t c = 0; c < 3; ++c) {
                const float d = small[(std::size_t{y} * w + x) * 4 + c] - static_cast<float>(s[c] / n);
                // The sign survives because only one factor is made absolute, and kShrink keeps
                // the divisor above zero when d is 0.
                shrunk[(std::size_t{y} * w + x) * 3 + c] = d * std::fabs(d) / (std::fabs(d) + kShrink);
            }
        }
    });
    // Colour match of slow drift in linear light. One sweep adds the residual, leaves each row in
    // linear light and sums the grid of the enlarged picture while the row is in cache; the
    // values then lie in [0, 1], where the small tables of srgb_tables serve (within 1e-6).
    const auto [gw, gh] = grid_size(w, h);
    const std::vector<float> want = linear_grid(source, w, h, gw, gh);
    const half::GridSampler<kRgb> spread(residual, w, h, big_w, big_h);
    const auto as_is = [](float v) { return v; };
    // The sweep reads the memory its callback writes, so each row is already linear when summed.
    // The residual must be complete by now, as its block means need the untouched sRGB values.
    std::vector<float> ratio = linear_grid_after(enlarged, big_w, big_h, gw, gh, as_is, [&](std::uint32_t y) {
        float* row = big + std::size_t{y} * big_w * 4;
        spread.row(y, [&](std::uint32_t x, const float* v) {
            for (std::size_t c = 0; c < 3; ++c)
                row[x * 4 + c] = srgb_tables::decode(std::clamp(row[x * 4 + c] + v[c], 0.0f, 1.0f));
        });
    });
    residual = {};
    // From here on ratio holds the gain instead of the means. A wanted 0.02 against 0.01 gives
    // 0.0204 / 0.0104, about 1.96; the limits keep a cell's gain within a factor of two either
    // way.
    for (std::size_t i = 0; i < ratio.size(); ++i)
        ratio[i] = std::clamp((want[i] + kRatioEpsilon) / (ratio[i] + kRatioEpsilon), 0.5f, 2.0f);
    half::sample_over<kRgb>(ratio, gw, gh, big_w, big_h, [&](std::size_t i, const float* v) {
        for (std::size_t c = 0; c < 3; ++c) {
            float& e = big[i * 4 + c];
            const float lifted = e * v[c];
            e = lifted >= 1.0f ? 1.0f : srgb_tables::encode(lifted);
        }
    });
}

}  // namespace vantorel::ai::enlarge_fix
