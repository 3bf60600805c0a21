/*
 * Removes noise from pictures and adds colour to them by running models. denoise either works at
 * full size or denoises a reduced copy and carries the result back up with the original as a
 * guide. colorize takes only two colour channels from its model and joins them, through
 * lab_to_srgb, with lightness computed from the input, so fine detail survives the model's small
 * fixed input size.
 */
#include "vantorel/ai/restore.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "model_output.hpp"
#include "vantorel/ai/enhance.hpp"
#include "vantorel/ai/half.hpp"
#include "vantorel/ai/sessions.hpp"
#include "vantorel/codecs/color/color.hpp"

namespace vantorel::ai::restore {

namespace {

constexpr std::uint32_t kLongestSide = 8192;
constexpr std::size_t kColorizeSide = 512;

// Never returns 0, so a very thin picture keeps at least one row or column.
std::uint32_t rounded_side(double v) { return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::round(v))); }

// The cube root gets too steep near zero, so a straight line takes over there; both parts meet at
// about 0.2069, which is where lab_g, the inverse, switches.
float lab_f(float y) { return y > 0.008856452f ? std::cbrt(y) : 7.787037f * y + 0.13793103f; }

float lab_g(float t) { return t > 0.20689654f ? t * t * t : (t - 0.13793103f) / 7.787037f; }

}  // namespace

// Halves each side up to 18 million pixels and aims at 4.5 million above that; both rules give a
// divisor of 2 at the limit. 6000 x 4000 gives about 2.31 and a size of 2598 x 1732.
std::pair<std::uint32_t, std::uint32_t> reduced_size(std::uint32_t width, std::uint32_t height) {
    // Multiplied as double, since the product can exceed 32 bits.
    const double n = static_cast<double>(width) * height;
    const double e = n <= 18'000'000.0 ? 2.0 : std::sqrt(n / 4'500'000.0);
    return {rounded_side(width / e), rounded_side(height / e)};
}

std::expected<codecs::Picture, AiError> denoise(const AiContext& context, const codecs::Picture& picture,
                                                bool full_size) {
    // A picture that already fits is read where it is: fit_within would copy all of it.
    const bool fits = std::max(picture.width, picture.height) <= kLongestSide;
    if (full_size && fits) return enhance::run_on_picture(context, kDenoiseModel, "image", picture);
    std::optional<codecs::Picture> fitted;
    if (!fits) fitted = picture.fit_within(kLongestSide);
    // Refers to the caller's picture or to fitted, so fitted has to live until the end.
    const codecs::Picture& copy = fitted ? *fitted : picture;
    // A full-size picture that fits has already returned, so fitted holds a value here and can be
    // moved from.
    if (full_size) return enhance::run_on_picture(context, kDenoiseModel, "image", std::move(*fitted));
    const std::vector<float> rgb = enhance::rgb_from_picture(copy);
    const auto [sw, sh] = reduced_size(copy.width, copy.height);
    const std::vector<float> small = half::box_downscale(rgb, copy.width, copy.height, sw, sh);
    auto denoised = enhance::run_tiled(context, kDenoiseModel, "image", small, sw, sh);
    if (!denoised) return std::unexpected(denoised.error());
    const std::vector<float> full =
        half::guided_upsample(rgb, copy.width, copy.height, small, *denoised, sw, sh, half::GuidedSettings{});
    return enhance::picture_from_rgb(full, copy);
}

