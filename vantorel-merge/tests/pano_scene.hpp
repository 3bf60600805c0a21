#pragma once

// A wide synthetic scene for the panorama tests (a texture with random rectangles and discs from a
// fixed seed, and a bright horizontal line through its middle), cut into overlapping frames at
// known offsets.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "scenes.hpp"
#include "vantorel/codecs/picture.hpp"
#include "vantorel/merge/panorama.hpp"

namespace vantorel::merge_test {

struct PanoScene {
    static constexpr std::uint32_t kFrameW = 360, kFrameH = 240, kStep = 240;

    std::uint32_t width;
    std::uint32_t height = kFrameH;
    std::vector<float> rgb;

    explicit PanoScene(std::uint32_t frames, std::uint32_t seed = 21) : width(kStep * (frames - 1) + kFrameW) {
        const Texture texture(seed);
        rgb.resize(std::size_t{width} * height * 3);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const float t = 0.15f + 0.3f * texture(static_cast<float>(x) * 0.7f, static_cast<float>(y) * 0.7f);
                set(x, y, t, t * 0.9f, t * 0.8f);
            }
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> unit(0, 1);
        for (int i = 0; i < static_cast<int>(width / 4); ++i) {
            const float cx = unit(rng) * static_cast<float>(width), cy = unit(rng) * static_cast<float>(height);
            const float size = 4 + 16 * unit(rng);
            const float r = 0.05f + 0.8f * unit(rng), g = 0.05f + 0.8f * unit(rng), b = 0.05f + 0.8f * unit(rng);
            const bool disc = unit(rng) < 0.5f;
            for (int y = static_cast<int>(cy - size); y <= static_cast<int>(cy + size); ++y)
                for (int x = static_cast<int>(cx - size); x <= static_cast<int>(cx + size); ++x) {
                    if (x < 0 || y < 0 || x >= static_cast<int>(width) || y >= static_cast<int>(height)) continue;
                    const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
                    if (disc && dx * dx + dy * dy > size * size) continue;
                    set(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), r, g, b);
                }
        }
        for (std::uint32_t x = 0; x < width; ++x)
            for (std::uint32_t y = height / 2 - 1; y <= height / 2 + 1; ++y) set(x, y, 1, 1, 1);
    }

    void set(std::uint32_t x, std::uint32_t y, float r, float g, float b) {
        float* p = &rgb[(std::size_t{y} * width + x) * 3];
        p[0] = r, p[1] = g, p[2] = b;
    }

    // The frame whose left edge lies at scene column x0.
    codecs::Picture frame_at(std::uint32_t x0, std::uint32_t w = kFrameW) const {
        codecs::Picture p;
        p.width = p.source_width = w;
        p.height = p.source_height = height;
        p.pixels.resize(std::size_t{w} * height * 4);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const float* s = &rgb[(std::size_t{y} * width + x0 + x) * 3];
                float* d = &p.pixels[(std::size_t{y} * w + x) * 4];
                d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 1;
            }
        return p;
    }

    // Frames left to right, each overlapping the one before by a third.
    std::vector<codecs::Picture> frames() const {
        std::vector<codecs::Picture> out;
        for (std::uint32_t x0 = 0; x0 + kFrameW <= width; x0 += kStep) out.push_back(frame_at(x0));
        return out;
    }
};

// Three crops of a real photograph in a row, each overlapping the one before by a third, a few
// rows apart.
struct PhotoCrops {
    std::vector<codecs::Picture> crops;
    std::vector<std::pair<double, double>> corners;  // each crop's top-left in the photograph

    explicit PhotoCrops(const codecs::Picture& photo) {
        const std::uint32_t w = photo.width * 3 / 7, h = photo.height * 9 / 10;
        const std::uint32_t rows[] = {0, photo.height / 20, photo.height / 50};
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t x0 = k * 2 * w / 3, y0 = rows[k];
            codecs::Picture c = photo;
            c.width = c.source_width = w;
            c.height = c.source_height = h;
            c.pixels.resize(std::size_t{w} * h * 4);
            for (std::uint32_t y = 0; y < h; ++y)
                std::copy_n(&photo.pixels[((std::size_t{y} + y0) * photo.width + x0) * 4], std::size_t{w} * 4,
                            &c.pixels[std::size_t{y} * w * 4]);
            crops.push_back(std::move(c));
            corners.emplace_back(x0, y0);
        }
    }

    // Where a point of crop i lies in crop i − 1.
    std::pair<double, double> offset(std::size_t i) const {
        return {corners[i].first - corners[i - 1].first, corners[i].second - corners[i - 1].second};
    }

    // The largest distance, over the overlap's corners and centre, between where `map` (a point
    // of crop i to crop i − 1) puts a point and where it lies.
    template <typename Map>
    double seam_error(const Map& map, std::size_t i) const {
        const auto [dx, dy] = offset(i);
        const double w = crops[i].width, h = crops[i].height;
        const double top = std::max(0.0, -dy), bottom = std::min(h, h - dy), right = w - dx;
        double worst = 0;
        for (auto [x, y] : {std::pair{0.0, top}, {right, top}, {0.0, bottom}, {right, bottom}, {right / 2, (top + bottom) / 2}}) {
            const auto [X, Y] = map(x, y);
            worst = std::max(worst, std::hypot(X - (x + dx), Y - (y + dy)));
        }
        return worst;
    }
    double seam_error(const merge::Homography& b, std::size_t i) const {
        return seam_error([&](double x, double y) { return b.apply(x, y); }, i);
    }
};

}  // namespace vantorel::merge_test
