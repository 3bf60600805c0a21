#pragma once

#include <cstddef>
#include <vector>

namespace vantorel::testing {

// `count` floats drawn uniformly from [low, high) by a generator seeded with `seed`.
std::vector<float> random_floats(std::size_t count, unsigned seed, float low = 0.0f, float high = 1.0f);

}  // namespace vantorel::testing
