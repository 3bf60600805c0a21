/*
 * Resizes and smooths float images, and brings a small denoised image back to full size while
 * keeping strong detail. guided_upsample enlarges the denoised image, takes what the full image
 * has beyond it as detail, and runs a guided filter over that detail, so that structure stronger
 * than the estimated noise stays and the rest is averaged out. The noise estimate comes from what
 * denoising removed at the small size. The filter's means come from box, a row pass followed by a
 * column pass, and the enlargement reads through the taps of bilinear_taps.
 */
#include "vantorel/ai/half.hpp"

#include <algorithm>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace vantorel::ai::half {

namespace {

// Output rows per parallel task. Each task also computes its halo rows, so smaller bands repeat
// more work and larger ones need more memory at a time.
constexpr std::uint32_t kBandRows = 64;

// Row pass of the box mean of `rows` rows starting at `plane`, into `out`.
void box_rows(const float* plane, float* out, std::uint32_t width, std::size_t rows, std::int64_t radius) {
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    const std::int64_t last = static_cast<std::int64_t>(width) - 1;
    tbb::parallel_for(std::size_t{0}, rows, [&](std::size_t y) {
        const float* row = plane + y * width;
        float* dst = out + y * width;
        // A running sum makes the cost independent of the radius. It is kept in double because
        // rounding errors of the many additions and subtractions would otherwise build up along
        // the row.
        double sum = 0.0;
        for (std::int64_t k = -radius; k <= radius; ++k) sum += row[std::clamp<std::int64_t>(k, 0, last)];
        for (std::int64_t x = 0; x <= last; ++x) {
            dst[x] = static_cast<float>(sum) * scale;
            // Moves the window one pixel on; clamped indexes repeat the edge pixels. With radius 1
            // and the row 3, 6, 9 the sum starts at 3 + 3 + 6 = 12, then becomes 18 and 24, which
            // gives the means 4, 6 and 8.
            sum += row[std::min(x + radius + 1, last)] - row[std::clamp<std::int64_t>(x - radius, 0, last)];
        }
    });
}

// Column pass over `rows` rows, down every column at once.
void box_columns(const float* plane, float* out, std::uint32_t width, std::size_t rows, std::int64_t radius) {
    const float scale = 1.0f / static_cast<float>(2 * radius + 1);
    const std::int64_t last = static_cast<std::int64_t>(rows) - 1;
    // One running sum per column lets the pass walk memory row by row instead of jumping down each
    // column.
    std::vector<double> sum(width, 0.0);
    for (std::int64_t k = -radius; k <= radius; ++k) {
        const float* row = plane + std::clamp<std::int64_t>(k, 0, last) * width;
        for (std::uint32_t x = 0; x < width; ++x) sum[x] += row[x];
    }
    for (std::int64_t y = 0; y <= last; ++y) {
        float* dst = out + y * width;
        const float* add = plane + std::min(y + radius + 1, last) * width;
        // The row leaving the window lies above y and has already been passed, so out must be a
        // separate buffer: filtering in place would subtract filtered values.
        const float* drop = plane + std::clamp<std::int64_t>(y - radius, 0, last) * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            dst[x] = static_cast<float>(sum[x]) * scale;
            sum[x] += add[x] - drop[x];
        }
    }
}

std::vector<float> box(std::span<const float> plane, std::uint32_t width, std::size_t rows, std::uint64_t radius) {
    std::vector<float> across(plane.size()), out(plane.size());
    if (plane.empty()) return out;
    // The mean over a square splits into a row mean followed by a column mean, so two cheap passes
    // give the full (2 * radius + 1) squared window.
    box_rows(plane.data(), across.data(), width, rows, static_cast<std::int64_t>(radius));
    box_columns(across.data(), out.data(), width, rows, static_cast<std::int64_t>(radius));
    return out;
}

float sample(std::span<const float> plane, std::uint32_t width, std::size_t channels, std::size_t c,
             const BilinearTap& tx, const BilinearTap& ty) {
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return plane[(std::size_t{y} * width + x) * channels + c]; };
    return (1.0f - tx.f) * (1.0f - ty.f) * at(tx.x0, ty.x0) + tx.f * (1.0f - ty.f) * at(tx.x1, ty.x0) +
           (1.0f - tx.f) * ty.f * at(tx.x0, ty.x1) + tx.f * ty.f * at(tx.x1, ty.x1);
}

}  // namespace

