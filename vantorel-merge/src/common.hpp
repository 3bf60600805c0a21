#pragma once

// Pieces the three merges share.

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "vantorel/merge/lib.hpp"

namespace vantorel::merge {

// ITU-R BT.2020 luminance weights.
inline float luminance(const float* rgba) { return 0.2627f * rgba[0] + 0.678f * rgba[1] + 0.0593f * rgba[2]; }

// Mean luminance of the source block under cell (x, y) of a `cols` × `rows` grid laid over the
// picture (a single pixel when the grid is finer than the picture).
inline double block_luminance(const Picture& p, std::uint64_t x, std::uint64_t y, std::uint64_t cols,
                              std::uint64_t rows) {
    const std::uint64_t w = p.width, h = p.height;
    const std::uint64_t y0 = y * h / rows, y1 = std::max(y0 + 1, (y + 1) * h / rows);
    const std::uint64_t x0 = x * w / cols, x1 = std::max(x0 + 1, (x + 1) * w / cols);
    double sum = 0;
    for (std::uint64_t sy = y0; sy < y1; ++sy)
        for (std::uint64_t sx = x0; sx < x1; ++sx) sum += luminance(&p.pixels[(sy * w + sx) * 4]);
    return sum / static_cast<double>((y1 - y0) * (x1 - x0));
}

// IEEE 754 totalOrder for floats: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
inline bool total_less(float a, float b) {
    auto key = [](float v) {
        const auto bits = std::bit_cast<std::int32_t>(v);
        return bits < 0 ? bits ^ 0x7fffffff : bits;
    };
    return key(a) < key(b);
}

// The larger of the two, ignoring a value that is not a number.
inline float max_number(float best, float v) { return v > best ? v : best; }

// Wall-clock seconds since construction.
class Stopwatch {
public:
    float seconds() const {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_);
        return static_cast<float>(ns.count() / 1'000'000'000) + static_cast<float>(ns.count() % 1'000'000'000) / 1e9f;
    }

    // Whole milliseconds since construction.
    long long milliseconds() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The checks every HDR and focus merge makes after the count: frames with pixels, all of frame 0's
// size.
bool same_size_with_pixels(std::span<const Picture> frames);

// " · aligned (max {:.1} px)" when aligned, else empty.
std::string alignment_note(bool aligned, float max_displacement);

// Every field of the picture but its pixels.
Picture without_pixels(const Picture& picture);

// The merged picture: the pixels at the frames' size, source size equal to it, and the camera,
// as-shot temperature and HDR flag of `like`.
Picture merged_picture(std::vector<float> pixels, std::uint32_t width, std::uint32_t height, const Picture& like);

}  // namespace vantorel::merge
