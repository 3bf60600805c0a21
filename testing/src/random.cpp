/*
 * Gives uniformly spread floats from a generator seeded by the caller, so a test can repeat its
 * values.
 */
#include "vantorel/testing/random.hpp"

#include <random>

namespace vantorel::testing {

std::vector<float> random_floats(std::size_t count, unsigned seed, float low, float high) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> spread(low, high);
    std::vector<float> values(count);
    for (float& v : values) v = spread(rng);
    return values;
}

}  // namespace vantorel::testing
