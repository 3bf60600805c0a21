#include "vantorel/engine/histogram.hpp"

#include <algorithm>
#include <limits>

namespace vantorel::engine {

Histogram Histogram::from_rgba8(std::span<const std::uint8_t> rgba) {
    std::array<std::array<std::uint64_t, 256>, 4> counts{};
    std::uint64_t black = 0;
    std::uint64_t clipped = 0;
    const std::size_t pixels = rgba.size() / 4;
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned r = rgba[i * 4];
        const unsigned g = rgba[i * 4 + 1];
        const unsigned b = rgba[i * 4 + 2];
        ++counts[0][r];
        ++counts[1][g];
        ++counts[2][b];
        // Integer luma weights summing to 256, so the bin stays within 0..255.
        ++counts[3][(77 * r + 150 * g + 29 * b) >> 8];
        black += (r | g | b) == 0 ? 1 : 0;
        clipped += (r == 255 || g == 255 || b == 255) ? 1 : 0;
    }

    Histogram h;
    if (pixels == 0) return h;
    // The two lowest and two highest bins stay out of the peak, so piles of pure black or white do
    // not flatten the rest of the curve.
    std::uint64_t peak = 1;
    for (const auto& channel : counts)
        for (std::size_t bin = 2; bin <= 253; ++bin) peak = std::max(peak, channel[bin]);
    const float scale = static_cast<float>(peak) * 1.08f;
    for (std::size_t c = 0; c < 4; ++c)
        for (std::size_t bin = 0; bin < 256; ++bin)
            h.channels[c][bin] = std::min(static_cast<float>(counts[c][bin]) / scale, 1.0f);

    // floor(N x 0.002) is floor(N / 500) exactly: N / 500 lies at least 0.002 from the next integer.
    const std::uint64_t threshold =
        std::min<std::uint64_t>(pixels / 500, std::numeric_limits<std::uint32_t>::max());
    h.shadows_clipped = black > threshold;
    h.highlights_clipped = clipped > threshold;
    return h;
}

}  // namespace vantorel::engine