std::pair<std::uint64_t, std::uint64_t> block_span(std::uint64_t i, std::uint64_t length, std::uint64_t count) {
    // Splits length into count blocks without gaps: 10 into 4 gives 0..2, 2..5, 5..7 and 7..10.
    // When count exceeds length, blocks repeat rather than turn out empty: 2 into 4 gives 0..1,
    // 0..1, 1..2, 1..2. Needs a count above zero and i below count.
    const std::uint64_t first = i * length / count;
    return {first, std::min(length, std::max((i + 1) * length / count, first + 1))};
}

std::vector<BilinearTap> bilinear_taps(std::uint32_t source_length, std::uint32_t target_length) {
    std::vector<BilinearTap> taps(target_length);
    if (source_length == 0) return taps;
    const float ratio = static_cast<float>(source_length) / static_cast<float>(target_length);
    const float last = static_cast<float>(source_length - 1);
    for (std::uint32_t i = 0; i < target_length; ++i) {
        // Aligns pixel centres of both sizes. From 4 to 8 pixels the ratio is 0.5, so target 1
        // reads position 0.25, and target 0, at -0.25, is clamped to 0.
        const float u = std::clamp((static_cast<float>(i) + 0.5f) * ratio - 0.5f, 0.0f, last);
        BilinearTap& t = taps[i];
        // Holding x0 one below the last index keeps x1 a real neighbour. In the same example
        // target 7 is clamped to position 3 and becomes x0 = 2, x1 = 3, f = 1.
        t.x0 = source_length < 2 ? 0 : std::min(static_cast<std::uint32_t>(u), source_length - 2);
        t.x1 = std::min(source_length - 1, t.x0 + 1);
        t.f = source_length == 1 ? 0.0f : u - static_cast<float>(t.x0);
    }
    return taps;
}

std::vector<float> box_downscale(std::span<const float> rgb, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t small_width, std::uint32_t small_height) {
    std::vector<float> out(std::size_t{small_width} * small_height * 3);
    // Input shorter than its stated size yields an all-zero image of the requested size, not an
    // error.
    if (width == 0 || height == 0 || rgb.size() < std::size_t{width} * height * 3) return out;
    tbb::parallel_for(std::uint32_t{0}, small_height, [&](std::uint32_t y) {
        const auto [y0, y1] = block_span(y, height, small_height);
        for (std::uint32_t x = 0; x < small_width; ++x) {
            const auto [x0, x1] = block_span(x, width, small_width);
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (std::uint64_t sy = y0; sy < y1; ++sy)
                for (std::uint64_t sx = x0; sx < x1; ++sx)
                    for (int c = 0; c < 3; ++c) sum[c] += rgb[(sy * width + sx) * 3 + c];
            // block_span returns at least one pixel in each direction for a non-empty source, so
            // the area is not zero.
            const float scale = 1.0f / static_cast<float>((x1 - x0) * (y1 - y0));
            for (int c = 0; c < 3; ++c) out[(std::size_t{y} * small_width + x) * 3 + c] = sum[c] * scale;
        }
    });
    return out;
}

std::vector<float> box_blur(std::span<const float> plane, std::uint32_t width, std::uint32_t height,
                            std::uint64_t radius) {
    // A plane that doesn't match its stated size comes back as zeros of the same length.
    if (width == 0 || height == 0 || plane.size() != std::size_t{width} * height) return std::vector<float>(plane.size());
    return box(plane, width, height, radius);
}

