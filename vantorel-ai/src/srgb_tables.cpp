/*
 * Fills the two sample tables that encode and decode interpolate between, with one entry more than
 * there are segments so that index k + 1 exists for the last one.
 */
#include "srgb_tables.hpp"

#include <cmath>

namespace vantorel::ai::srgb_tables {

const std::array<float, kEncodeSegments + 1> kEncodeTable = [] {
    std::array<float, kEncodeSegments + 1> t{};
    for (std::size_t k = 0; k <= kEncodeSegments; ++k) {
        // Steps through the float's bits: k = 256 gives 2^-8 and k = 2304 gives 1.0.
        const double x = std::bit_cast<float>(kLowestBits + (static_cast<std::uint32_t>(k) << kSegmentShift));
        t[k] = static_cast<float>(1.055 * std::pow(x, 1.0 / 2.4) - 0.055);
    }
    return t;
}();

const std::array<float, kDecodeSegments + 1> kDecodeTable = [] {
    std::array<float, kDecodeSegments + 1> t{};
    for (std::size_t k = 0; k <= kDecodeSegments; ++k)
        t[k] = static_cast<float>(std::pow((static_cast<double>(k) / kDecodeSegments + 0.055) / 1.055, 2.4));
    return t;
}();

}  // namespace vantorel::ai::srgb_tables
