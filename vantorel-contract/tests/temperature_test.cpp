#include "vantorel/contract/temperature.hpp"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

namespace vantorel {
namespace {

TEST(TemperatureShift, InverseSolvesTheCubic) {
    for (double x = -600.0; x <= 600.0; x += 0.37) {
        const double c = temperature_from_shift(x);
        EXPECT_NEAR(temperature_shift(c), x, 1e-9 * std::max(1.0, std::abs(x))) << x;
    }
    EXPECT_EQ(temperature_shift(100.0), 480.0);
    EXPECT_EQ(temperature_from_shift(0.0), 0.0);
}

// The version-1 recipe migration once ran its own Newton loop with another evaluation order; its
// stored results (limited to the slider and rounded to hundredths) must not move.
TEST(TemperatureShift, MigrationResultsEqualThoseOfTheFormerLoop) {
    auto former = [](double t) {
        double c = (t * 1.5) / 3;
        for (int i = 0; i < 30; ++i) {
            double n = ((c * c) * c) * 0.00038 + c - (t * 1.5);
            double d = (c * 0.00114) * c + 1;
            c = c - n / d;
        }
        return std::round(std::clamp(c, -100.0, 100.0) * 100) / 100;
    };
    auto shared = [](double t) {
        return std::round(std::clamp(temperature_from_shift(t * 1.5), -100.0, 100.0) * 100) / 100;
    };
    auto differ = [&](double t) { return former(t) != shared(t) && !(std::isnan(former(t)) && std::isnan(shared(t))); };
    int differing = 0;
    for (double t = -400.0; t <= 400.0; t += 0.000397) differing += differ(t);
    for (double t : {1e300, -1e300, 5e-324, 333.3333333333333}) differing += differ(t);
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(std::isnan(shared(1.7e308)));  // the shift overflows: the migration stores null, as before
}

}  // namespace
}  // namespace vantorel
