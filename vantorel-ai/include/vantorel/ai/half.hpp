#pragma once

// The reduced route of AI denoise: area shrinking, edge-repeating box means and the guided
// transfer of full-size detail onto the upsampled model result. RGB buffers are interleaved
// R, G, B floats, row-major.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <tbb/parallel_for.h>

namespace vantorel::ai::half {

// The fixed settings of the guided detail transfer.
struct GuidedSettings {
    std::uint64_t radius = 2;
    float noise_gain = 30.0f;
    float min_factor = 0.5f;
    float max_factor = 4.0f;
};

// One target position sampled bilinearly between two source positions: (1 - f) x0 + f x1, at
// (i + 0.5) x source / target - 0.5 clamped to the source, x0 at most source - 2.
struct BilinearTap {
    std::uint32_t x0 = 0;
    std::uint32_t x1 = 0;
    float f = 0.0f;
};
std::vector<BilinearTap> bilinear_taps(std::uint32_t source_length, std::uint32_t target_length);

// A grid of `Channels` interleaved values sampled bilinearly over a target_width x
// target_height picture, one target row at a time: row(y, apply) calls apply(x, values) for each x.
template <std::size_t Channels>
class GridSampler {
public:
    GridSampler(std::span<const float> grid, std::uint32_t grid_width, std::uint32_t grid_height,
                std::uint32_t target_width, std::uint32_t target_height)
        : grid_(grid), grid_width_(grid_width), target_width_(target_width),
          columns_(bilinear_taps(grid_width, target_width)), rows_(bilinear_taps(grid_height, target_height)) {}

    template <typename Apply>
    void row(std::uint32_t y, Apply&& apply) const {
        const BilinearTap& ty = rows_[y];
        const float* r0 = grid_.data() + std::size_t{ty.x0} * grid_width_ * Channels;
        const float* r1 = grid_.data() + std::size_t{ty.x1} * grid_width_ * Channels;
        float v[Channels];
        for (std::uint32_t x = 0; x < target_width_; ++x) {
            const BilinearTap& tx = columns_[x];
            for (std::size_t c = 0; c < Channels; ++c) {
                const float top = (1 - tx.f) * r0[tx.x0 * Channels + c] + tx.f * r0[tx.x1 * Channels + c];
                const float bottom = (1 - tx.f) * r1[tx.x0 * Channels + c] + tx.f * r1[tx.x1 * Channels + c];
                v[c] = (1 - ty.f) * top + ty.f * bottom;
            }
            apply(x, v);
        }
    }

private:
    std::span<const float> grid_;
    std::uint32_t grid_width_;
    std::uint32_t target_width_;
    std::vector<BilinearTap> columns_;
    std::vector<BilinearTap> rows_;
};

// Every pixel of a target_width x target_height picture with the grid of `Channels` interleaved
// values sampled bilinearly at its place, rows in parallel: apply(pixel index, values).
template <std::size_t Channels, typename Apply>
void sample_over(std::span<const float> grid, std::uint32_t grid_width, std::uint32_t grid_height,
                 std::uint32_t target_width, std::uint32_t target_height, Apply&& apply) {
    const GridSampler<Channels> sampler(grid, grid_width, grid_height, target_width, target_height);
    tbb::parallel_for(std::uint32_t{0}, target_height, [&](std::uint32_t y) {
        const std::size_t row = std::size_t{y} * target_width;
        sampler.row(y, [&](std::uint32_t x, const float* v) { apply(row + x, v); });
    });
}

// The block [first, end) of `length` source positions that position i of `count` covers: at
// least one.
std::pair<std::uint64_t, std::uint64_t> block_span(std::uint64_t i, std::uint64_t length, std::uint64_t count);

// Each output pixel the mean of its block of source rows and columns (at least one of each).
std::vector<float> box_downscale(std::span<const float> rgb, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t small_width, std::uint32_t small_height);

// The separable (2r + 1)-box mean of a plane, indices clamped to the plane (edge samples repeat).
std::vector<float> box_blur(std::span<const float> plane, std::uint32_t width, std::uint32_t height,
                            std::uint64_t radius);

// The denoised small picture upsampled to full size with the full picture's residual detail put
// back where it stands out of the local noise (a guided filter of the residual on its own luma).
std::vector<float> guided_upsample(std::span<const float> full, std::uint32_t width, std::uint32_t height,
                                   std::span<const float> small, std::span<const float> denoised,
                                   std::uint32_t small_width, std::uint32_t small_height,
                                   const GuidedSettings& settings);

}  // namespace vantorel::ai::half
