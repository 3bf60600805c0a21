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

}  // namespace vantorel::merge_test
