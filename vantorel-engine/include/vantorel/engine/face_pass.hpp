#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vantorel/engine/engine.hpp"

// The face model of the portrait tools: the polygons of the 478-point face mesh and what a pass
// needs of one face, computed on the processor in picture pixels.
namespace vantorel::engine::face_pass {

using Point = std::array<float, 2>;

// A circle in picture pixels.
struct Circle {
    float x = 0;
    float y = 0;
    float r = 0;
    bool operator==(const Circle&) const = default;
};

struct FaceGeometry {
    bool valid = false;  // false for a face of fewer than 478 points
    Point centre{};      // mean of the face's sides (234, 454), forehead (10) and chin (152)
    Point axis{};        // unit direction of the eye line, outer corner 33 to outer corner 263
    Point cheek_a{};
    Point cheek_b{};
    float F = 0;  // face scale
    float H = 0;  // face height, forehead to chin
    Circle iris_a;
    Circle iris_b;
    Circle eye_a;
    Circle eye_b;
};

inline constexpr std::size_t kMeshPoints = 478;
// The rows of one face's points block.
inline constexpr std::size_t kPointRows = 157;

// One closed polygon of FACE_RINGS: its first index there and its point count.
struct Ring {
    std::uint16_t first;
    std::uint16_t count;
};

// Face oval, first eye, second eye, outer lips, inner mouth, under the first eye, under the second.
inline constexpr std::array<Ring, 7> kRings{{{0, 36}, {36, 16}, {52, 16}, {68, 20}, {88, 20}, {108, 18}, {126, 18}}};
inline constexpr std::size_t kOval = 0, kEyeA = 1, kEyeB = 2, kLips = 3, kMouth = 4, kUnderA = 5, kUnderB = 6;

// The seven rings' landmark indices, in the order of kRings.
inline constexpr std::array<std::uint16_t, 144> FACE_RINGS{
    // face oval
    10, 338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288, 397, 365, 379, 378, 400, 377, 152, 148, 176, 149, 150,
    136, 172, 58, 132, 93, 234, 127, 162, 21, 54, 103, 67, 109,
    // first eye
    33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246,
    // second eye
    362, 382, 381, 380, 374, 373, 390, 249, 263, 466, 388, 387, 386, 385, 384, 398,
    // outer lips
    61, 146, 91, 181, 84, 17, 314, 405, 321, 375, 291, 409, 270, 269, 267, 0, 37, 39, 40, 185,
    // inner mouth
    78, 95, 88, 178, 87, 14, 317, 402, 318, 324, 308, 415, 310, 311, 312, 13, 82, 81, 80, 191,
    // under the first eye
    33, 7, 163, 144, 145, 153, 154, 155, 133, 244, 233, 232, 231, 230, 229, 228, 31, 226,
    // under the second eye
    263, 249, 390, 373, 374, 380, 381, 382, 362, 464, 453, 452, 451, 450, 449, 448, 261, 446,
};

// The iris centres and their four ring points.
inline constexpr std::size_t kIrisA = 468, kIrisB = 473;
inline constexpr std::array<std::size_t, 4> kIrisRingA{469, 470, 471, 472};
inline constexpr std::array<std::size_t, 4> kIrisRingB{474, 475, 476, 477};

// The geometry of one face whose points are fractions of a w x h picture; invalid for fewer
// than 478 points.
FaceGeometry face_geometry(std::span<const Point> points, std::uint32_t w, std::uint32_t h);
// Centre `centre` of the pixel points, radius the mean distance to the four ring points, at least 1.
Circle iris_circle(std::span<const Point> pixels, std::size_t centre, const std::array<std::size_t, 4>& ring);
// Halfway between the iris centre and the corners' midpoint, radius 1.05 corner distances.
Circle eye_circle(std::span<const Point> pixels, Point iris, std::size_t a, std::size_t b);

// The 157 rows (628 floats) of a valid face's points block: the ring points, then the two
// irises, the two eye circles and the two cheek points, relative to the centre in units of F,
// then each ring's bounding box in kRings order (lowest x and y, highest x and y).
std::vector<float> points_texels(std::span<const Point> points, const FaceGeometry& g, std::uint32_t w,
                                 std::uint32_t h);
// Where the face pass reads the dark-circle picture, in pixels of the w x h picture: the boxes of
// the rings under the eyes and the cheek points of `texels` (points_texels), grown by the reach
// of the dark circles (0.06 F) and two pixels for the bilinear reads, cut to the picture.
PixelRect dark_reads(std::span<const float> texels, const FaceGeometry& g, std::uint32_t w, std::uint32_t h);
// The pixels whose centres can lie inside the face pass's circle of radius `radius` F around the
// face's centre, a pixel more a side, cut to the w x h picture: where the pass changes anything.
PixelRect circle_box(const FaceGeometry& g, float radius, std::uint32_t w, std::uint32_t h);

}  // namespace vantorel::engine::face_pass
