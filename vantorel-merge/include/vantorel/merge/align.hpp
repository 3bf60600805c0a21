#pragma once

// How one frame of a series is displaced against another (a scale about the centre and a shift),
// found coarse to fine on pyramids of histogram-equalised log luminance so that frames of different
// exposure compare directly; and resampling a frame onto the other.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "vantorel/codecs/picture.hpp"

namespace vantorel::merge {

// The point (x, y) of the reference corresponds to ((x − cx)·scale + cx + dx, (y − cy)·scale + cy + dy)
// of the other picture, (cx, cy) being the centre of the picture or level the transform is in.
struct FrameTransform {
    float scale = 1;
    float dx = 0;
    float dy = 0;

    // Pixels a full picture of width × height moves: the shift plus the corner's travel through
    // the scaling.
    float displacement(std::uint32_t width, std::uint32_t height) const;

    bool operator==(const FrameTransform&) const = default;
};

struct PyramidLevel {
    std::vector<float> values;  // row-major
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace vantorel::merge

namespace vantorel::merge::align {

// Level 0 at most 1024 px on its longer side, each further level half the one before, while the
// last level's longer side is at least 96. Empty for a picture without pixels.
std::vector<PyramidLevel> build_pyramid(const codecs::Picture& picture);

// Mean absolute difference between `reference` and `other` sampled through `t` at every k-th pixel
// of the reference; +∞ when less than half the samples fall inside the other level.
float level_error(const PyramidLevel& reference, const PyramidLevel& other, const FrameTransform& t, std::uint32_t k);

// The first transform of the list with the least error, with that error; the identity with +∞
// for an empty list.
std::pair<FrameTransform, float> best_candidate(const PyramidLevel& reference, const PyramidLevel& other,
                                                std::span<const FrameTransform> candidates, std::uint32_t k);

// The transform carrying `reference` onto `other`, in full-size pixels; shift only unless
// `with_scale`. The identity for pictures of different sizes, pictures without pixels, or when no
// movement fits better than none.
FrameTransform estimate_transform(const codecs::Picture& reference, const codecs::Picture& other, bool with_scale);

// The transform (scale and shift) carrying one frame of a focus series onto the next. Defocus
// changes the finest detail, so frames are compared on the band of mid frequencies both hold, and
// a move counts only when it fits that band clearly better than none; otherwise the identity.
FrameTransform estimate_focus_transform(const codecs::Picture& reference, const codecs::Picture& other);

// `picture` sampled bilinearly at the transformed points (edges repeated), so that it lies on the
// reference; the other fields are kept.
codecs::Picture warp(const codecs::Picture& picture, const FrameTransform& t);

}  // namespace vantorel::merge::align
