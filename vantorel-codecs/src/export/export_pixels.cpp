/*
 * Prepares float RGBA pixels for the export writers and converts them to integer samples.
 * prepare_pixels takes the flat picture through resizing, sharpening, border and watermark, in
 * that order, and prepare_layers does the like for layers but gives them an offset instead of a
 * border. Both take their sizes from placement, which is what keeps layers and flat picture
 * aligned. Resizing is a separable Lanczos filter whose weights make_taps works out once per axis.
 * The heavy loops run in parallel over rows or chunks, each writing only its own part of the
 * output.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "buffers.hpp"
#include "export/export_samples.hpp"
#include "parallel.hpp"
#include "text_trim.hpp"
#include "vantorel/codecs/export/export.hpp"
#include "vantorel/codecs/lib.hpp"
#include "vantorel/codecs/export/mark.hpp"

namespace vantorel::codecs::export_ {

namespace {

// Pixels per parallel task in to_samples.
constexpr std::size_t kChunkPixels = 16384;

// Rounds halves away from zero; negative values and NaN give 0, and values too large give the
// greatest 32-bit number.
std::uint32_t round_u32(double v) {
    const double r = std::round(v);
    if (!(r > 0)) return 0;
    if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

// Max is the sample value of full scale, 255 or 65535. The input has four floats per pixel
// whatever `channels` is, so input and output offsets advance by different strides.
template <typename T, int Max>
std::vector<T> to_samples(std::span<const float> pixels, int channels) {
    const std::size_t count = pixels.size() / 4;
    std::vector<T> out;
    out.reserve(count * channels);
    // The memory is reserved first so that prefault gets the very buffer used later; resizing
    // within the reserved capacity does not move it.
    prefault(out.data(), count * channels * sizeof(T));
    out.resize(count * channels);
    const std::size_t chunks = (count + kChunkPixels - 1) / kChunkPixels;
    parallel_rows(chunks, kChunkPixels, [&](std::uint64_t c) {
        // The last chunk may be short: 40000 pixels make 3 chunks, the third holding 7232.
        const std::size_t first = c * kChunkPixels, n = std::min(count - first, kChunkPixels);
        convert_pixels<T, Max>(pixels.data() + first * 4, out.data() + first * channels, n, channels);
    });
    return out;
}

// Lanczos window of radius 3.
double lanczos3(double x) {
    x = std::fabs(x);
    // The formula below would divide zero by zero at the centre, where its limit is 1.
    if (x < 1e-9) return 1.0;
    if (x >= 3.0) return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// For each output position: the first input index and the normalised weights (edges clamped by
// leaving out the taps that fall outside and renormalising).
struct Taps {
    // Position i reads count[i] input pixels starting at first[i], with weights beginning at i *
    // width; slots past count[i] are unused.
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<float> weights;  // `width` weights per output position
    std::uint32_t width = 0;
};

// Both sizes must be above zero. Going from 8 to 4 gives scale 0.5, stretch 2, support 6 and width
// 13; position 0 is centred at 0.5 and uses inputs 0 to 6.
Taps make_taps(std::uint32_t in, std::uint32_t out) {
    const double scale = static_cast<double>(out) / in;
    // When shrinking, the window is widened by the reduction factor so that every input pixel
    // contributes; without it, fine detail would alias. When enlarging, it stays at radius 3.
    const double stretch = scale < 1.0 ? 1.0 / scale : 1.0;
    const double support = 3.0 * stretch;
    Taps t;
    t.width = static_cast<std::uint32_t>(std::ceil(support)) * 2 + 1;
    t.first.resize(out);
    t.count.resize(out);
    t.weights.assign(std::size_t{out} * t.width, 0.0f);
    std::vector<double> w(t.width);
    for (std::uint32_t i = 0; i < out; ++i) {
        // Pixel centres lie at half positions, so the halves keep both grids aligned and prevent a
        // shift of the picture.
        const double center = (i + 0.5) / scale - 0.5;
        // The +1 here and the -1 below leave out taps exactly on the window's edge, where the
        // weight is zero. The clamping drops those outside the picture.
        const std::int64_t lo = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(center - support)) + 1);
        const std::int64_t hi = std::min<std::int64_t>(in - 1, static_cast<std::int64_t>(std::ceil(center + support)) - 1);
        double sum = 0;
        std::uint32_t n = 0;
        for (std::int64_t k = lo; k <= hi && n < t.width; ++k, ++n) {
            w[n] = lanczos3((static_cast<double>(k) - center) / stretch);
            sum += w[n];
        }
        // Guards the division by sum: with no usable weights, the nearest input pixel is taken
        // whole.
        if (n == 0 || std::fabs(sum) < 1e-12) {
            const auto nearest = static_cast<std::uint32_t>(std::clamp<double>(std::round(center), 0, in - 1));
            t.first[i] = nearest;
            t.count[i] = 1;
            t.weights[std::size_t{i} * t.width] = 1.0f;
            continue;
        }
        t.first[i] = static_cast<std::uint32_t>(lo);
        t.count[i] = n;
        // Dividing by the sum makes the weights add up to 1, so an even area keeps its value, also
        // at the edges where taps were dropped.
        for (std::uint32_t k = 0; k < n; ++k) t.weights[std::size_t{i} * t.width + k] = static_cast<float>(w[k] / sum);
    }
    return t;
}

// The picture's size after fitting or framing and the canvas it sits on (centred, halves rounded
// down); without a border the canvas is the picture.
struct Placement {
    std::uint32_t picture_width, picture_height, canvas_width, canvas_height;
};

Placement placement(std::uint32_t width, std::uint32_t height, const ExportOptions& options) {
    if (options.border) {
        const auto layout = mark::border_layout(width, height, *options.border, options.max_edge);
        // The canvas is never smaller than the picture, so the offsets that prepare_layers derives
        // from their difference cannot go below zero.
        return {layout.picture_width, layout.picture_height, std::max(layout.canvas_width, layout.picture_width),
                std::max(layout.canvas_height, layout.picture_height)};
    }
    const auto [w, h] = fit_to_max_edge(width, height, options.max_edge);
    return {w, h, w, h};
}

}  // namespace

std::vector<std::uint8_t> to_u8_samples(std::span<const float> pixels, int channels) {
    return to_samples<std::uint8_t, 255>(pixels, channels);
}

std::vector<std::uint16_t> to_u16_samples(std::span<const float> pixels, int channels) {
    return to_samples<std::uint16_t, 65535>(pixels, channels);
}

std::pair<std::uint32_t, std::uint32_t> fit_to_max_edge(std::uint32_t width, std::uint32_t height,
                                                        std::optional<std::uint32_t> max_edge) {
    const std::uint32_t m = std::max(width, height);
    // Pictures are only ever shrunk; no limit, a limit of 0 or one at or above the longer side
    // keeps the size.
    if (!max_edge || *max_edge == 0 || *max_edge >= m) return {width, height};
    const double s = static_cast<double>(*max_edge) / m;
    // With a limit of 2048, 6000 x 4000 becomes 2048 x 1365. The floor of 1 keeps narrow pictures
    // from vanishing: 10000 x 2 at 1000 would otherwise get height 0.
    return {std::max<std::uint32_t>(round_u32(width * s), 1), std::max<std::uint32_t>(round_u32(height * s), 1)};
}

// Needs at least width * height * 4 floats. Results are not clamped, and the filter's negative
// lobes can take them slightly outside the input's range.
std::vector<float> resize(std::uint32_t width, std::uint32_t height, std::span<const float> pixels,
                          std::uint32_t new_width, std::uint32_t new_height) {
    // Horizontal pass into new_width × height, then vertical into new_width × new_height.
    const Taps tx = make_taps(width, new_width);
    std::vector<float> mid(std::size_t{new_width} * height * 4);
    parallel_rows(height, new_width, [&](std::uint64_t y) {
        const float* src = pixels.data() + y * width * 4;
        float* dst = mid.data() + y * new_width * 4;
        for (std::uint32_t x = 0; x < new_width; ++x) {
            const float* w = tx.weights.data() + std::size_t{x} * tx.width;
            const float* s = src + std::size_t{tx.first[x]} * 4;
            float acc[4] = {0, 0, 0, 0};
            for (std::uint32_t k = 0; k < tx.count[x]; ++k, s += 4) {
                for (int c = 0; c < 4; ++c) acc[c] += w[k] * s[c];
            }
            std::copy(acc, acc + 4, dst + std::size_t{x} * 4);
        }
    });
    const Taps ty = make_taps(height, new_height);
    std::vector<float> out(std::size_t{new_width} * new_height * 4);
    const std::size_t row = std::size_t{new_width} * 4;
    parallel_rows(new_height, new_width, [&](std::uint64_t y) {
        float* dst = out.data() + y * row;
        const float* w = ty.weights.data() + y * ty.width;
        // Adds whole weighted rows into dst, relying on out starting at zero. It reads memory row
        // by row instead of jumping down each column.
        for (std::uint32_t k = 0; k < ty.count[y]; ++k) {
            const float* s = mid.data() + (std::size_t{ty.first[y]} + k) * row;
            const float wk = w[k];
            for (std::size_t i = 0; i < row; ++i) dst[i] += wk * s[i];
        }
    });
    return out;
}

// Unsharp mask: half the difference between a pixel and its blurred surroundings is added back.
// Across a vertical edge from 0.2 to 0.8, the dark side becomes about 0.128 and the bright side
// about 0.872. The blur runs horizontally into a buffer, then vertically inside the final loop.
std::vector<float> screen_sharpen(std::uint32_t width, std::uint32_t height, std::span<const float> pixels) {
    // Gaussian of sigma about 0.8 as a 3-tap kernel; edges repeat the outermost pixel.
    constexpr float kSide = 0.23899426f, kMiddle = 0.52201146f;
    const std::size_t row = std::size_t{width} * 4;
    std::vector<float> across(row * height);
    parallel_rows(height, width, [&](std::uint64_t y) {
        const float* s = pixels.data() + y * row;
        float* d = across.data() + y * row;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t l = (x == 0 ? x : x - 1) * std::size_t{4}, m = x * std::size_t{4},
                              r = (x + 1 == width ? x : x + 1) * std::size_t{4};
            for (int c = 0; c < 4; ++c) d[m + c] = kSide * s[l + c] + kMiddle * s[m + c] + kSide * s[r + c];
        }
    });
    std::vector<float> out(row * height);
    parallel_rows(height, width, [&](std::uint64_t y) {
        const float* up = across.data() + (y == 0 ? y : y - 1) * row;
        const float* mid = across.data() + y * row;
        const float* down = across.data() + (y + 1 == height ? y : y + 1) * row;
        const float* s = pixels.data() + y * row;
        float* d = out.data() + y * row;
        for (std::size_t i = 0; i < row; i += 4) {
            for (int c = 0; c < 3; ++c) {
                const float blurred = kSide * up[i + c] + kMiddle * mid[i + c] + kSide * down[i + c];
                d[i + c] = std::clamp(s[i + c] + 0.5f * (s[i + c] - blurred), 0.0f, 1.0f);
            }
            // Alpha is taken from the source, so sharpening leaves transparency as it was.
            d[i + 3] = s[i + 3];
        }
    });
    return out;
}

// An empty optional means that nothing needs changing and the caller can use its own pixels, which
// avoids a copy. An error comes only from a bordered canvas over the pixel budget.
std::expected<std::optional<PreparedPixels>, CodecError> prepare_pixels(std::uint32_t width, std::uint32_t height,
                                                                        std::span<const float> pixels,
                                                                        const ExportOptions& options) {
    const Placement place = placement(width, height, options);
    const std::uint32_t pw = place.picture_width, ph = place.picture_height;
    const std::uint32_t cw = place.canvas_width, ch = place.canvas_height;
    // Tested before any pixel memory is allocated, since a border can make the canvas larger than
    // the input.
    if (options.border) {
        if (auto budget = check_pixel_budget(cw, ch); !budget) return std::unexpected(budget.error());
    }
    const bool watermark = !mark::watermark_text(options).empty();
    const bool resized = pw != width || ph != height;
    if (!options.border && !resized && !options.sharpen_for_screen && !watermark) return std::nullopt;
    const std::size_t count = std::size_t{width} * height * 4;
    // encode_file refuses short input before it calls this, so here the test only guards the reads
    // below.
    if (pixels.size() < count) return std::nullopt;

    PreparedPixels out{width, height, {}};
    if (resized) out.pixels = resize(width, height, pixels.first(count), pw, ph);
    else out.pixels.assign(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(count));
    out.width = pw;
    out.height = ph;
    // Sharpening follows the resize so that it acts on the final pixels, and precedes the border
    // so that the frame's edge is not sharpened.
    if (options.sharpen_for_screen) out.pixels = screen_sharpen(pw, ph, out.pixels);
    if (options.border) {
        auto framed = mark::apply_border(pw, ph, out.pixels, *options.border, cw, ch);
        out = {framed.width, framed.height, std::move(framed.pixels)};
    }
    // Drawn last and with the canvas size, so the mark is placed on the framed picture.
    mark::draw_watermark(out.pixels, out.width, out.height, options);
    return out;
}

std::vector<PsdLayer> prepare_layers(std::uint32_t width, std::uint32_t height, const ExportOptions& options,
                                     std::span<const PsdLayer> layers) {
    // The flat picture's own sizing and place on its canvas, so that layers cover it exactly.
    const Placement place = placement(width, height, options);
    const std::uint32_t pw = place.picture_width, ph = place.picture_height;
    // Halves are rounded down: a canvas 1101 wide around a picture 1000 wide puts the layers at x
    // = 50.
    const auto ox = static_cast<std::int32_t>((place.canvas_width - pw) / 2);
    const auto oy = static_cast<std::int32_t>((place.canvas_height - ph) / 2);
    ExportOptions later = options;
    // Only layer 0 is drawn with the caller's watermark setting; the others use this copy, so that
    // the mark is not repeated through the stack.
    later.watermark = false;
    std::vector<PsdLayer> out;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const PsdLayer& layer = layers[i];
        const std::size_t count = std::size_t{layer.width} * layer.height * 4;
        // Empty layers and layers with too few pixels are dropped, so the result can be shorter
        // than the input.
        if (layer.width == 0 || layer.height == 0 || layer.pixels.size() < count) continue;
        const std::span<const float> own(layer.pixels.data(), count);
        PsdLayer p;
        p.name = layer.name;
        p.opacity = layer.opacity;
        p.visible = layer.visible;
        p.blend = layer.blend;
        p.x = ox;
        p.y = oy;
        p.width = pw;
        p.height = ph;
        // A layer is taken to cover the whole picture: whatever its own size, it is scaled to the
        // picture's, and its own position is not used.
        if (layer.width != pw || layer.height != ph) p.pixels = resize(layer.width, layer.height, own, pw, ph);
        else p.pixels.assign(own.begin(), own.end());
        if (options.sharpen_for_screen) p.pixels = screen_sharpen(pw, ph, p.pixels);
        mark::draw_watermark(p.pixels, pw, ph, i == 0 ? options : later);
        // Resizing can overshoot, and screen_sharpen passes alpha through, so alpha is brought
        // back into 0..1 here.
        for (std::size_t a = 3; a < p.pixels.size(); a += 4) p.pixels[a] = std::clamp(p.pixels[a], 0.0f, 1.0f);
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace vantorel::codecs::export_
