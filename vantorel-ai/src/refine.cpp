/*
 * Refines soft masks against the picture they belong to and prepares pictures as normalised
 * planes. Float images are row-major with interleaved channels, and holds checks their size before
 * use; a mismatch gives an empty result, or an unchanged mask in refine_sky. box_blur and
 * resize_plane do the groundwork: gaussian_blur repeats the first, and guided_filter uses both on
 * a reduced grid. refine_matte chains two guided filters with contrast curves, while refine_sky
 * works from local colour averages. Parallel tasks go through for_rows, and each writes its own
 * part of the output, so no locking is needed.
 */
#include "vantorel/ai/refine.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace vantorel::ai::refine {

namespace {

// Asks for nonzero sides and an exact value count, so code past this check can index every row and
// divide by the sides. A span with spare values at its end is refused as well.
bool holds(std::span<const float> plane, std::size_t width, std::size_t height, std::size_t channels) {
    return width > 0 && height > 0 && channels > 0 && plane.size() == width * height * channels;
}

// Calls of body may overlap in time and come in no fixed order, so each may write only what
// belongs to its own y. Callers also pass column blocks and bands here, not just picture rows.
void for_rows(std::size_t rows, const auto& body) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows), [&](const tbb::blocked_range<std::size_t>& range) {
        for (std::size_t y = range.begin(); y != range.end(); ++y) body(y);
    });
}

// One row, all channels at once; CHANNELS > 0 fixes the count at compile time, 0 takes `channels`.
template <std::size_t CHANNELS>
void horizontal_box(const float* in, float* out, std::size_t width, std::size_t channels, std::size_t r) {
    const std::size_t n = CHANNELS ? CHANNELS : channels;
    // Fixed counts keep their sums in registers.
    std::conditional_t<CHANNELS != 0, std::array<double, CHANNELS ? CHANNELS : 1>, std::vector<double>> sums{};
    // The vector starts out empty, unlike the array, so a run-time channel count needs its zeros
    // before a sum is touched.
    if constexpr (CHANNELS == 0) sums.assign(n, 0.0);
    // The sums start with the first r samples; each x then takes in x + r and drops x - r - 1, so
    // the cost per sample does not grow with r. The window is cut at the ends and count follows
    // it: width 5 with r = 1 gives counts 2, 3, 3, 3, 2. If r >= width, the sums hold the whole
    // row from the start and stay as they are.
    std::size_t count = std::min(width, r);
    for (std::size_t x = 0; x < count; ++x)
        for (std::size_t c = 0; c < n; ++c) sums[c] += in[x * n + c];
    for (std::size_t x = 0; x < width; ++x) {
        if (x + r < width) {
            const float* add = in + (x + r) * n;
            for (std::size_t c = 0; c < n; ++c) sums[c] += add[c];
            ++count;
        }
        if (x > r) {
            // Reads a sample whose position in out is already written, so in and out must not
            // overlap.
            const float* remove = in + (x - r - 1) * n;
            for (std::size_t c = 0; c < n; ++c) sums[c] -= remove[c];
            --count;
        }
        auto samples = static_cast<double>(count);
        for (std::size_t c = 0; c < n; ++c) out[x * n + c] = static_cast<float>(sums[c] / samples);
    }
}

void horizontal_box_row(const float* in, float* out, std::size_t width, std::size_t channels, std::size_t r) {
    switch (channels) {
        case 1: return horizontal_box<1>(in, out, width, 1, r);
        case 3: return horizontal_box<3>(in, out, width, 3, r);
        case 4: return horizontal_box<4>(in, out, width, 4, r);
        // The stack guided_filter blurs has 13 channels. If kStack changes, this case has to
        // follow, or the blur falls back to the default with its sums in a vector.
        case 13: return horizontal_box<13>(in, out, width, 13, r);
        default: return horizontal_box<0>(in, out, width, channels, r);
    }
}

// Values of a row the vertical pass keeps accumulators for at once.
constexpr std::size_t kColumnBlock = 256;

