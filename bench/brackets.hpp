#pragma once

// Exposure brackets made of one photograph for the merge benchmarks.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "vantorel/codecs/picture.hpp"

namespace vantorel::bench {

// The picture times `exposure`, clipped at 1, moved by whole pixels (edges repeated).
inline codecs::Picture exposed(const codecs::Picture& p, float exposure, int dx, int dy) {
    codecs::Picture out = p;
    const auto w = static_cast<int>(p.width), h = static_cast<int>(p.height);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = std::clamp(x - dx, 0, w - 1), sy = std::clamp(y - dy, 0, h - 1);
            const float* s = &p.pixels[(std::size_t(sy) * w + sx) * 4];
            float* d = &out.pixels[(std::size_t(y) * w + x) * 4];
            for (int c = 0; c < 3; ++c) d[c] = std::min(1.0f, s[c] * exposure);
        }
    return out;
}

// The three frames the merge benchmarks bracket with: x0.25, x1 and x4, the outer two shifted.
inline std::vector<codecs::Picture> bracket(const codecs::Picture& p) {
    return {exposed(p, 0.25f, 4, -3), exposed(p, 1.0f, 0, 0), exposed(p, 4.0f, -3, 5)};
}

}  // namespace vantorel::bench
