#pragma once

// The pure operations behind the crop tool. Each takes the geometry and the width and height of
// the open photo's picture as uploaded to the engine, and gives a new geometry or crop rectangle;
// the crops are tested against the turned, straightened and corrected picture with the engine's
// crop_fits and fit_crop (turns and flips are not fitted).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vantorel/contract/recipe.hpp"
#include "vantorel/ui/app/crop_state.hpp"

namespace vantorel::ui::views::crop_math {

using Rect = std::array<float, 4>;  // x, y, width, height as fractions of the frame
using Vec = std::array<float, 2>;
using Direction = std::array<int, 2>;  // -1, 0 or 1 per axis

// The minimum side of a resized crop, as a fraction of the frame.
inline constexpr float kMinSide = 0.03f;
// Bisection steps of a move or resize that meets the picture's border.
inline constexpr int kFitSteps = 24;

// The picture's width and height after the geometry's quarter turns.
std::array<std::uint32_t, 2> oriented(const Geometry& geometry, std::uint32_t width, std::uint32_t height);

// Each part of "a:b" read as a finite decimal number above 0 (no spaces, no infinities).
std::optional<float> ratio_part(std::string_view text);
// The pixel ratio of an aspect text: "original" the oriented picture's, "a:b" a / b; none for
// "free" and anything else.
std::optional<float> aspect_ratio(std::string_view aspect, const Geometry& geometry, std::uint32_t width,
                                  std::uint32_t height);
// "b:a" for a text with ":" (split at its first); none for one without.
std::optional<std::string> swapped_aspect(std::string_view aspect);

// The aspect set, and with a ratio the largest centred crop of it, fitted.
Geometry set_aspect(const Geometry& geometry, std::uint32_t width, std::uint32_t height, std::string_view aspect);
// Width and height exchanged: a ratio swapped, "original" fixed as the photo's own sides swapped
// (photo_width x photo_height is the file's upright size, which names the ratio; the crop is fitted
// on the uploaded size), a free crop's pixel size swapped and centred.
Geometry swap_sides(const Geometry& geometry, std::uint32_t width, std::uint32_t height, std::uint32_t photo_width,
                    std::uint32_t photo_height);
// A quarter turn (-1 left, +1 right) carrying the crop, the ratio, the perspective, the stretch and
// the flips along.
Geometry turn(const Geometry& geometry, int direction);
Geometry flip_horizontal(const Geometry& geometry);
Geometry flip_vertical(const Geometry& geometry);
// The angle within -45..45 in hundredths of a degree; the crop fitted.
Geometry set_crop_angle(const Geometry& geometry, std::uint32_t width, std::uint32_t height, float angle);
// The perspective value stored and the crop fitted (the engine's with_perspective_value).
Geometry set_perspective_vertical(const Geometry& geometry, std::uint32_t width, std::uint32_t height, float value);
Geometry set_perspective_horizontal(const Geometry& geometry, std::uint32_t width, std::uint32_t height, float value);
Geometry set_stretch(const Geometry& geometry, std::uint32_t width, std::uint32_t height, float value);

// The proposed crop when it fits; else the largest fraction of the way from the fallback towards it
// that fits, found in kFitSteps bisections.
Rect shrink_towards(const Geometry& geometry, std::uint32_t width, std::uint32_t height, Rect fallback, Rect proposed);
// The start crop moved by delta, kept in the frame, x first and then y, each axis stopping where
// the crop meets the picture's border (so it slides along an edge).
Rect move_crop(const Geometry& geometry, std::uint32_t width, std::uint32_t height, Rect start, Vec delta);
// The start crop resized from a handle: the handle's edges follow delta, no side below kMinSide, the
// ratio kept (the axis that changed more leads at a corner), the opposite edge or the centre fixed,
// stopping where it still fits.
Rect resize_crop(const Geometry& geometry, std::uint32_t width, std::uint32_t height, Rect start, Direction direction,
                 Vec delta);

// ---- Analyses of a small RGBA picture (8 bits a channel, rows from the top; pixels with alpha
// below 128 lie outside the photo and are skipped) ----

// The tilt limit of automatic levelling, in degrees.
inline constexpr float kTiltBound = 12;
inline constexpr std::size_t kMaxSuggestions = 3;
inline constexpr std::string_view kCentersReason = "Centers the main detail";
inline constexpr std::string_view kThirdReason = "Places the main detail on a third";

// An angle in degrees folded into -45..45: its deviation from the nearest multiple of 90.
float fold_angle(float degrees);

// The dominant deviation from level or plumb of the picture's edges, in hundredths of a degree
// within -bound..bound (an edge falling to the right is positive); none without a clear one.
std::optional<float> detect_tilt(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                 float bound);

// Up to three frames of four ratios that hold the picture's detail well, best first; each fits
// the geometry's straightened picture of the source's size.
std::vector<CropSuggestion> suggest_crops(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                          std::uint32_t height, const Geometry& geometry, std::uint32_t source_width,
                                          std::uint32_t source_height);

}  // namespace vantorel::ui::views::crop_math
