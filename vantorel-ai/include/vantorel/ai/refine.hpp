#pragma once

// Float planes (row-major, `channels` values per pixel interleaved) and the edge-aware refinement
// of model masks. Every function returns a new plane and leaves its input unchanged; a plane whose
// length is not width x height x channels, or that has no pixels, gives an empty result.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vantorel/ai/planes.hpp"

namespace vantorel::ai::refine {

// S(x; e0, e1) = t^2 (3 - 2t), t = (x - e0) / (e1 - e0) clamped to [0, 1].
float smoothstep(float x, float edge0, float edge1);

// The mean over a (2r + 1)^2 window of the samples that exist (nothing mirrored or padded), by
// running sums in 64-bit floats: the same cost for every radius. Radius 0 copies.
std::vector<float> box_blur(std::span<const float> plane, std::size_t width, std::size_t height, std::size_t channels,
                            unsigned radius);

// Three box passes of radius r with r (r + 1) = sigma^2 (r at least 1); sigma below 0.3 copies.
std::vector<float> gaussian_blur(std::span<const float> plane, std::size_t width, std::size_t height,
                                 std::size_t channels, float sigma);

struct Tap {
    std::size_t index;
    float weight;

    bool operator==(const Tap&) const = default;
};

// For each target position its source samples: the area average when shrinking, linear
// interpolation between pixel centres (always two taps) when enlarging or keeping the length.
std::vector<std::vector<Tap>> resample_weights(std::size_t source_length, std::size_t target_length);

// Separable resampling with the weights above, rows first; the same size copies.
std::vector<float> resize_plane(std::span<const float> plane, std::size_t width, std::size_t height,
                                std::size_t channels, std::size_t target_width, std::size_t target_height);

// 3 x size x size planar values of an interleaved RGB plane resampled to size x size (aspect not
// kept), normalised with the ImageNet means (0.485, 0.456, 0.406) and deviations (0.229, 0.224, 0.225).
std::vector<float> imagenet_planes(std::span<const float> rgb, std::size_t width, std::size_t height, std::size_t size);

// Per-channel normalisation (value - mean) / deviation of red, green and blue.
struct ChannelNorm {
    std::array<float, 3> mean;
    std::array<float, 3> deviation;
};

// 3 x rows x cols planar values of 8-bit RGBA pixels (byte / 255) sampled at the nearest pixel (row
// min(height - 1, r x height / rows), likewise for columns; aspect not kept), normalised per channel.
std::vector<float> nearest_planes(std::span<const std::uint8_t> rgba, std::size_t width, std::size_t height,
                                  std::size_t cols, std::size_t rows, const ChannelNorm& norm);

// The same normalised with the ImageNet means and deviations above.
std::vector<float> nearest_imagenet_planes(std::span<const std::uint8_t> rgba, std::size_t width, std::size_t height,
                                           std::size_t cols, std::size_t rows);

// Bytes trunc(clamp(v, 0, 1) x 255 + 0.5); NaN gives 0.
GrayMask to_gray_mask(std::span<const float> mask, std::size_t width, std::size_t height);

// The reduced grid a guided filter of this radius is solved on.
struct GuidedFilterSize {
    unsigned step = 1;
    std::size_t width = 0;
    std::size_t height = 0;
    unsigned radius = 1;

    bool operator==(const GuidedFilterSize&) const = default;
};

// Step floor(radius / 2) limited to 1..largest_step; the guide's size and the radius divided by
// it, rounded, each at least 1.
GuidedFilterSize guided_filter_size(std::size_t width, std::size_t height, float radius, unsigned largest_step);

// A colour-guided fast guided filter (He and Sun): the linear coefficients of the mask against the
// guide's colours are solved on the reduced grid, smoothed, enlarged and applied at full size. The
// mask has the guide's size; the result is clamped to [0, 1] (NaN gives 0).
std::vector<float> guided_filter(const RgbFloatImage& guide, std::span<const float> mask, float radius,
                                 float epsilon, unsigned largest_step);

// A model's mask fitted to the guide's edges at the guide's size: resampled and clamped, a wide
// guided pass (radius L / 38) with a contrast curve, then a narrow one (radius L / 200, at least 2).
std::vector<float> refine_matte(const RgbFloatImage& guide, std::span<const float> mask, std::size_t mask_width,
                                std::size_t mask_height);

// Grows the sky mask (at the guide's size) into nearby pixels of the local sky colour, gated by
// the distance plane (0 near, 1 far) when given, and cuts out details darker than their
// surroundings and than the sky. A mask with less than a trace of sky is left as it is.
void refine_sky(const RgbFloatImage& guide, std::vector<float>& mask, std::optional<std::span<const float>> depth);

}  // namespace vantorel::ai::refine
