#include "srgb_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "vantorel/codecs/color/color.hpp"

namespace tables = vantorel::ai::srgb_tables;
namespace color = vantorel::codecs::color;

// Every 251st float of [0, 1.5] (and the negative ones near 0): the tables stay within 1e-6 of
// the curve computed with pow, and take the exact curve at its ends.
TEST(SrgbTables, WithinAMillionthOfTheExactCurve) {
    double worst_encode = 0, worst_decode = 0;
    for (std::uint32_t bits = 0; bits <= std::bit_cast<std::uint32_t>(1.5f); bits += 251) {
        const float x = std::bit_cast<float>(bits);
        worst_encode = std::max<double>(worst_encode,
                                        std::abs(tables::encode(x) - std::clamp(color::srgb_encode(x), 0.0f, 1.0f)));
        worst_decode = std::max<double>(
            worst_decode, std::abs(tables::decode(x) - color::srgb_decode(std::clamp(x, 0.0f, 1.0f))));
    }
    EXPECT_LT(worst_encode, 1e-6);
    EXPECT_LT(worst_decode, 1e-6);
    for (const float x : {0.0f, 0.0031308f, 1.0f, 7.5f, -0.25f})
        EXPECT_EQ(tables::encode(x), std::clamp(color::srgb_encode(x), 0.0f, 1.0f)) << x;
    for (const float v : {0.0f, 0.04045f, -1.0f})
        EXPECT_EQ(tables::decode(v), color::srgb_decode(std::clamp(v, 0.0f, 1.0f))) << v;
    EXPECT_NEAR(tables::decode(1.0f), 1.0f, 1e-6);
    EXPECT_NEAR(tables::decode(2.0f), 1.0f, 1e-6);
    EXPECT_TRUE(std::isnan(tables::encode(std::numeric_limits<float>::quiet_NaN())));
}
