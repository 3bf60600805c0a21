#pragma once

// Scenes for the merge tests: smooth textures from a fixed seed that can be sampled anywhere, so
// frames shifted, enlarged or exposed differently are exact renderings of one scene.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "vantorel/codecs/picture.hpp"

namespace vantorel::merge_test {

using codecs::Picture;

// A texture t(x, y) in [0, 1]: a sum of sinusoids of periods 6 to 48 px in random directions.
class Texture {
public:
    explicit Texture(std::uint32_t seed, int waves = 24) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> unit(0, 1);
        for (int i = 0; i < waves; ++i) {
            const float period = 6 + 42 * unit(rng), angle = 6.2831853f * unit(rng);
            waves_.push_back({std::cos(angle) * 6.2831853f / period, std::sin(angle) * 6.2831853f / period,
                              6.2831853f * unit(rng), 0.5f + unit(rng)});
            total_ += waves_.back().amplitude;
        }
    }

    float operator()(float x, float y) const {
        float sum = 0;
        for (const Wave& w : waves_) sum += w.amplitude * std::sin(w.fx * x + w.fy * y + w.phase);
        return std::clamp(0.5f + 1.1f * sum / total_, 0.0f, 1.0f);
    }

private:
    struct Wave {
        float fx, fy, phase, amplitude;
    };
    std::vector<Wave> waves_;
    float total_ = 0;
};

// A picture whose pixel (x, y) holds grey `value(x, y)`, alpha `alpha`.
inline Picture grey_picture(std::uint32_t w, std::uint32_t h, const std::function<float(float, float)>& value,
                            float alpha = 1) {
    Picture p;
    p.width = p.source_width = w;
    p.height = p.source_height = h;
    p.pixels.resize(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            const float v = value(static_cast<float>(x), static_cast<float>(y));
            float* px = &p.pixels[(std::size_t{y} * w + x) * 4];
            px[0] = px[1] = px[2] = v;
            px[3] = alpha;
        }
    return p;
}

inline Picture uniform_picture(std::uint32_t w, std::uint32_t h, float value) {
    return grey_picture(w, h, [=](float, float) { return value; });
}

// Linear radiance from the texture, log-spaced between lo and hi.
inline std::function<float(float, float)> radiance(const Texture& t, float lo, float hi) {
    return [&t, lo, hi](float x, float y) { return lo * std::pow(hi / lo, t(x, y)); };
}

// The picture's R, G and B through a Gaussian of `sigma` px (taps to 3σ, edges repeated); the
// picture itself for sigma 0.
inline Picture gaussian_blurred(const Picture& p, float sigma) {
    if (sigma <= 0) return p;
    const int r = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> taps(static_cast<std::size_t>(2 * r + 1));
    float total = 0;
    for (int i = -r; i <= r; ++i) total += taps[static_cast<std::size_t>(i + r)] = std::exp(-0.5f * static_cast<float>(i * i) / (sigma * sigma));
    for (float& t : taps) t /= total;
    const int w = static_cast<int>(p.width), h = static_cast<int>(p.height);
    // One pass along lines of `count` values `step` apart, lines starting `stride` apart.
    auto pass = [&](const float* in, float* out, int lines, int count, std::ptrdiff_t step, std::ptrdiff_t stride) {
        for (int line = 0; line < lines; ++line) {
            const float* src = in + line * stride;
            float* dst = out + line * stride;
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < 3; ++c) {
                    float sum = 0;
                    for (int t = -r; t <= r; ++t)
                        sum += taps[static_cast<std::size_t>(t + r)] * src[std::clamp(i + t, 0, count - 1) * step + c];
                    dst[i * step + c] = sum;
                }
        }
    };
    Picture out = p;
    std::vector<float> across(p.pixels);
    pass(p.pixels.data(), across.data(), h, w, 4, std::ptrdiff_t{w} * 4);
    pass(across.data(), out.pixels.data(), w, h, std::ptrdiff_t{w} * 4, 4);
    return out;
}

// Mean absolute difference of R, G and B over the pixels where `inside(x, y)`.
template <typename Inside>
double mean_difference(const Picture& a, const Picture& b, const Inside& inside) {
    double sum = 0;
    std::size_t count = 0;
    for (std::uint32_t y = 0; y < a.height; ++y)
        for (std::uint32_t x = 0; x < a.width; ++x) {
            if (!inside(x, y)) continue;
            const std::size_t i = (std::size_t{y} * a.width + x) * 4;
            for (int c = 0; c < 3; ++c) sum += std::abs(a.pixels[i + c] - b.pixels[i + c]);
            count += 3;
        }
    return count ? sum / static_cast<double>(count) : 0;
}

// A focus bracket cut from one picture: three vertical bands, band b of frame k blurred by a
// Gaussian of 3 px × ((b − k) mod 3), so that each band is sharp in exactly one frame.
inline std::vector<Picture> focus_bracket(const Picture& photo) {
    const Picture blurs[] = {photo, gaussian_blurred(photo, 3), gaussian_blurred(photo, 6)};
    const std::uint32_t w = photo.width, h = photo.height;
    std::vector<Picture> frames;
    for (std::uint32_t k = 0; k < 3; ++k) {
        Picture f = photo;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::size_t i = (std::size_t{y} * w + x) * 4;
                const Picture& from = blurs[(std::min<std::uint32_t>(2, x * 3 / w) + 3 - k) % 3];
                std::copy_n(&from.pixels[i], 4, &f.pixels[i]);
            }
        frames.push_back(std::move(f));
    }
    return frames;
}

// A focus pair as a photographer takes it, 120 × 80: a scene sharp on one half of each frame and
// box-blurred (7 × 7) on the other; the second frame's scene moved by (dx, dy).
struct FocusHalves {
    static constexpr std::uint32_t kW = 120, kH = 80;
    float dx = 0, dy = 0;

    static float sharp(float x, float y) {
        static const Texture texture(5);
        return 0.1f + 0.7f * texture(x, y);
    }
    static float blurred(float x, float y) {
        float sum = 0;
        for (int j = -3; j <= 3; ++j)
            for (int i = -3; i <= 3; ++i) sum += sharp(x + static_cast<float>(i), y + static_cast<float>(j));
        return sum / 49;
    }
    // Frame 0 is sharp on the left, frame 1 on the right; `all_sharp` gives the scene itself.
    Picture frame(int k, bool all_sharp = false) const {
        const float sx = k == 1 ? dx : 0, sy = k == 1 ? dy : 0;
        return grey_picture(kW, kH, [=](float x, float y) {
            const bool left = x < kW / 2.0f;
            const bool is_sharp = all_sharp || (k == 0 ? left : !left);
            return is_sharp ? sharp(x - sx, y - sy) : blurred(x - sx, y - sy);
        });
    }
};

}  // namespace vantorel::merge_test
