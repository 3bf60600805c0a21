#include <algorithm>
#include <cmath>

#include "common.hpp"
#include "vantorel/merge/panorama.hpp"

namespace vantorel::merge::panorama_ {

namespace {

constexpr float kMinimumProduct = 0.78f;
constexpr float kRatio = 0.85f;  // nearest distance against the second nearest

struct Candidate {
    std::uint32_t x;
    float response;
    std::uint32_t y;
};

}  // namespace

std::array<float, 49> describe_patch(const std::array<float, 49>& patch) {
    // In double, so that a constant patch loses its mean exactly.
    double sum = 0;
    for (float v : patch) sum += v;
    const auto mean = static_cast<float>(sum / 49);
    std::array<float, 49> out{};
    float length = 0;
    for (std::size_t i = 0; i < 49; ++i) {
        out[i] = patch[i] - mean;
        length += out[i] * out[i];
    }
    length = std::max(std::sqrt(length), 1e-5f);
    for (float& v : out) v /= length;
    return out;
}

std::vector<FeaturePoint> detect_features(const Picture& frame, float scale) { return detect_features(frame, scale, kMaxFeatures); }

std::vector<FeaturePoint> detect_features(const Picture& frame, float scale, std::size_t limit) {
    if (!has_pixels(frame)) return {};
    const std::uint64_t w = frame.width, h = frame.height;
    const auto aw = static_cast<std::uint32_t>(std::max<long>(32, std::lround(static_cast<float>(w) * scale)));
    const auto ah = static_cast<std::uint32_t>(std::max<long>(32, std::lround(static_cast<float>(h) * scale)));

    // Square root of the mean luminance of each analysis pixel's source block (a single pixel
    // when enlarging). Picking one source pixel per analysis pixel instead aliases fine detail
    // differently in two frames whose offset is not a whole number of analysis pixels, and their
    // patches stop matching.
    std::vector<float> image(std::size_t{aw} * ah);
    for (std::uint64_t y = 0; y < ah; ++y)
        for (std::uint64_t x = 0; x < aw; ++x)
            image[y * aw + x] = std::sqrt(std::max(0.0f, static_cast<float>(block_luminance(frame, x, y, aw, ah))));
    auto at = [&](std::uint32_t x, std::uint32_t y) { return image[std::size_t{y} * aw + x]; };

    // Harris response of the structure tensor over 3 × 3 pixels.
    std::vector<float> response(image.size(), 0.0f);
    for (std::uint32_t y = 4; y + 4 < ah; ++y)
        for (std::uint32_t x = 4; x + 4 < aw; ++x) {
            float sxx = 0, syy = 0, sxy = 0;
            for (std::uint32_t ny = y - 1; ny <= y + 1; ++ny)
                for (std::uint32_t nx = x - 1; nx <= x + 1; ++nx) {
                    const float gx = at(nx + 1, ny) - at(nx - 1, ny);
                    const float gy = at(nx, ny + 1) - at(nx, ny - 1);
                    sxx += gx * gx;
                    syy += gy * gy;
                    sxy += gx * gy;
                }
            response[std::size_t{y} * aw + x] = sxx * syy - sxy * sxy - 0.05f * (sxx + syy) * (sxx + syy);
        }

    std::vector<Candidate> candidates;
    for (std::uint32_t y = 6; y + 6 < ah; ++y)
        for (std::uint32_t x = 6; x + 6 < aw; ++x) {
            const float r = response[std::size_t{y} * aw + x];
            if (!(r > 1e-6f)) continue;
            bool peak = true;
            for (std::uint32_t ny = y - 2; peak && ny <= y + 2; ++ny)
                for (std::uint32_t nx = x - 2; nx <= x + 2; ++nx)
                    if (response[std::size_t{ny} * aw + nx] > r) {
                        peak = false;
                        break;
                    }
            if (peak) candidates.push_back({x, r, y});
        }
    std::ranges::stable_sort(candidates, [](const Candidate& a, const Candidate& b) { return total_less(b.response, a.response); });
    if (candidates.size() > limit) candidates.resize(limit);

    std::vector<FeaturePoint> points;
    points.reserve(candidates.size());
    for (const Candidate& c : candidates) {
        FeaturePoint p;
        p.x = static_cast<float>(c.x);
        p.y = static_cast<float>(c.y);
        std::array<float, 49> patch{};
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                patch[static_cast<std::size_t>((dy + 3) * 7 + dx + 3)] =
                    at(c.x + static_cast<std::uint32_t>(dx), c.y + static_cast<std::uint32_t>(dy));
        p.descriptor = describe_patch(patch);
        points.push_back(p);
    }
    return points;
}

std::vector<Match> match_features(std::span<const FeaturePoint> later, std::span<const FeaturePoint> earlier) {
    std::vector<Match> matches;
    if (earlier.empty() || later.empty()) return matches;
    const std::size_t m = earlier.size();
    std::vector<float> dots(later.size() * m);
    for (std::size_t i = 0; i < later.size(); ++i)
        for (std::size_t j = 0; j < m; ++j) {
            float dot = 0;
            for (std::size_t k = 0; k < 49; ++k) dot += later[i].descriptor[k] * earlier[j].descriptor[k];
            dots[i * m + j] = dot;
        }
    // The earlier feature's own best among the later ones, for the cross check.
    std::vector<std::size_t> back(m, 0);
    for (std::size_t j = 0; j < m; ++j) {
        float best = -2;
        for (std::size_t i = 0; i < later.size(); ++i)
            if (dots[i * m + j] > best) best = dots[i * m + j], back[j] = i;
    }
    for (std::size_t i = 0; i < later.size(); ++i) {
        float best = -2, second = -2;
        std::size_t best_index = 0;
        for (std::size_t j = 0; j < m; ++j) {
            const float dot = dots[i * m + j];
            if (dot > best) {
                second = best;
                best = dot;
                best_index = j;
            } else if (dot > second) {
                second = dot;
            }
        }
        // Unit descriptors: the squared distance is 2 − 2·dot. Lowe's ratio test on the distances,
        // and a pair only when each is the other's best.
        const float nearest = 2 - 2 * best, next = 2 - 2 * std::max(second, -1.0f);
        if (best > kMinimumProduct && nearest < kRatio * kRatio * next && back[best_index] == i)
            matches.push_back({later[i].x, later[i].y, earlier[best_index].x, earlier[best_index].y});
    }
    return matches;
}

}  // namespace vantorel::merge::panorama_