// The vertical pass in place over columns [first, first + n) of every row. Rows still to be
// subtracted are kept in `ring` (ring_rows rows of n values) before they are overwritten. A block
// of kColumnBlock values has its count fixed at compile time (BLOCK), which lets the compiler
// vectorise the row loops.
template <std::size_t BLOCK>
void vertical_box(float* plane, std::size_t row_values, std::size_t height, std::size_t r, std::size_t first,
                  std::size_t values, float* ring, std::size_t ring_rows) {
    const std::size_t n = BLOCK ? BLOCK : values;
    // Room for kColumnBlock sums, so values must not exceed that when BLOCK is 0.
    std::array<double, kColumnBlock> sums{};
    // Saves row y in its ring slot while adding it, because the plane will hold a blurred value
    // there by the time the row is subtracted.
    auto add = [&](std::size_t y) {
        const float* row = plane + y * row_values + first;
        float* kept = ring + (y % ring_rows) * n;
        for (std::size_t i = 0; i < n; ++i) {
            kept[i] = row[i];
            sums[i] += row[i];
        }
    };
    std::size_t count = std::min(height, r);
    for (std::size_t y = 0; y < count; ++y) add(y);
    for (std::size_t y = 0; y < height; ++y) {
        if (y + r < height) {
            // Rows from y on are still unblurred at this point, which is what lets the pass work
            // in place.
            add(y + r);
            ++count;
        }
        if (y > r) {
            // Row y + r is stored before row y - r - 1 is taken out, so the ring needs 2r + 2
            // slots. With r = 1 and y = 2, row 3 goes in while row 0 is still needed; three slots
            // would put row 3 on top of it. When the ring is cut to height rows, each row has a
            // slot of its own.
            const float* kept = ring + ((y - r - 1) % ring_rows) * n;
            for (std::size_t i = 0; i < n; ++i) sums[i] -= kept[i];
            --count;
        }
        double scale = 1.0 / static_cast<double>(count);
        float* target = plane + y * row_values + first;
        for (std::size_t i = 0; i < n; ++i) target[i] = static_cast<float>(sums[i] * scale);
    }
}

// Resampling taps of one axis, flattened: the taps of target i are [offsets[i], offsets[i + 1]).
struct AxisTaps {
    // One entry more than there are targets, starting at 0. Reducing 5 samples to 2 gives {0, 3,
    // 6}.
    std::vector<std::size_t> offsets;
    // Source positions, in step with weight: {0, 1, 2, 2, 3, 4} for the same 5 to 2.
    std::vector<std::size_t> index;
    // Shares that sum to 1 within a target: {0.4, 0.4, 0.2} and then {0.2, 0.4, 0.4} for 5 to 2.
    std::vector<float> weight;
};

// Packs the separate tap lists into flat arrays once per axis, so the row loops walk contiguous
// memory instead of one heap block per target.
AxisTaps axis_taps(std::size_t source, std::size_t target) {
    AxisTaps taps;
    taps.offsets.push_back(0);
    for (const std::vector<Tap>& list : resample_weights(source, target)) {
        for (const Tap& tap : list) {
            taps.index.push_back(tap.index);
            taps.weight.push_back(tap.weight);
        }
        taps.offsets.push_back(taps.index.size());
    }
    return taps;
}

template <std::size_t CHANNELS>
void resample_row(const float* in, float* out, std::size_t target_width, std::size_t channels, const AxisTaps& taps) {
    const std::size_t n = CHANNELS ? CHANNELS : channels;
    const std::size_t* offsets = taps.offsets.data();
    const std::size_t* index = taps.index.data();
    const float* weights = taps.weight.data();
    for (std::size_t x = 0; x < target_width; ++x) {
        std::size_t first = offsets[x], last = offsets[x + 1];
        if constexpr (CHANNELS != 0) {
            // Sums in registers: the source and the row written are both floats and might alias.
            std::array<float, CHANNELS> sum{};
            for (std::size_t t = first; t < last; ++t) {
                const float* source = in + index[t] * CHANNELS;
                for (std::size_t c = 0; c < CHANNELS; ++c) sum[c] += weights[t] * source[c];
            }
            for (std::size_t c = 0; c < CHANNELS; ++c) out[x * CHANNELS + c] = sum[c];
        } else {
            // The sums build up directly in out here, so it has to be cleared first and must not
            // overlap in.
            float* sample = out + x * n;
            std::fill(sample, sample + n, 0.0f);
            for (std::size_t t = first; t < last; ++t) {
                const float* source = in + index[t] * n;
                for (std::size_t c = 0; c < n; ++c) sample[c] += weights[t] * source[c];
            }
        }
    }
}

