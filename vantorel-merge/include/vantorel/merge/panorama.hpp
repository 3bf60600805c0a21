#pragma once

// Panorama stitching: overlapping frames in shooting order, each matched against the one before by
// corner features, placed through a chain of homographies into the plane of the middle frame,
// projected (spherical, cylindrical or flat) onto one canvas and merged there seam by seam. The
// entry point is `merge::panorama`; its parts live in `merge::panorama_`, named apart from it.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vantorel/merge/lib.hpp"

namespace vantorel::merge {

enum class Projection : std::uint8_t { Auto, Spherical, Cylindrical, Perspective };

// "Auto", "Spherical", "Cylindrical", "Perspective".
std::string_view projection_name(Projection projection);

// A 3 × 3 matrix, row-major, mapping (x, y) to ((h0 x + h1 y + h2) / d, (h3 x + h4 y + h5) / d) with
// d = h6 x + h7 y + h8 raised to at least 1e-8.
struct Homography {
    std::array<double, 9> h{1, 0, 0, 0, 1, 0, 0, 0, 1};

    std::pair<double, double> apply(double x, double y) const;
    Homography operator*(const Homography& other) const;
    double determinant() const;
    // Adjugate over determinant; none when the determinant's magnitude is below 1e-12.
    std::optional<Homography> inverse() const;

    bool operator==(const Homography&) const = default;
};

// Frames into one panorama. `fill_edges` continues the picture into the uncovered border (auto
// crop is then skipped); `auto_crop` cuts the border away; `boundary_warp` (0..1) stretches the
// covered part of every column and row towards the common extent.
std::expected<MergeOutput, MergeError> panorama(std::span<const Picture> frames, Projection projection,
                                                bool auto_crop, bool fill_edges, float boundary_warp);

// The canvas the frames are rendered and merged on: RGBA floats and one coverage byte per pixel
// (0 uncovered).
struct Canvas {
    std::vector<float> color;
    std::vector<std::uint8_t> coverage;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace vantorel::merge

namespace vantorel::merge::panorama_ {

// A corner in analysis pixels (whole numbers) with its 7 × 7 grey patch, mean removed, unit length.
struct FeaturePoint {
    float x = 0;
    float y = 0;
    std::array<float, 49> descriptor{};
};

// A point of the later frame and the matching point of the earlier one, in analysis pixels.
struct Match {
    float x = 0, y = 0;  // later frame
    float X = 0, Y = 0;  // earlier frame
};

struct PairEstimate {
    Homography homography;  // later frame into the earlier one
    double mean_error = 0;  // mean inlier distance, pixels
};

// Where the projected canvas lies: canvas pixel (cx, cy) stands for u = cx / scale + min_u,
// v = cy / scale + min_v.
struct CanvasGeometry {
    double min_u = 0, min_v = 0;
    double scale = 1;
    std::uint32_t width = 64, height = 64;
};

// The projection used for the canvas, with its focal length and centre in plane pixels.
struct ProjectionModel {
    Projection kind = Projection::Perspective;
    double focal = 1;
    double cx = 0, cy = 0;

    std::pair<double, double> forward(double x, double y) const;
    std::pair<double, double> inverse(double u, double v) const;
};

// Corners kept per frame for pairing.
constexpr std::size_t kMaxFeatures = 220;

// min(1, 480 / the frame's longer side).
float analysis_scale(const Picture& frame0);

// Up to 220 Harris corners of the frame's analysis copy, strongest first; none for a frame
// without pixels.
std::vector<FeaturePoint> detect_features(const Picture& frame, float scale);
// The same with up to `limit` corners.
std::vector<FeaturePoint> detect_features(const Picture& frame, float scale, std::size_t limit);

// A 7 × 7 patch, row by row, with its mean removed and divided by its length (at least 1e-5).
std::array<float, 49> describe_patch(const std::array<float, 49>& patch);

// Pairs of features that are each other's best by descriptor product, clearly nearer than the
// later feature's second best (ratio test on the descriptor distances) and alike enough.
std::vector<Match> match_features(std::span<const FeaturePoint> later, std::span<const FeaturePoint> earlier);

// The homography of the later frame (width × height) into the earlier one: seeded random samples
// of four matches, as many as a 99.9 % chance of one all-inlier sample needs at the best inlier
// share found so far (at most 5000), then a least-squares fit through all inliers; none when the
// matches do not support one.
std::optional<PairEstimate> estimate_homography(std::span<const Match> matches, std::uint32_t width,
                                                std::uint32_t height, float scale);

// `b` (later frame into the earlier one) refined on the pixels themselves, since the features sit
// on the analysis grid, several full-size pixels apart: all eight parameters fitted to the
// photometric error coarse to fine (reduced copies of 256 px on the long side, then doubling up to
// full size). `b` itself when the fit moves the frame's centre more than `limit` px or bends its
// outline out of the plausible.
Homography refine_pair(const Picture& later, const Picture& earlier, const Homography& b, double limit);

// The later frame placed on the earlier one: features matched, the homography estimated, refined
// at full size and accepted only where the overlap's fine detail agrees in both frames; none when
// the two do not overlap. Where the strongest corners do not pair (an overlap plainer than the
// rest of the frames), both frames are looked at again with four times as many.
std::optional<PairEstimate> place_pair(const Picture& later, const Picture& earlier, std::span<const FeaturePoint> later_features,
                                      std::span<const FeaturePoint> earlier_features, float scale);

// The middle frame of the row: the frames ordered by where their centres land in the plane, along
// the axis the centres spread most and in the list's direction; the one at n / 2 of that order.
std::size_t reference_frame(std::span<const Picture> frames, std::span<const Homography> homographies);

// The bounds of every frame's outline (corners and top and bottom middles) through its homography
// and the projection, scaled so that the canvas holds at most 40 million pixels and 16,000 on its
// long side, never enlarged; each side at least 64.
CanvasGeometry canvas_geometry(std::span<const Picture> frames, std::span<const Homography> homographies,
                               const ProjectionModel& projection);

// The frame rendered onto the canvas grid through its inverse homography (plane to frame).
Canvas warp_frame(const Picture& frame, const Homography& inverse, const ProjectionModel& projection,
                  const CanvasGeometry& geometry);

}  // namespace vantorel::merge::panorama_