std::vector<float> guided_upsample(std::span<const float> full, std::uint32_t width, std::uint32_t height,
                                   std::span<const float> small, std::span<const float> denoised,
                                   std::uint32_t small_width, std::uint32_t small_height,
                                   const GuidedSettings& settings) {
    const std::size_t small_count = std::size_t{small_width} * small_height;
    std::vector<float> out(std::size_t{width} * height * 3);
    // Missing or short input gives a black image of full size; the caller gets no other sign of
    // it.
    if (out.empty() || small_count == 0 || full.size() < out.size() || small.size() < small_count * 3 ||
        denoised.size() < small_count * 3)
        return out;

    // Mean square over the channels of what denoising removed at each small pixel. The 7 x 7 mean
    // that follows turns these scattered values into a local noise variance.
    std::vector<float> noise(small_count);
    for (std::size_t i = 0; i < small_count; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < 3; ++c) {
            const float d = small[i * 3 + c] - denoised[i * 3 + c];
            sum += d * d;
        }
        noise[i] = sum / 3.0f;
    }
    noise = box_blur(noise, small_width, small_height, 3);

    // Full pixels per small pixel, 4 at half width and height. Averaging that many pixels with
    // independent noise divides the variance by the same number, so multiplying by it estimates
    // the variance at full size.
    const float area = (static_cast<float>(width) / static_cast<float>(small_width)) *
                       (static_cast<float>(height) / static_cast<float>(small_height));
    const std::vector<BilinearTap> columns = bilinear_taps(small_width, width);
    const std::vector<BilinearTap> rows = bilinear_taps(small_height, height);
    const std::uint64_t radius = settings.radius;
    // The filter averages twice in a row, first the products and then a and b, so an output row
    // depends on rows up to twice the radius away. Without that margin, seams would show between
    // bands. With radius 8 in a tall image, the band of rows 64..128 reads rows 48..144.
    const std::uint32_t halo = static_cast<std::uint32_t>(std::min<std::uint64_t>(2 * radius, height));

    const std::uint32_t bands = (height + kBandRows - 1) / kBandRows;
    tbb::parallel_for(std::uint32_t{0}, bands, [&](std::uint32_t band) {
        const std::uint32_t y0 = band * kBandRows;
        const std::uint32_t y1 = std::min(height, y0 + kBandRows);
        // Tested before subtracting because the values are unsigned and would wrap in the first
        // bands.
        const std::uint32_t top = y0 > halo ? y0 - halo : 0;
        const std::uint32_t bottom = std::min(height, y1 + halo);
        const std::size_t n = std::size_t{bottom - top} * width;
        std::vector<float> up(n * 3), d(n * 3), guide(n), guide2(n), eps(n);
        for (std::uint32_t y = top; y < bottom; ++y) {
            const BilinearTap& ty = rows[y];
            for (std::uint32_t x = 0; x < width; ++x) {
                const BilinearTap& tx = columns[x];
                const std::size_t i = std::size_t{y - top} * width + x;
                const std::size_t src = (std::size_t{y} * width + x) * 3;
                for (std::size_t c = 0; c < 3; ++c) {
                    up[i * 3 + c] = sample(denoised, small_width, 3, c, tx, ty);
                    d[i * 3 + c] = full[src + c] - up[i * 3 + c];
                }
                // The guide is the brightness of the detail, not of the image, so one guide steers
                // all three channels and keeps their edges together.
                const float g = 0.3f * d[i * 3] + 0.59f * d[i * 3 + 1] + 0.11f * d[i * 3 + 2];
                guide[i] = g;
                guide2[i] = g * g;
                const float variance = sample(noise, small_width, 1, 0, tx, ty) * area;
                const float s = std::sqrt(std::max(variance, 0.0f));
                // The threshold between noise and detail: it grows with the local noise variance,
                // by a factor that itself rises with the noise level within the set limits. The
                // small constant keeps the division below defined where the image is flat and
                // noiseless.
                eps[i] = 0.45f * std::clamp(settings.noise_gain * s, settings.min_factor, settings.max_factor) *
                             variance + 0.000001f;
            }
        }
        const std::size_t band_rows = bottom - top;
        const std::vector<float> mean_i = box(guide, width, band_rows, radius);
        const std::vector<float> mean_ii = box(guide2, width, band_rows, radius);
        std::vector<float> p(n), ip(n), a(n), b(n);
        for (std::size_t c = 0; c < 3; ++c) {
            for (std::size_t i = 0; i < n; ++i) {
                p[i] = d[i * 3 + c];
                ip[i] = guide[i] * p[i];
            }
            const std::vector<float> mean_p = box(p, width, band_rows, radius);
            const std::vector<float> mean_ip = box(ip, width, band_rows, radius);
            for (std::size_t i = 0; i < n; ++i) {
                // Covariance of guide and channel over the guide's variance plus eps. Where the
                // detail varies far more than eps, the slope is kept and the detail passes
                // through; where it varies less, a falls towards 0 and b towards the local mean.
                a[i] = (mean_ip[i] - mean_i[i] * mean_p[i]) / (mean_ii[i] - mean_i[i] * mean_i[i] + eps[i]);
                b[i] = mean_p[i] - a[i] * mean_i[i];
            }
            const std::vector<float> mean_a = box(a, width, band_rows, radius);
            const std::vector<float> mean_b = box(b, width, band_rows, radius);
            // Writes the band's own rows and leaves the halo to its neighbours, so tasks running
            // at once don't touch the same output.
            for (std::uint32_t y = y0; y < y1; ++y)
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::size_t i = std::size_t{y - top} * width + x;
                    out[(std::size_t{y} * width + x) * 3 + c] = up[i * 3 + c] + mean_a[i] * guide[i] + mean_b[i];
                }
        }
    });
    return out;
}

}  // namespace vantorel::ai::half