void resample_row(const float* in, float* out, std::size_t target_width, std::size_t channels, const AxisTaps& taps) {
    switch (channels) {
        case 1: return resample_row<1>(in, out, target_width, 1, taps);
        case 3: return resample_row<3>(in, out, target_width, 3, taps);
        case 4: return resample_row<4>(in, out, target_width, 4, taps);
        default: return resample_row<0>(in, out, target_width, channels, taps);
    }
}

// ImageNet's channel means and deviations.
constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
constexpr float kDeviation[3] = {0.229f, 0.224f, 0.225f};

float clamp01(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }  // NaN gives 0

}  // namespace

// The clamp keeps the curve flat at 0 and 1 outside the edges, which must differ because their
// distance is the divisor. With edges 0.18 and 0.72, x = 0.315 gives t = 0.25 and a result of
// 0.15625.
float smoothstep(float x, float edge0, float edge1) {
    float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Blurs rows from plane into out, then columns in place on out, so the second pass needs only
// small rings and no second plane. Near a border the mean covers just the samples inside the
// picture, so edges do not fade towards zero. Radius 0 returns a copy.
std::vector<float> box_blur(std::span<const float> plane, std::size_t width, std::size_t height, std::size_t channels,
                            unsigned radius) {
    if (!holds(plane, width, height, channels)) return {};
    if (radius == 0) return {plane.begin(), plane.end()};
    std::size_t row_values = width * channels;
    std::vector<float> out(plane.size());
    for_rows(height, [&](std::size_t y) {
        horizontal_box_row(plane.data() + y * row_values, out.data() + y * row_values, width, channels, radius);
    });
    // Rows y - r - 1 to y + r are alive at row y.
    std::size_t ring_rows = std::min<std::size_t>(2 * std::size_t{radius} + 2, height);
    // Rounded up so a narrower last block takes the remainder: 600 values per row make blocks of
    // 256, 256 and 88. The blocks cover separate columns and own their rings, so they can run side
    // by side.
    std::size_t blocks = (row_values + kColumnBlock - 1) / kColumnBlock;
    for_rows(blocks, [&](std::size_t block) {
        std::size_t first = block * kColumnBlock;
        std::size_t values = std::min(row_values - first, kColumnBlock);
        std::vector<float> ring(ring_rows * values);
        if (values == kColumnBlock)
            vertical_box<kColumnBlock>(out.data(), row_values, height, radius, first, values, ring.data(), ring_rows);
        else
            vertical_box<0>(out.data(), row_values, height, radius, first, values, ring.data(), ring_rows);
    });
    return out;
}

// Three equal box blurs approximate a Gaussian. A box of radius r has variance ((2r + 1)^2 - 1) /
// 12, and three of them add up to sigma^2 when r = (sqrt(4 sigma^2 + 1) - 1) / 2. For sigma = 2
// that is 1.56, rounded to 2.
std::vector<float> gaussian_blur(std::span<const float> plane, std::size_t width, std::size_t height,
                                 std::size_t channels, float sigma) {
    if (!holds(plane, width, height, channels)) return {};
    // Written as a negated test so that a NaN sigma also ends here, with an unblurred copy.
    if (!(sigma >= 0.3f)) return {plane.begin(), plane.end()};
    float r = std::round((std::sqrt(4.0f * sigma * sigma + 1.0f) - 1.0f) * 0.5f);
    // Converting a float outside the unsigned range is undefined, so the limit comes before the
    // cast. The lower bound matters too: sigma = 0.3 rounds to 0 and is raised to 1.
    auto radius = static_cast<unsigned>(std::clamp(r, 1.0f, 1e9f));
    std::vector<float> once = box_blur(plane, width, height, channels, radius);
    std::vector<float> twice = box_blur(once, width, height, channels, radius);
    return box_blur(twice, width, height, channels, radius);
}

// Shrinking averages the source samples a target covers, so none is skipped; otherwise the two
// nearest samples are interpolated. An empty source gives empty tap lists, which callers must not
// mistake for weights that sum to 1.
std::vector<std::vector<Tap>> resample_weights(std::size_t source_length, std::size_t target_length) {
    std::vector<std::vector<Tap>> weights(target_length);
    if (source_length == 0) return weights;
    float scale = static_cast<float>(source_length) / static_cast<float>(target_length);
    for (std::size_t i = 0; i < target_length; ++i) {
        std::vector<Tap>& taps = weights[i];
        if (scale > 1.0f) {
            // Target i covers [start, end) in source units, and a sample's weight is its overlap
            // with that span. For 5 to 2, target 0 covers 0 to 2.5: overlaps 1, 1 and 0.5 become
            // 0.4, 0.4 and 0.2 after dividing by their sum.
            float start = static_cast<float>(i) * scale;
            float end = static_cast<float>(i + 1) * scale;
            auto first = static_cast<std::size_t>(std::floor(start));
            auto last = std::min(source_length, static_cast<std::size_t>(std::ceil(end)));
            float sum = 0.0f;
            for (std::size_t k = first; k < last; ++k) {
                float weight = std::max(0.0f, std::min(end, static_cast<float>(k + 1)) - std::max(start, static_cast<float>(k)));
                taps.push_back({k, weight});
                sum += weight;
            }
            sum = std::max(sum, 1e-9f);
            for (Tap& tap : taps) tap.weight /= sum;
        } else {
            // Lines up sample centres and holds the border value outside them. For 2 to 4, target
            // 0 lands on -0.25 and is held at 0, while target 1 lands on 0.25 and mixes the
            // samples 0.75 to 0.25.
            float f = std::clamp((static_cast<float>(i) + 0.5f) * scale - 0.5f, 0.0f,
                                 static_cast<float>(source_length - 1));
            auto lo = static_cast<std::size_t>(std::floor(f));
            // At the last sample hi would lie one past the end; it then equals lo and has weight
            // 0.
            std::size_t hi = std::min(lo + 1, source_length - 1);
            float t = f - static_cast<float>(lo);
            taps.push_back({lo, 1.0f - t});
            taps.push_back({hi, t});
        }
    }
    return weights;
}

std::vector<float> resize_plane(std::span<const float> plane, std::size_t width, std::size_t height,
                                std::size_t channels, std::size_t target_width, std::size_t target_height) {
    if (!holds(plane, width, height, channels) || target_width == 0 || target_height == 0) return {};
    if (target_width == width && target_height == height) return {plane.begin(), plane.end()};
    AxisTaps across = axis_taps(width, target_width);
    AxisTaps down = axis_taps(height, target_height);

    // Rows first, then columns, in bands of target rows: each band resamples the source rows it
    // reads into its own buffer, so no full-size intermediate plane is made. The sums are the same
    // as with one: every intermediate row is computed the same way.
    std::size_t row_values = target_width * channels;
    // The column step adds onto these values, so they have to start at zero.
    std::vector<float> result(row_values * target_height);
    constexpr std::size_t kBand = 16;
    std::size_t bands = (target_height + kBand - 1) / kBand;
    for_rows(bands, [&](std::size_t band) {
        std::size_t top = band * kBand, bottom = std::min(target_height, top + kBand);
        // Starts as an empty, reversed range that the first tap replaces. It ends as the source
        // rows this band reads; neighbouring bands may each resample a row they share.
        std::size_t first = height, last = 0;
        for (std::size_t t = down.offsets[top]; t < down.offsets[bottom]; ++t) {
            first = std::min(first, down.index[t]);
            last = std::max(last, down.index[t] + 1);
        }
        std::vector<float> rows((last - first) * row_values);
        for (std::size_t y = first; y < last; ++y)
            resample_row(plane.data() + y * width * channels, rows.data() + (y - first) * row_values, target_width,
                         channels, across);
        for (std::size_t y = top; y < bottom; ++y) {
            float* out = result.data() + y * row_values;
            for (std::size_t t = down.offsets[y]; t < down.offsets[y + 1]; ++t) {
                const float* in = rows.data() + (down.index[t] - first) * row_values;
                float weight = down.weight[t];
                for (std::size_t i = 0; i < row_values; ++i) out[i] += weight * in[i];
            }
        }
    });
    return result;
}

// Stretches the picture to a square without keeping its proportions, then splits the interleaved
// colours into three planes. A red value of 0.485 becomes 0, and 1.0 becomes about 2.25.
std::vector<float> imagenet_planes(std::span<const float> rgb, std::size_t width, std::size_t height, std::size_t size) {
    std::vector<float> resized = resize_plane(rgb, width, height, 3, size, size);
    if (resized.empty()) return {};
    std::size_t count = size * size;
    std::vector<float> planes(3 * count);
    for (std::size_t j = 0; j < count; ++j)
        for (std::size_t c = 0; c < 3; ++c) planes[c * count + j] = (resized[j * 3 + c] - kMean[c]) / kDeviation[c];
    return planes;
}

// Samples and normalises straight from the bytes, without a resized copy. The fourth byte of each
// pixel is ignored.
std::vector<float> nearest_planes(std::span<const std::uint8_t> rgba, std::size_t width, std::size_t height,
                                  std::size_t cols, std::size_t rows, const ChannelNorm& norm) {
    if (width == 0 || height == 0 || rgba.size() != width * height * 4) return {};
    std::size_t count = rows * cols;
    std::vector<float> planes(3 * count);
    for_rows(rows, [&](std::size_t r) {
        // Integer division picks the source row where the target row starts: height 1080 and 256
        // rows take row 421 for r = 100.
        std::size_t sy = std::min(height - 1, r * height / rows);
        for (std::size_t c = 0; c < cols; ++c) {
            std::size_t sx = std::min(width - 1, c * width / cols);
            const std::uint8_t* pixel = &rgba[(sy * width + sx) * 4];
            for (std::size_t k = 0; k < 3; ++k)
                planes[k * count + r * cols + c] =
                    (static_cast<float>(pixel[k]) / 255.0f - norm.mean[k]) / norm.deviation[k];
        }
    });
    return planes;
}

std::vector<float> nearest_imagenet_planes(std::span<const std::uint8_t> rgba, std::size_t width, std::size_t height,
                                           std::size_t cols, std::size_t rows) {
    constexpr ChannelNorm kImageNet{{kMean[0], kMean[1], kMean[2]}, {kDeviation[0], kDeviation[1], kDeviation[2]}};
    return nearest_planes(rgba, width, height, cols, rows, kImageNet);
}

GrayMask to_gray_mask(std::span<const float> mask, std::size_t width, std::size_t height) {
    GrayMask gray;
    if (!holds(mask, width, height, 1)) return gray;
    gray.width = static_cast<std::uint32_t>(width);
    gray.height = static_cast<std::uint32_t>(height);
    gray.pixels.resize(mask.size());
    // Clamping first keeps the cast in byte range, and adding 0.5 rounds to nearest: 0.5 becomes
    // 128, 1.0 becomes 255.
    for (std::size_t i = 0; i < mask.size(); ++i)
        gray.pixels[i] = static_cast<std::uint8_t>(clamp01(mask[i]) * 255.0f + 0.5f);
    return gray;
}

// Chooses how far guided_filter may shrink its work: half the radius, between 1 and largest_step.
// Radius 54 with largest_step 4 gives step 4, so 2048 becomes 512 and the radius 13.5 rounds to
// 14. Sides and radius stay at least 1.
GuidedFilterSize guided_filter_size(std::size_t width, std::size_t height, float radius, unsigned largest_step) {
    float half = std::floor(0.5f * radius);
    float step = std::clamp(half >= 1.0f ? half : 1.0f, 1.0f, static_cast<float>(std::max(1u, largest_step)));
    auto reduce = [&](float length) { return std::max(1.0f, std::round(length / step)); };
    GuidedFilterSize size;
    size.step = static_cast<unsigned>(step);
    size.width = static_cast<std::size_t>(reduce(static_cast<float>(width)));
    size.height = static_cast<std::size_t>(reduce(static_cast<float>(height)));
    float reduced_radius = std::round(radius / step);
    size.radius = reduced_radius >= 1.0f ? static_cast<unsigned>(std::min(reduced_radius, 1e9f)) : 1u;
    return size;
}

// Fits mask = a * colour + d in a window around each pixel, on the reduced grid, then applies the
// enlarged coefficients to the full-size guide. Edges therefore come from the guide's own
// resolution although the costly fit is small. A larger epsilon pulls the slopes towards 0 and
// smooths more.
std::vector<float> guided_filter(const RgbFloatImage& guide, std::span<const float> mask, float radius,
                                 float epsilon, unsigned largest_step) {
    std::size_t width = guide.width;
    std::size_t height = guide.height;
    if (!holds(guide.pixels, width, height, 3) || mask.size() != width * height) return {};
    GuidedFilterSize reduced = guided_filter_size(width, height, radius, largest_step);
    std::size_t lw = reduced.width;
    std::size_t lh = reduced.height;
    std::vector<float> small_guide = resize_plane(guide.pixels, width, height, 3, lw, lh);
    std::vector<float> small_mask = resize_plane(mask, width, height, 1, lw, lh);

    // R, G, B, p, pR, pG, pB, RR, RG, RB, GG, GB, BB
    constexpr std::size_t kStack = 13;
    std::size_t count = lw * lh;
    std::vector<float> stack(count * kStack);
    for_rows(lh, [&](std::size_t y) {
        for (std::size_t i = y * lw; i < (y + 1) * lw; ++i) {
            float r = small_guide[i * 3], g = small_guide[i * 3 + 1], b = small_guide[i * 3 + 2];
            float p = small_mask[i];
            float* s = stack.data() + i * kStack;
            s[0] = r, s[1] = g, s[2] = b, s[3] = p, s[4] = p * r, s[5] = p * g, s[6] = p * b;
            s[7] = r * r, s[8] = r * g, s[9] = r * b, s[10] = g * g, s[11] = g * b, s[12] = b * b;
        }
    });
    // One blur turns all values and products into window means, so a covariance is just the mean
    // of a product minus the product of the means.
    std::vector<float> means = box_blur(stack, lw, lh, kStack, reduced.radius);

    constexpr std::size_t kCoefficients = 4;
    std::vector<float> coefficients(count * kCoefficients);
    for_rows(lh, [&](std::size_t y) {
        for (std::size_t i = y * lw; i < (y + 1) * lw; ++i) {
            const float* m = means.data() + i * kStack;
            float mr = m[0], mg = m[1], mb = m[2], mp = m[3];
            // Covariance of the colours with epsilon on the diagonal, and of colour and mask.
            float a11 = m[7] - mr * mr + epsilon, a12 = m[8] - mr * mg, a13 = m[9] - mr * mb;
            float a22 = m[10] - mg * mg + epsilon, a23 = m[11] - mg * mb, a33 = m[12] - mb * mb + epsilon;
            float c1 = m[4] - mp * mr, c2 = m[5] - mp * mg, c3 = m[6] - mp * mb;
            // Symmetric 3 x 3 solve by the adjugate over the determinant.
            float i11 = a22 * a33 - a23 * a23, i12 = a13 * a23 - a12 * a33, i13 = a12 * a23 - a13 * a22;
            float i22 = a11 * a33 - a13 * a13, i23 = a12 * a13 - a11 * a23, i33 = a11 * a22 - a12 * a12;
            // With a positive epsilon the determinant stays clear of zero in flat areas: where the
            // guide has one colour the covariances vanish, the slopes come out near 0 and the
            // offset near the mean of the mask.
            float det = a11 * i11 + a12 * i12 + a13 * i13;
            float ar = (i11 * c1 + i12 * c2 + i13 * c3) / det;
            float ag = (i12 * c1 + i22 * c2 + i23 * c3) / det;
            float ab = (i13 * c1 + i23 * c2 + i33 * c3) / det;
            float* out = coefficients.data() + i * kCoefficients;
            out[0] = ar, out[1] = ag, out[2] = ab, out[3] = mp - (ar * mr + ag * mg + ab * mb);
        }
    });
    // Every pixel lies in many windows, so their fits are averaged before use.
    std::vector<float> smoothed = box_blur(coefficients, lw, lh, kCoefficients, reduced.radius);
    std::vector<float> full = resize_plane(smoothed, lw, lh, kCoefficients, width, height);

    std::vector<float> result(width * height);
    for_rows(height, [&](std::size_t y) {
        for (std::size_t i = y * width; i < (y + 1) * width; ++i) {
            const float* a = full.data() + i * kCoefficients;
            const float* colour = guide.pixels.data() + i * 3;
            result[i] = clamp01(a[0] * colour[0] + a[1] * colour[1] + a[2] * colour[2] + a[3]);
        }
    });
    return result;
}

// Returns a matte of the guide's size, whatever size the mask came in. The first, wide filter
// settles the overall shape and the second, narrow one follows fine edges.
std::vector<float> refine_matte(const RgbFloatImage& guide, std::span<const float> mask, std::size_t mask_width,
                                std::size_t mask_height) {
    std::vector<float> plane = resize_plane(mask, mask_width, mask_height, 1, guide.width, guide.height);
    if (plane.empty() || !holds(guide.pixels, guide.width, guide.height, 3)) return {};
    for (float& v : plane) v = std::clamp(v, 0.0f, 1.0f);
    float longest = static_cast<float>(std::max(guide.width, guide.height));

    // For a longest side of 1900 the radii are 50 here and 10 below, which give steps of 4 and 2.
    // The curve after each filter restores contrast the averaging took away.
    plane = guided_filter(guide, plane, std::round(longest / 38.0f), 0.0004f, 4);
    for (float& v : plane) v = smoothstep(v, 0.18f, 0.72f);
    plane = guided_filter(guide, plane, std::max(2.0f, std::round(longest / 200.0f)), 0.00002f, 2);
    for (float& v : plane) v = smoothstep(v, 0.08f, 0.92f);
    return plane;
}

// Edits mask in place: it grows into nearby pixels that match the local sky colour and fades on
// dark detail. Depth of the wrong size is treated as absent.
void refine_sky(const RgbFloatImage& guide, std::vector<float>& mask, std::optional<std::span<const float>> depth) {
    std::size_t width = guide.width;
    std::size_t height = guide.height;
    std::size_t count = width * height;
    if (!holds(guide.pixels, width, height, 3) || mask.size() != count) return;
    if (depth && depth->size() != count) depth.reset();

    std::vector<float> weighted(count * 4);
    double weight_sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        float v = mask[i];
        // Cubing makes confident pixels dominate the colour average: 0.9 counts 0.729, but 0.5
        // only 0.125.
        float f = v * v * v;
        weight_sum += f;
        for (std::size_t c = 0; c < 3; ++c) weighted[i * 4 + c] = guide.pixels[i * 3 + c] * f;
        weighted[i * 4 + 3] = f;
    }
    // With almost no sky there is no colour to compare with, so the mask stays as it is. A NaN sum
    // ends here too.
    if (!(weight_sum / static_cast<double>(count) >= 0.004)) return;

    float longest = static_cast<float>(std::max(width, height));
    std::vector<float> sky = gaussian_blur(weighted, width, height, 4, longest / 22.0f);
    std::vector<float> narrow = gaussian_blur(guide.pixels, width, height, 3, longest / 260.0f);
    std::vector<float> wide = gaussian_blur(guide.pixels, width, height, 3, longest / 60.0f);

    for_rows(height, [&](std::size_t y) {
        for (std::size_t i = y * width; i < (y + 1) * width; ++i) {
            float h = sky[i * 4 + 3];
            if (!(h >= 0.004f)) continue;
            const float* colour = guide.pixels.data() + i * 3;
            // Blurred weighted colour over blurred weight is the mean sky colour nearby; the test
            // on h above keeps this division away from tiny weights.
            float m[3] = {sky[i * 4] / h, sky[i * 4 + 1] / h, sky[i * 4 + 2] / h};
            float dr = colour[0] - m[0], dg = colour[1] - m[1], db = colour[2] - m[2];
            float distance = std::sqrt(dr * dr + dg * dg + db * db);
            float wide_g = wide[i * 3 + 1];
            float darkness = std::max(wide_g - colour[1], std::max(0.0f, wide_g - narrow[i * 3 + 1]));
            float darker_than_sky = ((m[0] + m[1] + m[2]) - (colour[0] + colour[1] + colour[2])) / 3.0f;
            // Depth of 0.5 or less blocks growth and 0.75 or more allows it fully; without depth
            // nothing is held back.
            float gate = depth ? smoothstep((*depth)[i], 0.5f, 0.75f) : 1.0f;
            float grow = smoothstep(h, 0.01f, 0.12f) * (1.0f - smoothstep(distance, 0.06f, 0.17f)) * gate;
            // Fades only where a pixel is darker than both its surroundings and the sky. A mean
            // drop over 0.10 already means a distance above 0.17, where grow is 0, so growth
            // cannot undo the fade.
            float keep = (1.0f - smoothstep(darkness, 0.04f, 0.12f) * smoothstep(darker_than_sky, 0.10f, 0.24f)) * mask[i];
            mask[i] = std::isnan(grow) ? keep : std::max(keep, grow);
        }
    });
}

}  // namespace vantorel::ai::refine