// Works in place and writes rgb only after the model has succeeded, so an error leaves the colours
// unchanged. An empty picture or a short span counts as success without any change.
std::expected<void, AiError> colorize(const AiContext& context, std::span<float> rgb, std::uint32_t width,
                                      std::uint32_t height) {
    auto session = sessions::open_model(context, kColorizeModel, sessions::SessionPlan{sessions::Route::Fresh, 4});
    if (!session) return std::unexpected(session.error());
    const std::size_t count = std::size_t{width} * height;
    if (count == 0 || rgb.size() < count * 3) return {};

    std::vector<float> luminance(count);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 8192), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i < r.end(); ++i) {
            const float* v = rgb.data() + i * 3;
            // The weights apply to linear light, hence the decoding first.
            luminance[i] = 0.2126f * codecs::color::srgb_decode(v[0]) + 0.7152f * codecs::color::srgb_decode(v[1]) +
                           0.0722f * codecs::color::srgb_decode(v[2]);
        }
    });
    constexpr std::size_t plane = kColorizeSide * kColorizeSide;
    std::vector<float> input(3 * plane);
    for (std::size_t e = 0; e < kColorizeSide; ++e) {
        const std::size_t sy = e * height / kColorizeSide;
        for (std::size_t i = 0; i < kColorizeSide; ++i) {
            const std::size_t sx = i * width / kColorizeSide;
            const float v = codecs::color::srgb_encode(std::clamp(luminance[sy * width + sx], 0.0f, 1.0f));
            // The same grey goes into all three planes, so the input's own colours never reach the
            // model.
            for (std::size_t c = 0; c < 3; ++c) input[c * plane + e * kColorizeSide + i] = v;
        }
    }
    auto output = session->run_first_output("input", {1, 3, kColorizeSide, kColorizeSide}, std::move(input));
    if (!output) return std::unexpected(output.error());
    // The sampling below reads two full planes, so a shorter output has to stop here.
    if (auto enough = expect_values(*output, 2 * plane); !enough) return std::unexpected(enough.error());
    const std::vector<float>& ab = output->values;

    const float last = static_cast<float>(kColorizeSide - 1);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t i = r.begin(); i < r.end(); ++i) {
            const std::size_t x = i % width, y = i / width;
            const float u = std::clamp(static_cast<float>(x) * 512.0f / static_cast<float>(width) - 0.5f, 0.0f, last);
            const float v = std::clamp(static_cast<float>(y) * 512.0f / static_cast<float>(height) - 0.5f, 0.0f, last);
            // Capped at 510 so that the neighbour at x0 + 1 exists. At u = 511 the fraction fx
            // becomes 1 and the last column is still reached.
            const std::size_t x0 = std::min<std::size_t>(static_cast<std::size_t>(u), kColorizeSide - 2);
            const std::size_t y0 = std::min<std::size_t>(static_cast<std::size_t>(v), kColorizeSide - 2);
            const float fx = u - static_cast<float>(x0), fy = v - static_cast<float>(y0);
            const auto mix = [&](std::size_t offset) {
                const float* p = ab.data() + offset;
                const std::size_t at = y0 * kColorizeSide + x0;
                return (1 - fx) * (1 - fy) * p[at] + fx * (1 - fy) * p[at + 1] + (1 - fx) * fy * p[at + kColorizeSide] +
                       fx * fy * p[at + kColorizeSide + 1];
            };
            // Lightness comes from the full-size luminance, not from the model. mix(0) then reads
            // the first output plane as a and mix(plane) the second as b.
            const float l = 116.0f * lab_f(luminance[i]) - 16.0f;
            const auto out = lab_to_srgb(l, mix(0), mix(plane));
            std::copy(out.begin(), out.end(), rgb.data() + i * 3);
        }
    });
    return {};
}

// Goes from Lab through XYZ to linear RGB and encodes it. White, with l = 100 and a = b = 0, makes
// all three factors 1 and ends at about 1 per channel.
std::array<float, 3> lab_to_srgb(float l, float a, float b) {
    const float fy = (l + 16.0f) / 116.0f;
    const float fx = fy + a / 500.0f;
    const float fz = fy - b / 200.0f;
    const float x = 0.95047f * lab_g(fx), y = lab_g(fy), z = 1.08883f * lab_g(fz);
    const std::array<float, 3> linear = {3.2404542f * x - 1.5371385f * y - 0.4985314f * z,
                                         -0.969266f * x + 1.8760108f * y + 0.041556f * z,
                                         0.0556434f * x - 0.2040259f * y + 1.0572252f * z};
    std::array<float, 3> out{};
    // Lab can describe colours sRGB cannot show, so each channel is cut to 0 to 1 before encoding.
    for (std::size_t c = 0; c < 3; ++c) out[c] = codecs::color::srgb_encode(std::clamp(linear[c], 0.0f, 1.0f));
    return out;
}

}  // namespace vantorel::ai::restore
