#pragma once

// Merging several pictures of one scene into one: the shared error and result records and the HDR
// merge. Pictures come in decoded and go out as a picture with a one-line summary; nothing here
// reads or writes files or keeps state between calls. Every call blocks its caller while the pixel
// work runs on the process-wide oneTBB pool; results never depend on the number of threads.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "vantorel/codecs/picture.hpp"

namespace vantorel::merge {

using codecs::Picture;

class MergeError {
public:
    enum class Kind : std::uint8_t { TooFew, SizeMismatch, NoOverlap };

    static MergeError too_few() { return MergeError(Kind::TooFew, 0, 0); }
    static MergeError size_mismatch() { return MergeError(Kind::SizeMismatch, 0, 0); }
    // Frames a and b (1-based) of a panorama share too little of the scene.
    static MergeError no_overlap(std::uint32_t a, std::uint32_t b) { return MergeError(Kind::NoOverlap, a, b); }

    Kind kind() const { return kind_; }
    std::uint32_t first() const { return a_; }
    std::uint32_t second() const { return b_; }
    // "need at least 2 photos to merge", "photos must have matching dimensions for HDR/Focus merge"
    // or "photos {a} and {b} don't overlap: shoot about a third of each frame again in the next one".
    std::string text() const;

    bool operator==(const MergeError&) const = default;

private:
    MergeError(Kind kind, std::uint32_t a, std::uint32_t b) : kind_(kind), a_(a), b_(b) {}

    Kind kind_;
    std::uint32_t a_;
    std::uint32_t b_;
};

struct MergeOutput {
    Picture picture;  // linear RGBA floats, alpha 1; source size equal to its size
    std::string summary;
    float seconds = 0;  // wall-clock time of the merge
};

// Exposure brackets into one linear picture on the exposure scale of the frame of median
// brightness. `deghost` (EV, 0 or less: off) drops a frame's pixel whose exposure-corrected
// luminance strays further than that from the reference; `align` first moves every frame onto the
// reference (shift only).
std::expected<MergeOutput, MergeError> merge_hdr(std::span<const Picture> frames, float deghost, bool align);

// Log-average luminance (BT.2020 weights) of every seventh pixel between 0.002 and 0.92; 0.18 for a
// frame without such a pixel.
float frame_brightness(const Picture& frame);

// Box filter of radius r over a plane of width × height values, horizontal then vertical, with the
// edge values repeated past the borders.
std::vector<float> box_blur(std::span<const float> plane, std::uint32_t width, std::uint32_t height, std::size_t r);

// True when the picture has a size and a pixel list that covers it.
bool has_pixels(const Picture& picture);

}  // namespace vantorel::merge
