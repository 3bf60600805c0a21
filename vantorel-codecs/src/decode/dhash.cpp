/*
 * Computes a 64-bit difference hash of a picture as 16 hexadecimal digits. dhash_file turns a
 * thumbnail to grey, shrinks it with the weights from triangle_weights and compares neighbouring
 * columns, so only the direction of brightness changes is kept, not their size.
 */
#include "vantorel/codecs/decode/dhash.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "vantorel/codecs/decode/open.hpp"

namespace vantorel::codecs {

namespace {

// One pass of a triangle-filter resampling along one axis: for each output position the first
// input index and the normalised weights, the support widened by the reduction ratio.
struct Weights {
    std::size_t left = 0;
    std::vector<double> w;
};

std::vector<Weights> triangle_weights(std::uint32_t in, std::uint32_t out) {
    const double ratio = static_cast<double>(in) / out;
    const double scale = std::max(ratio, 1.0);
    const double support = scale;  // the triangle's support of 1, widened
    std::vector<Weights> all(out);
    for (std::uint32_t o = 0; o < out; ++o) {
        // The centre is in input coordinates, where pixel i covers i to i + 1. Shrinking 64 to 8
        // gives ratio 8, so output 0 has centre 4 and, with support 8, reads inputs 0 to 11. `in`
        // must not be 0, which dhash_file rules out beforehand.
        const double centre = (o + 0.5) * ratio;
        const auto left = static_cast<std::int64_t>(
            std::clamp(std::floor(centre - support), 0.0, static_cast<double>(in - 1)));
        const auto right = static_cast<std::int64_t>(
            std::clamp(std::ceil(centre + support), static_cast<double>(left + 1), static_cast<double>(in)));
        Weights& wt = all[o];
        wt.left = static_cast<std::size_t>(left);
        double sum = 0.0;
        for (std::int64_t i = left; i < right; ++i) {
            const double x = std::abs((static_cast<double>(i) - (centre - 0.5)) / scale);
            const double k = std::max(0.0, 1.0 - x);
            wt.w.push_back(k);
            sum += k;
        }
        // Dividing by the sum keeps the brightness at the borders, where part of the triangle is
        // cut off.
        if (sum > 0) {
            for (double& k : wt.w) k /= sum;
        }
    }
    return all;
}

}  // namespace

std::expected<std::string, CodecError> dhash_file(const std::filesystem::path& path) {
    auto thumb = load_thumbnail(path, 64);
    if (!thumb) return std::unexpected(thumb.error());
    const std::uint32_t w = thumb->width, h = thumb->height;
    if (w == 0 || h == 0 || thumb->pixels.size() < std::size_t{w} * h * 4) {
        return std::unexpected(CodecError::unsupported("invalid thumb"));
    }
    std::vector<double> grey(std::size_t{w} * h);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::uint8_t* p = thumb->pixels.data() + i * 4;
        // The weights add up to 10000, so white stays 255; the integer division drops any
        // fraction.
        grey[i] = static_cast<double>((2126u * p[0] + 7152u * p[1] + 722u * p[2]) / 10000u);
    }
    // 9 × 8 by a vertical pass, then a horizontal one, rounded at the end.
    const auto rows = triangle_weights(h, 8), cols = triangle_weights(w, 9);
    std::vector<double> tall(std::size_t{w} * 8, 0.0);
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            double v = 0;
            for (std::size_t k = 0; k < rows[y].w.size(); ++k) v += grey[(rows[y].left + k) * w + x] * rows[y].w[k];
            tall[std::size_t{y} * w + x] = v;
        }
    }
    std::uint8_t small[8][9];
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 9; ++x) {
            double v = 0;
            for (std::size_t k = 0; k < cols[x].w.size(); ++k) v += tall[std::size_t{y} * w + cols[x].left + k] * cols[x].w[k];
            small[y][x] = static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
        }
    }
    std::uint64_t bits = 0;
    for (int y = 0; y < 8; ++y) {
        // A bit is 1 when the right neighbour is darker, and equal values give 0, so a flat
        // picture hashes to all zeros. The top left pair ends up in the highest bit.
        for (int x = 0; x < 8; ++x) bits = bits << 1 | (small[y][x + 1] < small[y][x] ? 1u : 0u);
    }
    return fmt::format("{:016x}", bits);
}

}  // namespace vantorel::codecs
