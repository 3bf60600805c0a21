#pragma once

#include <cstddef>
#include <span>

#include "scratch_plane.hpp"

namespace vantorel::ai {

// refine::gaussian_blur of a one-channel plane that is 0 away from a few marks, at a cost that
// follows the marks rather than the plane: a box pass's running sum is not changed by the zeros
// it adds and drops, so each row (and each column) is summed only around its non-zero values,
// from where a cluster of them (none more than 2r from the next) enters the window until its
// last one has left it, with the same sums in the same order, and everything else is 0. Where the full blur's running sums round, it leaves their rounding
// residue (below 1e-12) past the marks and carries it on; this blur has exact zeros there, and
// otherwise the same values to that residue. Sums of 0/1 planes with radii up to 8 are exact, so
// for them the two agree value for value.
// An empty plane when the plane does not hold width x height values.
ScratchPlane sparse_gaussian_blur(std::span<const float> plane, std::size_t width, std::size_t height, float sigma);

// refine::gaussian_blur of a one-channel plane, value for value (the same sums in the same
// order), with four rows summed side by side in the row passes and no serial clearing of the
// planes; an empty plane when the plane does not hold width x height values.
ScratchPlane dense_gaussian_blur(std::span<const float> plane, std::size_t width, std::size_t height, float sigma);

}  // namespace vantorel::ai
