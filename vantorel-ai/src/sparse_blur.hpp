#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace vantorel::ai {

// refine::gaussian_blur of a one-channel plane that is 0 away from a few marks, value for value,
// at a cost that follows the marks rather than the plane: a box pass's running sum is not
// changed by the zeros it adds and drops, so each row (and each column) is summed only from where
// its first non-zero value enters the window until, past its last one, the sum is exactly 0
// again; everything else stays 0.
std::vector<float> sparse_gaussian_blur(std::span<const float> plane, std::size_t width, std::size_t height,
                                        float sigma);

}  // namespace vantorel::ai
